/*
 * Types the random-run command's keys into the command loop and checks the words of the game
 * launches that the harness records. Draws are random, so the tests compare the fixed part of a
 * command exactly, check drawn digits against their ranges, and repeat the draw to see that whole
 * ranges are reached. With a single add-on in the folder, choice 3 has one possible outcome apart
 * from the skill. The other tests cover what surrounds a launch: the saved catalogue, the
 * terminal's state and a game that is not found.
 */
#include <gtest/gtest.h>

#include <set>

#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::makeRecord;

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

struct RandomTest : test::CommandTest {
    void SetUp() override {
        start({{"ALPHA.WAD", "xE1M3x"}}, {makeRecord("E1M3", "ALPHA", "my note")});
    }
};

TEST_F(RandomTest, MenuAndCancel) {
    std::string before = test::dump(h.screen);
    h.runLoop({"r", "4", "x", KEY_ENTER, KEY_ESC});
    // Other keys leave the box open; ESC closes it.
    EXPECT_TRUE(test::matchesGolden("random_box", h.terminal.frameBeforeLast()));
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_TRUE(h.launches.empty());
}

TEST_F(RandomTest, EachChoiceStartsTheGameWithWordsInRange) {
    struct Case {
        Key key;
        std::string shape;  // the command with each drawn digit as '#'
        // Index of the skill digit among the words, DOOM being 0; -FILE and its name move it from
        // 6 to 8.
        std::size_t skillAt;
    };
    const std::vector<Case> cases = {
        {"1", "DOOM -DEVPARM -WARP 1 # -SKILL #", 6},
        {"!", "DOOM -DEVPARM -WARP 1 # -SKILL #", 6},
        {"2", "DOOM -DEVPARM -WARP # # -SKILL #", 6},
        {"@", "DOOM -DEVPARM -WARP # # -SKILL #", 6},
        {"3", "DOOM -FILE ALPHA.WAD -DEVPARM -WARP 1 3 -SKILL #", 8},
        {"#", "DOOM -FILE ALPHA.WAD -DEVPARM -WARP 1 3 -SKILL #", 8},
    };
    for (const Case& c : cases) {
        for (int trial = 0; trial < 30; ++trial) {
            h.launches.clear();
            h.runLoop({"r", c.key});
            ASSERT_EQ(h.launches.size(), 1u);
            ASSERT_GT(h.launches[0].size(), c.skillAt);
            std::string text = joined(h.launches[0]);
            // Equal lengths mean that each '#' stands for exactly one character, which the
            // comparison by position below relies on.
            ASSERT_EQ(text.size(), c.shape.size()) << text;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (c.shape[i] != '#') {
                    ASSERT_EQ(text[i], c.shape[i]) << text;
                }
            }
            int skill = h.launches[0][c.skillAt][0] - '0';
            EXPECT_TRUE(skill >= 1 && skill <= 5) << text;
            // Choice 3 has -FILE and the add-on's name before the warp, so words 3 and 4 are the
            // episode and mission just for choices 1 and 2 and their shifted keys.
            if (c.key == "1" || c.key == "2" || c.key == "!" || c.key == "@") {
                int episode = h.launches[0][3][0] - '0';
                int mission = h.launches[0][4][0] - '0';
                EXPECT_TRUE(episode >= 1 && episode <= (c.key == "1" || c.key == "!" ? 1 : 3));
                EXPECT_TRUE(mission >= 1 && mission <= 9);
            }
            EXPECT_EQ(h.ended, Next::Restart);
        }
    }
}

TEST_F(RandomTest, DrawsCoverTheirWholeRanges) {
    std::set<std::string> missions, skills;
    // With even draws, the chance that 200 trials miss one of nine missions is about 9 *
    // (8/9)^200, less than one in a billion.
    for (int trial = 0; trial < 200; ++trial) {
        h.runLoop({"r", "1"});
        missions.insert(h.launches.back()[4]);
        skills.insert(h.launches.back()[6]);
    }
    EXPECT_EQ(missions.size(), 9u);
    EXPECT_EQ(skills, (std::set<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(RandomTest, TheCatalogueIsSavedBeforeTheGameAndTheTerminalHandedOverCleared) {
    h.runLoop({"n", "N", "E", "W", KEY_ESC, "r", "1"});
    // The first record's notes start at byte 12, so the note typed just before the launch is
    // already in the file.
    EXPECT_EQ(test::readBytes("MAPJMP.DAT").substr(12, 3), "NEW");
    EXPECT_EQ(h.terminal.suspensions(), 1);
    EXPECT_FALSE(h.terminal.suspended());
    EXPECT_EQ(h.terminal.lastFrame()[0][0], (ScreenCell{' ', 7, 0}));
}

TEST_F(RandomTest, MissingGameIsReportedOnTheClearedScreen) {
    h.gameEnd.launch = LaunchResult::NotFound;
    h.runLoop({"r", "2", "x"});
    EXPECT_TRUE(test::wasShown(h.terminal, 2, 1, "   DOOM was not found on PATH"));
    EXPECT_EQ(h.ended, Next::Restart);
    // No key left over means that the message waited for the x before the loop ended.
    EXPECT_EQ(h.terminal.keysLeft(), 0u);
}

using RandomEdge = test::CommandTest;

TEST_F(RandomEdge, UnknownTagStartsTheAddonWithoutWarp) {
    start({{"PLAIN.WAD", "no level"}});
    h.runLoop({"r", "#"});
    ASSERT_EQ(h.launches.size(), 1u);
    // The first 28 characters end just before the drawn skill digit; -DEVPARM is left out together
    // with -WARP.
    EXPECT_EQ(joined(h.launches[0]).substr(0, 28), "DOOM -FILE PLAIN.WAD -SKILL ");
}

TEST_F(RandomEdge, NoAddonsIgnoresChoiceThree) {
    start({{"DOOM.WAD", "IWAD"}});
    h.runLoop({"r", "3", "#"});
    EXPECT_TRUE(h.launches.empty());
    // Both keys leave the box open, with its third line still on the screen.
    EXPECT_EQ(test::screenText(h.screen, 15, 15, 20, 43),
              " │        3. PWAD file list              │ ");
}

}  // namespace
}  // namespace mj
