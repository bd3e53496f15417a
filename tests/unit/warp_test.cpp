// The warp command: its box, and what it does with the episode and mission chosen (the box's
// keys are tested in episode_box_test).
#include <gtest/gtest.h>

#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

struct WarpTest : test::CommandTest {
    void SetUp() override { start({{"ALPHA.WAD", "E1M1x"}}); }
    std::string title() const { return h.screen.text(2, 60, 16); }
};

TEST_F(WarpTest, DialogShowsTheSettingAndArrowsWrapBothWays) {
    const std::size_t opened = h.terminal.frames().size();  // the first frame after "w"
    // Episode 1 -> 3 on Down and 3 -> 1 on Up; mission 1 -> 9 on Left and 9 -> 1 on Right;
    // then Down and Left once more, and ENTER takes 3 - 9.
    h.runLoop({"w", KEY_DOWN, KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_ENTER});
    EXPECT_TRUE(test::matchesGolden("warp_box", h.terminal.frames().at(opened)));
    EXPECT_EQ(test::regionHistory(h.terminal, 12, 42, 3),
              (std::vector<std::string>{"   ", " 1 ", " 3 ", " 1 ", " 3 ", "   "}));
    EXPECT_EQ(test::regionHistory(h.terminal, 12, 55, 3),
              (std::vector<std::string>{"   ", "···", " 1 ", " 9 ", " 1 ", " 9 ", "···"}));
    EXPECT_EQ(h.state.warps.level(Game::Doom).episode(), 3);
    EXPECT_EQ(h.state.warps.level(Game::Doom).mission(), 9);
    EXPECT_EQ(title(), "Warp is  3 - 9  ");
}

TEST_F(WarpTest, TitleShowsTheWarpAndOffAgain) {
    h.runLoop(
        {"W", KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER});
    EXPECT_EQ(title(), "Warp is  2 - 7  ");
    EXPECT_EQ(h.screen.cell(2, 69), (ScreenCell{'2', 15, 1}));
    h.runLoop(
        {"w", KEY_DOWN, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER});
    EXPECT_EQ(title(), "Warp is OFF     ");
    EXPECT_EQ(h.state.warps.level(Game::Doom).episode(), 1);
    EXPECT_EQ(h.state.warps.level(Game::Doom).mission(), 1);
}

TEST_F(WarpTest, TheBoxOpensWithTheCurrentSetting) {
    h.runLoop({"w", KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_ENTER, "w"});
    EXPECT_EQ(test::screenText(h.screen, 12, 12, 30, 33), " │  Episode: 2   Mission: 3    │ ");
}

TEST_F(WarpTest, EscapeRestoresTheOldSettingAndTitle) {
    h.runLoop({"w", KEY_RIGHT, KEY_ENTER});
    std::string before = test::dump(h.screen);
    h.runLoop({"w", KEY_UP, KEY_UP, KEY_LEFT, KEY_ESC});
    EXPECT_EQ(h.state.warps.level(Game::Doom).episode(), 1);
    EXPECT_EQ(h.state.warps.level(Game::Doom).mission(), 2);
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

}  // namespace
}  // namespace mj
