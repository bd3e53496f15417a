// The change command writes into an add-on only while the add-on still holds the level name
// it had at start-up.
#include <gtest/gtest.h>

#include "platform/keys.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad_builder.h"

namespace mj {
namespace {

TEST(ChangeGuardTest, AnAddonChangedSinceStartUpIsNotWritten) {
    struct Case {
        const char* what;
        std::string replacement;  // the add-on's bytes after the start-up
    };
    const std::vector<Case> cases = {
        {"another level", wadbuild::levelWad({"E3M5"})},
        {"cut short", wadbuild::levelWad({"E1M1"}).substr(0, 20)},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::Harness h;
        test::writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M1"}));
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        h.startMainScreen();
        test::writeBytes("ALPHA.WAD", c.replacement);
        h.runLoop({"c", KEY_UP, KEY_ENTER, KEY_ENTER});
        EXPECT_EQ(test::readBytes("ALPHA.WAD"), c.replacement) << c.what;
        EXPECT_EQ(recordTag(h.state.record(1)), "E1M1") << c.what;
    }
}

TEST(ChangeGuardTest, TheRewriteChecksTheOldNameOnTheFileItWrites) {
    test::TempDir dir;
    std::string wad = wadbuild::levelWad({"E1M1"});
    test::writeBytes("ALPHA.WAD", wad);
    EXPECT_EQ(rewriteLevelName("ALPHA.WAD", "E1M2", "E2M2"), LevelRewrite::Changed);
    EXPECT_EQ(test::readBytes("ALPHA.WAD"), wad);
    EXPECT_EQ(rewriteLevelName("ALPHA.WAD", "E1M1", "E2M2"), LevelRewrite::Written);
    EXPECT_EQ(detectLevelTag("ALPHA.WAD"), "E2M2");
}

}  // namespace
}  // namespace mj
