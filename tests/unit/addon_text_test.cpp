// An add-on's text file: its Title and Game lines as published add-ons write them, and what a
// file that is no such text (binary, huge, missing, a FIFO) says: nothing.
#include "wad/addon_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace mj {
namespace {

using M = Mission;

// The template most published add-ons fill in, as a text editor of the time saved it.
const std::string TEMPLATE =
    "================================================================\r\n"
    "Title                   : The Sewers of Deimos\r\n"
    "Filename                : sewers.wad\r\n"
    "Author                  : A. Mapper\r\n"
    "Description             : Eight maps: TITLE and GAME lines follow later.\r\n"
    "\r\n"
    "* Play Information *\r\n"
    "\r\n"
    "Game                    : DOOM2 (TNT)\r\n"
    "Map #                   : MAP01-MAP08\r\n"
    "Single Player           : Designed for\r\n";

TEST(AddonTextTest, TitleAndGamesOfEachForm) {
    struct Case {
        const char* what;
        std::string text;
        std::string title;
        // Expected in the order DOOM, DOOM II, TNT, Plutonia; Final DOOM alone stands for the last
        // two.
        std::vector<Mission> games;
        // The one mission to play on. A single TNT or Plutonia wins even beside DOOM II, so "DOOM2
        // (TNT)" gives TNT. Both of them give DOOM II if it is named too, and nothing if it is
        // not. DOOM alone gives nothing.
        std::optional<Mission> doom2Mission;
    };
    // Rows with a NUL inside pass an explicit length, because a plain literal would end at the
    // first NUL and the row would test nothing; the length must be corrected whenever such a text
    // is edited. In titles, UTF-8 becomes code page 437: the bytes C3 A9 turn into 82, and the
    // euro sign, which the page lacks, into '?'. Bytes that are not UTF-8 stay as they are. A tab
    // inside a title becomes a space, while a run of spaces is kept.
    const std::vector<Case> cases = {
        {"the template, CR LF", TEMPLATE, "The Sewers of Deimos", {M::Doom2, M::Tnt}, M::Tnt},
        {"LF only", "Title: A\nGame: Plutonia\n", "A", {M::Plutonia}, M::Plutonia},
        {"CR only (an old Macintosh)", "Title : B\rGame : tnt\r", "B", {M::Tnt}, M::Tnt},
        {"no line end at all", "Game:DOOM 2", "", {M::Doom2}, M::Doom2},
        {"case and spacing",
         "  tItLe\t :   Spaced  Out \t\n\tGAME:doom   ii\n",
         "Spaced  Out",
         {M::Doom2},
         M::Doom2},
        {"Games as the line's name", "Games : Doom II / TNT\n", "", {M::Doom2, M::Tnt}, M::Tnt},
        {"TNT by its full name", "Game : TNT: Evilution\n", "", {M::Tnt}, M::Tnt},
        {"Evilution alone", "Game : Final Doom - Evilution\n", "", {M::Tnt}, M::Tnt},
        {"The Plutonia Experiment",
         "Game: Final DOOM (The Plutonia Experiment)\n",
         "",
         {M::Plutonia},
         M::Plutonia},
        {"Final DOOM alone names both: nothing said",
         "Game: Final Doom\n",
         "",
         {M::Tnt, M::Plutonia},
         std::nullopt},
        {"FinalDoom in one word", "Game: FinalDoom\n", "", {M::Tnt, M::Plutonia}, std::nullopt},
        {"both missions and DOOM II: plays on DOOM II",
         "Game: Doom 2, TNT, Plutonia\n",
         "",
         {M::Doom2, M::Tnt, M::Plutonia},
         M::Doom2},
        {"DOOM II or Final DOOM",
         "Game: Doom2 / Final Doom\n",
         "",
         {M::Doom2, M::Tnt, M::Plutonia},
         M::Doom2},
        {"DOOM and DOOM II", "Game: DOOM / DOOM2\n", "", {M::Doom, M::Doom2}, M::Doom2},
        {"Ultimate DOOM: no DOOM II mission", "Game: Ultimate DOOM\n", "", {M::Doom}, std::nullopt},
        {"DOOM 1", "Game: Doom 1\n", "", {M::Doom}, std::nullopt},
        {"a port's name is no game", "Game: ZDoom, GZDoom, Boom\n", "", {}, std::nullopt},
        {"an unknown game", "Game: Heretic\n", "", {}, std::nullopt},
        {"an empty value", "Title:\nGame:\n", "", {}, std::nullopt},
        {"no Game line", "Title: Only a title\n", "Only a title", {}, std::nullopt},
        {"the first of each line counts",
         "Game: TNT\nGame: Plutonia\nTitle: one\nTitle: two\n",
         "one",
         {M::Tnt},
         M::Tnt},
        {"a longer name is another line",
         "Title music : D_RUNNIN\nGame type : Plutonia\n",
         "",
         {},
         std::nullopt},
        {"a line without a colon", "Title The End\nGame TNT\n", "", {}, std::nullopt},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBFTitle: Caf\xC3\xA9 \xE2\x94\x80 \xE2\x82\xAC\n",
         "Caf\x82 \xC4 ?",
         {},
         std::nullopt},
        {"code page 437 as it is",
         "Title: Caf\x82 \xC4\xC4\n",
         "Caf\x82 \xC4\xC4",
         {},
         std::nullopt},
        {"controls in the title are kept",
         "Title: a\x1B[2Jb\x7F\tc\n",
         "a\x1B[2Jb\x7F c",
         {},
         std::nullopt},
        {"a NUL ends the text", std::string("Title: x\0\nGame: TNT\n", 20), "x", {}, std::nullopt},
        {"DOS's end-of-file byte ends the text",
         "Game: TNT\n\x1AGame: Plutonia\n",
         "",
         {M::Tnt},
         M::Tnt},
        {"binary junk", std::string("PK\x03\x04\x14\0\x08\0Game: TNT\n", 18), "", {}, std::nullopt},
        {"UTF-16 (NULs between the letters)",
         std::string("\xFF\xFET\0i\0t\0l\0e\0:\0x\0", 16),
         "",
         {},
         std::nullopt},
        {"nothing", "", "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The template row also checks that a line is known by its start: its Description mentions
        // TITLE and GAME after a colon, and neither may be taken for the real line.
        const AddonText text = parseAddonText(c.text);
        EXPECT_EQ(text.title, c.title) << c.what;
        EXPECT_EQ(text.games, c.games) << c.what;
        EXPECT_EQ(text.doom2Mission(), c.doom2Mission) << c.what;
    }
}

TEST(AddonTextTest, ALongTitleIsCutAndItsControlsAreShownEscaped) {
    // The letters fill all but two places, the control byte and the 'z' take those, and "-cut"
    // falls off.
    const AddonText text =
        parseAddonText("Title: " + std::string(TITLE_LIMIT - 2, 'a') + "\x01z-cut\n");
    EXPECT_EQ(text.title, std::string(TITLE_LIMIT - 2, 'a') + "\x01z");
    // The limit applies to the title as stored. Escaping turns one control byte into the four
    // characters \x01, so the shown title may be three characters longer than the limit.
    EXPECT_EQ(text.shownTitle(), std::string(TITLE_LIMIT - 2, 'a') + "\\x01z");
    // The text has no line end, so the cut comes from the limit alone. This needs a TITLE_LIMIT
    // below 500.
    EXPECT_EQ(parseAddonText("Title: " + std::string(500, 'b')).title,
              std::string(TITLE_LIMIT, 'b'));
    // A UTF-8 character is one character of the code page, never cut in two.
    EXPECT_EQ(
        parseAddonText("Title: " + std::string(TITLE_LIMIT - 1, 'b') + "\xC3\xA9\xC3\xA9").title,
        std::string(TITLE_LIMIT - 1, 'b') + "\x82");
    // The stored title keeps its control bytes; only shownTitle() makes them printable, so
    // anything that goes to a terminal should come from there.
    EXPECT_EQ(parseAddonText("Title: \x1B]0;x\x07").shownTitle(), "\\x1B]0;x\\x07");
}

TEST(AddonTextTest, OnlyTheFirstPartOfAHugeTextCounts) {
    // The line ends use up the whole limit, so the Game line starts at the first byte that no
    // longer counts.
    std::string late(ADDON_TEXT_LIMIT, '\n');
    EXPECT_EQ(parseAddonText(late + "Game: TNT\n").doom2Mission(), std::nullopt);
    // Here the line's name lies within the limit and its value beyond it. The text is cut at the
    // limit even in the middle of a line, which leaves an empty value and so no game.
    std::string longLine = "Game: " + std::string(ADDON_TEXT_LIMIT, ' ') + "TNT\n";
    EXPECT_EQ(parseAddonText(longLine).doom2Mission(), std::nullopt);
}

TEST(AddonTextTest, FilesThatCannotBeReadSayNothing) {
    test::TempDir dir;
    EXPECT_EQ(readAddonText("missing.txt"), std::nullopt);
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    EXPECT_EQ(readAddonText("fifo.txt"), std::nullopt);  // never opened: it would block
    // A folder can bear the name of a text file too, and says nothing rather than raising an
    // error.
    ASSERT_EQ(mkdir("folder.txt", 0700), 0);
    EXPECT_EQ(readAddonText("folder.txt"), std::nullopt);

    // A sparse file of a gigabyte: its first bytes are read, not the rest.
    test::writeBytes("huge.txt", TEMPLATE);
    // Growing the file by truncate fills the new part with zero bytes without storing them. The
    // text therefore ends at the first NUL after the template, and the title and game are still
    // found.
    ASSERT_EQ(truncate("huge.txt", std::int64_t{1} << 30), 0);
    std::optional<AddonText> huge = readAddonText("huge.txt");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->doom2Mission(), Mission::Tnt);
    EXPECT_EQ(huge->title, "The Sewers of Deimos");
}

}  // namespace
}  // namespace mj
