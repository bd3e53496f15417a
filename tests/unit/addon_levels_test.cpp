// What an add-on's lump directory says of its levels: the level it starts on, and "????" for a
// WAD that names no level at all, whatever bytes its lump names or data hold.
#include "wad/addon_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad/recorded_level.h"
#include "wad/wad_directory.h"
#include "wad_builder.h"

namespace mj {
namespace {

// Lumps a resource WAD holds, with no level among them.
std::vector<wadbuild::Lump> resourceLumps(const std::string& extra) {
    return {{"PLAYPAL", std::string(768, '\x10')},
            {"TEXTURE1", std::string(64, '\0')},
            {extra, "E3M1 is where this texture goes"},
            {"PNAMES", std::string(12, '\0')}};
}

std::string withDirectoryAt(std::string wad, std::uint32_t offset) {
    std::string header = wad.substr(0, 8);
    wadbuild::put32(header, offset);
    return header + wad.substr(12);
}

DirectoryLevels levelsOfFile(const std::string& bytes) {
    test::TempDir dir;
    const std::string path = (dir.path() / "ADDON.WAD").string();
    test::writeBytes(path, bytes);
    InputFile file(path);
    return DirectoryLevels::of(WadDirectory(file));
}

std::vector<std::string> tags(const std::vector<Level>& levels) {
    std::vector<std::string> all;
    for (const Level& level : levels) all.push_back(level.tag());
    return all;
}

TEST(AddonLevels, AWadThatNamesNoLevelIsUnknownAndAnUnreadDirectoryLeavesItToTheSearch) {
    std::string broken = wadbuild::levelWad({"E1M1"});
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
        std::vector<std::string> levels;
        std::optional<std::string> tag;  // levellessTag
    };
    const std::vector<Case> cases = {
        {"a resource WAD", wadbuild::wadFile(resourceLumps("SKY1")), true, {}, "????"},
        // "ERMA" and "ELME" stand as a level name does (E?M?) in these lump names.
        {"a WATERMAP lump", wadbuild::wadFile(resourceLumps("WATERMAP")), true, {}, "????"},
        {"a HELMET lump", wadbuild::wadFile(resourceLumps("HELMET")), true, {}, "????"},
        {"an IWAD's header", wadbuild::wadFile(resourceLumps("HELMET"), "IWAD"), true, {}, "????"},
        {"no lumps at all", wadbuild::wadFile({}), true, {}, "????"},
        {"names that are almost markers",
         wadbuild::wadFile({{"E1M10", "x"},
                            {"MAP1", "x"},
                            {"MAP100", "x"},
                            {"MAP00", "x"},
                            {"EXMY", "x"},
                            {"E1M", "x"}}),
         true,
         {},
         "????"},
        {"a level add-on", wadbuild::levelWad({"E1M1"}), true, {"E1M1"}, std::nullopt},
        {"levels in any case, each once",
         wadbuild::levelWad({"e1m2", "E1M1", "E1M2", "map07"}),
         true,
         {"E1M2", "E1M1", "MP07"},
         std::nullopt},
        {"a level among resources",
         wadbuild::levelWad({"E2M4"}, resourceLumps("WATERMAP")),
         true,
         {"E2M4"},
         std::nullopt},
        // Not a WAD: the search from the end decides, as it always did.
        {"no directory", "a text file that names E1M1 in passing", false, {}, std::nullopt},
        {"a directory beyond the end",
         withDirectoryAt(broken, broken.size()),
         false,
         {},
         std::nullopt},
        {"a directory inside the header", withDirectoryAt(broken, 4), false, {}, std::nullopt},
        {"a lump count past the end",
         [&] {
             std::string bytes = broken;
             bytes[4] = '\x7f';
             return bytes;
         }(),
         false,
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        DirectoryLevels found = levelsOfFile(c.bytes);
        EXPECT_EQ(found.read, c.read) << c.what;
        EXPECT_EQ(tags(found.levels), c.levels) << c.what;
        EXPECT_EQ(levellessTag(found), c.tag) << c.what;
    }
}

TEST(AddonLevels, TheFirstLevelIsTheLowestOfTheTagsGameOrTheTagOfAOneLevelAddon) {
    auto levels = [](std::vector<const char*> tags) {
        std::vector<Level> all;
        for (const char* tag : tags) all.push_back(Level::fromTag(tag));
        return all;
    };
    struct Case {
        const char* what;
        DirectoryLevels directory;
        const char* tag;
        const char* first;  // nullptr: no level to start on
    };
    const std::vector<Case> cases = {
        {"a nine-level episode, tagged by its last map",
         {true, levels({"E5M1", "E5M2", "E5M3", "E5M4", "E5M5", "E5M6", "E5M7", "E5M8", "E5M9"})},
         "E5M9",
         "E5M1"},
        {"missions in any order", {true, levels({"E2M3", "E1M9", "E2M1"})}, "E2M3", "E1M9"},
        {"one level", {true, levels({"E2M4"})}, "E2M4", "E2M4"},
        // The tag is the catalogue's: the level a one-level add-on is listed and warped at.
        {"one level, tagged otherwise", {true, levels({"E1M1"})}, "E1M3", "E1M3"},
        {"DOOM II maps", {true, levels({"MP09", "MP07", "MP31"})}, "MP07", "MAP07"},
        {"one map", {true, levels({"MP07"})}, "MP07", "MAP07"},
        // Only the levels of the tag's game count.
        {"a DOOM add-on with a map too", {true, levels({"E2M1", "MP01", "E1M5"})}, "E2M1", "E1M5"},
        {"one mission and maps", {true, levels({"MP01", "MP02", "E3M3"})}, "E3M3", "E3M3"},
        {"a directory not read", {false, {}}, "E3M1", "E3M1"},
        {"no level at all", {true, {}}, "????", nullptr},
        {"a tag without digits", {true, levels({"E1M1", "E1M2"})}, "E?M2", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<Level> first = firstLevelOf(c.directory, Level::fromTag(c.tag));
        if (c.first == nullptr) {
            EXPECT_FALSE(first) << c.what;
        } else {
            ASSERT_TRUE(first) << c.what;
            EXPECT_EQ(first->markerName(), c.first) << c.what;
        }
    }
}

// What the start-up makes of such files: a new add-on's tag, and a record made before "????"
// was told (it held the bytes the search found) mended.
TEST(AddonLevels, ATagIsUnknownForAWadWithoutLevelsAndTheSearchsWhereItsDirectoryIsUnread) {
    std::string broken = wadbuild::levelWad({"E2M3"});
    struct Case {
        const char* what;
        std::string bytes;
        const char* tag;                    // detectLevelTag
        const char* recorded;               // a record's tag
        std::optional<std::string> mended;  // levelTagIfChanged
    };
    const std::vector<Case> cases = {
        {"a WATERMAP lump", wadbuild::wadFile(resourceLumps("WATERMAP")), "????", "ERMA", "????"},
        {"a HELMET lump", wadbuild::wadFile(resourceLumps("HELMET")), "????", "ELME", "????"},
        {"level names in lump data", wadbuild::wadFile(resourceLumps("SKY1")), "????", "E3M1",
         "????"},
        {"already unknown", wadbuild::wadFile(resourceLumps("HELMET")), "????", "????",
         std::nullopt},
        {"a level add-on", wadbuild::levelWad({"E2M4"}, resourceLumps("WATERMAP")), "E2M4", "E2M4",
         std::nullopt},
        // Not a WAD, or a directory beyond the end: the search finds the name as ever.
        {"no directory", "a text file that names E1M1 in passing", "E1M1", "E1M1", std::nullopt},
        {"a directory beyond the end", withDirectoryAt(broken, broken.size()), "E2M3", "E2M3",
         std::nullopt},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeBytes("ADDON.WAD", c.bytes);
        EXPECT_EQ(test::levelTagOf("ADDON.WAD"), c.tag) << c.what;
        EXPECT_EQ(test::changedLevelTagOf("ADDON.WAD", c.recorded), c.mended) << c.what;
        // Change finds no level name to move in a WAD without levels.
        std::optional<FoundLevelName> found = findLevelNameOf("ADDON.WAD");
        EXPECT_EQ(found.has_value(), std::string(c.tag) != "????") << c.what;
    }
}

}  // namespace
}  // namespace mj
