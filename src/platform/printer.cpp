#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/game_launcher.h"
#include "platform/signals.h"
#include "platform/system_error.h"

extern char** environ;

namespace mj {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void deviceFault() {
    throw SystemError(ENODEV, PRINTER_DEVICE);
}

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// The spooler runs in a process group of its own, so that a job that hangs can be ended with
// everything it started; signals are as a fresh program expects them.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&defaults, s);
        sigset_t noMask;
        sigemptyset(&noMask);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &noMask);
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// A spooler that quits early must not kill us with SIGPIPE.
class PipeSignalIgnored {
  public:
    PipeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &old_);
    }
    ~PipeSignalIgnored() { sigaction(SIGPIPE, &old_, nullptr); }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

  private:
    struct sigaction old_ {};
};

// The spooler's process: waited for with a deadline, and ended with its group past it.
class Job {
  public:
    Job(pid_t pid, Clock::time_point deadline) : pid_(pid), deadline_(deadline) {
        long fd = ::syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) exited_ = FileHandle(static_cast<int>(fd));
    }
    ~Job() {
        if (pid_ > 0) end();
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The milliseconds left before the deadline, at least 0.
    int millisecondsLeft() const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    // The exit status once the job has ended; nothing when the deadline passed first.
    std::optional<int> waitUntilDeadline() {
        for (;;) {
            endIfTheSessionEnds();
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = 0;
                return status;
            }
            if (done < 0 && errno != EINTR) {
                pid_ = 0;
                deviceFault();
            }
            int left = millisecondsLeft();
            if (left == 0) return std::nullopt;
            if (exited_.get() >= 0) {
                pollfd exit{exited_.get(), POLLIN, 0};
                ::poll(&exit, 1, left);
            } else {
                timespec pause{0, 10'000'000};  // no process descriptor: look every 10 ms
                ::nanosleep(&pause, nullptr);
            }
        }
    }

    // A hang-up or SIGTERM (which interrupts the waits) ends the job at once: the program is
    // about to save and exit, and must not wait for the deadline first.
    void endIfTheSessionEnds() {
        if (endSignal() == 0) return;
        end();
        throw SystemError(EINTR, PRINTER_DEVICE);
    }

    // Ends the job and every process of its group, and reaps it.
    void end() {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
    }

  private:
    pid_t pid_;
    Clock::time_point deadline_;
    FileHandle exited_;
};

[[noreturn]] void timedOut(Job& job) {
    job.end();
    throw SystemError(ETIMEDOUT, PRINTER_DEVICE);
}

}  // namespace

void sendToPrinter(std::string_view text) {
    sendToPrinterWithin(text, PRINTER_TIMEOUT);
}

void sendToPrinterWithin(std::string_view text, std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    std::optional<std::string> lp = findOnPath("lp");
    if (!lp) deviceFault();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) deviceFault();
    FileHandle readEnd(ends[0]);
    FileHandle writeEnd(ends[1]);
    if (::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) deviceFault();

    // lp reads the job from the pipe; what it says goes nowhere, so the screen stays whole.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), readEnd.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    SpawnAttributes attributes;
    char name[] = "lp";
    char* argv[] = {name, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, lp->c_str(), actions.get(), attributes.get(), argv, environ) != 0)
        deviceFault();
    Job job(child, deadline);
    readEnd = FileHandle();

    bool written = true;
    {
        PipeSignalIgnored pipeSignal;
        while (!text.empty()) {
            ssize_t put = ::write(writeEnd.get(), text.data(), text.size());
            if (put >= 0) {
                text.remove_prefix(static_cast<std::size_t>(put));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                written = false;
                break;
            }
            job.endIfTheSessionEnds();
            pollfd room{writeEnd.get(), POLLOUT, 0};
            int left = job.millisecondsLeft();
            if (left == 0 || ::poll(&room, 1, left) == 0) timedOut(job);
        }
        writeEnd = FileHandle();
    }

    std::optional<int> status = job.waitUntilDeadline();
    if (!status) timedOut(job);
    if (!written || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) deviceFault();
}

}  // namespace mj
