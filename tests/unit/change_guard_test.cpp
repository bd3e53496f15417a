// The change command writes into an add-on only while the add-on still holds the level name
// it had at start-up.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/keys.h"
#include "platform/system_error.h"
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

// The level name is written in place, under the rules that keep every written file's
// identity: write protection holds for root too, links are followed only to the user's own
// files (never as root), and a set-id bit does not survive the write.
TEST(ChangeGuardTest, TheAddonIsWrittenOnlyWhereTheFileRulesAllow) {
    struct Case {
        const char* what;
        std::function<void()> prepare;  // makes ALPHA.WAD from the level WAD in REAL.WAD
        bool written;
    };
    const std::vector<Case> cases = {
        {"read-only",
         [] { std::filesystem::rename("REAL.WAD", "ALPHA.WAD"), chmod("ALPHA.WAD", 0444); }, false},
        {"set-id",
         [] { std::filesystem::rename("REAL.WAD", "ALPHA.WAD"), chmod("ALPHA.WAD", 04755); }, true},
        {"a link to another user's file",
         [] {
             ASSERT_EQ(chown("REAL.WAD", 65534, 65534), 0);
             std::filesystem::create_symlink("REAL.WAD", "ALPHA.WAD");
         },
         false},
    };
    if (geteuid() != 0) GTEST_SKIP() << "the cases need root (another owner, root's own writes)";
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string wad = wadbuild::levelWad({"E1M1"});
        test::writeBytes("REAL.WAD", wad);
        c.prepare();
        std::string real = std::filesystem::exists("REAL.WAD") ? "REAL.WAD" : "ALPHA.WAD";
        if (c.written) {
            EXPECT_EQ(rewriteLevelName("ALPHA.WAD", "E1M1", "E2M2"), LevelRewrite::Written)
                << c.what;
            EXPECT_EQ(detectLevelTag(real), "E2M2") << c.what;
            EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::set_uid,
                      std::filesystem::perms::none)
                << c.what;
        } else {
            try {
                rewriteLevelName("ALPHA.WAD", "E1M1", "E2M2");
                ADD_FAILURE() << c.what << ": written";
            } catch (const SystemError& error) {
                EXPECT_EQ(error.error(), DosError::PermissionDenied) << c.what;
            }
            EXPECT_EQ(test::readBytes(real), wad) << c.what;
        }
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
