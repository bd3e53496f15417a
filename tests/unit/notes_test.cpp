#include <gtest/gtest.h>

#include "platform/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::makeRecord;

struct NotesTest : test::CommandTest {
    void SetUp() override {
        start({{"ALPHA.WAD", "no level"}}, {makeRecord("????", "ALPHA", "first line")});
    }
    std::string notes() const { return h.state.record(1).substr(12); }
    // The note cell shown as the cursor in the frame before the last one (the last is the
    // main screen again after ESC).
    std::pair<int, int> cursorBeforeClosing() const {
        const auto& frames = h.terminal.frames();
        const ScreenGrid& frame = frames[frames.size() - 2];
        for (int row = 15; row <= 17; ++row) {
            for (int column = 37; column <= 56; ++column) {
                if (frame[row - 1][column - 1].background == 0) return {row - 14, column - 36};
            }
        }
        return {0, 0};
    }
};

TEST_F(NotesTest, BoxShowsNameTagAndNotesWithTheCursorOnTheFirstCell) {
    h.runLoop({"n"});
    EXPECT_TRUE(test::matchesGolden("notes_box", h.screen));
}

TEST_F(NotesTest, CursorMovesRoundTheRingOfSixtyCells) {
    struct Case {
        std::vector<Key> keys;
        int line, column;
    };
    const std::vector<Case> cases = {
        {{KEY_LEFT}, 3, 20},
        {{KEY_UP}, 3, 1},
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN}, 1, 1},
        {{KEY_UP, KEY_ENTER}, 1, 1},
        {{KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 2, 1},
        {{KEY_LEFT, KEY_RIGHT}, 1, 1},
        {{KEY_LEFT, "x"}, 1, 1},
        {{"\b", "\t", scanKey(scan::F1), "{", "\xfa"}, 1, 1},
    };
    for (const Case& c : cases) {
        h.terminal.type("n");
        for (const Key& key : c.keys) h.terminal.type(key);
        h.runLoop({KEY_ESC});
        EXPECT_EQ(cursorBeforeClosing(), std::make_pair(c.line, c.column)) << c.keys.size();
    }
}

TEST_F(NotesTest, TypingOverwritesAndEscapeStoresBlanksAsFiller) {
    std::string before = test::dump(h.screen);
    h.runLoop({"n", "A", "b", " ", KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, "z", "~", KEY_ESC});
    EXPECT_EQ(notes(), "Ab\xFAst\xFAline" + std::string(49, FILLER) + "z");
    EXPECT_EQ(h.state.record(1).substr(0, 12), "????ALPHA   ");
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
}

TEST_F(NotesTest, ClosingUntouchedLeavesTheRecordAsItWas) {
    std::string record = h.state.record(1);
    h.runLoop({"N", KEY_ESC, KEY_ENTER, KEY_ESC});
    EXPECT_EQ(h.state.record(1), record);
}

TEST_F(NotesTest, FreeSlotOpensNothing) {
    select(2);
    std::string before = test::dump(h.screen);
    h.runLoop({"n", KEY_ENTER, "N"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_EQ(h.state.record(2), FREE_RECORD);
}

}  // namespace
}  // namespace mj
