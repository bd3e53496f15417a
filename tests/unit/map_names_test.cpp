// The names an add-on gives its levels: UMAPINFO read as the engines read it (a broken lump is
// no names), BEX [STRINGS] read as the engines read them, and the two put together from the
// lumps of a real WAD file.
#include "wad/map_names.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "test_support.h"
#include "wad/addon.h"
#include "wad/wad_directory.h"
#include "wad_builder.h"

namespace mj {
namespace {

using Names = std::map<std::string, std::string>;  // marker -> levelname, "-" for none

// The names of a lump as marker -> levelname; nothing when it is broken.
std::optional<Names> umapinfoNames(std::string_view text, Game game) {
    // A broken lump must stay distinct from one that holds no maps: the first gives nothing at
    // all, the second an empty set of names.
    auto maps = readUmapinfo(text, game);
    if (!maps) return std::nullopt;
    Names names;
    // A block without a levelname still appears, as "-", so a case can tell a map that was read
    // but not named from one that was left out.
    for (const auto& map : *maps) names[map.level.markerName()] = map.levelName.value_or("-");
    return names;
}

// Names left empty means that the lump must be refused as a whole; an empty Names{} means that it
// is read without error and yields no map.
struct UmapinfoCase {
    const char* what;
    std::string text;
    Game game;
    std::optional<Names> names;
};

// One error anywhere discards the whole lump, including the blocks before it: in the stray
// character case the MAP01 block is complete and named, yet the ';' after it leaves no names.
TEST(Umapinfo, ReadsTheLumpAsTheEnginesTakeIt) {
    const std::vector<UmapinfoCase> cases = {
        {"the smallest lump both engines showed", "map MAP01\n{\n    levelname = \"Hello\"\n}\n",
         Game::Doom2, Names{{"MAP01", "Hello"}}},
        {"keys and keywords in any case, comments, no line breaks",
         "MAP map04 { LevelName = \"Umap Harbour\" // the docks\n /* label = 3 */ label = clear}",
         Game::Doom2, Names{{"MAP04", "Umap Harbour"}}},
        {"every kind of value the known and unknown keys take",
         "map E1M1 {\n"
         "  levelname = \"Hangar\"  author = \"someone\"  label = \"E1M1\"\n"
         "  next = \"e1m2\"  nextsecret = \"E1M9\"  music = \"D_E1M1\"  skytexture = \"SKY1\"\n"
         "  levelpic = \"WILV00\"  exitpic = \"WIMAP0\"  enterpic = \"WIMAP0\"\n"
         "  endgame = false  endcast = FALSE  endbunny = false  nointermission = true\n"
         "  partime = 30  partime = -0x1E  partime = +017\n"
         "  intertext = \"one\", \"two\"  intertextsecret = clear  interbackdrop = \"FLOOR4_8\"\n"
         "  intermusic = \"D_INTER\"  episode = \"M_EPI1\", \"Knee-Deep\", \"k\"  episode = clear\n"
         "  bossaction = BaronOfHell, 23, 666  bossaction = clear\n"
         "  somethingnew = 1.5e3, -2, +.5, $WORD, \"text\", true, path/to\\name\n"
         "}\n",
         Game::Doom, Names{{"E1M1", "Hangar"}}},
        {"C escapes, a NUL byte ending the text",
         R"(map MAP02 { levelname = "A \"quoted\" \x41\101\q\\ end\0cut" })", Game::Doom2,
         Names{{"MAP02", "A \"quoted\" AAq\\ end"}}},
        {"a later block of a map replaces the earlier one whole",
         "map MAP01 { levelname = \"First\" } map map01 { music = \"D_RUNNIN\" }"
         " map MAP03 { levelname = \"Third\" }",
         Game::Doom2, Names{{"MAP01", "-"}, {"MAP03", "Third"}}},
        {"maps the program cannot warp to are read and left out",
         "map MAP100 { levelname = \"Far\" } map MAP00 {} map MAP07 { levelname = \"Dead\" }",
         Game::Doom2, Names{{"MAP07", "Dead"}}},
        {"E1M10 is a map name of DOOM", "map E1M10 { } map E2M1 { levelname = \"x\" }", Game::Doom,
         Names{{"E2M1", "x"}}},
        {"an empty lump, and one of blanks and comments", " \t\r\n// nothing\n/* at all",
         Game::Doom2, Names{}},
        {"NUL bytes are blanks", std::string("map MAP01\0{levelname=\"N\"}", 25), Game::Doom2,
         Names{{"MAP01", "N"}}},
        // Each of these makes the engines stop with an error, so the add-on names nothing.
        {"no closing brace", "map MAP01 { levelname = \"Open\"", Game::Doom2, std::nullopt},
        {"a text without its closing quote", "map MAP01 { levelname = \"Open }", Game::Doom2,
         std::nullopt},
        {"a number for a level name", "map MAP01 { levelname = 5 }", Game::Doom2, std::nullopt},
        {"== is not =", "map MAP01 { levelname == \"x\" }", Game::Doom2, std::nullopt},
        {"a map name written otherwise", "map MAP1 { }", Game::Doom2, std::nullopt},
        {"a map of the other game", "map E1M1 { levelname = \"x\" }", Game::Doom2, std::nullopt},
        {"a map of the other game, in DOOM", "map MAP01 { }", Game::Doom, std::nullopt},
        {"a map name in quotes", "map \"MAP01\" { }", Game::Doom2, std::nullopt},
        {"no map keyword", "MAP01 { levelname = \"x\" }", Game::Doom2, std::nullopt},
        {"a fraction for the par time", "map MAP01 { partime = 1.5 }", Game::Doom2, std::nullopt},
        {"a next map of the other game", "map MAP01 { next = \"E1M2\" }", Game::Doom2,
         std::nullopt},
        {"a lump name of nine characters", "map MAP01 { music = \"D_RUNNING\" }", Game::Doom2,
         std::nullopt},
        {"a number for true or false", "map MAP01 { endgame = 1 }", Game::Doom2, std::nullopt},
        {"a boss action cut short", "map MAP07 { bossaction = Fatso, 23 }", Game::Doom2,
         std::nullopt},
        {"an unknown key without a value", "map MAP01 { newkey = }", Game::Doom2, std::nullopt},
        {"a sign without a number", "map MAP01 { newkey = -x }", Game::Doom2, std::nullopt},
        {"a word other than clear for a label", "map MAP01 { label = none }", Game::Doom2,
         std::nullopt},
        {"a property outside a block", "levelname = \"x\"", Game::Doom2, std::nullopt},
        {"a stray character", "map MAP01 { levelname = \"x\" } ;", Game::Doom2, std::nullopt},
    };
    // The game is part of the case because it decides which map names are valid: the same MAP01
    // block is good in DOOM II and breaks the lump in DOOM.
    for (const auto& test : cases) {
        EXPECT_EQ(umapinfoNames(test.text, test.game), test.names) << test.what;
    }
}

