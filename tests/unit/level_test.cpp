// The level a tag names, the tag and warp words of a level, and the levels a game has.
#include "wad/level.h"

#include <gtest/gtest.h>

namespace mj {
namespace {

// Each digit is read by itself: "E?M2" gives mission 2 with episode 0, and the short "E2" gives
// episode 2 with mission 0. A level counts as numbered when both places hold digits, and 0 is one
// of them, so "E5M0" is numbered although its mission is 0.
TEST(LevelTest, TagsParseAsTheChangeBoxShowsThem) {
    struct Case {
        std::string tag;
        int episode;
        int mission;
        bool numbered;
    };
    const Case cases[] = {
        {"E1M3", 1, 3, true},  {"E4M9", 4, 9, true},  {"E5M0", 5, 0, true},  {"E0M5", 0, 5, true},
        {"????", 0, 0, false}, {"E?M2", 0, 2, false}, {"EXMY", 0, 0, false}, {"E2", 2, 0, false},
    };
    for (const Case& c : cases) {
        Level level = Level::fromTag(c.tag);
        EXPECT_EQ(level.episode(), c.episode) << c.tag;
        EXPECT_EQ(level.mission(), c.mission) << c.tag;
        EXPECT_EQ(level.numbered(), c.numbered) << c.tag;
    }
}

TEST(LevelTest, TagWarpWordsAndLabel) {
    Level level = Level::episodeMission(2, 7);
    EXPECT_EQ(level.tag(), "E2M7");
    EXPECT_EQ(level.warpArguments(), "2 7");
    EXPECT_EQ(level.label(), " 2 - 7 ");
    EXPECT_EQ(Level::fromTag(level.tag()), level);
    EXPECT_TRUE(isLevelName("E2M7"));
    EXPECT_TRUE(isLevelName("E?M?"));
    EXPECT_FALSE(isLevelName("MAP01"));
    EXPECT_FALSE(isLevelName("E1"));
    for (std::string_view marker : {"E1M1", "E9M9", "MAP01", "MAP32"}) {
        EXPECT_TRUE(isLevelMarker(marker)) << marker;
    }
    // A marker needs real digits, upper case and its exact length, so the "E?M1" form that
    // isLevelName takes is refused here.
    for (std::string_view other : {"E?M1", "E1M1X", "MAP1", "MAPXY", "e1m1", "EXM1"}) {
        EXPECT_FALSE(isLevelMarker(other)) << other;
    }
}

TEST(LevelTest, DoomTwoMaps) {
    Level map = Level::ofMap(7);
    EXPECT_TRUE(map.isMap());
    EXPECT_EQ(map.tag(), "MP07");
    EXPECT_EQ(map.markerName(), "MAP07");
    EXPECT_EQ(map.warpArguments(), "7");
    EXPECT_EQ(map.label(), " MAP07 ");
    // " MAP07 " and " 2 - 7 " are both seven characters, so a change to the padding of one label
    // must be made to the other too.
    EXPECT_EQ(map.label().size(), Level::episodeMission(2, 7).label().size());
    EXPECT_EQ(Level::ofMap(32).warpArguments(), "32");
    EXPECT_EQ(Level::fromTag("MP07"), map);
    // A map tag may hold a number above 32; of the two-digit numbers tried here, 00 is the one
    // refused.
    EXPECT_EQ(Level::fromTag("MP99"), Level::ofMap(99));
    // Not a map's tag: read as DOOM's tags always were.
    for (std::string_view other : {"MP00", "MP7X", "MQ07", "M", "mp07"}) {
        EXPECT_FALSE(Level::fromTag(other).isMap()) << other;
    }
    EXPECT_FALSE(isLevelName("MP07"));
    EXPECT_EQ(Level::fromMarker("MAP07"), map);
    EXPECT_EQ(Level::fromMarker("E2M7"), Level::episodeMission(2, 7));
    for (std::string_view other : {"MAP00", "MAP100", "MAP7", "E1M", "THINGS"}) {
        EXPECT_FALSE(Level::fromMarker(other)) << other;
    }
}

TEST(LevelTest, GameLevels) {
    GameLevels three;
    // The function answers whether the game has a lump of that name. A yes for "E4M1" alone is
    // enough for four episodes.
    GameLevels four = GameLevels::ofGame([](std::string_view lump) { return lump == "E4M1"; });
    EXPECT_EQ(three.episodes(), 3);
    EXPECT_EQ(four.episodes(), 4);
    // The larger count wins from either side, and the operands stay as they were: three still
    // lacks E4M1 below.
    EXPECT_EQ(three.with(four).episodes(), 4);
    EXPECT_EQ(four.with(three).episodes(), 4);

    EXPECT_TRUE(three.contains(Level::episodeMission(3, 9)));
    EXPECT_FALSE(three.contains(Level::episodeMission(4, 1)));
    EXPECT_TRUE(four.contains(Level::episodeMission(4, 1)));
    // E1M0 parses as a numbered level, yet mission 0 belongs to no game, so contains has to check
    // the range and not just numbered().
    EXPECT_FALSE(four.contains(Level::fromTag("E1M0")));
    EXPECT_FALSE(four.contains(Level::fromTag("????")));

    // An add-on for the fourth episode widens a 3-episode game; nothing else does.
    EXPECT_EQ(three.including(Level::fromTag("E4M2")).episodes(), 4);
    EXPECT_EQ(three.including(Level::fromTag("E5M2")).episodes(), 3);
    EXPECT_EQ(three.including(Level::fromTag("????")).episodes(), 3);
}

}  // namespace
}  // namespace mj
