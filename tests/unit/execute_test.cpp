/*
 * Drives the execute command by key presses and checks the W.BAT it leaves, then builds launch
 * commands directly to check their text and arguments. The warp and the marks set in the harness
 * state before a run decide the line: a warp of E1M1 adds no -WARP, and marked files take the
 * place of the selected one. Faults are injected just before the run they should hit, and a failed
 * save has to leave the earlier batch file, the marks and the warp alone.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue_file.h"
#include "catalogue/launch.h"
#include "files/write_faults.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::readBytes;

struct ExecuteTest : test::CommandTest {
    // Gives slot 1 ALPHA and slot 2 BETA, leaving slot 3 free for the test that needs an empty
    // one.
    void SetUp() override { start({{"ALPHA.WAD", "E1M1x"}, {"BETA.WAD", "E1M2x"}}); }
    std::string batch() const { return readBytes("W.BAT"); }
    void warpTo(int episode, int mission) {
        h.state.warps.set(Game::Doom, Level::episodeMission(episode, mission));
    }
};

TEST_F(ExecuteTest, ConfirmationBox) {
    h.runLoop({"e"});
    EXPECT_TRUE(test::matchesGolden("execute_box", h.screen));
}

TEST_F(ExecuteTest, TheFourLaunchCommands) {
    struct Case {
        int episode, mission;
        bool markBoth;
        std::string line;
    };
    // The space after BETA.WAD is part of the expected line: the form for marked files ends each
    // name with one, the form for a single file does not.
    const std::vector<Case> cases = {
        {1, 1, false, "DOOM -FILE ALPHA.WAD"},
        {2, 5, false, "DOOM -DEVPARM -WARP 2 5 -FILE ALPHA.WAD"},
        {1, 1, true, "DOOM -FILE ALPHA.WAD BETA.WAD "},
        {3, 9, true, "DOOM -DEVPARM -WARP 3 9 -FILE ALPHA.WAD BETA.WAD "},
    };
    for (const Case& c : cases) {
        warpTo(c.episode, c.mission);
        // The cases share one state, so marks from the case before would otherwise leak into this
        // one.
        h.state.marks.clear();
        if (c.markBoth) {
            h.state.marks.setMarked(1, true);
            h.state.marks.setMarked(2, true);
        }
        h.runLoop({"E", KEY_ENTER});
        EXPECT_EQ(batch(), "@ECHO OFF\r\n" + c.line + "\r\n");
    }
}

TEST_F(ExecuteTest, OnlyEnterConfirmsAndASecondConfirmationReplacesTheFile) {
    h.runLoop({"e", KEY_ENTER});
    std::string first = batch();
    for (const Key& key : {KEY_ESC, Key("y"), KEY_DOWN, scanKey(scan::F1)}) {
        // The new warp would change the line, so a write by any of these keys would show as a
        // difference from the first file.
        warpTo(2, 2);
        h.runLoop({"e", key});
        EXPECT_EQ(batch(), first);
    }
    h.runLoop({"e", KEY_ENTER});
    EXPECT_EQ(batch(), "@ECHO OFF\r\nDOOM -DEVPARM -WARP 2 2 -FILE ALPHA.WAD\r\n");
}

TEST_F(ExecuteTest, NoMarksOnAFreeSlotDoesNothing) {
    select(3);
    std::string before = test::dump(h.screen);
    h.runLoop({"e", KEY_ENTER});
    EXPECT_FALSE(std::filesystem::exists("W.BAT"));
    EXPECT_TRUE(test::sameScreen(
        before, test::dump(h.screen)));  // no box, and ENTER went to the notes of a free slot
}

TEST_F(ExecuteTest, AFailedWriteShowsTheErrorBox) {
    injectWriteFault(WriteStep::Write, ENOSPC);
    h.runLoop({"e", KEY_ENTER});
    EXPECT_TRUE(test::matchesGolden("error_box", h.screen));
}

TEST_F(ExecuteTest, AFailedWriteKeepsTheOldFileMarksAndWarp) {
    h.runLoop({"e", KEY_ENTER});
    std::string old = batch();
    h.state.marks.setMarked(1, true);
    warpTo(3, 3);
    // Taken after the mark and the warp are set, so that the comparison below shows only what the
    // failed save left behind.
    std::string mainScreen = test::dump(h.screen);
    // The fault comes at the rename, when the new content is already written but has not yet taken
    // the name W.BAT.
    injectWriteFault(WriteStep::Rename, EIO);
    h.runLoop({"e", KEY_ENTER, "x"});  // any key closes the box and does nothing else
    EXPECT_TRUE(test::sameScreen(mainScreen, test::dump(h.screen)));
    EXPECT_EQ(batch(), old);
    EXPECT_TRUE(h.state.marks.isMarked(1));
    EXPECT_EQ(h.state.warps.level(Game::Doom).episode(), 3);
    EXPECT_FALSE(h.ended);  // "x" opened no quit box
}

TEST(LaunchCommandTest, NinthMarkIsTheLastAndNamesStayWhole) {
    std::vector<std::string> marked = {"EIGHTCHR"};
    for (int slot = 2; slot <= 12; ++slot) marked.push_back(test::numbered("N", slot));
    // Twelve files are marked and nine are named, N9 being the last. With marks present the
    // selected UNUSED.WAD is left out, and the absent level leaves out -WARP.
    LaunchCommand command = buildLaunchCommand(std::nullopt, test::markedFiles(marked),
                                               test::dosFile("UNUSED.WAD"), Game::Doom);
    EXPECT_EQ(command.text(),
              "DOOM -FILE EIGHTCHR.WAD N2.WAD N3.WAD N4.WAD N5.WAD N6.WAD N7.WAD N8.WAD N9.WAD ");
    // DOOM, -FILE and nine file names make eleven, which puts the first name at index 2.
    EXPECT_EQ(command.arguments().size(), 11u);
    EXPECT_EQ(command.arguments()[2], "EIGHTCHR.WAD");
}

TEST(LaunchCommandTest, AFileNameIsOneArgumentWhateverItHolds) {
    LaunchCommand command;
    command.add("DOOM -FILE ");
    // Text given to add is split into arguments at its spaces, while a file name stays whole: "A
    // B;$(x).WAD" is one of five arguments, though the joined text shows no border around it.
    command.addFileName("A B;$(x).WAD");
    command.add(" -SKILL 3");
    EXPECT_EQ(command.text(), "DOOM -FILE A B;$(x).WAD -SKILL 3");
    EXPECT_EQ(command.arguments(),
              (std::vector<std::string>{"DOOM", "-FILE", "A B;$(x).WAD", "-SKILL", "3"}));
}

}  // namespace
}  // namespace mj

namespace mj {
namespace {

// A record matched by its real name may hold any bytes in its name columns (a catalogue edited
// by other means): W.BAT names the file by a fresh short name instead, never by bytes DOS
// would read as a command or the terminal as an escape.
TEST(ExecuteNamesTest, ARecordsNameThatIsNoFileNameIsNeverWritten) {
    for (const std::string name : {"\x1b[2J\x1b[H", "A>B~1", "A|B~1", "A<B~1", "\x07~1"}) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        test::Harness h;
        test::writeBytes("zz top.wad", "E1M1x");
        CatalogueRecords records;
        records[0] = Record::forAddon("E1M1", name, "zz top.wad");
        // The catalogue has to be on disk before the main screen starts, as the start is what
        // reads the odd name in.
        test::writeBytes("MAPJMP.DAT", formatCatalogue(records));
        h.startMainScreen();
        h.runLoop({"e", KEY_ENTER});
        // The short name comes from the real one, "zz top.wad": the space is dropped, the letters
        // are made capitals and ~1 is added.
        EXPECT_EQ(test::readBytes("W.BAT"), "@ECHO OFF\r\nDOOM -FILE ZZTOP~1.WAD\r\n");
    }
}

}  // namespace
}  // namespace mj
