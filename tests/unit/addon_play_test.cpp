// An add-on played as its author meant: from its first level, with the patch of its base name
// travelling with it into W.BAT and the random run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/play.h"
#include "catalogue/batch.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad_builder.h"
#include "zip_builder.h"

namespace mj {
namespace {

using Words = std::vector<std::string>;

const std::string PATCH = "Patch File for DeHackEd v3.0\nMisc 0\nInitial Health = 42\n";

std::vector<std::string> episodeFive() {
    std::vector<std::string> levels;
    for (int mission = 1; mission <= 9; ++mission) levels.push_back(test::numbered("E5M", mission));
    return levels;
}

struct AddonPlay : test::CommandTest {
    int slotOf(const std::string& name) const {
        for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
            if (h.state.record(slot).addonName() == name) return slot;
        }
        return 0;
    }
    void markOnly(const std::vector<std::string>& names) {
        h.state.marks.clear();
        for (const std::string& name : names) h.state.marks.setMarked(slotOf(name), true);
    }
    std::string execute() {
        h.runLoop({"E", KEY_ENTER});
        return test::readBytes("W.BAT");
    }
};

TEST_F(AddonPlay, ThePatchOfAnAddonsBaseNameFollowsItsFilesInWbat) {
    start({{"nightmare_halls.wad", wadbuild::levelWad({"E1M2"})},
           {"nightmare_halls.deh", PATCH},
           {"ALPHA.WAD", wadbuild::levelWad({"E1M3"})},
           {"Alpha.Bex", PATCH},
           {"BETA.WAD", wadbuild::levelWad({"E1M4"})},
           {"beta.deh", PATCH},  // of two, the .deh
           {"beta.bex", PATCH},
           {"PLAIN.WAD", wadbuild::levelWad({"E1M5"})},
           {"plain.deh.txt", PATCH},  // not a patch of its base name
           {"GAMMA.WAD", wadbuild::levelWad({"E1M6"})}});
    test::writeBytes("GAMMA.DEH", "");  // a folder's patch, after the start-up: not looked for
    ASSERT_EQ(h.state.record(slotOf("NIGHTM~1")).tag(), "E1M2");
    struct Case {
        std::string selected;
        std::vector<std::string> marked;
        std::string line;
    };
    const std::vector<Case> cases = {
        // The short name where the patch's name is long, in upper case like the add-on's.
        {"NIGHTM~1", {}, "DOOM -FILE NIGHTM~1.WAD -DEH NIGHTM~1.DEH"},
        {"ALPHA", {}, "DOOM -FILE ALPHA.WAD -DEH ALPHA.BEX"},
        {"PLAIN", {}, "DOOM -FILE PLAIN.WAD"},
        {"GAMMA", {}, "DOOM -FILE GAMMA.WAD"},
        // One -DEH after all the files, each patch in the order of its add-on.
        {"PLAIN",
         {"NIGHTM~1", "ALPHA", "BETA", "PLAIN"},
         "DOOM -FILE NIGHTM~1.WAD ALPHA.WAD BETA.WAD PLAIN.WAD -DEH NIGHTM~1.DEH ALPHA.BEX "
         "BETA.DEH "},
    };
    for (const Case& c : cases) {
        markOnly(c.marked);
        h.state.selectedSlot = slotOf(c.selected);
        // Slots sort by tag: E1M2 NIGHTM~1, E1M3 ALPHA, E1M4 BETA, E1M5 PLAIN, E1M6 GAMMA.
        EXPECT_EQ(execute(), "@ECHO OFF\r\n" + c.line + "\r\n") << c.line;
    }
}

// W.RSP carries a long line with its patches; a short name ('~'), which DOOM's response file
// would cut, cannot be carried on one: nothing is written, as for a long line of add-ons.
TEST_F(AddonPlay, ALongLineWithPatchesGoesToTheResponseFileOrIsRefusedWhole) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 8; ++i) {
        files.push_back({test::numbered("LONGNAM", i) + ".WAD", wadbuild::levelWad({"E1M1"})});
        files.push_back({test::numbered("longnam", i) + ".deh", PATCH});
    }
    start(files);
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i) names.push_back(test::numbered("LONGNAM", i));
    markOnly(names);
    EXPECT_EQ(execute(), "@ECHO OFF\r\nDOOM @W.RSP\r\n");
    std::string words = "-FILE ";
    for (const std::string& name : names) words += name + ".WAD ";
    words += "-DEH ";
    for (const std::string& name : names) words += name + ".DEH ";
    EXPECT_EQ(test::readBytes("W.RSP"), words + "\r\n");
}

TEST_F(AddonPlay, ALongLineWithAShortNamedPatchIsRefusedAndNothingIsWritten) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 8; ++i) {
        files.push_back({test::numbered("longer_name_", i) + ".wad", wadbuild::levelWad({"E1M1"})});
        files.push_back({test::numbered("longer_name_", i) + ".deh", PATCH});
    }
    start(files);
    test::writeBytes("W.BAT", "old");
    h.state.marks.clear();
    for (int slot = 1; slot <= 8; ++slot) h.state.marks.setMarked(slot, true);
    h.runLoop({"E", KEY_ENTER});
    EXPECT_EQ(test::readBytes("W.BAT"), "old");
    EXPECT_FALSE(std::filesystem::exists("W.RSP"));
    bool said = false;
    for (int row = 1; row <= 25 && !said; ++row) {  // rows and columns count from 1
        for (int column = 1; column <= 80 && !said; ++column) {
            said = test::wasShown(h.terminal, row, column, "Command line too long");
        }
    }
    EXPECT_TRUE(said);
}