// A label has three states that must not be merged: a text, an empty text when the block says
// clear, and no value when the block doesn't mention it.
TEST(Umapinfo, KeepsTheLabelAndItsClearing) {
    auto maps = readUmapinfo(
        "map MAP01 { label = \"ONE\" } map MAP02 { label = clear }"
        " map MAP03 { levelname = \"x\" }",
        Game::Doom2);
    // Both checks stop the test at once, because the lines below dereference the result and index
    // three entries. The indexes also hold the reader to giving the maps in the order of the lump.
    ASSERT_TRUE(maps);
    ASSERT_EQ(maps->size(), 3u);
    EXPECT_EQ((*maps)[0].label, std::optional<std::string>("ONE"));
    EXPECT_EQ((*maps)[1].label, std::optional<std::string>(""));
    EXPECT_EQ((*maps)[2].label, std::nullopt);
}

// Each case asks for one level only, so a missing name means that this level has none, even where
// the text names others.
struct BexCase {
    const char* what;
    std::string text;
    Level level;
    std::optional<std::string> name;
};

TEST(BexStrings, ReadsLevelNamesAsTheEnginesDo) {
    const Level map1 = Level::ofMap(1);
    const Level map2 = Level::ofMap(2);
    const Level e1m1 = Level::episodeMission(1, 1);
    // A backslash at the end of a line joins the next line to it without that line's leading
    // blanks, so "level 2: \" and "      underhalls" give "level 2: underhalls"; the blank before
    // the backslash stays. Blanks at the end of a text are dropped. Between the three key families
    // the rank decides, not the order in the text: HUSTR, then THUSTR, then PHUSTR, so "doom2"
    // wins although the THUSTR line stands above it. A repeat of the same key goes by order, and
    // the later line wins.
    const std::vector<BexCase> cases = {
        {"a map's name", "[STRINGS]\nHUSTR_1 = level 1: entryway\n", map1, "level 1: entryway"},
        {"a mission's name; section and key in any case",
         "Patch File for DeHackEd v3.0\n\n[strings]\nhustr_e1m1=E1M1: Hangar  \n", e1m1,
         "E1M1: Hangar"},
        {"a text that goes on over lines, CR LF line ends",
         "[STRINGS]\r\nHUSTR_2 = level 2: \\\r\n      underhalls\r\n", map2, "level 2: underhalls"},
        {"comment lines skipped, in a text that goes on too",
         "[STRINGS]\n# names\nHUSTR_1 = a\\\n# between\n b\n", map1, "ab"},
        {"\\n is a line break", "[STRINGS]\nHUSTR_1 = one\\ntwo\n", map1, "one\ntwo"},
        {"an empty line ends the section", "[STRINGS]\nHUSTR_2 = two\n\nHUSTR_1 = one\n", map1,
         std::nullopt},
        {"a later section goes on",
         "[STRINGS]\nHUSTR_2 = two\n\nThing 1\nHit points = 5\n\n[STRINGS]\nHUSTR_1 = one\n", map1,
         "one"},
        {"nothing outside a section", "HUSTR_1 = one\n[PARS]\npar 1 30\n", map1, std::nullopt},
        {"a later line of the key wins", "[STRINGS]\nHUSTR_1 = old\nHUSTR_1 = new\n", map1, "new"},
        {"lines without = or without a text are passed over",
         "[STRINGS]\nHUSTR_1\nHUSTR_1 =   \nHUSTR_1 = kept\nnonsense line\n", map1, "kept"},
        {"a DOOM II name before a TNT one",
         "[STRINGS]\nTHUSTR_1 = tnt\nHUSTR_1 = doom2\nPHUSTR_1 = plutonia\n", map1, "doom2"},
        {"TNT's name of a map without a DOOM II one",
         "[STRINGS]\nPHUSTR_1 = plutonia\nTHUSTR_1 = tnt\n", map1, "tnt"},
        {"Plutonia's alone", "[STRINGS]\nPHUSTR_1 = plutonia\n", map1, "plutonia"},
        {"another level's name is not this one's", "[STRINGS]\nHUSTR_11 = eleven\n", map1,
         std::nullopt},
        {"no text", "", map1, std::nullopt},
    };
    for (const auto& test : cases) {
        // The result is checked through the lookup by level, so the ranking of the key families is
        // tested together with the reading.
        EXPECT_EQ(BexLevelNames::read(test.text).nameOf(test.level), test.name) << test.what;
    }
}

