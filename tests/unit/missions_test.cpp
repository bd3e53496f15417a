// The mission a DOOM II add-on is played in, as the program finds it (its text file, else its
// maps' textures, else DOOM II), keeps it in the record, and tells the game on a random run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/play.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad_builder.h"
#include "zip_builder.h"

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

// Execute with add-ons of DOOM II's missions marked: one mission writes W.BAT (DOOM2, as DOS's
// Final DOOM has it) and says what DOS needs for TNT or Plutonia; two are refused with one box,
// as DOOM's with DOOM II's are, and nothing is written.
TEST(Missions, ExecuteRefusesTwoMissionsAndSaysWhatDosNeeds) {
    struct Case {
        const char* what;
        std::vector<int> marks;  // none: the selected slot 2
        std::string batch;       // empty: none written
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"TNT alone",
         {2},
         "@ECHO OFF\r\nDOOM2 -FILE SEWERS.WAD \r\n",
         {"│ W.BAT starts DOOM2, as      │", "│ DOS's Final DOOM does.      │",
          "│ Its DOOM2.EXE plays TNT with│", "│ TNT.WAD (and no             │",
          "│ PLUTONIA.WAD) in its folder.│", "│ On Linux, mapjumper --play  │",
          "│ plays it as TNT.            │"}},
        {"TNT selected, none marked",
         {},
         "@ECHO OFF\r\nDOOM2 -FILE SEWERS.WAD\r\n",
         {"│ Its DOOM2.EXE plays TNT with│"}},
        {"Plutonia alone",
         {3},
         "@ECHO OFF\r\nDOOM2 -FILE TOWER.WAD \r\n",
         {"│ W.BAT starts DOOM2, as      │", "│ Its DOOM2.EXE plays Plutonia│",
          "│ with PLUTONIA.WAD in its    │", "│ --play plays it as Plutonia.│"}},
        {"DOOM II alone: as always", {1}, "@ECHO OFF\r\nDOOM2 -FILE PLAIN.WAD \r\n", {}},
        {"TNT with DOOM II", {1, 2}, "", {"DOOM II and TNT add-ons", "cannot be played together"}},
        {"all three",
         {1, 2, 3},
         "",
         {"Add-ons of three missions", "cannot be played together", "DOOM II, TNT and Plutonia",
          "each need their own IWAD."}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeBytes("SEWERS.WAD", TNT_MAP);
        test::writeBytes("TOWER.WAD", PLAIN_MAP);
        test::writeBytes("TOWER.TXT", "Game: Plutonia\n");
        test::writeBytes("PLAIN.WAD", PLAIN_MAP);
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({makeRecord("MP01", "SEWERS"),
                                                            makeRecord("MP01", "TOWER"),
                                                            makeRecord("MP01", "PLAIN")}));
        test::Harness h;
        h.startMainScreen();
        ASSERT_EQ(h.state.record(2).addonName(), "SEWERS") << c.what;  // sorted by name
        h.state.selectedSlot = 2;
        for (int slot : c.marks) h.state.marks.setMarked(slot, true);
        h.runLoop({"e", KEY_ENTER, "x"});
        std::string shown;
        for (const ScreenGrid& frame : h.terminal.frames()) shown += test::dump(frame);
        for (const std::string& text : c.shown)
            EXPECT_NE(shown.find(text), std::string::npos) << c.what << ": " << text;
        if (c.shown.empty()) {
            // No box but the confirmation, as before there were missions.
            EXPECT_EQ(shown.find("W.BAT starts"), std::string::npos) << c.what;
            EXPECT_EQ(shown.find("together"), std::string::npos) << c.what;
        }
        if (c.batch.empty()) {
            EXPECT_FALSE(std::filesystem::exists("W.BAT")) << c.what;
        } else {
            EXPECT_EQ(test::readBytes("W.BAT"), c.batch) << c.what;
        }
    }
}

