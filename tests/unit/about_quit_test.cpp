#include <gtest/gtest.h>

#include "core/run_sequence.h"
#include "test_support.h"
#include "ui/keys.h"

namespace mj {
namespace {

struct AboutQuitTest : test::CommandTest {
    void SetUp() override { start({{"ALPHA.WAD", "E1M1x"}}); }
};

TEST_F(AboutQuitTest, AboutBoxIsAFullBox) {
    h.runLoop({"A"});
    std::string box = test::screenText(h.screen, 10, 17, 20, 41);
    EXPECT_EQ(box.substr(0, box.find('\n')), " ┌─────────────────────────────────────┐ ");
    std::string title = test::screenText(h.screen, 11, 11, 20, 41);
    EXPECT_EQ(title.substr(0, 4), " │");
    for (const char* part : {"Mapjumper", MAPJUMPER_VERSION, MAPJUMPER_DATE}) {
        EXPECT_NE(title.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(test::screenText(h.screen, 12, 12, 20, 41),
              " ├─────────────────────────────────────┤ ");
    for (int row = 10; row <= 17; ++row) {
        for (int column = 20; column <= 60; ++column) {
            ASSERT_EQ(h.screen.cell(row, column).background, 4) << row << "," << column;
        }
    }
}

TEST_F(AboutQuitTest, AnyKeyClosesTheAboutBoxWithoutActing) {
    std::string before = test::dump(h.screen);
    h.runLoop({"A", "q"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_EQ(h.state.lastKey, "A");
}

TEST_F(AboutQuitTest, YesEndsTheLoopWithTheQuitBoxStillShowing) {
    for (const Key& yes : {Key("Y"), Key("y")}) {
        h.state.lastKey.clear();
        h.runLoop({"q", yes, "m"});
        EXPECT_EQ(h.state.lastKey, KEY_ESC);
        EXPECT_EQ(test::screenText(h.screen, 11, 11, 30, 33), " │ Do you really want to quit? │ ");
        EXPECT_EQ(h.terminal.keysLeft(), 1u);  // the loop ended: "m" was never read
        h.terminal.readKey(false);
        h.screen.restoreScreen();
    }
}

TEST_F(AboutQuitTest, OtherAnswersReturnAndTheKeyDoesNothingElse) {
    std::string before = test::dump(h.screen);
    for (const Key& other : {Key("n"), Key("N"), KEY_ESC, KEY_ENTER, Key(" "), KEY_DOWN}) {
        for (const Key& quit : {Key("x"), Key("X"), Key("Q"), KEY_ESC}) {
            h.runLoop({quit, other});
            EXPECT_EQ(h.state.lastKey, "");
            EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
            EXPECT_EQ(h.state.selectedSlot, 1);
        }
    }
}

}  // namespace
}  // namespace mj