TEST_F(AddonPlay, TheRandomRunStartsAnAddonOnItsFirstLevelWithItsPatch) {
    start({{"episode5.wad", wadbuild::levelWad(episodeFive())},
           {"Episode5.DEH", PATCH},
           {"MAP07ADD.WAD", wadbuild::levelWad({"MAP07"})}});
    // The search tags the episode by its last map.
    ASSERT_EQ(h.state.record(slotOf("EPISODE5")).tag(), "E5M9");
    std::set<std::string> started;
    for (int trial = 0; trial < 40 && started.size() < 2; ++trial) {
        h.launches.clear();
        h.runLoop({"r", "3"});
        ASSERT_EQ(h.launches.size(), 1u);
        Words words = h.launches[0];
        const std::string skill = words.back();
        if (words[0] == "DOOM") {
            EXPECT_EQ(words, (Words{"DOOM", "-FILE", "episode5.wad", "-DEH", "Episode5.DEH",
                                    "-DEVPARM", "-WARP", "5", "1", "-SKILL", skill}));
        } else {
            EXPECT_EQ(words,
                      (Words{"DOOM2", "-FILE", "MAP07ADD.WAD", "-WARP", "7", "-SKILL", skill}));
        }
        started.insert(words[0]);
    }
    EXPECT_EQ(started.size(), 2u);
}

// The notes box says which patch goes to the game with the add-on; one without a patch shows
// the box as it always was.
TEST_F(AddonPlay, TheNotesBoxNamesThePatchThatTravelsWithTheAddon) {
    start({{"nightmare_halls.wad", wadbuild::levelWad({"E1M2"})},
           {"Nightmare_Halls.DEH", PATCH},
           {"ALPHA.WAD", wadbuild::levelWad({"E1M3"})}});
    const std::string under = test::screenText(h.screen, 20, 20, 35, 46);
    h.state.selectedSlot = slotOf("ALPHA");
    h.runLoop({"n"});
    EXPECT_EQ(test::screenText(h.screen, 20, 20, 35, 46), under);
    h.runLoop({KEY_ESC});
    h.state.selectedSlot = slotOf("NIGHTM~1");
    h.runLoop({"n"});
    EXPECT_EQ(test::screenText(h.screen, 11, 11, 35, 21), " nightmare_halls.wad ");
    EXPECT_EQ(test::screenText(h.screen, 20, 20, 35, 46),
              " its patch Nightmare_Halls.DEH plays with it  ");
}

// A zipped add-on's patch, a member of its archive beside it, goes the same way: named in W.BAT
// after the files, and --play of that W.BAT starts the game on checked copies of both.
TEST_F(AddonPlay, AZippedAddonsPatchIsPlayedFromItsCopyToo) {
    // The copies go to a cache of the test's own; the variable is put back however it ends.
    struct CacheHome {
        std::optional<std::string> before;
        explicit CacheHome(const std::string& folder) {
            if (const char* value = std::getenv("XDG_CACHE_HOME")) before = value;
            ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        }
        ~CacheHome() {
            if (before) {
                ::setenv("XDG_CACHE_HOME", before->c_str(), 1);
            } else {
                ::unsetenv("XDG_CACHE_HOME");
            }
        }
    } cacheHome((dir.path() / "cache").string());
    test::writeZip("pack.zip", {{"hell.wad", wadbuild::levelWad({"E2M2"})}, {"HELL.DEH", PATCH}});
    start({{"ALPHA.WAD", wadbuild::levelWad({"E1M3"})}});
    // The zipped add-on's slot: the one that is not ALPHA's.
    const int slot = h.state.record(1).addonName() == "ALPHA" ? 2 : 1;
    ASSERT_NE(slot, 0);
    h.state.selectedSlot = slot;
    h.runLoop({"E", KEY_ENTER, "x"});  // Enter, then past the box about DOS and zips
    const std::string batch = test::readBytes("W.BAT");
    const std::string name = h.state.record(slot).addonName();
    EXPECT_EQ(batch, "@ECHO OFF\r\nDOOM -FILE " + name + ".WAD -DEH " + name + ".DEH\r\n");
    // --play of the members by their real names, as a W.BAT for Linux names them.
    test::writeBytes("W.BAT",
                     "@ECHO OFF\r\nDOOM -FILE pack.zip/hell.wad -DEH pack.zip/HELL.DEH\r\n");
    std::vector<Words> launched;
    PlayOutcome outcome = playBatchFile("W.BAT", [&](const Words& words, std::string_view) {
        launched.push_back(words);
        return GameEnd{};
    });
    EXPECT_EQ(outcome.message, "");
    ASSERT_EQ(launched.size(), 1u);
    const Words& words = launched[0];
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[1], "-FILE");
    EXPECT_EQ(words[3], "-DEH");
    EXPECT_EQ(test::readBytes(words[2]), wadbuild::levelWad({"E2M2"}));
    EXPECT_EQ(test::readBytes(words[4]), PATCH);
}

}  // namespace
}  // namespace mj
