/*
 * Drives the notes box with key sequences and checks the screen, the cursor and the record they
 * leave. NotesTest begins each test with one record, ALPHA, whose notes read "first line"; the
 * tests on NotesRealNameTest call start themselves, as each needs its own add-on and record. Notes
 * are read back from the record once ESC has closed the box. The cursor is not in the record, so
 * it is looked up in the frames the terminal kept.
 */
#include <gtest/gtest.h>

#include "terminal/keys.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::makeRecord;

struct NotesTest : test::CommandTest {
    void SetUp() override {
        start({{"ALPHA.WAD", "no level"}}, {makeRecord("????", "ALPHA", "first line")});
    }
    std::string notes() const { return h.state.record(1).line().substr(12); }
    // The note cell shown as the cursor in the frame before the last one (the last is the
    // main screen again after ESC).
    std::pair<int, int> cursorBeforeClosing() const {
        const auto& frames = h.terminal.frames();
        // Needs at least two frames: with fewer, the index would wrap below zero.
        const ScreenGrid& frame = frames[frames.size() - 2];
        // Screen positions count from 1 and the grid from 0. Row 15, column 37 is note cell (1, 1)
        // and row 17, column 56 is (3, 20).
        for (int row = 15; row <= 17; ++row) {
            for (int column = 37; column <= 56; ++column) {
                if (frame[row - 1][column - 1].background == 0) return {row - 14, column - 36};
            }
        }
        // No note cell counts from 0, so this pair matches no expected position and a missing
        // cursor fails the test.
        return {0, 0};
    }
};

TEST_F(NotesTest, BoxShowsNameTagAndNotesWithTheCursorOnTheFirstCell) {
    h.runLoop({"n"});
    EXPECT_TRUE(test::matchesGolden("notes_box", h.screen));
}

// A short-named add-on's real name stands above the box, its control bytes escaped.
struct NotesRealNameTest : test::CommandTest {};
TEST_F(NotesRealNameTest, ShownAboveTheBoxEscaped) {
    const std::string real = "my\x1b[2Jfirst level.wad";
    start({{real, "no level"}}, {Record::forAddon("????", "MY_2JF~1", real).line()});
    h.runLoop({"n"});
    // The one ESC byte takes two cells, "\e", which brings the name to 22 cells, or 24 with the
    // blank on either side.
    EXPECT_EQ(h.screen.text(11, 35, 24), " my\\e[2Jfirst level.wad ");
    EXPECT_EQ(h.screen.text(13, 35, 24), " \xB3 PWAD MY_2JF~1 ???? \xB3 ");
}

// The name an add-on gives its first level (its lowest) stands above the box too, after the real
// name of a short-named one, escaped and cut to the row.
TEST_F(NotesRealNameTest, TheFirstLevelsNameStandsAboveTheBox) {
    // MAP04 comes first in the text, so a heading that took the first entry instead of the lowest
    // level would show "Umap Harbour".
    const std::string umapinfo =
        "map MAP04 { levelname = \"Umap Harbour\" }"
        " map MAP03 { levelname = \"Umap City\" }";
    struct Case {
        const char* what;
        std::string file;
        std::vector<wadbuild::Lump> lumps;
        std::vector<std::string> levels;
        std::string shown;  // row 11 from column 35, 46 cells
    };
    // In the "cut to the row" case the name, its "..." and the outer blanks fill exactly 46 cells,
    // so nothing of "MAP01 Entryway" is left.
    const std::vector<Case> cases = {
        {"a short-named add-on",
         "umap city.wad",
         {{"UMAPINFO", umapinfo}},
         {"MAP04", "MAP03"},
         " umap city.wad  MAP03 Umap City "},
        {"an add-on under its own DOS name",
         "UMAP.WAD",
         {{"UMAPINFO", umapinfo}},
         {"MAP03", "MAP04"},
         " MAP03 Umap City "},
        {"a BEX name of a DOOM mission, escaped",
         "HANGAR.WAD",
         {{"DEHACKED", "[STRINGS]\nHUSTR_E1M1 = E1M1: Hangar\\n\x1b[2J\n"}},
         {"E1M1"},
         " E1M1 E1M1: Hangar\\n\\e[2J "},
        {"cut to the row",
         "a rather long name for an add-on file.wad",
         {{"UMAPINFO", "map MAP01 { levelname = \"Entryway\" }"}},
         {"MAP01"},
         " a rather long name for an add-on file.wad... "},
        {"a broken lump names nothing",
         "broken map.wad",
         {{"UMAPINFO", "map MAP01 {"}},
         {"MAP01"},
         " broken map.wad "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir fresh;
        // The tag comes from the first marker listed, not the lowest: in the first case the record
        // says MAP04 while the heading must still say MAP03.
        const Level level = *Level::fromMarker(c.levels.front());
        std::vector<std::string> records;
        // Only a file whose name is not a DOS name gets a real name in its record, and only then
        // does the heading begin with that name.
        if (Addon::isDosFileName(c.file)) {
            records.push_back(Record::forAddon(level.tag(), Addon::baseOf(c.file)).line());
        } else {
            records.push_back(Record::forAddon(level.tag(), "SHORT~1", c.file).line());
        }
        start({{c.file, wadbuild::levelWad(c.levels, c.lumps)}}, records);
        h.runLoop({"n"});
        std::string shown = h.screen.text(11, 35, 46);
        // Compares just the expected length; what follows it in the row is not checked.
        EXPECT_EQ(shown.substr(0, c.shown.size()), test::cp(c.shown));
        h.runLoop({KEY_ESC});
    }
}

TEST_F(NotesTest, CursorMovesRoundTheRingOfSixtyCells) {
    struct Case {
        std::vector<Key> keys;
        int line, column;
    };
    const std::vector<Case> cases = {
        {{KEY_LEFT}, 3, 20},
        {{KEY_UP}, 3, 1},
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN}, 1, 1},
        {{KEY_UP, KEY_ENTER}, 1, 1},
        {{KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 2, 1},
        {{KEY_LEFT, KEY_RIGHT}, 1, 1},
        {{KEY_LEFT, "x"}, 1, 1},
        {{"\b", "\t", scanKey(scan::F1), "{", "\xfa"}, 1, 1},
    };
    // Edits carry over from case to case, such as the "x" in cell 60; that does no harm here, as
    // only the cursor is compared.
    for (const Case& c : cases) {
        h.terminal.type("n");
        for (const Key& key : c.keys) h.terminal.type(key);
        h.runLoop({KEY_ESC});
        EXPECT_EQ(cursorBeforeClosing(), std::make_pair(c.line, c.column)) << c.keys.size();
    }
}

