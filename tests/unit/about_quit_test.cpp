/*
 * Opens the about and quit boxes with scripted keys and checks what is drawn, which answers end
 * the command loop, and that the key closing a box is not also taken as a command. One harness
 * serves all rounds of a test, so each round must leave the script empty and the screen as it was.
 */
#include <gtest/gtest.h>

#include "app/run.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

struct AboutQuitTest : test::CommandTest {
    void SetUp() override { start({{"ALPHA.WAD", "E1M1x"}}); }
};

TEST_F(AboutQuitTest, AboutBoxIsAFullBox) {
    h.runLoop({"A"});
    EXPECT_TRUE(test::matchesGolden("about_box", h.screen));
    std::string title = test::screenText(h.screen, 11, 11, 20, 41);
    for (const char* part : {"Mapjumper", MAPJUMPER_VERSION, MAPJUMPER_DATE}) {
        EXPECT_NE(title.find(part), std::string::npos) << part;
    }
}

TEST_F(AboutQuitTest, AnyKeyClosesTheAboutBoxWithoutActing) {
    std::string before = test::dump(h.screen);
    h.runLoop({"A", "q"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));  // "q" opened no quit box
    EXPECT_FALSE(h.ended);
}

TEST_F(AboutQuitTest, YesEndsTheLoopWithAQuit) {
    for (const Key& quit : {Key("q"), KEY_CTRL_C}) {
        for (const Key& yes : {Key("Y"), Key("y")}) {
            h.runLoop({quit, yes, "m"});
            EXPECT_EQ(h.ended, Next::Quit);
            // The last frame the user sees before the run clears the screen holds the box.
            EXPECT_TRUE(test::matchesGolden("quit_box", h.terminal.frames().back()));
            EXPECT_EQ(h.terminal.keysLeft(), 1u);  // the loop ended: "m" was never read
            // Takes the unread "m" off the script; otherwise it would come before the next round's
            // keys.
            h.terminal.readKey(false);
        }
    }
}

TEST_F(AboutQuitTest, OtherAnswersReturnAndTheKeyDoesNothingElse) {
    std::string before = test::dump(h.screen);
    for (const Key& other : {Key("n"), Key("N"), KEY_ESC, KEY_ENTER, Key(" "), KEY_DOWN}) {
        // Escape and the other keys are paired in full, so Escape is tried both as the key that
        // opens the box and as the one that dismisses it.
        for (const Key& quit : {Key("x"), Key("X"), Key("Q"), KEY_ESC, KEY_CTRL_C}) {
            h.runLoop({quit, other});
            EXPECT_FALSE(h.ended);
            EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
            EXPECT_EQ(h.state.selectedSlot, 1);
        }
    }
}

}  // namespace
}  // namespace mj
