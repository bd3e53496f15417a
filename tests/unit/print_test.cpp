#include <gtest/gtest.h>

#include "app/slot_layout.h"
#include "files/write_faults.h"
#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::makeRecord;
using test::readBytes;

struct PrintTest : test::CommandTest {
    void SetUp() override {
        start({{"AB.WAD", "E1M1x"}, {"LONGNAME.WAD", "E2M2x"}},
              {makeRecord("E1M1", "AB", "first line of notesxsecond"),
               makeRecord("E2M2", "LONGNAME")});
    }
    const std::string report =
        "AB       E1M1 first line of notesxsecond                                  \r\n"
        "LONGNAME E2M2                                                             \r\n";
};

TEST_F(PrintTest, MenuAndCancelCreatesNothing) {
    std::string before = test::dump(h.screen);
    h.runLoop({"p", "3", "x", KEY_ENTER, KEY_ESC});
    // Other keys leave the box open; ESC closes it.
    EXPECT_TRUE(test::matchesGolden("print_box", h.terminal.frameBeforeLast()));
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_FALSE(std::filesystem::exists("WADINFO.TXT"));
}

TEST_F(PrintTest, ReportGoesToTheFileWithSeventyFourCharacterLines) {
    h.runLoop({"P", "2"});
    EXPECT_EQ(readBytes("WADINFO.TXT"), report);
    h.state.record(2) = makeRecord("E2M2", "LONGNAME", "changed");
    h.runLoop({"p", "@"});
    EXPECT_EQ(readBytes("WADINFO.TXT").substr(76 + 14, 7), "changed");
    EXPECT_EQ(h.state.record(1), makeRecord("E1M1", "AB", "first line of notesxsecond"));
}

TEST_F(PrintTest, ReportGoesToThePrinter) {
    h.runLoop({"p", "1", "p", "!"});
    EXPECT_EQ(h.printed, (std::vector<std::string>{report, report}));
}

TEST_F(PrintTest, PrinterFaultShowsTheErrorBoxAndTheProgramGoesOn) {
    h.services.print = [](std::string_view) { throw SystemError(ENODEV, "LPT1:"); };
    const std::string catalogue = test::readBytes("MAPJMP.DAT");
    const auto records = h.state.catalogue;
    std::string before = test::dump(h.screen);
    h.runLoop({"p", "1", "m"});
    EXPECT_TRUE(test::matchesGolden("print_printer_fault", h.terminal.frameBeforeLast()));
    // The key closes the box and does nothing else ("m" marks nothing); the main screen then
    // takes keys again.
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_EQ(h.state.slotFlag(1), 0);
    h.runLoop({"m", "p", "2"});
    EXPECT_EQ(h.state.slotFlag(1), 1);
    EXPECT_EQ(h.screen.cell(slotRow(1), slotMarkColumn(1)).character, '*');
    EXPECT_EQ(readBytes("WADINFO.TXT"), report);
    EXPECT_FALSE(h.ended);
    EXPECT_EQ(h.state.catalogue, records);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogue);
}

TEST_F(PrintTest, FailedFileLeavesTheOldReport) {
    h.runLoop({"p", "2"});
    injectWriteFault(WriteStep::Flush, EIO);
    h.state.record(1) = makeRecord("E1M1", "AB", "new");
    h.runLoop({"p", "2", "x"});
    EXPECT_EQ(readBytes("WADINFO.TXT"), report);
}

using PrintEmpty = test::CommandTest;

TEST_F(PrintEmpty, NoAddonsGivesAnEmptyFileAndNothingPrinted) {
    start({{"DOOM1.WAD", "IWAD"}});
    h.runLoop({"p", "2", "p", "1"});
    EXPECT_TRUE(std::filesystem::exists("WADINFO.TXT"));
    EXPECT_EQ(readBytes("WADINFO.TXT"), "");
    EXPECT_TRUE(h.printed.empty());
}

}  // namespace
}  // namespace mj
