// DOOM II add-ons: which add-on is one, its map's tag, and the tag through the catalogue.
#include <gtest/gtest.h>

#include "app/run.h"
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
        {"MAP00 is no map", {"MAP00"}, "ELME"},
        {"MAP100 is no map", {"MAP100"}, "ELME"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeBytes("ADDON.WAD", wadbuild::levelWad(c.levels, {dehacked}));
        EXPECT_EQ(detectLevelTag("ADDON.WAD"), c.tag) << c.what;
    }
}

struct DoomTwoRun : ::testing::Test, test::Run {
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

// A record made before DOOM II's maps were told apart holds bytes of its lump data: it takes
// its map's tag, notes kept. A DOOM add-on's record is not searched again.
TEST_F(DoomTwoRun, OldTagOfADoomTwoAddonBecomesItsMap) {
    writeBytes("SCYTHE.WAD", wadbuild::levelWad({"MAP07"}, {{"DEHACKED", "HELMET"}}));
    writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M3"}));
    writeBytes("MAPJMP.DAT", test::catalogueWith({test::makeRecord("????", "ALPHA"),
                                                  test::makeRecord("ELME", "SCYTHE", "x")}));
    EXPECT_EQ(quitAndRead(), test::catalogueWith({test::makeRecord("????", "ALPHA"),
                                                  test::makeRecord("MP07", "SCYTHE", "x")}));
}

}  // namespace
}  // namespace mj
