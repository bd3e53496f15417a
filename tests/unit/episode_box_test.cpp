// The episode-and-mission box that the warp and change commands share.
#include <gtest/gtest.h>

#include "app/level_box.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

struct EpisodeBoxTest : ::testing::Test {
    ScriptedTerminal terminal;
    // Built on terminal, so it has to stay declared after it: members are initialised in order of
    // declaration.
    Screen screen{terminal};
};

// Row 12 of the box for the values shown: each number in its three cells.
std::string valuesRow(int episode, int mission) {
    // With one-digit numbers the row is 33 columns wide. Starting at column 30 it puts the episode
    // digit in column 43 and the mission digit in 56, the middles of the cells at 42 and 55 whose
    // history the other test reads.
    return " │  Episode: " + std::to_string(episode) + "   Mission: " + std::to_string(mission) +
           "    │ ";
}

TEST_F(EpisodeBoxTest, ArrowsStepAndWrapEnterKeepsEscapeRestores) {
    struct Case {
        const char* name;
        int episode, mission;  // when the box opens
        std::vector<Key> keys;
        int wantEpisode, wantMission;
    };
    // Stepping off an end or from outside the range lands on the nearest end in that direction: up
    // from 3, 0 or 5 gives 1 only where no next episode exists, and down from 0, 1 or 9 gives 3. A
    // number that is never stepped is returned as it came, like the 5 in E5M0 after a step right.
    const std::vector<Case> cases = {
        {"enter at once keeps", 2, 5, {KEY_ENTER}, 2, 5},
        {"up and right step", 1, 1, {KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 2, 3},
        {"episode 3 -> 1 on up", 3, 4, {KEY_UP, KEY_ENTER}, 1, 4},
        {"episode 1 -> 3 on down", 1, 4, {KEY_DOWN, KEY_ENTER}, 3, 4},
        {"mission 9 -> 1 on right", 2, 9, {KEY_RIGHT, KEY_ENTER}, 2, 1},
        {"mission 1 -> 9 on left", 2, 1, {KEY_LEFT, KEY_ENTER}, 2, 9},
        {"round the ring of episodes", 1, 1, {KEY_UP, KEY_UP, KEY_UP, KEY_ENTER}, 1, 1},
        {"left then right twice", 1, 1, {KEY_LEFT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 1, 2},
        {"other keys do nothing", 1, 1, {Key("x"), scanKey(scan::F1), KEY_UP, KEY_ENTER}, 2, 1},
        {"escape restores", 2, 5, {KEY_UP, KEY_UP, KEY_LEFT, KEY_ESC}, 2, 5},
        {"escape restores out-of-range values", 0, 0, {KEY_DOWN, KEY_RIGHT, KEY_ESC}, 0, 0},
        {"0 -> 3 on down, 0 -> 1 on right", 0, 0, {KEY_DOWN, KEY_RIGHT, KEY_ENTER}, 3, 1},
        {"0 -> 1 on up, 0 -> 9 on left", 0, 0, {KEY_UP, KEY_LEFT, KEY_ENTER}, 1, 9},
        {"5 -> 1 on up", 5, 3, {KEY_UP, KEY_ENTER}, 1, 3},
        {"9 -> 3 on down", 9, 3, {KEY_DOWN, KEY_ENTER}, 3, 3},
        {"an episode out of range stays until stepped", 5, 0, {KEY_RIGHT, KEY_ENTER}, 5, 1},
    };
    for (const Case& c : cases) {
        // The keys are queued before the call, because the box reads them while it runs and
        // returns only once it is closed.
        for (const Key& key : c.keys) terminal.type(key);
        const Level chosen = chooseEpisodeAndMission(
            screen, "title",
            Level::fromTag("E" + std::to_string(c.episode) + "M" + std::to_string(c.mission)), 3);
        const int episode = chosen.episode();
        const int mission = chosen.mission();
        EXPECT_EQ(episode, c.wantEpisode) << c.name;
        EXPECT_EQ(mission, c.wantMission) << c.name;
        EXPECT_EQ(terminal.keysLeft(), 0u) << c.name;  // ENTER or ESC closed it, not earlier
        // After ESC the values returned need not be the last ones stepped to: E2M5 after up, up,
        // left stands at 1 and 4 but gives back 2 and 5. So the row is compared only after ENTER.
        if (c.keys.back() == KEY_ENTER) {
            EXPECT_EQ(test::screenText(screen, 12, 12, 30, 33), valuesRow(episode, mission))
                << c.name;
        }
    }
}

TEST_F(EpisodeBoxTest, ShowsEachStepInItsThreeCells) {
    for (const Key& key : {KEY_DOWN, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_UP, KEY_UP, KEY_UP, KEY_ESC})
        terminal.type(key);
    chooseEpisodeAndMission(screen, "title", Level::fromTag("E0M0"), 3);
    // A step of the other number adds no entry here: eight keys leave six episode entries, since
    // left and right touch only the mission and ESC steps nothing.
    EXPECT_EQ(test::regionHistory(terminal, 12, 42, 3),
              (std::vector<std::string>{" 0 ", " 3 ", " 1 ", " 2 ", " 3 ", " 1 "}));
    EXPECT_EQ(test::regionHistory(terminal, 12, 55, 3),
              (std::vector<std::string>{" 0 ", " 9 ", " 1 "}));
    EXPECT_EQ(test::screenText(screen, 11, 11, 30, 33), " │title" + std::string(24, ' ') + "│ ");
}

}  // namespace
}  // namespace mj
