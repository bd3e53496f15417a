// The textures an add-on's maps name: which sidedefs count (TNT-only names on any of the three
// textures, in any case, only inside a map, only the last map of a marker, only the sidedefs a
// linedef can name), and the mission chosen from them and the add-on's text.
#include "wad/map_textures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/input_file.h"
#include "test_support.h"
#include "wad/addon_mission.h"
#include "wad/tnt_textures.h"
#include "wad/wad_directory.h"
#include "wad_builder.h"

namespace mj {
namespace {

using wadbuild::Lump;

// Builds one 30-byte SIDEDEFS record: two 16-bit offsets, three 8-byte names (2 + 2 + 24 = 28) and
// a 16-bit sector number. The parameters follow the record's own order, in which the middle
// texture comes last. Other tests here cut and replace records by that size, so it must stay 30.
std::string sidedef(std::string_view upper, std::string_view lower, std::string_view middle) {
    std::string bytes;
    wadbuild::put16(bytes, 0);
    wadbuild::put16(bytes, 0);
    wadbuild::putName(bytes, upper);
    wadbuild::putName(bytes, lower);
    wadbuild::putName(bytes, middle);
    wadbuild::put16(bytes, 0);
    return bytes;
}

// A map whose room's walls have these sidedefs in place of the room's own.
std::vector<Lump> map(std::string_view marker, const std::string& sidedefs) {
    // The marker carries no data and must come first, since it is what makes the lumps after it a
    // map.
    std::vector<Lump> lumps = {{std::string(marker), ""}};
    for (Lump& lump : wadbuild::roomLumps()) {
        if (lump.name == "SIDEDEFS") lump.data = sidedefs;
        lumps.push_back(lump);
    }
    return lumps;
}

// Keeps the parts in the order given, which decides the result when two maps share a marker: the
// later one counts.
std::vector<Lump> joined(std::vector<std::vector<Lump>> parts) {
    std::vector<Lump> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each call overwrites t.wad under a relative name, so the calling test makes its TempDir first.
bool namesTnt(const std::string& wad) {
    test::writeBytes("t.wad", wad);
    InputFile file("t.wad");
    return mapsNameTntTextures(WadDirectory(file));
}

const std::string PLAIN = sidedef("-", "-", "STARTAN3");

TEST(MapTexturesTest, WhichSidedefsCount) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string wad;
        bool tnt;
    };
    // Some rows guard an exact boundary. CRLWDL6B fills all eight bytes, so a reader waiting for a
    // NUL would run into the next field. TNTDOOR2 differs from TNTDOOR only in its eighth letter,
    // so comparing prefixes would wrongly accept it. The replaced map's second marker is in lower
    // case, so markers must match in any case. The short sidedef leaves 30 + 29 = 59 bytes, which
    // is one whole record and a remainder to ignore.
    const std::vector<Case> cases = {
        {"DOOM II's textures only", wadbuild::wadFile(map("MAP01", PLAIN + PLAIN)), false},
        {"a middle texture", wadbuild::wadFile(map("MAP01", PLAIN + sidedef("-", "-", "TNTDOOR"))),
         true},
        {"an upper texture", wadbuild::wadFile(map("MAP01", sidedef("BTNTMETL", "-", "-"))), true},
        {"a lower texture", wadbuild::wadFile(map("MAP01", sidedef("-", "TYWHEEL1", "-"))), true},
        {"in lower case", wadbuild::wadFile(map("MAP01", sidedef("dokgrir", "-", "-"))), true},
        {"eight letters, no NUL", wadbuild::wadFile(map("MAP01", sidedef("CRLWDL6B", "-", "-"))),
         true},
        {"a longer name is another", wadbuild::wadFile(map("MAP01", sidedef("TNTDOOR2", "-", "-"))),
         false},
        {"a TNT texture whose name DOOM II has too",
         wadbuild::wadFile(map("MAP01", sidedef("SW1GSTON", "-", "-"))), false},
        {"in the second of two maps",
         wadbuild::wadFile(joined({map("MAP01", PLAIN), map("MAP02", sidedef("-", "-", "WEBL"))})),
         true},
        {"a map replaced by a later one of its marker",
         wadbuild::wadFile(joined({map("MAP01", sidedef("-", "-", "WEBL")), map("map01", PLAIN)})),
         false},
        {"a later map replacing an earlier one",
         wadbuild::wadFile(joined({map("MAP01", PLAIN), map("MAP01", sidedef("-", "-", "WEBL"))})),
         true},
        {"a SIDEDEFS lump outside a map",
         wadbuild::wadFile({{"SIDEDEFS", sidedef("-", "-", "WEBL")}}), false},
        {"after a lump that is no map lump",
         wadbuild::wadFile(
             {{"MAP01", ""}, {"DEHACKED", "x"}, {"SIDEDEFS", sidedef("WEBL", "", "")}}),
         false},
        {"a DOOM map", wadbuild::wadFile(map("E1M1", sidedef("-", "-", "YELMETAL"))), true},
        {"a short last sidedef is no sidedef",
         wadbuild::wadFile(map("MAP01", PLAIN + sidedef("-", "-", "WEBL").substr(0, 29))), false},
        {"no directory", "PWAD junk", false},
    };
    for (const Case& c : cases) EXPECT_EQ(namesTnt(c.wad), c.tnt) << c.what;
}

// A linedef holds a sidedef's number in 16 bits and uses 65535 for "no sidedef", so the highest
// usable index is 65534.
TEST(MapTexturesTest, OnlyTheSidedefsALinedefCanNameAreRead) {
    test::TempDir dir;
    std::string sidedefs;
    for (int s = 0; s < 65535; ++s) sidedefs += PLAIN;
    // After 65535 plain records, indices 0 to 65534, the added WEBR gets index 65535 and must not
    // count.
    EXPECT_FALSE(namesTnt(wadbuild::wadFile(map("MAP01", sidedefs + sidedef("-", "-", "WEBR")))));
    // Overwrites the last 30 bytes, so WEBR now sits at index 65534, the last one that counts.
    sidedefs.replace(sidedefs.size() - 30, 30, sidedef("-", "-", "WEBR"));
    EXPECT_TRUE(namesTnt(wadbuild::wadFile(map("MAP01", sidedefs))));
}

TEST(MapTexturesTest, ALumpPastTheFilesEndHasWhatTheFileHolds) {
    test::TempDir dir;
    // The SIDEDEFS lump is the file's last data; the directory comes before it and claims a
    // lump of 3 MB.
    std::string sidedefs = PLAIN + sidedef("-", "-", "M_TEC");
    std::string wad = "PWAD";
    wadbuild::put32(wad, 2);
    // The directory starts right after the 12-byte header. Its two entries take 16 bytes each, so
    // the data begins at 12 + 32 = 44, the offset given for SIDEDEFS below.
    wadbuild::put32(wad, 12);
    wadbuild::put32(wad, 0);
    wadbuild::put32(wad, 0);
    wadbuild::putName(wad, "MAP01");
    wadbuild::put32(wad, 12 + 32);
    wadbuild::put32(wad, 3'000'000);
    wadbuild::putName(wad, "SIDEDEFS");
    // M_TEC is in the second record, bytes 74 to 103 of the file, so the reader must keep what is
    // there although far less than the claimed size can be read.
    EXPECT_TRUE(namesTnt(wad + sidedefs));
    EXPECT_FALSE(namesTnt(wad + PLAIN));
}

TEST(MapTexturesTest, TheListHoldsFreedoomsNamesOnce) {
    std::span<const std::string_view> names = tntOnlyTextures();
    EXPECT_EQ(names.size(), 116u);
    // The span's names are const, so a copy is sorted. Sorting puts equal names side by side, the
    // only place adjacent_find looks for them.
    std::vector<std::string_view> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (std::string_view name :
         {"BTNTMETL", "DOKGRIR", "TNTDOOR", "TYWHEEL1", "METAL-BD", "M_TEC"})
        EXPECT_TRUE(isTntOnlyTexture(name)) << name;
    // BTNTMETL1 has nine letters: cutting it to eight before the lookup would wrongly find
    // BTNTMETL.
    for (std::string_view name : {"STARTAN3", "-", "", "SW1GSTON", "BTNTMETL1"})
        EXPECT_FALSE(isTntOnlyTexture(name)) << name;
}

TEST(MapTexturesTest, TheTextSaysFirstThenTheTexturesThenDoom2) {
    test::TempDir dir;
    test::writeBytes("tnt.wad", wadbuild::wadFile(map("MAP01", sidedef("-", "-", "TNTDOOR"))));
    test::writeBytes("plain.wad", wadbuild::wadFile(map("MAP01", PLAIN)));
    // This line names both DOOM2 and Plutonia, and the more specific Plutonia must win.
    test::writeBytes("plutonia.txt", "Title: P\r\nGame: DOOM2 (Plutonia)\r\n");
    test::writeBytes("doom2.txt", "Game: DOOM II\n");
    // Final DOOM covers both TNT and Plutonia, so this text settles nothing and the textures
    // decide.
    test::writeBytes("silent.txt", "Game: Final DOOM\n");
    struct Case {
        const char* wad;
        const char* text;
        Mission mission;
    };
    // An empty text name stands for no text file, and a missing file gives the same result. A WAD
    // that can't be found ends at DOOM II unless the text names a mission.
    const Case cases[] = {
        {"tnt.wad", "", Mission::Tnt},
        {"plain.wad", "", Mission::Doom2},
        {"plain.wad", "plutonia.txt", Mission::Plutonia},
        {"tnt.wad", "plutonia.txt", Mission::Plutonia},  // the author's word holds
        {"tnt.wad", "doom2.txt", Mission::Doom2},
        {"tnt.wad", "silent.txt", Mission::Tnt},
        {"plain.wad", "silent.txt", Mission::Doom2},
        {"tnt.wad", "missing.txt", Mission::Tnt},
        {"missing.wad", "", Mission::Doom2},
        {"missing.wad", "plutonia.txt", Mission::Plutonia},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doom2MissionOfFile(c.wad, c.text), c.mission) << c.wad << " " << c.text;
    }
}

}  // namespace
}  // namespace mj
