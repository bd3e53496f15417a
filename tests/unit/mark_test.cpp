#include <gtest/gtest.h>

#include "app/slot_layout.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

// The mark cell and the first name cell of a slot.
const ScreenCell& markCell(const Screen& screen, int slot) {
    return screen.cell(slotRow(slot), slotMarkColumn(slot));
}
const ScreenCell& nameCell(const Screen& screen, int slot) {
    return screen.cell(slotRow(slot), slotColumn(slot));
}

struct MarkTest : test::CommandTest {
    void SetUp() override {
        start({{"ALPHA.WAD", wadbuild::levelWad({"E1M1"})},
               {"BETA.WAD", wadbuild::levelWad({"E1M2"})},
               {"C.WAD", wadbuild::levelWad({"E1M3"})}});
    }
};

TEST_F(MarkTest, MarkTogglesTheStarAndTheFlag) {
    h.runLoop({"m"});
    EXPECT_EQ(markCell(h.screen, 1), (ScreenCell{'*', 15, 7}));
    EXPECT_TRUE(h.state.marks.isMarked(1));
    EXPECT_EQ(nameCell(h.screen, 1).background, 0);  // the highlight is untouched
    h.runLoop({" "});
    EXPECT_EQ(markCell(h.screen, 1), (ScreenCell{' ', 15, 7}));
    EXPECT_FALSE(h.state.marks.isMarked(1));
    h.runLoop({"M"});
    EXPECT_TRUE(h.state.marks.isMarked(1));
}

TEST_F(MarkTest, FreeSlotCannotBeMarked) {
    select(4);
    std::string before = test::dump(h.screen);
    h.runLoop({"m"});
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_FALSE(h.state.marks.isMarked(4));
}

TEST_F(MarkTest, UnmarkMarksAllInUseWhenNoneMarkedAndClearsAllOtherwise) {
    h.runLoop({"u"});
    EXPECT_EQ(stars(1), "***" + std::string(17, ' '));
    EXPECT_EQ(stars(2), std::string(20, ' '));
    EXPECT_TRUE(h.state.marks.isMarked(3));
    EXPECT_FALSE(h.state.marks.isMarked(4));
    select(2);
    h.runLoop({"m"});  // unmarks just that one
    EXPECT_EQ(stars(1), "* *" + std::string(17, ' '));
    h.runLoop({"U"});
    EXPECT_EQ(stars(1), std::string(20, ' '));
    EXPECT_FALSE(h.state.marks.any());
}

TEST_F(MarkTest, UnmarkWithSomeMarkedMarksNothing) {
    select(2);
    h.runLoop({"m", "u"});
    EXPECT_EQ(stars(1), std::string(20, ' '));
    EXPECT_FALSE(h.state.marks.isMarked(1));
}

using MarkAllTest = test::CommandTest;

TEST_F(MarkAllTest, ReadsFreeSlotsFromTheScreen) {
    // A name whose second character is FILLER: "M" marks it, "U" skips it, as the list shows it.
    start({{"Z.WAD", "x"}});
    // The record's name does not match Z padded with blanks, so the update frees it: put the
    // odd record back by hand, as a hand-edited catalogue would be shown.
    h.state.record(2) = "E1M1Z" + std::string(67, '\xFA');
    h.screen.moveCursor(slotRow(2), slotColumn(2));
    h.screen.writeText(h.state.record(2).line().substr(4, 8));
    h.runLoop({"u"});
    EXPECT_TRUE(h.state.marks.isMarked(1));  // Z: a one-letter name shows a blank second cell
    EXPECT_FALSE(h.state.marks.isMarked(2));
    h.runLoop({"u", KEY_DOWN, "m"});
    EXPECT_TRUE(h.state.marks.isMarked(2));
}

TEST_F(MarkTest, StarsSurviveADialog) {
    h.runLoop({"m", "a", "x", "w", KEY_ESC});
    EXPECT_EQ(markCell(h.screen, 1), (ScreenCell{'*', 15, 7}));
    EXPECT_EQ(nameCell(h.screen, 1).background, 0);
}

}  // namespace
}  // namespace mj
