// Names swapped under a running write: a helper process exchanges a name with a link (or puts
// its own file on a temporary name) in a loop while the program writes, a bounded number of
// times. No try may write into, or copy out of, a file the program was not meant to touch.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/batch.h"
#include "files/recovery.h"
#include "files/write.h"
#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad_builder.h"

namespace mj {
namespace {

constexpr int TRIES = 200;

constexpr uid_t NOBODY = 65534;

// Runs `step` over and over in a child process until the helper goes out of scope; as the
// user "nobody" when `unprivileged` (and the tests run as root).
class Helper {
  public:
    explicit Helper(const std::function<void()>& step, bool unprivileged = false) : child_(fork()) {
        if (child_ == 0) {
            if (unprivileged &&
                (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
                _exit(1);
            }
            for (;;) step();
        }
    }
    ~Helper() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

  private:
    pid_t child_;
};

// Exchanges two names, as renameat2(RENAME_EXCHANGE) does.
std::function<void()> exchanging(std::string a, std::string b) {
    return [a, b] { ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE); };
}

// A file outside the game folder, and a link to it in the folder.
void plantVictim(const std::string& bytes, mode_t mode) {
    std::filesystem::create_directory("outside");
    test::writeBytes("outside/VICTIM", bytes);
    ::chmod("outside/VICTIM", mode);
    std::filesystem::create_symlink("outside/VICTIM", "SWAP");
}

struct LinkSwapTest : test::CommandTest {
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the victim is a file of root's";
    }
};

TEST_F(LinkSwapTest, ChangeLevelNeverWritesThroughALinkSwappedInAfterTheCheck) {
    const std::string wad = wadbuild::levelWad({"E1M1"});
    start({{"ALPHA.WAD", wad}});
    plantVictim(wad, 0644);
    int written = 0;
    {
        Helper swapper(exchanging("ALPHA.WAD", "SWAP"));
        for (int i = 0; i < TRIES; ++i) {
            try {
                // Whichever tag the file in the folder holds now.
                if (rewriteLevelName("ALPHA.WAD", "E1M1", Level::fromTag("E2M1")) ==
                        LevelRewrite::Written ||
                    rewriteLevelName("ALPHA.WAD", "E2M1", Level::fromTag("E1M1")) ==
                        LevelRewrite::Written)
                    ++written;
            } catch (const SystemError& error) {
                EXPECT_EQ(error.errorNumber(), EACCES) << error.what();
            }
        }
    }
    EXPECT_TRUE(test::readBytes("outside/VICTIM") == wad);
    EXPECT_GT(written, 0);  // the swaps left the program room to work
}

struct ResponseSwapTest : LinkSwapTest {
    // Nine long names and a warp need W.RSP; W.BAT is a directory, so its write fails and the
    // old W.RSP is to be put back.
    void SetUp() override {
        LinkSwapTest::SetUp();
        if (IsSkipped()) return;
        std::vector<std::pair<std::string, std::string>> addons;
        for (int i = 1; i <= 9; ++i) {
            addons.push_back({test::numbered("LONGNAM", i) + ".WAD", "E1M1x"});
        }
        start(addons);
        h.state.warps.set(Game::Doom, Level::episodeMission(2, 7));
        h.runLoop({"u"});
        std::filesystem::create_directory(BATCH_FILE);
    }
};

TEST_F(ResponseSwapTest, TheRestoreOfW_RSPNeverCopiesAnotherFilesContent) {
    const std::string secret = "root's secret\r\n";
    plantVictim(secret, 0600);
    test::writeBytes(RESPONSE_FILE, "old rsp");
    ASSERT_EQ(::chown(RESPONSE_FILE, 4242, 4242), 0);
    {
        Helper swapper(exchanging(RESPONSE_FILE, "SWAP"));
        for (int i = 0; i < TRIES; ++i) h.runLoop({"e", KEY_ENTER, "x"});
    }
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        EXPECT_EQ(test::readBytes(entry.path().string()).find("secret"), std::string::npos)
            << entry.path();
    }
    EXPECT_EQ(test::readBytes("outside/VICTIM"), secret);
    // The old words, or the new ones where the file was swapped between the read and the write
    // (then there is nothing to put back into the new file).
    const std::string now =
        test::readBytes(std::filesystem::is_symlink(RESPONSE_FILE) ? "SWAP" : RESPONSE_FILE);
    EXPECT_TRUE(now == "old rsp" || now.starts_with("-DEVPARM -WARP 2 7 -FILE")) << now;
}

using TemporarySwapTest = LinkSwapTest;

// Another user who may write in the folder tries, over and over, to get their own file renamed
// over the catalogue: on the temporary name, inside it, and by moving this process's temporary
// directory away and making one of their own in its place. No save takes their file.
TEST_F(TemporarySwapTest, ASaveRenamesOnlyTheFileItCreated) {
    start({{"ALPHA.WAD", "E1M1x"}});
    ::chmod(".", 0777);
    const std::string target = "MAPJMP.DAT";
    const std::string temporary = temporaryFileName(target);
    const std::string inside = temporary + "/" + target;
    int failed = 0;
    {
        Helper intruder(
            [&] {
                static int moved = 0;
                test::writeBytes("decoy", "");
                ::rename("decoy", temporary.c_str());
                ::rename("decoy", inside.c_str());
                if (::rename(temporary.c_str(), test::numbered("moved", ++moved).c_str()) == 0 &&
                    ::mkdir(temporary.c_str(), 0777) == 0) {
                    ::rename("decoy", inside.c_str());
                }
            },
            true);
        for (int i = 0; i < TRIES; ++i) {
            const std::string bytes = test::numbered("content ", i);
            try {
                writeFileKeepingIdentity(target, bytes);
                EXPECT_EQ(test::readBytes(target), bytes);
            } catch (const SystemError& error) {
                ++failed;
                EXPECT_EQ(error.fileState(), "it holds its old content") << error.what();
                EXPECT_NE(test::readBytes(target), "");
            }
        }
    }
    EXPECT_NE(test::readBytes(target), "");
    EXPECT_LT(failed, TRIES);  // the intruder left the saves room to work
}

}  // namespace
}  // namespace mj