// Backspace, Delete, Home and End act within the cursor's line, on "first line".
TEST_F(NotesTest, EditingKeysStayWithinTheLine) {
    const Key home = scanKey(scan::HOME);
    const Key end = scanKey(scan::END);
    const Key del = scanKey(scan::DELETE);
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string firstLine;  // blanks for FILLER
        int line, column;
    };
    const std::vector<Case> cases = {
        {"end goes after the last non-blank", {end}, "first line", 1, 11},
        {"backspace at the end", {end, "\b", "\b"}, "first li", 1, 9},
        {"backspace at the start of a line does nothing", {"\b"}, "first line", 1, 1},
        {"backspace does not go up a line", {KEY_DOWN, "\b"}, "first line", 2, 1},
        {"backspace then typing", {end, "\b", "E"}, "first linE", 1, 11},
        {"delete blanks the cell under the cursor",
         {KEY_RIGHT, KEY_RIGHT, del},
         "fi st line",
         1,
         3},
        {"home", {KEY_RIGHT, KEY_RIGHT, home}, "first line", 1, 1},
        {"end on a blank line", {KEY_DOWN, end}, "first line", 2, 1},
        {"end on a full line stays on it",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0",    "1",
          "2", "3", "4", "5", "6", "7", "8", "9", "0", KEY_UP, end},
         "12345678901234567890",
         1,
         20},
    };
    for (const Case& c : cases) {
        // Puts the notes back, since the case before has stored its edits in this record.
        h.state.record(1) = makeRecord("????", "ALPHA", "first line");
        h.terminal.type("n");
        for (const Key& key : c.keys) h.terminal.type(key);
        h.runLoop({KEY_ESC});
        std::string firstLine = notes().substr(0, 20);
        for (char& ch : firstLine) {
            if (ch == FILLER) ch = ' ';
        }
        std::string expected = c.firstLine;
        expected.resize(20, ' ');
        EXPECT_EQ(firstLine, expected) << c.what;
        EXPECT_EQ(cursorBeforeClosing(), std::make_pair(c.line, c.column)) << c.what;
    }
}

TEST_F(NotesTest, TypingOverwritesAndEscapeStoresBlanksAsFiller) {
    std::string before = test::dump(h.screen);
    // "A", "b" and the blank fill cells 1 to 3, leaving the cursor on 4. Four steps left reach
    // cell 60, where "z" goes, and the cursor wraps to cell 1. A "~" that was accepted would
    // overwrite the "A" there.
    h.runLoop({"n", "A", "b", " ", KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, "z", "~", KEY_ESC});
    EXPECT_EQ(notes(), "Ab\xFAst\xFAline" + std::string(49, FILLER) + "z");
    EXPECT_EQ(h.state.record(1).line().substr(0, 12), "????ALPHA   ");
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

// Characters of the upper half of code page 437 (from UTF-8 the terminal sent) are typed like
// letters; FILLER (the middle dot), DEL and "{" to "~" are not.
TEST_F(NotesTest, UpperHalfOfTheCodePageIsTypedButNotFiller) {
    h.runLoop(
        {"n", "\x82", "\x9a", "\x8b", "\xc4", "\xff", "\xfa", "\x7f", "|", "}", "\x80", KEY_ESC});
    // Six of the ten keys are typed, over "first ", so "line" remains. "\x80" comes after the
    // refused keys and lands in cell 6, which shows that they did not move the cursor.
    EXPECT_EQ(notes().substr(0, 10), "\x82\x9a\x8b\xc4\xff\x80line");
}

TEST_F(NotesTest, ClosingUntouchedLeavesTheRecordAsItWas) {
    // A copy, so that the comparison is with the record as it was before the box opened.
    Record record = h.state.record(1);
    h.runLoop({"N", KEY_ESC, KEY_ENTER, KEY_ESC});
    EXPECT_EQ(h.state.record(1), record);
}

TEST_F(NotesTest, FreeSlotOpensNothing) {
    select(2);
    std::string before = test::dump(h.screen);
    // Tries each key on the free slot; an opened box would still be on the screen, as no ESC
    // follows.
    h.runLoop({"n", KEY_ENTER, "N"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_EQ(h.state.record(2), FREE_RECORD);
}

}  // namespace
}  // namespace mj