TEST(MapNames, UmapinfoFirstThenThePatchesLaterOverEarlier) {
    BexLevelNames patches = BexLevelNames::read(
        "[STRINGS]\nHUSTR_1 = patch one\nHUSTR_2 = patch two\nHUSTR_3 = patch three\n");
    // Taking over replaces only the keys that the later patch holds: map 3 changes to "later
    // three", while the texts of maps 1 and 2 stay.
    patches.takeOver(BexLevelNames::read("[STRINGS]\nHUSTR_3 = later three\n"));
    // The UMAPINFO text has one block of each kind that matters here: MAP01 with a name, MAP02
    // without one, MAP04 with an empty one. Map 3 is known to the patches only, and map 5 to
    // neither source.
    MapNames names(
        readUmapinfo("map MAP01 { levelname = \"Umap One\" }"
                     " map MAP02 { music = \"D_RUNNIN\" } map MAP04 { levelname = \"\" }",
                     Game::Doom2),
        patches);
    EXPECT_EQ(names.nameOf(Level::ofMap(1)), "Umap One");
    EXPECT_EQ(names.nameOf(Level::ofMap(2)), "patch two");  // its block names none
    EXPECT_EQ(names.nameOf(Level::ofMap(3)), "later three");
    EXPECT_EQ(names.nameOf(Level::ofMap(4)), std::nullopt);  // an empty name is none
    EXPECT_EQ(names.nameOf(Level::ofMap(5)), std::nullopt);

    // The closing brace is missing, so the reader returns nothing and the patch names map 1,
    // although "Umap One" stands complete in the text.
    MapNames broken(readUmapinfo("map MAP01 { levelname = \"Umap One\"", Game::Doom2), patches);
    EXPECT_EQ(broken.nameOf(Level::ofMap(1)), "patch one");
}

