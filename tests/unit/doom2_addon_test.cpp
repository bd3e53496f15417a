// DOOM II add-ons: which add-on is one, its map's tag, and the tag through the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/run.h"
#include "app/slot_layout.h"
#include "catalogue/batch.h"
#include "catalogue/launch.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::writeBytes;

TEST(DoomTwoAddon, TagFromTheLumpDirectory) {
    struct Case {
        const char* what;
        std::vector<std::string> levels;
        std::string tag;
    };
    // Text inside a lump that reads as E?M? ("HELMET") must not become the tag.
    const wadbuild::Lump dehacked{"DEHACKED", "Thing 1 (HELMET)\n"};
    const Case cases[] = {
        {"one map", {"MAP07"}, "MP07"},
        {"the lowest of two, wherever it stands", {"MAP02", "MAP01"}, "MP01"},
        {"lower case in the directory", {"map07"}, "MP07"},
        {"an episode's mission makes it a DOOM add-on", {"E1M1", "MAP01"}, "E1M1"},
        // No level marker at all: whatever the lumps hold, the tag is unknown.
        {"MAP00 is no map", {"MAP00"}, "????"},
        {"MAP100 is no map", {"MAP100"}, "????"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeBytes("ADDON.WAD", wadbuild::levelWad(c.levels, {dehacked}));
        EXPECT_EQ(test::levelTagOf("ADDON.WAD"), c.tag) << c.what;
    }
}

struct DoomTwoRun : ::testing::Test, test::Run {
    // Runs the whole program from start-up to a confirmed quit, so what it returns is the
    // catalogue as start-up updated it and quitting stored it.
    std::string quitAndRead() {
        for (const char* key : {"q", "y"}) terminal.type(key);
        EXPECT_EQ(runProgram(screen, services), RunOutcome::Quit);
        return test::readBytes("MAPJMP.DAT");
    }
};

// Sorted after DOOM's records ("????" and E?M?), before the free ones, and read back as stored.
TEST_F(DoomTwoRun, TagStoredSortedAndReadBack) {
    writeBytes("SCYTHE.WAD", wadbuild::levelWad({"MAP07"}));
    writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M3"}));
    writeBytes("ODD.WAD", "no level here");
    writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    // These are the three records the first run should save, but with a note on SCYTHE's; feeding
    // them to a second run shows that an MP07 record with a note comes back byte for byte.
    const std::string expected =
        test::catalogueWith({test::makeRecord("????", "ODD"), test::makeRecord("E1M3", "ALPHA"),
                             test::makeRecord("MP07", "SCYTHE", "map")});
    std::string saved = quitAndRead();
    EXPECT_EQ(saved, test::catalogueWith({test::makeRecord("????", "ODD"),
                                          test::makeRecord("E1M3", "ALPHA"),
                                          test::makeRecord("MP07", "SCYTHE")}));
    writeBytes("MAPJMP.DAT", expected);
    EXPECT_EQ(quitAndRead(), expected);
}

// A record made before DOOM II's maps were told apart holds bytes of its lump data, and one
// whose move the catalogue missed names the old map: each takes its map's tag, notes kept. A
// DOOM add-on's record is not searched again.
TEST_F(DoomTwoRun, ARecordTakesTheMapItsFileHolds) {
    writeBytes("SCYTHE.WAD", wadbuild::levelWad({"MAP07"}, {{"DEHACKED", "HELMET"}}));
    writeBytes("MOVED.WAD", wadbuild::levelWad({"MAP03"}));
    writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M3"}));
    writeBytes("MAPJMP.DAT", test::catalogueWith({test::makeRecord("????", "ALPHA"),
                                                  test::makeRecord("ELME", "SCYTHE", "x"),
                                                  test::makeRecord("MP07", "MOVED", "y")}));
    // The order follows the corrected tags: MOVED with MP03 now stands ahead of SCYTHE with MP07,
    // the reverse of how they were stored.
    EXPECT_EQ(quitAndRead(), test::catalogueWith({test::makeRecord("????", "ALPHA"),
                                                  test::makeRecord("MP03", "MOVED", "y"),
                                                  test::makeRecord("MP07", "SCYTHE", "x")}));
}

// A DOOM add-on in slot 1 and a DOOM II add-on of MAP07 in slot 2.
struct DoomTwoCommands : test::CommandTest {
    std::string doom2Wad = wadbuild::levelWad({"MAP07"});
    void SetUp() override {
        start({{"ALPHA.WAD", wadbuild::levelWad({"E1M3"})}, {"SCYTHE.WAD", doom2Wad}});
        ASSERT_EQ(h.state.record(2).tag(), "MP07");
    }
    std::string title() const { return h.screen.text(2, 60, 16); }
    std::string box() const { return test::screenText(h.screen, 10, 15, 30, 33); }
};

TEST_F(DoomTwoCommands, ExecuteWritesDoom2WithTheMapsWarp) {
    struct Case {
        int markedSlot;  // 0: none, the selection on slot 2
        int episode, mission, map;
        std::string line;
    };
    const Case cases[] = {
        // The warp off starts the add-on's own map, not the IWAD's MAP01.
        {0, 2, 5, 1, "DOOM2 -WARP 7 -FILE SCYTHE.WAD"},
        {2, 1, 1, 7, "DOOM2 -WARP 7 -FILE SCYTHE.WAD "},
        {0, 1, 1, 32, "DOOM2 -WARP 32 -FILE SCYTHE.WAD"},
        {1, 2, 5, 7, "DOOM -DEVPARM -WARP 2 5 -FILE ALPHA.WAD "},
    };
    select(2);
    for (const Case& c : cases) {
        h.state.marks.clear();
        if (c.markedSlot != 0) h.state.marks.setMarked(c.markedSlot, true);
        h.state.warps.set(Game::Doom, Level::episodeMission(c.episode, c.mission));
        h.state.warps.set(Game::Doom2, Level::ofMap(c.map));
        h.runLoop({"E", KEY_ENTER});
        EXPECT_EQ(test::readBytes("W.BAT"), "@ECHO OFF\r\n" + c.line + "\r\n") << c.line;
    }
}

// With the warp off, DOOM II starts on the lowest first map of the add-ons W.BAT names; on
// MAP01 it needs no warp words. DOOM's warp off stays without them.
struct DoomTwoWarpOff : test::CommandTest {
    void SetUp() override {
        start({{"EPISODE.WAD", wadbuild::levelWad({"MAP05", "MAP03", "MAP04"})},
               {"MAP09.WAD", wadbuild::levelWad({"MAP09"})},
               {"MAP01.WAD", wadbuild::levelWad({"MAP01"})},
               {"ALPHA.WAD", wadbuild::levelWad({"E1M3"})}});
    }
    int slotOf(const std::string& name) const {
        for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
            if (h.state.record(slot).addonName() == name) return slot;
        }
        return 0;
    }
};

