// The helper threads kept for the process: the same threads help run after run, a run waits
// for every helper that started, and helpers never take the program's signals.
#include "system/helper_threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace mj {
namespace {

// What the helpers of one run did, and a wait for it.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> threads;
    int helping = 0;  // helpers inside `help` now
    int helped = 0;   // helpers that entered `help`

    void enter() {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++helping;
        ++helped;
        changed.notify_all();
    }
    void leave() {
        std::lock_guard lock(mutex);
        --helping;
        changed.notify_all();
    }
    // Waits until `helped` reaches `count` (a minute at most, so that a fault fails rather than
    // hangs).
    bool waitForHelped(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [&] { return helped >= count; });
    }
};

TEST(HelperThreadsTest, TheSameThreadsHelpEveryRunAndTheCallerWaitsForThem) {
    HelperThreads helpers;
    std::set<std::thread::id> firstThreads;
    for (int round = 0; round < 3; ++round) {
        Seen seen;
        std::atomic<bool> finish{false};
        helpers.run(
            3,
            [&] {
                seen.enter();
                while (!finish.load()) std::this_thread::yield();
                seen.leave();
            },
            [&] {
                ASSERT_TRUE(seen.waitForHelped(3));
                finish = true;
            });
        // Returned only once every helper had left `help`.
        EXPECT_EQ(seen.helping, 0);
        EXPECT_EQ(seen.threads.size(), 3U);
        EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0U);
        if (round == 0) firstThreads = seen.threads;
        EXPECT_EQ(seen.threads, firstThreads) << "round " << round;
        EXPECT_EQ(helpers.started(), 3U);
    }
}

TEST(HelperThreadsTest, AThrowingCallerStillWaitsForTheHelpersThatStarted) {
    HelperThreads helpers;
    Seen seen;
    std::atomic<bool> stop{false};
    auto help = [&] {
        seen.enter();
        while (!stop.load()) std::this_thread::yield();
        seen.leave();
    };
    EXPECT_THROW(helpers.run(2, help,
                             [&] {
                                 ASSERT_TRUE(seen.waitForHelped(1));
                                 stop = true;
                                 throw std::runtime_error("caller fails");
                             }),
                 std::runtime_error);
    EXPECT_EQ(seen.helping, 0);
    // A helper that had not started by then never does: none enters after the run.
    const int helped = seen.helped;
    helpers.run(
        2, [] {}, [] {});
    EXPECT_EQ(seen.helped, helped);
}

TEST(HelperThreadsTest, HelpersBlockEverySignalSoThatTheProgramsThreadsTakeThem) {
    HelperThreads helpers;
    std::atomic<int> unblocked{0};
    Seen seen;
    helpers.run(
        2,
        [&] {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGCHLD}) {
                if (sigismember(&mask, signal) != 1) ++unblocked;
            }
            seen.enter();
            seen.leave();
        },
        [&] { ASSERT_TRUE(seen.waitForHelped(2)); });
    EXPECT_EQ(unblocked.load(), 0);
    // The caller's own mask is as it was.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

TEST(HelperThreadsTest, ARunInsideARunIsDoneByItsCallerAlone) {
    HelperThreads helpers;
    bool innerOwn = false;
    std::atomic<bool> innerHelped{false};
    helpers.run(
        2, [] {},
        [&] {
            helpers.run(
                2, [&] { innerHelped = true; }, [&] { innerOwn = true; });
        });
    EXPECT_TRUE(innerOwn);
    EXPECT_FALSE(innerHelped.load());
}

}  // namespace
}  // namespace mj
