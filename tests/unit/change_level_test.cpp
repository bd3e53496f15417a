/*
 * Presses the change command's keys on a scripted main screen and compares what they leave in
 * three places: the add-on's bytes, the record in memory and MAPJMP.DAT. A change passes through a
 * box where the arrows set the numbers, then a warning that ENTER confirms; the add-on is written
 * first and the catalogue saved after it. That order shapes the failure tests, because a fault can
 * leave the add-on changed while the catalogue still names the old level. Several tests replace
 * the file after start-up, so that it no longer matches its record.
 */
#include <gtest/gtest.h>

#include "app/slot_layout.h"
#include "files/write_faults.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::readBytes;

struct ChangeTest : test::CommandTest {
    std::string wad = wadbuild::levelWad({"E1M2", "E1M1"});
    void SetUp() override { start({{"ALPHA.WAD", wad}}); }
    // The tag of slot 1 as the list shows it, one blank after the name.
    std::string tagInList() const { return h.screen.text(slotRow(1), slotColumn(1) + 9, 4); }
};

TEST_F(ChangeTest, DialogShowsTheTagsNumbers) {
    h.runLoop({"c"});
    EXPECT_TRUE(test::matchesGolden("change_box", h.screen));
}

TEST_F(ChangeTest, ConfirmedChangeRewritesOnlyTheLastLevelsDigits) {
    // KEY_UP takes the episode from 1 to 2 and two KEY_RIGHT take the mission from 1 to 3; the
    // first ENTER closes the box and the second answers the warning, giving E2M3.
    h.runLoop({"C", KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_ENTER, KEY_ENTER});
    EXPECT_TRUE(test::matchesGolden("change_warning", h.terminal.frameBeforeLast()));
    std::string expected = wad;
    // rfind picks the last E1M1 in the file, so the comparison fails if E1M2 or any byte outside
    // those four changes.
    expected.replace(wad.rfind("E1M1"), 4, "E2M3");
    EXPECT_TRUE(readBytes("ALPHA.WAD") == expected);
    EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E2M3");
    EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 4), "E2M3");  // saved at once, not at quit
    EXPECT_EQ(tagInList(), "E2M3");
    EXPECT_EQ(h.screen.cell(slotRow(1), slotColumn(1) + 9), (ScreenCell{'E', 0, 7}));
    EXPECT_EQ(h.screen.cell(10, 30).background, 7);  // the box is gone
}

TEST_F(ChangeTest, NothingIsWrittenWhenUnchangedCancelledOrRefused) {
    // In order: numbers left alone, ESC in the box, a step up and back down to E1M1, then three
    // answers to the warning. There KEY_DOWN and "y" refuse just as ESC does.
    const std::vector<std::vector<Key>> cases = {
        {"c", KEY_ENTER},
        {"c", KEY_UP, KEY_RIGHT, KEY_ESC},
        {"c", KEY_UP, KEY_DOWN, KEY_ENTER},
        {"c", KEY_UP, KEY_ENTER, KEY_ESC},
        {"c", KEY_UP, KEY_ENTER, KEY_DOWN},
        {"c", KEY_UP, KEY_ENTER, "y"},
    };
    std::string before = test::dump(h.screen);
    for (const auto& keys : cases) {
        for (const Key& key : keys) h.terminal.type(key);
        h.runLoop({});
        EXPECT_TRUE(readBytes("ALPHA.WAD") == wad);
        EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E1M1");
        EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    }
}

TEST_F(ChangeTest, LevelNameInLumpDataIsNotRewritten) {
    // Bytes "E?M?" in data stored after the lump directory are nearer the end than any lump
    // name, so the search finds them first; they must not be rewritten.
    std::string bytes = wad + "xxE4M4yy";
    // The file is replaced after start-up, so the record still says E1M1 while the name nearest
    // the end reads E4M4.
    test::writeBytes("ALPHA.WAD", bytes);
    h.runLoop({"c"});
    EXPECT_TRUE(readBytes("ALPHA.WAD") == bytes);
    EXPECT_TRUE(test::matchesGolden("change_not_in_directory", h.screen));
    EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E1M1");
}

TEST_F(ChangeTest, FailedWriteShowsTheErrorAndChangesNothing) {
    injectWriteFault(WriteStep::InPlace, EIO);
    h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER});
    EXPECT_TRUE(readBytes("ALPHA.WAD") == wad);
    EXPECT_TRUE(test::matchesGolden("change_write_failed", h.screen));
    EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E1M1");
}

TEST_F(ChangeTest, AFailureAfterTheWriteSaysWhatTheFilesHold) {
    // The WAD was written either way, so the record takes the new level; the box says which
    // file may not hold what the program holds.
    struct Case {
        WriteStep step;
        int row;
        const char* line;
        const char* saved;  // the tag MAPJMP.DAT holds afterwards
    };
    // InPlaceFlush fails once the digits are in the file, and the catalogue is still saved with
    // E2M1. Open fails in the catalogue's save, not in the add-on's write, so MAPJMP.DAT keeps
    // E1M1.
    const std::vector<Case> cases = {
        {WriteStep::InPlaceFlush, 12, " the WAD was changed, but it ", "E2M1"},
        {WriteStep::Open, 13, " still names the old level;  ", "E1M1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A pass leaves E2M1 in the add-on and the record, so the next one needs both put back to
        // E1M1.
        start({{"ALPHA.WAD", wad}}, {test::makeRecord("E1M1", "ALPHA")});
        injectWriteFault(c.step, EIO);
        h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER});
        std::string expected = wad;
        expected.replace(wad.rfind("E1M1"), 4, "E2M1");
        EXPECT_TRUE(readBytes("ALPHA.WAD") == expected);
        EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E2M1");
        EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 4), c.saved);
        EXPECT_TRUE(test::wasShown(h.terminal, c.row, 30, std::string(" │") + c.line + "│ "));
        EXPECT_EQ(tagInList(), "E2M1");
    }
}