// mapjumper --play of a W.BAT: the mission of each DOOM II add-on it names, from its record,
// else from its text file and maps; add-ons of two missions are not played.
TEST(Missions, PlayTellsTheGameTheMissionOfWhatWBatNames) {
    struct Case {
        const char* what;
        std::string line;  // W.BAT's second line
        std::vector<std::string> records;
        std::string word;     // the mission the game is told
        std::string message;  // when nothing is run
    };
    const std::vector<Case> cases = {
        {"TNT by its textures", "DOOM2 -FILE SEWERS.WAD", {}, "tnt", ""},
        {"TNT by its textures, found by a short name",
         "DOOM2 -WARP 1 -FILE THESEW~1.WAD",
         {makeRecord("MP01", "THESEW~1") + "\"the sewers.wad\""},
         "tnt",
         ""},
        {"Plutonia by its text file", "DOOM2 -FILE TOWER.WAD", {}, "plutonia", ""},
        {"the record's mission first",
         "DOOM2 -FILE SEWERS.WAD",
         {makeRecord("MP01", "SEWERS") + "<PLUTONIA>"},
         "plutonia",
         ""},
        {"plain DOOM II", "DOOM2 -FILE PLAIN.WAD", {}, "", ""},
        {"DOOM", "DOOM -FILE ALPHA.WAD", {}, "", ""},
        {"a DOOM add-on on DOOM2's line says nothing",
         "DOOM2 -FILE ALPHA.WAD SEWERS.WAD",
         {},
         "tnt",
         ""},
        {"TNT and DOOM II",
         "DOOM2 -FILE SEWERS.WAD PLAIN.WAD",
         {},
         "",
         "W.BAT: names add-ons of DOOM II and TNT, which cannot be played together; nothing "
         "was run"},
        {"all three",
         "DOOM2 -FILE TOWER.WAD SEWERS.WAD PLAIN.WAD",
         {},
         "",
         "W.BAT: names add-ons of DOOM II, TNT and Plutonia, which cannot be played together; "
         "nothing was run"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeBytes("SEWERS.WAD", TNT_MAP);
        test::writeBytes("the sewers.wad", TNT_MAP);
        test::writeBytes("TOWER.WAD", PLAIN_MAP);
        test::writeBytes("tower.txt", "Game: Plutonia\n");
        test::writeBytes("PLAIN.WAD", PLAIN_MAP);
        test::writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M1"}, {}, "BTNTMETL"));
        if (!c.records.empty()) test::writeBytes("MAPJMP.DAT", test::catalogueWith(c.records));
        test::writeBytes("W.BAT", "@ECHO OFF\r\n" + c.line + "\r\n");
        std::vector<std::string> words;
        PlayOutcome outcome =
            playBatchFile("W.BAT", [&](const std::vector<std::string>&, std::string_view word) {
                words.emplace_back(word);
                return GameEnd{};
            });
        EXPECT_EQ(outcome.message, c.message) << c.what;
        if (c.message.empty()) {
            EXPECT_EQ(words, std::vector<std::string>{c.word}) << c.what;
        } else {
            EXPECT_EQ(outcome.exitStatus, 2) << c.what;
            EXPECT_TRUE(words.empty()) << c.what;
        }
    }
}

// Above the notes box: the mission of a TNT or Plutonia add-on, the real name, the Title of
// its text file (escaped, cut to the row); nothing new for a plain add-on without a text file.
TEST(Missions, TheNotesBoxShowsTheMissionRealNameAndTitle) {
    const std::string longTitle = "Title: " + std::string(60, 'T') + "\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string record;
        std::string above;  // row 11 from column 35, 46 cells
    };
    const std::vector<Case> cases = {
        {"TNT", {{"SEWERS.WAD", TNT_MAP}}, makeRecord("MP01", "SEWERS"), " [TNT] "},
        {"TNT, long-named, with a title",
         {{"the sewers.wad", TNT_MAP}, {"THE SEWERS.TXT", "Title: Down Under\r\n"}},
         makeRecord("MP01", "THESEW~1") + "\"the sewers.wad\"",
         " [TNT] the sewers.wad: Down Under "},
        {"Plutonia by its text, with an escaped title",
         {{"TOWER.WAD", PLAIN_MAP},
          {"tower.txt",
           "Title: A\x1b]0;x\x07"
           "B\nGame: Plutonia\n"}},
         makeRecord("MP01", "TOWER"),
         " [Plutonia] A\\x1B]0;x\\x07B "},
        {"a plain add-on's title",
         {{"PLAIN.WAD", PLAIN_MAP}, {"Plain.Txt", "Title: Flat\n"}},
         makeRecord("MP01", "PLAIN"),
         " Flat "},
        {"a DOOM add-on's title",
         {{"ALPHA.WAD", wadbuild::levelWad({"E1M3"})}, {"ALPHA.TXT", "Title: E\nGame: TNT\n"}},
         makeRecord("E1M3", "ALPHA"),
         " E "},
        {"a long title, cut",
         {{"PLAIN.WAD", PLAIN_MAP}, {"PLAIN.TXT", longTitle}},
         makeRecord("MP01", "PLAIN"),
         " " + std::string(41, 'T') + "... "},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        for (const auto& [name, bytes] : c.files) test::writeBytes(name, bytes);
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({c.record}));
        test::Harness h;
        h.startMainScreen();
        h.runLoop({"n"});
        EXPECT_EQ(h.screen.text(11, 35, static_cast<int>(c.above.size())), c.above) << c.what;
    }

    // Without a mission, a real name or a text file, the box is as it always was.
    test::TempDir dir;
    test::writeBytes("PLAIN.WAD", PLAIN_MAP);
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({makeRecord("MP01", "PLAIN")}));
    test::Harness h;
    h.startMainScreen();
    const std::string row11 = h.screen.text(11, 1, 80);
    h.runLoop({"n"});
    EXPECT_EQ(h.screen.text(11, 1, 80), row11);
}

// A zipped add-on's text file is its archive's member beside it, and its maps are read from
// its unpacked copy in the cache.
TEST(Missions, AZippedAddonsTextAndMapsAreItsArchives) {
    test::TempDir dir;
    const std::string cache = (dir.path() / "cache").string();
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    const char* before = std::getenv("XDG_CACHE_HOME");
    const std::string kept = before ? before : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    test::writeZip("pack.zip", {{"maps/SEWERS.WAD", TNT_MAP},
                                {"maps/Sewers.Txt", "Title: Zipped Sewers\r\n"},
                                {"SEWERS.TXT", "Game: Plutonia\r\n"},  // another folder's
                                {"TOWER.WAD", PLAIN_MAP},
                                {"tower.txt", "Title: Tower\nGame: Plutonia\n"}});
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    std::vector<std::string> shown;
    for (int slot = 1; slot <= 2; ++slot) {
        test::Harness h;
        h.startMainScreen();
        h.state.selectedSlot = slot;
        h.runLoop({"n"});
        shown.push_back(h.screen.text(11, 35, 46));
    }
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].substr(0, 38), " [Plutonia] pack.zip/TOWER.WAD: Tower ");
    EXPECT_EQ(shown[1], " [TNT] pack.zip/maps/SEWERS.WAD: Zipped Se... ");
    if (before) {
        setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    } else {
        unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
}  // namespace mj