// The lumps noted in a walk of a real file's directory, read from that file.
MapNames namesOfFile(const std::string& path, Game game,
                     const std::vector<std::string_view>& patches = {}) {
    // The walk below only notes directory entries; the lumps' bytes are read from this same file
    // afterwards, so it has to stay open until the names are made.
    InputFile file(path);
    WadDirectory directory(file);
    MapNameLumps lumps;
    // The callback asks for the next entry each time, so the walk goes through the whole
    // directory. Stopping at the first match would miss the later UMAPINFO and DEHACKED lumps,
    // which take precedence.
    directory.forEachEntry([&](const LumpEntry& entry) {
        lumps.note(entry);
        return WadDirectory::Visit::Next;
    });
    return readMapNames(file, lumps, game, patches);
}

// The lumps come in pairs to show the two rules apart: a later UMAPINFO replaces the earlier one
// entirely, while DEHACKED lumps add up key by key. The first patch lump is given its name in
// lower case and must count all the same.
TEST(MapNames, ReadsTheLumpsOfAWadFile) {
    test::TempDir dir;
    test::writeBytes(
        "umap.wad",
        wadbuild::levelWad({"MAP04", "MAP05", "MAP06"},
                           {{"UMAPINFO", "map MAP04 { levelname = \"Old\" }"},
                            {"dehacked", "[STRINGS]\nHUSTR_5 = lump five\nHUSTR_6 = lump six\n"},
                            {"UMAPINFO", "map MAP04 { levelname = \"Umap Harbour\" }"},
                            {"DEHACKED", "[STRINGS]\nHUSTR_6 = second lump six\n"}}));
    // The engines read the last UMAPINFO lump, and every DEHACKED lump in order.
    MapNames names = namesOfFile("umap.wad", Game::Doom2);
    EXPECT_EQ(names.nameOf(Level::ofMap(4)), "Umap Harbour");
    // The second DEHACKED lump has no HUSTR_5, so the first one's text survives; HUSTR_6 is in
    // both, and the later text wins.
    EXPECT_EQ(names.nameOf(Level::ofMap(5)), "lump five");
    EXPECT_EQ(names.nameOf(Level::ofMap(6)), "second lump six");
    // A patch file loaded after the add-on wins over its lumps.
    MapNames patched = namesOfFile("umap.wad", Game::Doom2, {"[STRINGS]\nHUSTR_5 = file five\n"});
    // Patch texts handed in by the caller are taken over after the lumps, so "file five" replaces
    // "lump five".
    EXPECT_EQ(patched.nameOf(Level::ofMap(5)), "file five");
}