TEST_F(ChangeTest, AChangeTheCatalogueMissedIsTakenFromTheFileAtStartUp) {
    // As after a kill between the WAD's write and the catalogue's save.
    std::string changed = wad;
    changed.replace(wad.rfind("E1M1"), 4, "E2M1");
    start({{"ALPHA.WAD", changed}}, {test::makeRecord("E1M1", "ALPHA")});
    EXPECT_EQ(tagInList(), "E2M1");
    h.runLoop({"c", KEY_RIGHT, KEY_ENTER, KEY_ENTER});  // and the file can be changed again
    EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E2M2");
    EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 4), "E2M2");
}

TEST_F(ChangeTest, ACatalogueChangedByAnotherProgramIsOverwrittenOnlyAfterY) {
    // The tag is the one the program starts with and just the note differs, so the note tells
    // whose version the file holds.
    const std::string theirs = test::catalogueWith({test::makeRecord("E1M1", "ALPHA", "theirs")});
    for (const char* key : {"n", "y"}) {
        SCOPED_TRACE(key);
        start({{"ALPHA.WAD", wad}}, {test::makeRecord("E1M1", "ALPHA")});
        test::writeBytes("MAPJMP.DAT", theirs);
        h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER, key});
        EXPECT_TRUE(test::wasShown(h.terminal, 11, 8,
                                   "MAPJMP.DAT was changed by another program since start-up"));
        // The question concerns the catalogue alone: the add-on already holds E2M1 by then, so the
        // record has it after "n" too.
        EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E2M1");
        EXPECT_EQ(readBytes("MAPJMP.DAT"),
                  *key == 'y' ? test::catalogueWith({test::makeRecord("E2M1", "ALPHA")}) : theirs);
    }
    // Kept as the other program left it, the record follows the file at the next start.
    test::writeBytes("MAPJMP.DAT", theirs);
    // ALPHA.WAD still holds E2M1 from the last pass, while the catalogue says E1M1 again; the tag
    // comes from the file and the note from the catalogue.
    h.startMainScreen();
    EXPECT_EQ(h.state.record(1), test::makeRecord("E2M1", "ALPHA", "theirs"));
}

TEST_F(ChangeTest, VanishedFileIsNotCreated) {
    std::filesystem::remove("ALPHA.WAD");
    h.runLoop({"c"});
    EXPECT_FALSE(std::filesystem::exists("ALPHA.WAD"));
    EXPECT_TRUE(test::matchesGolden("change_file_vanished", h.screen));
    EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E1M1");
}

using ChangeOutOfRange = test::CommandTest;

TEST_F(ChangeOutOfRange, AnAddonWithoutALevelNameIsRefusedInsteadOfTheEpisodeBox) {
    start({{"NOLEVEL.WAD", "nothing to see"}});
    h.runLoop({"c"});
    EXPECT_TRUE(test::matchesGolden("change_no_level_name", h.screen));
    h.runLoop({KEY_DOWN, KEY_RIGHT, KEY_ENTER, KEY_ENTER});
    EXPECT_FALSE(test::wasShown(h.terminal, 12, 30, " │  Episode: 0   Mission: 0    │ "));
    EXPECT_EQ(readBytes("NOLEVEL.WAD"), "nothing to see");
    EXPECT_EQ(h.state.record(1).line().substr(0, 4), "????");
}

TEST_F(ChangeOutOfRange, EnterWithAValueStillOutOfRangeWritesNothing) {
    std::string wad = wadbuild::levelWad({"E6M0"});
    start({{"HIGH.WAD", wad}});
    h.runLoop({"c", KEY_RIGHT, KEY_ENTER});  // mission now 1, episode still 6
    EXPECT_TRUE(readBytes("HIGH.WAD") == wad);
    EXPECT_EQ(h.screen.cell(10, 30).background, 7);  // closed without a warning
    EXPECT_FALSE(test::wasShown(h.terminal, 11, 30, " │  YOU ARE ABOUT TO WRITE TO  │ "));
    // The box opens at 6 and 0 again, as nothing was kept from the first try. KEY_UP wraps the
    // episode from 6 to 1 and KEY_RIGHT makes the mission 1, so both are in range and the warning
    // follows.
    h.runLoop({"c", KEY_UP, KEY_RIGHT, KEY_ENTER, KEY_ENTER});
    std::string expected = wad;
    expected.replace(wad.rfind("E6M0"), 4, "E1M1");
    EXPECT_TRUE(readBytes("HIGH.WAD") == expected);
}

}  // namespace
}  // namespace mj
