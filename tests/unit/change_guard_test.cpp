// The change command writes into an add-on only while the add-on still holds the level name
// its record lists, as a lump name of its directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad_builder.h"

namespace mj {
namespace {

// Whatever the add-on's file holds when C is pressed, a level it cannot change is refused with
// one box that says why, before the episode box and the warning.
TEST(ChangeGuardTest, EveryRefusalIsOneBoxBeforeAnyWarning) {
    const std::string wad = wadbuild::levelWad({"E1M1"});
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // the add-on's bytes at C; nothing: gone
        const char* line1;
        const char* line2;
    };
    const std::vector<Case> cases = {
        {"another level", wadbuild::levelWad({"E3M5"}), "ALPHA.WAD holds E3M5 now,",
         "the catalogue lists E1M1"},
        {"a level name only in lump data", wad + "xxE4M4yy", "ALPHA.WAD: no level E4M4",
         "in its directory"},
        {"cut short", wad.substr(0, wad.size() - 20), "ALPHA.WAD: no level E1M1",
         "in its directory"},
        {"no level name", "nothing here", "ALPHA.WAD: no level name,", "so no level to change"},
        {"gone", std::nullopt, "File not found", "ALPHA.WAD"},
        // An add-on of three or more levels would keep all but one of them where they were: it
        // is refused before any other look at its level. Two levels still move the last one.
        {"nine levels of episode 5",
         wadbuild::levelWad(
             {"E5M1", "E5M2", "E5M3", "E5M4", "E5M5", "E5M6", "E5M7", "E5M8", "E5M9"}),
         "ALPHA.WAD holds 9 levels;", "moving one would split them"},
        {"DOOM II levels, no E?M? name", wadbuild::levelWad({"MAP01", "map02", "MAP03"}),
         "ALPHA.WAD holds 3 levels;", "moving one would split them"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::Harness h;
        test::writeBytes("ALPHA.WAD", wad);
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        h.startMainScreen();
        std::string before = test::dump(h.screen);
        if (c.bytes) {
            test::writeBytes("ALPHA.WAD", *c.bytes);
        } else {
            std::filesystem::remove("ALPHA.WAD");
        }
        h.runLoop({"c", KEY_ENTER});  // ENTER closes the box and answers nothing else
        EXPECT_TRUE(test::wasShown(h.terminal, 11, 32, std::string(" ") + c.line1 + " ")) << c.what;
        EXPECT_TRUE(test::wasShown(h.terminal, 12, 32, std::string(" ") + c.line2 + " ")) << c.what;
        EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen))) << c.what;
        EXPECT_FALSE(test::wasShown(h.terminal, 11, 32, "   Change Episode/Mission")) << c.what;
        EXPECT_FALSE(test::wasShown(h.terminal, 11, 33, " YOU ARE ABOUT TO WRITE TO")) << c.what;
        if (c.bytes) {
            EXPECT_EQ(test::readBytes("ALPHA.WAD"), *c.bytes) << c.what;
        } else {
            EXPECT_FALSE(std::filesystem::exists("ALPHA.WAD")) << c.what;
        }
        EXPECT_EQ(h.state.record(1).tag(), "E1M1") << c.what;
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
            EXPECT_EQ(rewriteLevelName("ALPHA.WAD", "E1M1", Level::fromTag("E2M2")),
                      LevelRewrite::Written)
                << c.what;
            EXPECT_EQ(test::levelTagOf(real), "E2M2") << c.what;
            EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::set_uid,
                      std::filesystem::perms::none)
                << c.what;
        } else {
            try {
                rewriteLevelName("ALPHA.WAD", "E1M1", Level::fromTag("E2M2"));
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
    EXPECT_EQ(rewriteLevelName("ALPHA.WAD", "E1M2", Level::fromTag("E2M2")), LevelRewrite::Changed);
    EXPECT_EQ(test::readBytes("ALPHA.WAD"), wad);
    EXPECT_EQ(rewriteLevelName("ALPHA.WAD", "E1M1", Level::fromTag("E2M2")), LevelRewrite::Written);
    EXPECT_EQ(test::levelTagOf("ALPHA.WAD"), "E2M2");
}

}  // namespace
}  // namespace mj
