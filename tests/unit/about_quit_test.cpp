#include <gtest/gtest.h>

#include "app/run.h"
#include "platform/keys.h"
#include "test_support.h"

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
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));  // "q" opened no quit box
    EXPECT_FALSE(h.ended);
}

TEST_F(AboutQuitTest, YesEndsTheLoopWithAQuit) {
    for (const Key& yes : {Key("Y"), Key("y")}) {
        h.runLoop({"q", yes, "m"});
        EXPECT_EQ(h.ended, Next::Quit);
        EXPECT_TRUE(test::wasShown(h.terminal, 11, 30, " │ Do you really want to quit? │ "));
        EXPECT_EQ(h.terminal.keysLeft(), 1u);  // the loop ended: "m" was never read
        h.terminal.readKey(false);
    }
}

TEST_F(AboutQuitTest, OtherAnswersReturnAndTheKeyDoesNothingElse) {
    std::string before = test::dump(h.screen);
    for (const Key& other : {Key("n"), Key("N"), KEY_ESC, KEY_ENTER, Key(" "), KEY_DOWN}) {
        for (const Key& quit : {Key("x"), Key("X"), Key("Q"), KEY_ESC}) {
            h.runLoop({quit, other});
            EXPECT_FALSE(h.ended);
            EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
            EXPECT_EQ(h.state.selectedSlot, 1);
        }
    }
}

}  // namespace
}  // namespace mj