// An add-on's travelling patch files name its levels over its DEHACKED lump; a file that is no
// patch, or is missing, names nothing. The first level is the lowest.
TEST(MapNames, TheAddonsPatchFilesNameItsLevels) {
    test::TempDir dir;
    // MAP05 stands before MAP02 in the file, so that the first entry of the list and the lowest
    // level are different ones.
    test::writeBytes("pack.wad",
                     wadbuild::levelWad({"MAP05", "MAP02"}, {{"DEHACKED",
                                                              "[STRINGS]\nHUSTR_2 = lump two\n"
                                                              "HUSTR_5 = lump five\n"}}));
    test::writeBytes("pack.bex", "[STRINGS]\nHUSTR_2 = patch two\n");
    // The text has the same form as the one in pack.bex and would rename map 5 if it were read as
    // a patch; the file's name is what rules it out.
    test::writeBytes("pack.txt", "[STRINGS]\nHUSTR_5 = not a patch\n");
    Addon addon("pack.wad");
    addon.setGame(Game::Doom2);
    addon.addTravelling({"pack.bex", ""});
    addon.addTravelling({"pack.txt", ""});
    // This file is never written, so the missing patch must be passed over without an error while
    // pack.bex still counts.
    addon.addTravelling({"gone.deh", ""});
    std::vector<NamedLevel> levels = namedLevelsOf(addon);
    // The size is asserted first because the next lines index both entries. They come in the order
    // of the file, MAP05 and then MAP02, not sorted by level.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].level, Level::ofMap(5));
    EXPECT_EQ(levels[0].name, "lump five");
    // Both sources name map 2, and the travelling patch wins over the lump.
    EXPECT_EQ(levels[1].name, "patch two");
    auto first = firstNamedLevel(levels);
    ASSERT_TRUE(first);
    // The lowest level is second in the list, so taking the front entry would give map 5 here.
    EXPECT_EQ(first->level, Level::ofMap(2));
    // An add-on without levels has no first level; the empty list must give no value.
    EXPECT_EQ(firstNamedLevel({}), std::nullopt);
}

TEST(MapNames, PassesOverLumpsOutsideTheFileOrTooLarge) {
    test::TempDir dir;
    // A WAD header holds the offset of its directory in bytes 8 to 11, lowest byte first. Three of
    // them are enough here, as this small file ends far below 16 MiB and the top byte is zero.
    std::string bytes = wadbuild::levelWad({"MAP01"}, {{"UMAPINFO", "map MAP01 { }"}});
    // The UMAPINFO entry is the first of the directory: make its size run past the end.
    std::uint32_t directoryAt = static_cast<std::uint8_t>(bytes[8]) |
                                static_cast<std::uint8_t>(bytes[9]) << 8 |
                                static_cast<std::uint8_t>(bytes[10]) << 16;
    std::string wide;
    wadbuild::put32(wide, 1u << 30);
    // A directory entry is 4 bytes of offset, 4 of size and 8 of name, so the size starts at +4.
    // The new value, 1 << 30, claims a lump of 1 GiB in a file of a few bytes, while its offset
    // and name stay valid.
    bytes.replace(directoryAt + 4, 4, wide);
    test::writeBytes("outside.wad", bytes);
    EXPECT_EQ(namesOfFile("outside.wad", Game::Doom2).nameOf(Level::ofMap(1)), std::nullopt);

    // The block is well formed and names MAP01, and blanks are harmless to the reader, so only the
    // size can rule this lump out. The padding alone is MOST_NAME_LUMP_BYTES long; the block in
    // front takes the lump over that limit.
    std::string large =
        "map MAP01 { levelname = \"Large\" }" + std::string(MOST_NAME_LUMP_BYTES, ' ');
    test::writeBytes("large.wad", wadbuild::levelWad({"MAP01"}, {{"UMAPINFO", large}}));
    EXPECT_EQ(namesOfFile("large.wad", Game::Doom2).nameOf(Level::ofMap(1)), std::nullopt);
}

}  // namespace
}  // namespace mj