TEST_F(DoomTwoWarpOff, StartsOnTheLowestFirstMapOfTheAddonsPlayed) {
    struct Case {
        std::string selected;
        std::vector<std::string> marked;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"EPISODE", {}, "DOOM2 -WARP 3 -FILE EPISODE.WAD"},  // the lowest of MAP05, 03, 04
        {"EPISODE", {"MAP09", "EPISODE"}, "DOOM2 -WARP 3 -FILE EPISODE.WAD MAP09.WAD "},
        {"EPISODE", {"MAP09", "MAP01"}, "DOOM2 -FILE MAP01.WAD MAP09.WAD "},
        {"MAP09", {}, "DOOM2 -WARP 9 -FILE MAP09.WAD"},
        {"MAP01", {}, "DOOM2 -FILE MAP01.WAD"},
        {"ALPHA", {}, "DOOM -FILE ALPHA.WAD"},  // E1M3: DOOM's warp off has no warp words
    };
    for (const Case& c : cases) {
        h.state.marks.clear();
        for (const std::string& name : c.marked) h.state.marks.setMarked(slotOf(name), true);
        h.state.selectedSlot = slotOf(c.selected);
        h.runLoop({"E", KEY_ENTER});
        EXPECT_EQ(test::readBytes("W.BAT"), "@ECHO OFF\r\n" + c.line + "\r\n") << c.line;
        // The title line still shows the warp off.
        EXPECT_EQ(h.screen.text(2, 68, 8), "OFF     ") << c.line;
    }
}

