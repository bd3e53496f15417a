#include "app/main_screen.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::cp;
using test::makeRecord;

struct MainScreenTest : ::testing::Test {
    test::TempDir dir;
    test::Harness h;
    void SetUp() override {
        test::writeBytes("ALPHA.WAD", "xxE2M4......");
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        h.startMainScreen();
    }
};

TEST_F(MainScreenTest, FrameCharactersAndColours) {
    const Screen& s = h.screen;
    EXPECT_EQ(s.text(1), std::string(80, '\xDF'));
    EXPECT_EQ(s.text(2, 1, 70),
              "   Mapjumper                                               Warp is OFF");
    EXPECT_EQ(s.text(3), " " + std::string(78, '\xDC') + " ");
    EXPECT_EQ(s.text(24), " " + std::string(78, '\xDF') + " ");
    EXPECT_EQ(
        s.text(25),
        cp("   A·About C·Change E·Execute M·Mark N·Notes P·Print R·Random U-Unmark W·Warp   "));
    struct Expect {
        int row, column, foreground, background;
    };
    for (const Expect& e : std::vector<Expect>{{1, 1, 0, 1},
                                               {1, 80, 0, 1},
                                               {2, 1, 15, 1},
                                               {2, 70, 15, 1},
                                               {2, 71, 0, 1},
                                               {3, 1, 7, 1},
                                               {3, 79, 7, 1},
                                               {3, 80, 0, 1},
                                               {4, 1, 15, 1},
                                               {4, 2, 15, 7},
                                               {23, 79, 15, 7},
                                               {23, 80, 0, 1},
                                               {24, 2, 7, 1},
                                               {25, 1, 14, 1},
                                               {25, 77, 14, 1},
                                               {25, 78, 0, 1}}) {
        EXPECT_EQ(s.cell(e.row, e.column).foreground, e.foreground) << e.row << "," << e.column;
        EXPECT_EQ(s.cell(e.row, e.column).background, e.background) << e.row << "," << e.column;
    }
}

TEST_F(MainScreenTest, ListShowsRecordsFreeSlotsAndTheHighlightOnSlotOne) {
    const Screen& s = h.screen;
    EXPECT_EQ(s.text(4, 5, 15), "  ALPHA    E2M4");
    EXPECT_EQ(s.text(5, 7, 13), std::string(8, '\xFA') + " " + std::string(4, '\xFA'));
    EXPECT_EQ(s.text(23, 64, 13), std::string(8, '\xFA') + " " + std::string(4, '\xFA'));
    EXPECT_EQ(s.cell(4, 7), (ScreenCell{'A', 7, 0}));
    EXPECT_EQ(s.cell(4, 14), (ScreenCell{' ', 7, 0}));
    EXPECT_EQ(s.cell(4, 15), (ScreenCell{' ', 0, 7}));
    EXPECT_EQ(s.cell(4, 16), (ScreenCell{'E', 0, 7}));
    EXPECT_EQ(s.cell(5, 7), (ScreenCell{250, 0, 7}));
    EXPECT_EQ(h.state.selectedSlot, 1);
    for (int flag : h.state.slotFlags) EXPECT_EQ(flag, 0);
}

TEST_F(MainScreenTest, SelectionMoves) {
    struct Case {
        int from;
        Key key;
        int slot, row, column;
    };
    const std::vector<Case> cases = {
        {1, KEY_UP, 80, 23, 64},   {80, KEY_DOWN, 1, 4, 7},    {20, KEY_DOWN, 21, 4, 26},
        {41, KEY_UP, 40, 23, 26},  {65, KEY_RIGHT, 65, 8, 64}, {5, KEY_LEFT, 5, 8, 7},
        {3, KEY_RIGHT, 23, 6, 26}, {23, KEY_LEFT, 3, 6, 7},    {21, KEY_UP, 20, 23, 7},
    };
    for (const Case& c : cases) {
        // Walk to the starting slot with Down, as a user would.
        while (h.state.selectedSlot != c.from) h.runLoop({KEY_DOWN});
        h.runLoop({c.key});
        EXPECT_EQ(h.state.selectedSlot, c.slot) << "from " << c.from;
        EXPECT_EQ(h.state.selectedRow, c.row) << "from " << c.from;
        EXPECT_EQ(h.state.selectedColumn, c.column) << "from " << c.from;
        EXPECT_EQ(h.screen.cell(c.row, c.column).background, 0) << "highlight at " << c.slot;
        if (c.slot != c.from) {
            EXPECT_EQ(h.screen.cell(slotRow(c.from), slotColumn(c.from)).background, 7);
        }
    }
}

TEST_F(MainScreenTest, UnknownKeysDoNothing) {
    std::string before = test::dump(h.screen);
    h.runLoop({Key{'\0', 59}, "B", "1", Key{'\0', 71}, "\x03", "\x1a"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_EQ(h.state.selectedSlot, 1);
}

TEST_F(MainScreenTest, EscapeOpensTheQuitBoxAndDoesNotEndByItself) {
    h.runLoop({KEY_ESC});
    EXPECT_EQ(test::screenText(h.screen, 11, 11, 30, 33), " │ Do you really want to quit? │ ");
}

TEST_F(MainScreenTest, AnswerOtherThanYesReturnsToTheUnchangedMainScreen) {
    std::string before = test::dump(h.screen);
    h.runLoop({KEY_ESC, "n"});
    EXPECT_FALSE(h.ended);
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

}  // namespace
}  // namespace mj
