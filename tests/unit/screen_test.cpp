/*
 * Drives a Screen over a scripted terminal and checks what lands in its grid of 25 rows by 80
 * columns, where the cursor ends up and when the terminal is given a frame. Each test gets a fresh
 * terminal and screen from the fixture, so no colours, text or queued keys carry over. Text goes
 * in at the cursor in the current colours, and the tests read it back through the screen's 1-based
 * rows and columns. The last test checks a plain function of the terminal's size and needs no
 * fixture.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "scripted_terminal.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

struct ScreenTest : ::testing::Test {
    ScriptedTerminal terminal;
    // Must stay below the terminal: members are built in the order they are declared, and this one
    // is built from it.
    Screen screen{terminal};
};

TEST_F(ScreenTest, FullRowThenLineBreakAdvancesOneRow) {
    screen.moveCursor(1, 1);
    // The 80 characters fill row 1 exactly and leave a wrap pending. The line break must use up
    // that wrap, giving row 2; wrapping first and then breaking would give row 3.
    screen.writeLine(std::string(80, 'x'));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 1);
    screen.writeLine("next");
    EXPECT_EQ(screen.text(2, 1, 4), "next");
}

TEST_F(ScreenTest, WrapIsDeferredUntilTheNextCharacter) {
    screen.moveCursor(3, 79);
    screen.writeText("ab");
    EXPECT_EQ(screen.cursorRow(), 3);
    // "a" and "b" took columns 79 and 80, so 81 means the row is full and the wrap is still owed.
    EXPECT_EQ(screen.cursorColumn(), 81);
    screen.writeText("c");
    EXPECT_EQ(screen.text(4, 1, 1), "c");
    EXPECT_EQ(screen.cursorColumn(), 2);
}

TEST_F(ScreenTest, TextOnTheBottomRowWithoutLineBreakDoesNotScroll) {
    screen.moveCursor(1, 1);
    screen.writeText("top");
    screen.moveCursor(25, 1);
    screen.writeText(std::string(77, 'z'));
    EXPECT_EQ(screen.text(1, 1, 3), "top");
    EXPECT_EQ(screen.text(25, 1, 77), std::string(77, 'z'));
}

TEST_F(ScreenTest, LineBreakOnBottomRowScrollsAndBlanksInCurrentColours) {
    screen.setColour(7, 1);
    screen.clearScreen();
    screen.moveCursor(1, 1);
    screen.writeText("first");
    screen.moveCursor(2, 1);
    screen.writeText("second");
    // Differs from the colours of the clear, so the blank row that scrolls in shows which pair was
    // used.
    screen.setColour(14, 4);
    screen.moveCursor(25, 1);
    screen.writeLine("last");
    EXPECT_EQ(screen.text(1, 1, 6), "second");
    EXPECT_EQ(screen.text(24, 1, 4), "last");
    EXPECT_EQ(screen.cell(25, 40), (ScreenCell{' ', 14, 4}));
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST_F(ScreenTest, ForegroundOnlyKeepsBackground) {
    screen.setColour(7, 1);
    screen.setColour(14);
    screen.moveCursor(5, 5);
    screen.writeText("Y");
    EXPECT_EQ(screen.cell(5, 5), (ScreenCell{'Y', 14, 1}));
}

TEST_F(ScreenTest, RestoreTwiceGivesTheSameScreenAndKeepsCursorAndColours) {
    screen.moveCursor(2, 2);
    screen.writeText("saved");
    SavedScreen saved = screen.saveScreen();
    screen.moveCursor(2, 2);
    screen.writeText("XXXXX");
    screen.setColour(13, 5);
    screen.moveCursor(7, 9);
    screen.restoreScreen(saved);
    EXPECT_EQ(screen.text(2, 2, 5), "saved");
    // Marks the cell at row 7, column 9, so the second restore has something to undo; the cursor
    // stays at column 10.
    screen.writeText("!");
    screen.restoreScreen(saved);
    EXPECT_EQ(screen.text(7, 9, 1), " ");
    EXPECT_EQ(screen.cursorRow(), 7);
    EXPECT_EQ(screen.cursorColumn(), 10);
    EXPECT_EQ(screen.foreground(), 13);
    EXPECT_EQ(screen.background(), 5);
}

// Boxes one over another: each puts back what it covered when it goes, a moved picture puts
// it back once, from where it was moved to, and a kept one leaves the screen as drawn.
TEST_F(ScreenTest, NestedSavesEachPutBackWhatTheyCovered) {
    screen.moveCursor(10, 30);
    screen.writeText("main");
    const ScreenGrid main = screen.cells();
    // Declared outside the block so that the moved save outlives the one it came from.
    std::optional<SavedScreen> underFirst;
    {
        SavedScreen first = screen.saveScreen();
        screen.moveCursor(10, 30);
        screen.writeText("quit");
        const ScreenGrid withFirst = screen.cells();
        {
            SavedScreen second = screen.saveScreen();
            screen.moveCursor(11, 30);
            screen.writeText("changed");
        }
        EXPECT_EQ(screen.cells(), withFirst);
        underFirst.emplace(std::move(first));
    }
    // The moved-from save is gone by now and must have restored nothing, or "main" would be back
    // already.
    EXPECT_EQ(screen.text(10, 30, 4), "quit");
    underFirst.reset();
    EXPECT_EQ(screen.cells(), main);
    {
        SavedScreen kept = screen.saveScreen();
        screen.clearScreen();
        kept.keep();
    }
    EXPECT_EQ(screen.text(10, 30, 4), "    ");
}

TEST_F(ScreenTest, ReadScreenCharIgnoresColours) {
    screen.setColour(0, 7);
    screen.moveCursor(4, 7);
    // The last byte is above 127 and must be read back as 250, not as a negative char.
    screen.writeText(std::string("A \xFA"));
    EXPECT_EQ(screen.readScreenChar(4, 7), 'A');
    EXPECT_EQ(screen.readScreenChar(4, 8), 32);
    EXPECT_EQ(screen.readScreenChar(4, 9), 250);
}

TEST_F(ScreenTest, WriteNumberTakesThreeCells) {
    screen.moveCursor(1, 1);
    screen.writeText("----");
    screen.moveCursor(1, 1);
    screen.writeNumber(1);
    EXPECT_EQ(screen.text(1, 1, 4), " 1 -");
    EXPECT_EQ(screen.cursorColumn(), 4);
}

TEST_F(ScreenTest, ClearScreenFillsWithCurrentColoursAndHomesCursor) {
    screen.setColour(7, 0);
    screen.moveCursor(10, 10);
    screen.clearScreen();
    EXPECT_EQ(screen.cell(25, 80), (ScreenCell{' ', 7, 0}));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST_F(ScreenTest, PollKeyIsEmptyWhenNothingWasTypedAndKeysComeInOrder) {
    EXPECT_EQ(screen.pollKey(), "");
    terminal.type("A");
    terminal.type(KEY_UP);
    EXPECT_EQ(screen.pollKey(), "A");
    EXPECT_EQ(screen.pollKey(), KEY_UP);
}

TEST_F(ScreenTest, TheTerminalSeesTheScreenBeforeEveryWaitAndOnlyWhenChanged) {
    screen.moveCursor(1, 1);
    screen.writeText("hello");
    // Both keys are queued beforehand so that neither wait can block.
    terminal.type("x");
    terminal.type("y");
    screen.waitKey();
    // Frames count from 0, so this is the screen's row 1, column 1.
    EXPECT_EQ(terminal.lastFrame()[0][0].character, 'h');
    int frames = terminal.framesShown();
    screen.waitKey();
    EXPECT_EQ(terminal.framesShown(), frames);
}

// 25 lines show the whole grid; exactly 24 leave out its top border; smaller or narrower
// terminals get the request to enlarge them.
TEST(TerminalFit, RowsLeftOutAtTheTopBySize) {
    struct Case {
        int lines, columns, hidden;
    };
    const std::vector<Case> cases = {{25, 80, 0},  {60, 200, 0}, {24, 80, 1},  {24, 132, 1},
                                     {23, 80, -1}, {25, 79, -1}, {24, 79, -1}, {1, 1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(hiddenTopRows(c.lines, c.columns), c.hidden) << c.lines << "x" << c.columns;
    }
}

}  // namespace
}  // namespace mj
