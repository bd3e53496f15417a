// What the random run does with the way the game ended.
#include <gtest/gtest.h>
#include <signal.h>

#include "app/game_run.h"
#include "app/run.h"
#include "files/write_faults.h"
#include "test_support.h"

namespace mj {
namespace {

struct GameEndTest : test::CommandTest {
    void SetUp() override { start({{"ALPHA.WAD", "E1M3x"}}); }
};

TEST_F(GameEndTest, AFailedGameIsShownBelowItsOwnOutputUntilAKey) {
    struct Case {
        int exitStatus;
        int endSignal;
        bool interrupted;  // Ctrl-C came while the game ran
        std::string line;  // empty: no pause
    };
    const std::vector<Case> cases = {
        {0, 0, false, ""},
        {1, 0, false, "DOOM ended with status 1. Press any key."},
        {255, 0, false, "DOOM ended with status 255. Press any key."},
        {0, SIGSEGV, false, "DOOM ended by signal 11 (Segmentation fault). Press any key."},
        // The user ended the game: by the signal, or by the port's own way out of it.
        {0, SIGINT, true, ""},
        {1, 0, true, ""},
        {0, 0, true, ""},
    };
    for (const Case& c : cases) {
        h.gameEnd.exitStatus = c.exitStatus;
        h.gameEnd.endSignal = c.endSignal;
        h.gameEnd.interrupted = c.interrupted;
        std::size_t before = h.terminal.pauseLines().size();
        h.runLoop({"r", "3", "x"});
        EXPECT_EQ(h.ended, Next::Restart) << c.line;
        if (c.line.empty()) {
            EXPECT_EQ(h.terminal.pauseLines().size(), before);
            EXPECT_EQ(h.terminal.keysLeft(), 1u);  // restarted at once: "x" not read
            h.terminal.readKey(false);
        } else {
            ASSERT_EQ(h.terminal.pauseLines().size(), before + 1);
            EXPECT_EQ(h.terminal.pauseLines().back(), c.line);
            EXPECT_EQ(h.terminal.keysLeft(), 0u);  // the pause took "x"
        }
    }
}

// A failed game is named as its launch command names it: DOS names DOOM II's program DOOM2.
TEST(GameRunTest, AFailedGameIsNamedByItsGame) {
    GameEnd failed;
    failed.exitStatus = 1;
    GameRunner runner = [&](const std::vector<std::string>&, std::string_view) { return failed; };
    EXPECT_EQ(runGameOnce(runner, {"DOOM", "-WARP", "1", "1"}).failure,
              "DOOM ended with status 1.");
    EXPECT_EQ(runGameOnce(runner, {"doom"}).failure, "DOOM ended with status 1.");
    EXPECT_EQ(runGameOnce(runner, {"DOOM2", "-WARP", "7"}).failure, "DOOM2 ended with status 1.");
}

// In a game folder the user may not write the catalogue cannot be saved before the game:
// the box says so and Y plays all the same.
TEST_F(GameEndTest, ACatalogueThatCannotBeSavedLeavesTheChoiceToPlay) {
    injectWriteFault(WriteStep::Rename, EACCES);
    h.runLoop({"r", "3", "n"});
    EXPECT_TRUE(test::wasShown(h.terminal, 15, 30, " │ Y plays without saving,"));
    EXPECT_TRUE(h.launches.empty());
    EXPECT_FALSE(h.ended);
    injectWriteFault(WriteStep::Rename, EACCES);
    h.runLoop({"r", "3", "Y"});
    EXPECT_EQ(h.launches.size(), 1u);
    EXPECT_EQ(h.ended, Next::Restart);
}

// On a file system that tells case apart the game gets the name the file has, which the list
// shows in upper case.
TEST(GameFileNameTest, TheGameOpensTheAddonByItsNameOnDisk) {
    test::TempDir dir;
    test::Harness h;
    test::writeBytes("Alpha.wad", "E1M3x");
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    h.startMainScreen();
    EXPECT_EQ(h.screen.text(4, 7, 8), "ALPHA   ");
    h.runLoop({"r", "3"});
    ASSERT_EQ(h.launches.size(), 1u);
    EXPECT_EQ(h.launches[0][2], "Alpha.wad");
}

TEST(GameEndSignalTest, AHangUpWhileTheGameRunsSavesAndEndsTheSession) {
    test::Run r;
    r.fakes.gameEnd.passedOnSignal = SIGHUP;
    test::writeBytes("ALPHA.WAD", "E1M3x");
    test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
    for (const char* key : {"r", "3"}) r.terminal.type(key);
    try {
        r.run();
        FAIL() << "the session must end";
    } catch (const SessionEnd& end) {
        EXPECT_EQ(end.exitStatus(), 128 + SIGHUP);
    }
    EXPECT_EQ(r.fakes.launches.size(), 1u);
    EXPECT_EQ(test::readBytes("MAPJMP.DAT"),
              test::catalogueWith({test::makeRecord("E1M3", "ALPHA")}));
}

}  // namespace
}  // namespace mj
