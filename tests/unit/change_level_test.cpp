#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/keys.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::readBytes;

struct ChangeTest : test::CommandTest {
    std::string wad = wadbuild::levelWad({"E1M2", "E1M1"});
    void SetUp() override { start({{"ALPHA.WAD", wad}}); }
    std::string tagInList() const { return h.screen.text(4, 16, 4); }
};

TEST_F(ChangeTest, DialogShowsTheTagsNumbers) {
    h.runLoop({"c"});
    EXPECT_EQ(test::screenText(h.screen, 10, 15, 30, 33),
              " ┌─────────────────────────────┐ \n"
              " │   Change Episode/Mission    │ \n"
              " │  Episode: 1   Mission: 1    │ \n"
              " │  Use arrow keys to change   │ \n"
              " │  levels, ENTER when done.   │ \n"
              " └─────────────────────────────┘ ");
}

TEST_F(ChangeTest, ConfirmedChangeRewritesOnlyTheLastLevelsDigits) {
    h.runLoop({"C", KEY_UP, KEY_RIGHT, KEY_RIGHT, KEY_ENTER, KEY_ENTER});
    EXPECT_TRUE(test::wasShown(h.terminal, 11, 30, " │  YOU ARE ABOUT TO WRITE TO  │ "));
    EXPECT_TRUE(test::wasShown(h.terminal, 12, 30, " │  YOUR WAD FILE!  HIT ENTER  │ "));
    EXPECT_TRUE(test::wasShown(h.terminal, 13, 30, " │  TO CONTINUE OR ANY OTHER   │ "));
    EXPECT_TRUE(test::wasShown(h.terminal, 14, 30, " │  KEY TO ABORT THIS CHANGE.  │ "));
    std::string expected = wad;
    expected.replace(wad.rfind("E1M1"), 4, "E2M3");
    EXPECT_TRUE(readBytes("ALPHA.WAD") == expected);
    EXPECT_EQ(h.state.record(1).substr(0, 4), "E2M3");
    EXPECT_EQ(tagInList(), "E2M3");
    EXPECT_EQ(h.screen.cell(4, 16), (ScreenCell{'E', 0, 7}));
    EXPECT_EQ(h.screen.cell(10, 30).background, 7);  // the box is gone
}

TEST_F(ChangeTest, NothingIsWrittenWhenUnchangedCancelledOrRefused) {
    const std::vector<std::vector<Key>> cases = {
        {"c", KEY_ENTER},
        {"c", KEY_UP, KEY_RIGHT, KEY_ESC},
        {"c", KEY_UP, KEY_DOWN, KEY_ENTER},
        {"c", KEY_UP, KEY_ENTER, KEY_ESC},
        {"c", KEY_UP, KEY_ENTER, KEY_DOWN},
        {"c", KEY_UP, KEY_ENTER, "y"},
    };
    std::string before = test::dump(h.screen);
    for (const auto& keys : cases) {
        for (const Key& key : keys) h.terminal.type(key);
        h.runLoop({});
        EXPECT_TRUE(readBytes("ALPHA.WAD") == wad);
        EXPECT_EQ(h.state.record(1).substr(0, 4), "E1M1");
        EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    }
}

TEST_F(ChangeTest, ValuesWrapAndStayInTheirThreeCells) {
    h.runLoop({"c", KEY_DOWN, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_UP, KEY_UP, KEY_UP});
    EXPECT_EQ(test::regionHistory(h.terminal, 12, 42, 3),
              (std::vector<std::string>{"   ", " 1 ", " 3 ", " 1 ", " 2 ", " 3 ", " 1 "}));
    EXPECT_EQ(test::regionHistory(h.terminal, 12, 55, 3),
              (std::vector<std::string>{"   ", "···", " 1 ", " 9 ", " 1 "}));
}

TEST_F(ChangeTest, LevelNameInLumpDataIsNotRewritten) {
    // Bytes "E?M?" in data stored after the lump directory are nearer the end than any lump
    // name, so the search finds them first; they must not be rewritten.
    std::string bytes = wad + "xxE4M4yy";
    test::writeBytes("ALPHA.WAD", bytes);
    h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER});
    EXPECT_TRUE(readBytes("ALPHA.WAD") == bytes);
    EXPECT_EQ(test::screenText(h.screen, 11, 12, 30, 33),
              " │ Level name not in the WAD   │ \n"
              " │ directory: ALPHA.WAD        │ ");
    EXPECT_EQ(h.state.record(1).substr(0, 4), "E1M1");
}

TEST_F(ChangeTest, FailedWriteShowsTheErrorAndChangesNothing) {
    injectWriteFault(WriteStep::InPlace, EIO);
    h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER});
    EXPECT_TRUE(readBytes("ALPHA.WAD") == wad);
    EXPECT_EQ(test::screenText(h.screen, 11, 12, 30, 33),
              " │ Device I/O error            │ \n"
              " │ ALPHA.WAD                   │ ");
    EXPECT_EQ(h.state.record(1).substr(0, 4), "E1M1");
}

TEST_F(ChangeTest, VanishedFileIsNotCreated) {
    std::filesystem::remove("ALPHA.WAD");
    h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER});
    EXPECT_FALSE(std::filesystem::exists("ALPHA.WAD"));
    EXPECT_EQ(test::screenText(h.screen, 11, 12, 30, 33),
              " │ File not found              │ \n"
              " │ ALPHA.WAD                   │ ");
    EXPECT_EQ(h.state.record(1).substr(0, 4), "E1M1");
}

using ChangeOutOfRange = test::CommandTest;

TEST_F(ChangeOutOfRange, UnknownTagIsBroughtIntoRangeAndNeverWrittenOutOfRange) {
    start({{"NOLEVEL.WAD", "nothing to see"}});
    h.runLoop({"c", KEY_DOWN, KEY_RIGHT, KEY_ENTER, KEY_ENTER});
    auto episodes = test::regionHistory(h.terminal, 12, 42, 3);
    auto missions = test::regionHistory(h.terminal, 12, 55, 3);
    EXPECT_EQ(std::vector<std::string>(episodes.begin() + 1, episodes.begin() + 3),
              (std::vector<std::string>{" 0 ", " 3 "}));
    EXPECT_EQ(std::vector<std::string>(missions.begin() + 2, missions.begin() + 4),
              (std::vector<std::string>{" 0 ", " 1 "}));
    // The file has no level name: nothing is written, and the user is told.
    EXPECT_EQ(readBytes("NOLEVEL.WAD"), "nothing to see");
    EXPECT_EQ(h.state.record(1).substr(0, 4), "????");
}

TEST_F(ChangeOutOfRange, EnterWithAValueStillOutOfRangeWritesNothing) {
    std::string wad = wadbuild::levelWad({"E5M0"});
    start({{"HIGH.WAD", wad}});
    h.runLoop({"c", KEY_RIGHT, KEY_ENTER});  // mission now 1, episode still 5
    EXPECT_TRUE(readBytes("HIGH.WAD") == wad);
    EXPECT_EQ(h.screen.cell(10, 30).background, 7);  // closed without a warning
    EXPECT_FALSE(test::wasShown(h.terminal, 11, 30, " │  YOU ARE ABOUT TO WRITE TO  │ "));
    h.runLoop({"c", KEY_UP, KEY_RIGHT, KEY_ENTER, KEY_ENTER});
    std::string expected = wad;
    expected.replace(wad.rfind("E5M0"), 4, "E1M1");
    EXPECT_TRUE(readBytes("HIGH.WAD") == expected);
}

}  // namespace
}  // namespace mj
