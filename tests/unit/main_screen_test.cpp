/*
 * Drives the main screen the way a user would: a fixture puts one add-on and a catalogue in a
 * temporary folder and starts the screen, then the tests feed keys to the loop and check the
 * selection, the cells' background colours and whole screens. Golden screens cover the start and
 * the quit box, while the keys that must change nothing are checked by dumping the screen before
 * and after. The slot geometry is tested without a screen, and the movement test then relies on
 * the same functions to find the cells it looks at.
 */
#include "app/main_screen.h"

#include <gtest/gtest.h>

#include "app/slot_layout.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

// The folder is declared before the harness, so it is made first and removed last. Both files must
// be there before the screen starts, since the tests expect ALPHA in slot 1 from the first frame.
struct MainScreenTest : ::testing::Test {
    test::TempDir dir;
    test::Harness h;
    void SetUp() override {
        test::writeBytes("ALPHA.WAD", "xxE2M4......");
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        h.startMainScreen();
    }
};

// The frame, the list with ALPHA in slot 1 and free slots after it, and the highlight on slot 1.
TEST_F(MainScreenTest, FrameListAndHighlightAtStart) {
    EXPECT_TRUE(test::matchesGolden("main_screen_start", h.screen));
    EXPECT_EQ(h.state.selectedSlot, 1);
    EXPECT_FALSE(h.state.marks.any());
}

TEST(SlotLayout, PlacesOfTheSlotsInFourColumnsOfTwenty) {
    struct Case {
        int slot, row, nameColumn, markColumn;
    };
    // Slots run down a column of 20 before the next begins 19 cells to the right. Slot 23 is (23 -
    // 1) / 20 = 1 column over and 2 rows down: row 4 + 2 = 6, name at 7 + 19 = 26, mark two cells
    // before it at 24.
    const std::vector<Case> cases = {{1, 4, 7, 5},     {20, 23, 7, 5},  {21, 4, 26, 24},
                                     {40, 23, 26, 24}, {41, 4, 45, 43}, {65, 8, 64, 62},
                                     {80, 23, 64, 62}, {23, 6, 26, 24}};
    for (const Case& c : cases) {
        EXPECT_EQ(slotRow(c.slot), c.row) << c.slot;
        EXPECT_EQ(slotColumn(c.slot), c.nameColumn) << c.slot;
        EXPECT_EQ(slotMarkColumn(c.slot), c.markColumn) << c.slot;
    }
    // Going to the place and back for every slot also shows that no two slots share a place.
    for (int slot = 1; slot <= 80; ++slot) EXPECT_EQ(slotAt(slotRow(slot), slotColumn(slot)), slot);
}

TEST_F(MainScreenTest, SelectionMoves) {
    struct Case {
        int from;
        Key key;
        int slot;
    };
    // Up and Down follow the slot numbers, so they cross columns (20 to 21) and wrap between 1 and
    // 80. Left and Right move by 20 and stay put where that leaves 1 to 80: 65 + 20 = 85, 5 - 20 =
    // -15.
    const std::vector<Case> cases = {
        {1, KEY_UP, 80},    {80, KEY_DOWN, 1},   {20, KEY_DOWN, 21},
        {41, KEY_UP, 40},   {65, KEY_RIGHT, 65}, {5, KEY_LEFT, 5},
        {3, KEY_RIGHT, 23}, {23, KEY_LEFT, 3},   {21, KEY_UP, 20},
    };
    // The cases share one harness, so each begins where the one before it ended; Down wraps, so
    // walking reaches every starting slot.
    for (const Case& c : cases) {
        // Walk to the starting slot with Down, as a user would.
        while (h.state.selectedSlot != c.from) h.runLoop({KEY_DOWN});
        h.runLoop({c.key});
        EXPECT_EQ(h.state.selectedSlot, c.slot) << "from " << c.from;
        EXPECT_EQ(h.state.selectedRow(), slotRow(c.slot)) << "from " << c.from;
        EXPECT_EQ(h.state.selectedColumn(), slotColumn(c.slot)) << "from " << c.from;
        EXPECT_EQ(h.screen.cell(slotRow(c.slot), slotColumn(c.slot)).background, 0)
            << "highlight at " << c.slot;
        // Where the key moved nothing, the old cell is still the highlighted one, so only a real
        // move must turn it back to background 7.
        if (c.slot != c.from) {
            EXPECT_EQ(h.screen.cell(slotRow(c.from), slotColumn(c.from)).background, 7);
        }
    }
}

TEST_F(MainScreenTest, UnknownKeysDoNothing) {
    std::string before = test::dump(h.screen);
    h.runLoop({scanKey(scan::F1), "B", "1", scanKey(scan::HOME), KEY_CTRL_C, "\x1a"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_EQ(h.state.selectedSlot, 1);
}

TEST_F(MainScreenTest, EscapeOpensTheQuitBoxAndDoesNotEndByItself) {
    h.runLoop({KEY_ESC});
    EXPECT_TRUE(test::matchesGolden("quit_box_on_escape", h.screen));
    EXPECT_FALSE(h.ended);
}

TEST_F(MainScreenTest, AnswerOtherThanYesReturnsToTheUnchangedMainScreen) {
    std::string before = test::dump(h.screen);
    // The dump was taken before the box opened, so equality means that the cells under the box
    // were put back as well.
    h.runLoop({KEY_ESC, "n"});
    EXPECT_FALSE(h.ended);
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

}  // namespace
}  // namespace mj
