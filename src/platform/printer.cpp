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
#include "platform/spawn.h"
#include "platform/system_error.h"
#include "platform/terminal.h"

extern char** environ;

namespace mj {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void deviceFault() {
    throw SystemError(ENODEV, PRINTER_DEVICE);
}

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
        throw SessionEnd(SessionEnd::Cause::Signal, endSignal());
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
    // The spooler runs in a process group of its own, so that a job that hangs can be ended
    // with everything it started.
    SpawnAttributes attributes(true);
    char name[] = "lp";
    char* argv[] = {name, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, lp->c_str(), actions.get(), attributes.get(), argv, environ) != 0)
        deviceFault();
    Job job(child, deadline);
    readEnd = FileHandle();

    bool written = true;
    {
        SignalHandling pipeSignal(SIGPIPE, SIG_IGN);  // a spooler that quits early: EPIPE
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
