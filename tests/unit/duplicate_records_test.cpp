// A catalogue that holds one add-on twice (merged or edited by hand): what the list shows is
// what Execute, Print and the random run use, and no record is dropped.
#include <gtest/gtest.h>

#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::makeRecord;

// The catalogue fills slots 1 and 2 with the same level and add-on, told apart only by their
// notes, and slot 3 with BETA.
struct DuplicateRecordsTest : test::CommandTest {
    void SetUp() override {
        start({{"ALPHA.WAD", "E1M1x"}, {"BETA.WAD", "E1M2x"}},
              {makeRecord("E1M1", "ALPHA", "first"), makeRecord("E1M1", "ALPHA", "second"),
               makeRecord("E1M2", "BETA")});
    }
};

// BETA alone in the batch file shows that the mark landed on slot 3; a list that folded the two
// ALPHA records into one would have put BETA in slot 2.
TEST_F(DuplicateRecordsTest, ExecuteStartsTheMarkedSlot) {
    select(3);
    h.runLoop({"m", "e", KEY_ENTER});
    EXPECT_EQ(test::readBytes("W.BAT"), "@ECHO OFF\r\nDOOM -FILE BETA.WAD \r\n");
}

TEST_F(DuplicateRecordsTest, PrintReportsEverySlotTheListShows) {
    h.runLoop({"p", "2"});
    std::string report = test::readBytes("WADINFO.TXT");
    // One line per record, so a dropped duplicate would give 2.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
    EXPECT_NE(report.find("ALPHA    E1M1 first"), std::string::npos);
    EXPECT_NE(report.find("ALPHA    E1M1 second"), std::string::npos);
    EXPECT_NE(report.find("BETA     E1M2"), std::string::npos);
}

TEST_F(DuplicateRecordsTest, TheRandomRunDrawsFromEverySlotInUse) {
    std::set<std::string> started;
    // With even draws over three slots, all 60 trials would miss BETA about (2/3)^60 of the time,
    // some 3 in 100 billion.
    for (int trial = 0; trial < 60; ++trial) {
        h.runLoop({"r", "3"});
        started.insert(h.launches.back()[2]);
    }
    EXPECT_EQ(started, (std::set<std::string>{"ALPHA.WAD", "BETA.WAD"}));
}

TEST(PrintNotesTest, BlanksOfAPrintedRecordAreStoredAsFiller) {
    test::TempDir dir;
    test::Harness h;
    test::writeBytes("ALPHA.WAD", "E1M1x");
    // 4 characters of level, 8 of padded name, then 60 of notes: 9 typed and 51 filler. The notes
    // therefore start at offset 12, where the blank is looked for below.
    std::string record = "E1M1ALPHA   two words" + std::string(51, FILLER);
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({record}));
    h.startMainScreen();
    h.runLoop({"p", "2"});
    EXPECT_EQ(h.state.record(1), makeRecord("E1M1", "ALPHA", "two words"));
    EXPECT_EQ(h.state.record(1).line().substr(12, 9), "two" + std::string(1, FILLER) + "words");
}

}  // namespace
}  // namespace mj
