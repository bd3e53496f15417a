#include <gtest/gtest.h>

#include "platform/keys.h"
#include "test_support.h"

namespace mj {
namespace {

struct WarpTest : test::CommandTest {
    void SetUp() override { start({{"ALPHA.WAD", "E1M1x"}}); }
    std::string title() const { return h.screen.text(2, 60, 16); }
};

TEST_F(WarpTest, DialogShowsTheSettingAndArrowsWrapBothWays) {
    h.runLoop({"w"});
    EXPECT_EQ(test::screenText(h.screen, 10, 15, 30, 33),
              " ┌─────────────────────────────┐ \n"
              " │  Warp to Episode & Mission  │ \n"
              " │  Episode: 1   Mission: 1    │ \n"
              " │  Use arrow keys to change   │ \n"
              " │  levels, ENTER when done.   │ \n"
              " └─────────────────────────────┘ ");
    EXPECT_EQ(h.screen.cell(12, 43), (ScreenCell{'1', 14, 4}));
}

TEST_F(WarpTest, ArrowsWrapAtBothEnds) {
    struct Case {
        std::vector<Key> keys;
        int episode, mission;
    };
    const std::vector<Case> cases = {
        {{KEY_DOWN}, 3, 1},
        {{KEY_UP, KEY_UP, KEY_UP}, 1, 1},
        {{KEY_LEFT}, 1, 9},
        {{KEY_LEFT, KEY_RIGHT, KEY_RIGHT}, 1, 2},
        {{"x", Key{'\0', 59}, KEY_UP}, 2, 1},
    };
    for (const Case& c : cases) {
        h.terminal.type("w");
        for (const Key& key : c.keys) h.terminal.type(key);
        h.runLoop({KEY_ENTER});
        EXPECT_EQ(h.state.warpEpisode, c.episode);
        EXPECT_EQ(h.state.warpMission, c.mission);
        h.state.warpEpisode = 1;
        h.state.warpMission = 1;
    }
}

TEST_F(WarpTest, TitleShowsTheWarpAndOffAgain) {
    h.runLoop(
        {"W", KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER});
    EXPECT_EQ(title(), "Warp is  2 - 7  ");
    EXPECT_EQ(h.screen.cell(2, 69), (ScreenCell{'2', 15, 1}));
    h.runLoop(
        {"w", KEY_DOWN, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_ENTER});
    EXPECT_EQ(title(), "Warp is OFF     ");
    EXPECT_EQ(h.state.warpEpisode, 1);
    EXPECT_EQ(h.state.warpMission, 1);
}

TEST_F(WarpTest, EscapeRestoresTheOldSettingAndTitle) {
    h.runLoop({"w", KEY_RIGHT, KEY_ENTER});
    std::string before = test::dump(h.screen);
    h.runLoop({"w", KEY_UP, KEY_UP, KEY_LEFT, KEY_ESC});
    EXPECT_EQ(h.state.warpEpisode, 1);
    EXPECT_EQ(h.state.warpMission, 2);
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

}  // namespace
}  // namespace mj
