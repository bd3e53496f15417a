// The signal handling that needs no terminal: which signals end the session, which put the
// terminal back and kill, which only make a write fail; and the key-wait settings. Each case
// runs in a child process, since it changes how the process reacts to signals.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "system/signals.h"
#include "terminal/key_decoder.h"

namespace mj {
namespace {

constexpr const char* LEAVE = "<leave full screen>";

// Runs `body` in a child process with the handlers installed and LEAVE as the bytes that give
// the terminal back, written to a pipe. Returns the child's wait status and what it wrote.
std::pair<int, std::string> inChild(const std::function<int()>& body,
                                    const std::function<void(pid_t)>& parent = {}) {
    int restored[2];
    int ready[2];
    EXPECT_EQ(::pipe(restored), 0);
    EXPECT_EQ(::pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        ::close(restored[0]);
        ::close(ready[0]);
        installSignalHandlers();
        struct termios modes {};
        setTerminalRestore(-1, modes, restored[1], LEAVE);
        setTerminalRestoreActive(true);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) _exit(100);
        _exit(body());
    }
    ::close(restored[1]);
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    if (parent) parent(child);
    int status = 0;
    waitpid(child, &status, 0);
    std::string written;
    char buffer[256];
    for (ssize_t got; (got = ::read(restored[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(restored[0]);
    ::close(ready[0]);
    return {status, written};
}

int waitForever() {
    for (;;) ::pause();
}

TEST(SignalsTest, SignalsWhoseDefaultEndsTheProcessGiveTheTerminalBackAndKill) {
    struct Case {
        const char* name;
        int signalNumber;
        std::function<int()> body;  // the child; by default it waits for the parent's signal
    };
    const Case cases[] = {
        {"SIGUSR1", SIGUSR1, {}},
        {"SIGUSR2", SIGUSR2, {}},
        {"SIGALRM", SIGALRM, {}},
        {"SIGVTALRM", SIGVTALRM, {}},
        {"SIGXCPU", SIGXCPU, {}},
        {"SIGINT", SIGINT, {}},
        {"SIGPIPE sent by another process", SIGPIPE, {}},
        {"SIGSEGV sent by another process", SIGSEGV, {}},
        {"a real invalid memory access", SIGSEGV,
         [] {
             // A page that may not be touched, rather than a null pointer, which the undefined
             // behaviour checker of the sanitizer build would report before the fault.
             void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page == MAP_FAILED) return 1;
             *static_cast<volatile int*>(page) = 1;
             return 1;
         }},
        {"abort()", SIGABRT,
         [] {
             std::abort();
             return 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, written] =
            c.body ? inChild(c.body)
                   : inChild(waitForever, [&](pid_t child) { ::kill(child, c.signalNumber); });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signalNumber);
        EXPECT_EQ(written, LEAVE);
    }
}

TEST(SignalsTest, HangUpAndTerminationAreNotedAndWakeTheKeyWait) {
    auto [status, written] = inChild([] {
        ::raise(SIGTERM);
        ::raise(SIGHUP);  // the first ending is the one kept
        pollfd wake{signalWakeDescriptor(), POLLIN, 0};
        if (::poll(&wake, 1, 1000) != 1) return 1;
        if (endSignal() != SIGTERM || takeSignalEvents().endSignal != SIGTERM) return 2;
        ::raise(SIGCONT);
        SignalEvents events = takeSignalEvents();
        if (!events.continued || events.resized) return 3;
        if (takeSignalEvents().continued) return 4;  // each event reported once
        wake.revents = 0;
        if (::poll(&wake, 1, 0) != 0) return 5;  // and the wake-up emptied
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(written, "");  // the terminal is left to the program, which saves first
}

TEST(SignalsTest, AWriteNobodyReadsOrPastTheSizeLimitFailsInsteadOfKilling) {
    auto [status, written] = inChild([] {
        int ends[2];
        if (::pipe(ends) != 0) return 1;
        ::close(ends[0]);
        if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) return 2;
        struct rlimit limit {
            0, RLIM_INFINITY
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        FILE* file = std::tmpfile();
        if (file == nullptr) return 4;
        if (::write(fileno(file), "x", 1) != -1 || errno != EFBIG) return 5;
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(written, "");
}

TEST(SignalsTest, StopSignalsGiveTheTerminalBackStopAndAreReportedAsContinued) {
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(strsignal(number));
        bool stopped = false;
        auto [status, written] = inChild(
            [] {
                pollfd wake{signalWakeDescriptor(), POLLIN, 0};
                while (!takeSignalEvents().continued) ::poll(&wake, 1, -1);
                return 0;
            },
            [&](pid_t child) {
                // A group of its own, whose parent (this process) is in another: a group
                // without one is orphaned, and the system would drop the stop.
                ::setpgid(child, child);
                ::kill(child, number);
                int state = 0;
                stopped = ::waitpid(child, &state, WUNTRACED) == child && WIFSTOPPED(state);
                ::kill(child, SIGCONT);
            });
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(written, LEAVE);
    }
}

TEST(SignalsTest, TheTerminalIsLeftAloneOnceGivenBack) {
    auto [status, written] = inChild([] {
        setTerminalRestoreActive(false);  // as after the terminal was given back
        ::raise(SIGUSR1);
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1);
    EXPECT_EQ(written, "");
}

TEST(KeyWaitTest, EscapeDelayFollowsEscdelay) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, 25},
        {"", 25},
        {"0", 0},
        {"100", 100},
        {"abc", 25},
        {"-5", 25},
        {"10ms", 25},
        {" 10", 25},
        {"10000", 10000},
        {"10001", 10000},
        {"99999999999999999999", 10000},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(escapeDelayMs(value), expected) << (value ? value : "(unset)");
    }
}

TEST(KeyWaitTest, OnlyQAndCtrlCLeaveTheTooSmallRequest) {
    for (const Key& key : {Key("q"), Key("Q"), Key("\x03")}) {
        EXPECT_TRUE(leavesTooSmallRequest(key)) << key;
    }
    for (const Key& key : {Key("x"), Key("\x1b"), Key("\r"), Key("y"), Key(std::string("\0H", 2)),
                           Key(std::string("\0\x10", 2)), Key()}) {
        EXPECT_FALSE(leavesTooSmallRequest(key));
    }
}

}  // namespace
}  // namespace mj
