// The mission a DOOM II add-on is played in, as the program finds it (its text file, else its
// maps' textures, else DOOM II), keeps it in the record, and tells the game on a random run.
#include <gtest/gtest.h>

#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::makeRecord;

const std::string TNT_MAP = wadbuild::levelWad({"MAP01"}, {}, "BTNTMETL");
const std::string PLAIN_MAP = wadbuild::levelWad({"MAP01"});

// One add-on alone in the folder, drawn by the random run: the mission word the game is told,
// and the record as the catalogue keeps it.
TEST(Missions, TheRandomRunTellsTheGameTheAddonsMission) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string record;  // the record before
        std::string word;
        std::string kept;  // the record after
    };
    const std::vector<Case> cases = {
        {"TNT by its textures",
         {{"SEWERS.WAD", TNT_MAP}},
         makeRecord("MP01", "SEWERS"),
         "tnt",
         makeRecord("MP01", "SEWERS") + "<TNT>"},
        {"plain DOOM II",
         {{"SEWERS.WAD", PLAIN_MAP}},
         makeRecord("MP01", "SEWERS"),
         "",
         makeRecord("MP01", "SEWERS")},
        {"Plutonia by its text file",
         {{"SEWERS.WAD", PLAIN_MAP}, {"Sewers.txt", "Title: S\r\nGame: DOOM2 (Plutonia)\r\n"}},
         makeRecord("MP01", "SEWERS"),
         "plutonia",
         makeRecord("MP01", "SEWERS") + "<PLUTONIA>"},
        {"the text's DOOM II over TNT textures",
         {{"SEWERS.WAD", TNT_MAP}, {"SEWERS.TXT", "Game: Doom 2\n"}},
         makeRecord("MP01", "SEWERS"),
         "",
         makeRecord("MP01", "SEWERS")},
        {"a kept mission, not looked for again",
         {{"SEWERS.WAD", PLAIN_MAP}, {"SEWERS.TXT", "Game: TNT\n"}},
         makeRecord("MP01", "SEWERS") + "<PLUTONIA>",
         "plutonia",
         makeRecord("MP01", "SEWERS") + "<PLUTONIA>"},
        {"a DOOM add-on whatever its text says",
         {{"ALPHA.WAD", wadbuild::levelWad({"E1M3"}, {}, "BTNTMETL")},
          {"ALPHA.TXT", "Game: TNT\n"}},
         makeRecord("E1M3", "ALPHA"),
         "",
         makeRecord("E1M3", "ALPHA")},
        {"a long-named TNT add-on",
         {{"the sewers.wad", TNT_MAP}},
         makeRecord("MP01", "THESEW~1") + "\"the sewers.wad\"",
         "tnt",
         makeRecord("MP01", "THESEW~1") + "\"the sewers.wad\"<TNT>"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        for (const auto& [name, bytes] : c.files) test::writeBytes(name, bytes);
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({c.record}));
        test::Harness h;
        h.startMainScreen();
        h.runLoop({"r", "3"});
        ASSERT_EQ(h.launchMissions.size(), 1u) << c.what;
        EXPECT_EQ(h.launchMissions[0], c.word) << c.what;
        EXPECT_EQ(h.state.record(1).line(), c.kept) << c.what;
        // The catalogue saved before the game holds it too.
        EXPECT_EQ(test::readBytes("MAPJMP.DAT").substr(0, c.kept.size() + 2), c.kept + "\r\n")
            << c.what;
    }
}

}  // namespace
}  // namespace mj