TEST(DoomTwoBatch, ALongLineGoesToTheResponseFileAfterDoom2) {
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back(test::numbered("LONGNAM", i));
    BatchFiles files = buildBatchFiles(buildLaunchCommand(
        Level::ofMap(12), test::markedFiles(nine), test::dosFile("UNUSED.WAD"), Game::Doom2));
    EXPECT_EQ(files.batch, "@ECHO OFF\r\nDOOM2 @W.RSP\r\n");
    std::string words = "-WARP 12 -FILE ";
    for (const std::string& name : nine) words += name + ".WAD ";
    EXPECT_EQ(files.responseFile, words + "\r\n");
}

TEST_F(DoomTwoCommands, MarksOfBothGamesAreRefusedAndNothingIsWritten) {
    h.state.marks.setMarked(1, true);
    h.state.marks.setMarked(2, true);
    std::string before = test::dump(h.screen);
    h.runLoop({"e", KEY_ENTER});
    std::string shown = test::dump(h.terminal.frameBeforeLast());
    EXPECT_NE(shown.find("DOOM and DOOM II add-ons"), std::string::npos) << shown;
    EXPECT_NE(shown.find("cannot be played together"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ABOUT TO WRITE"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("W.BAT"));
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

TEST_F(DoomTwoCommands, RandomAddonChoiceStartsDoom2AtItsMap) {
    std::set<std::string> started;
    // The add-on is picked at random, so both games must turn up over the trials. With equal odds,
    // forty picks of one game alone have a chance of about 2 in 10^12.
    for (int trial = 0; trial < 40; ++trial) {
        h.launches.clear();
        h.runLoop({"r", "3"});
        ASSERT_EQ(h.launches.size(), 1u);
        std::vector<std::string> words = h.launches[0];
        // DOOM2 takes one number after -WARP and no -DEVPARM, while DOOM takes two and has it: 7
        // words against 9. The skill is random too, so it is copied from the command into the
        // expected list and checked only for its range.
        ASSERT_EQ(words.size(), words[0] == "DOOM2" ? 7u : 9u);
        const std::string skill = words.back();
        EXPECT_TRUE(skill >= "1" && skill <= "5") << skill;
        if (words[0] == "DOOM2") {
            EXPECT_EQ(words, (std::vector<std::string>{"DOOM2", "-FILE", "SCYTHE.WAD", "-WARP", "7",
                                                       "-SKILL", skill}));
        } else {
            EXPECT_EQ(words, (std::vector<std::string>{"DOOM", "-FILE", "ALPHA.WAD", "-DEVPARM",
                                                       "-WARP", "1", "3", "-SKILL", skill}));
        }
        started.insert(words[0]);
    }
    EXPECT_EQ(started.size(), 2u);
    // The game's own levels stay DOOM's, whatever is selected.
    select(2);
    h.launches.clear();
    h.runLoop({"r", "2"});
    ASSERT_EQ(h.launches.size(), 1u);
    EXPECT_EQ(h.launches[0][0], "DOOM");
}

TEST_F(DoomTwoCommands, WarpBoxStepsThroughMapsAndEachGameKeepsItsWarp) {
    select(2);
    // Left wraps 1 to 32 and Right back; Up adds 10 and wraps past 32 (31 to 9), Down back.
    h.runLoop({"w", KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_DOWN, KEY_ENTER});
    for (const auto& [row, line] :
         std::vector<std::pair<int, std::string>>{{11, " │  Warp to Map                │ "},
                                                  {12, " │  Map: MAP01                 │ "},
                                                  {13, " │  Left/Right 1, Up/Down 10,  │ "},
                                                  {14, " │  ENTER when done.           │ "}}) {
        EXPECT_TRUE(test::wasShown(h.terminal, row, 30, line)) << line;
    }
    EXPECT_EQ(test::regionHistory(h.terminal, 12, 39, 5),
              (std::vector<std::string>{"     ", "MAP01", "MAP32", "MAP01", "MAP11", "MAP21",
                                        "MAP31", "MAP09", "MAP31", "     "}));
    EXPECT_EQ(h.state.warps.level(Game::Doom2).map(), 31);
    EXPECT_EQ(title(), "Warp is  MAP31  ");
    EXPECT_EQ(h.screen.cell(2, 69), (ScreenCell{'M', 15, 1}));

    // DOOM's warp is its own: on the DOOM add-on the title shows it, and its box opens at 1 - 1.
    select(1);
    EXPECT_EQ(title(), "Warp is OFF     ");
    select(2);
    EXPECT_EQ(title(), "Warp is  MAP31  ");
    select(1);
    h.runLoop({"w", KEY_ENTER});
    EXPECT_TRUE(test::wasShown(h.terminal, 12, 30, " │  Episode: 1   Mission: 1    │ "));
    EXPECT_EQ(title(), "Warp is OFF     ");
    EXPECT_EQ(h.state.warps.level(Game::Doom2).map(), 31);
    // With the DOOM II add-on marked, the title and the box are DOOM II's wherever the
    // selection stands.
    select(2);
    h.runLoop({"m", KEY_UP});
    EXPECT_EQ(h.state.selectedSlot, 1);
    EXPECT_EQ(title(), "Warp is  MAP31  ");
    h.runLoop({"w", KEY_ESC});
    EXPECT_TRUE(test::wasShown(h.terminal, 12, 30, " │  Map: MAP31                 │ "));
    EXPECT_EQ(title(), "Warp is  MAP31  ");
}

TEST_F(DoomTwoCommands, WarpBoxOffersTheCataloguesHighestMap) {
    h.state.record(2).setLevel(Level::ofMap(40));
    select(2);
    h.runLoop({"w", KEY_LEFT, KEY_ENTER});
    EXPECT_EQ(h.state.warps.level(Game::Doom2).map(), 40);
    EXPECT_EQ(title(), "Warp is  MAP40  ");
}

TEST_F(DoomTwoCommands, ChangeRewritesTheMapsDigitsAndSaves) {
    select(2);
    std::string wad;
    for (const char* marker : {"MAP07", "map07"}) {
        wad = wadbuild::levelWad({marker});
        test::writeBytes("SCYTHE.WAD", wad);
        h.state.record(2).setLevel(Level::ofMap(7));
        h.runLoop({"c", KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER, KEY_ENTER});
        EXPECT_TRUE(test::wasShown(h.terminal, 11, 30, " │   Change Map                │ "));
        EXPECT_TRUE(test::wasShown(h.terminal, 12, 30, " │  Map: MAP07                 │ "));
        EXPECT_TRUE(test::wasShown(h.terminal, 12, 30, " │  Map: MAP03                 │ "));
        std::string expected = wad;
        // Four steps left lead from 7 to 3. Two digits are replaced after the three letters of the
        // marker, so lower-case map07 must become map03 and not MAP03, while the tag is MP03
        // either way.
        expected.replace(wad.rfind(marker) + 3, 2, "03");
        EXPECT_TRUE(test::readBytes("SCYTHE.WAD") == expected) << marker;
        EXPECT_EQ(h.state.record(2).tag(), "MP03");
        // The catalogue is read without any quit, so the change must have been saved at once; a
        // record's tag and name stand next to each other in it.
        EXPECT_NE(test::readBytes("MAPJMP.DAT").find("MP03SCYTHE"), std::string::npos);
        EXPECT_EQ(h.screen.text(slotRow(2), slotColumn(2) + 9, 4), "MP03");
        wad = test::readBytes("SCYTHE.WAD");
    }
    // Two maps are refused before any box.
    const std::string twoMaps = wadbuild::levelWad({"MAP03", "MAP04"});
    test::writeBytes("SCYTHE.WAD", twoMaps);
    h.runLoop({"c", KEY_ENTER});
    EXPECT_TRUE(test::wasShown(h.terminal, 11, 30, " │ SCYTHE.WAD holds 2 levels;  │ "));
    EXPECT_TRUE(test::readBytes("SCYTHE.WAD") == twoMaps);
    test::writeBytes("SCYTHE.WAD", wad);
    // Unchanged, cancelled or not confirmed: nothing is written.
    for (const std::vector<Key>& keys : std::vector<std::vector<Key>>{
             {"c", KEY_ENTER}, {"c", KEY_UP, KEY_ESC}, {"c", KEY_UP, KEY_ENTER, "n"}}) {
        // In the last two sets KEY_UP has moved the box on from MAP03, so a write would show in
        // the bytes; "n" at the warning refuses it.
        for (const Key& key : keys) h.terminal.type(key);
        h.runLoop({});
        EXPECT_TRUE(test::readBytes("SCYTHE.WAD") == wad);
        EXPECT_EQ(h.state.record(2).tag(), "MP03");
    }
}

}  // namespace
}  // namespace mj
