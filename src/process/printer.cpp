#include "process/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "process/game_launcher.h"
#include "process/spawn.h"
#include "system/session_end.h"
#include "system/signals.h"
#include "system/system_error.h"

extern char** environ;

namespace mj {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void deviceFault(std::string why) {
    throw SystemError(ENODEV, PRINTER_DEVICE).setDetail(std::move(why));
}

[[noreturn]] void deviceFaultFromErrno(const char* what) {
    deviceFault(std::string("lp: ") + what + ": " + std::strerror(errno));
}

// The first line of what the spooler wrote to its standard error (a file without a name), at
// most a few hundred bytes of it; empty when it wrote nothing.
std::string firstLineOf(const FileHandle& errors) {
    constexpr std::size_t MOST = 256;
    char bytes[MOST];
    ssize_t got;
    do {
        got = ::pread(errors.get(), bytes, MOST, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return {};
    std::string_view text(bytes, static_cast<std::size_t>(got));
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::string(text);
}

// Why a spooler that ended with `status` did not take the job: its first line of error, or how
// it ended when it said nothing.
std::string whyItFailed(const FileHandle& errors, int status) {
    std::string said = firstLineOf(errors);
    if (!said.empty()) return said;
    if (WIFSIGNALED(status)) return "lp: ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return "lp: exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "lp: did not read the whole job";
}

// The processes below `root` in the process tree as /proc shows it now: its children, their
// children, and so on. A process whose parent has ended belongs to another parent by now and is
// not found.
std::vector<pid_t> descendantsOf(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (command) state ppid ...": the command may hold blanks and parentheses.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent) {
            children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(std::stol(name)));
        }
    }
    std::vector<pid_t> found;
    std::vector<pid_t> todo = {root};
    while (!todo.empty()) {
        pid_t parent = todo.back();
        todo.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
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
                deviceFaultFromErrno("waiting");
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

    // Ends the job, every process of its group and every process descended from it that left
    // the group (a new session or group of its own), and reaps it. All are stopped first, so
    // that none starts another meanwhile and each is found while its parent still lives.
    void end() {
        std::vector<pid_t> all;
        for (int round = 0; round < 8; ++round) {
            ::kill(-pid_, SIGSTOP);
            std::vector<pid_t> found = descendantsOf(pid_);
            for (pid_t p : found) ::kill(p, SIGSTOP);
            bool more = found.size() != all.size();
            all = std::move(found);
            if (!more) break;
        }
        ::kill(-pid_, SIGKILL);
        for (pid_t p : all) ::kill(p, SIGKILL);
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
    // Nothing may be written on the terminal while the screen is up: an lp passed over is said
    // in the box.
    std::vector<std::string> passedOver;
    std::optional<std::string> lp = findOnPath("lp", std::getenv("PATH"), &passedOver);
    if (!lp && !passedOver.empty())
        deviceFault("lp: passed over " + passedOver.front() +
                    ": a user other than you or root may change it");
    if (!lp) deviceFault("lp: not found on PATH");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) deviceFaultFromErrno("pipe");
    FileHandle readEnd(ends[0]);
    FileHandle writeEnd(ends[1]);
    if (::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) deviceFaultFromErrno("pipe");
    // What lp says on its standard error goes to a file without a name, which it can fill
    // without ever waiting for a reader; its first line tells why a job was refused.
    FileHandle errors(::memfd_create("lp-errors", MFD_CLOEXEC));
    if (errors.get() < 0) deviceFaultFromErrno("memfd_create");

    // lp reads the job from the pipe; what it says goes to no terminal, so the screen stays
    // whole.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), readEnd.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), errors.get(), STDERR_FILENO);
    // The spooler runs in a process group of its own, so that a job that hangs can be ended
    // with everything it started.
    SpawnAttributes attributes(true);
    char name[] = "lp";
    char* argv[] = {name, nullptr};
    pid_t child = 0;
    if (int failed =
            posix_spawn(&child, lp->c_str(), actions.get(), attributes.get(), argv, environ)) {
        errno = failed;
        deviceFaultFromErrno("cannot start");
    }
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
    if (!written || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        deviceFault(whyItFailed(errors, *status));
    }
}

}  // namespace mj
