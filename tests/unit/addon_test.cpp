// The add-on: its names, and its levels as one read of its lump directory gives them.
#include "wad/addon.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::writeBytes;

// The base is the name without its suffix, in the case it was written in, and a name without the
// suffix is its own base. A suffix counts only after something else: ".WAD" has an empty base, yet
// hasWadSuffix is false. A DOS name takes letters of either case, but a space or an
// eleven-character base rules it out.
TEST(AddonNames, SuffixAddedAndCutInAnyCase) {
    struct Case {
        std::string fileName;
        std::string base;
        bool hasSuffix;
        bool dosFileName;
    };
    const Case cases[] = {
        {"ALPHA.WAD", "ALPHA", true, true},
        {"alpha.wad", "alpha", true, true},
        {"Two words.Wad", "Two words", true, false},
        {".WAD", "", false, false},
        {"NOTES.TXT", "NOTES.TXT", false, false},
        {"TOOLONGNAME.WAD", "TOOLONGNAME", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Addon::baseOf(c.fileName), c.base) << c.fileName;
        EXPECT_EQ(Addon::hasWadSuffix(c.fileName), c.hasSuffix) << c.fileName;
        EXPECT_EQ(Addon::isDosFileName(c.fileName), c.dosFileName) << c.fileName;
    }
    // The added suffix is upper case.
    EXPECT_EQ(Addon::dosFileName("MYFIRS~1"), "MYFIRS~1.WAD");
    Addon addon("my first level.wad");
    // This has to be asked before setDosBase, since the long name has no DOS form of its own.
    // Afterwards file() pairs the unchanged long name with the DOS one.
    EXPECT_FALSE(addon.hasDosName());
    addon.setDosBase("MYFIRS~1");
    EXPECT_EQ(addon.file(), (AddonFile{"my first level.wad", "MYFIRS~1.WAD"}));
    EXPECT_EQ(addon.dosBase(), "MYFIRS~1");
    EXPECT_TRUE(addon.travelling().empty());
}

TEST(AddonLevels, OneWalkOfTheDirectoryGivesMarkersFirstAndGame) {
    struct Case {
        const char* what;
        std::vector<std::string> levels;
        std::vector<std::string> markers;  // tags, in directory order
        // The lowest level, not the first in the directory: E1M3, E1M1, e1m2 give E1M1. Episode
        // levels go before maps, so MAP01 with E2M2 gives E2M2.
        std::optional<std::string> first;
        Game game;
        std::string tag;
    };
    const Case cases[] = {
        {"an episode",
         {"E1M3", "E1M1", "e1m2"},
         {"E1M3", "E1M1", "E1M2"},
         "E1M1",
         Game::Doom,
         "E1M1"},
        {"maps", {"MAP07", "MAP03"}, {"MP07", "MP03"}, "MP03", Game::Doom2, "MP03"},
        {"maps and a mission make a DOOM add-on",
         {"MAP01", "E2M2"},
         {"MP01", "E2M2"},
         "E2M2",
         Game::Doom,
         "E2M2"},
        {"no level", {}, {}, std::nullopt, Game::Doom, "????"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeBytes("ADDON.WAD", wadbuild::levelWad(c.levels));
        Addon addon("ADDON.WAD");
        // The tag is detected before levels() is looked at, because the checks below are about
        // what that one read left in the add-on.
        EXPECT_EQ(detectLevelTag(addon), c.tag) << c.what;
        // Stops here if nothing was kept, as the lines below dereference the result. An add-on
        // without levels still passes: its result is present, with no markers and no first level.
        ASSERT_TRUE(addon.levels()) << c.what;
        std::vector<std::string> markers;
        for (const Level& level : addon.levels()->markers) markers.push_back(level.tag());
        EXPECT_EQ(markers, c.markers) << c.what;
        std::optional<std::string> first;
        if (addon.levels()->first) first = addon.levels()->first->tag();
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(addon.game(), c.game) << c.what;
        EXPECT_EQ(addon.levels()->tag, c.tag) << c.what;
    }
}

// The start-up reads each catalogued add-on's directory once and keeps what it read: a known
// add-on whose directory still holds its level is not searched, a new one is.
TEST(AddonLevels, TheStartUpKeepsWhatItReadOfEachAddon) {
    test::TempDir dir;
    // The record names E9M9 and the directory also holds E1M1. A search would have filled in a
    // tag, so the empty tag checked below shows that none took place.
    writeBytes("KNOWN.WAD", wadbuild::levelWad({"E9M9", "E1M1"}));
    writeBytes("NEW.WAD", wadbuild::levelWad({"MAP05"}));
    ProgramState state;
    // With all records free but the first, the new add-on lands in record 2, which the last check
    // relies on.
    state.catalogue.fill(FREE_RECORD);
    state.record(1) = test::makeRecord("E9M9", "KNOWN");
    ScriptedTerminal terminal;
    Screen screen(terminal);
    // The folder is scanned into the state first; updateCatalogue is given only the state and the
    // screen.
    ASSERT_TRUE(test::scanFolder(state));
    updateCatalogue(state, screen);
    const Addon* known = state.addons.catalogued("KNOWN");
    const Addon* added = state.addons.catalogued("NEW");
    // Both pointers are checked before use, since catalogued() can return null.
    ASSERT_NE(known, nullptr);
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(known->levels());
    EXPECT_EQ(known->levels()->markers.size(), 2u);
    EXPECT_EQ(known->levels()->tag, "");  // its record's level still stands: not searched
    ASSERT_TRUE(added->levels());
    EXPECT_EQ(added->levels()->tag, "MP05");
    EXPECT_EQ(added->game(), Game::Doom2);
    EXPECT_EQ(state.addonFor(state.record(2)).dosName(), "NEW.WAD");
}

}  // namespace
}  // namespace mj
