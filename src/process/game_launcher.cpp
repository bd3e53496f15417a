#include "process/game_launcher.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "process/spawn.h"
#include "system/ascii.h"
#include "system/printable.h"
#include "system/signals.h"
#include "system/system_error.h"

extern char** environ;

namespace mj {
namespace {

// The running game and the ending signal that reached us while it ran, for the handler.
volatile sig_atomic_t runningGame = 0;
volatile sig_atomic_t passedOn = 0;
volatile sig_atomic_t interruptCame = 0;

extern "C" void noteInterrupt(int) {
    interruptCame = 1;
}

extern "C" void passOn(int signalNumber) {
    int savedErrno = errno;
    passedOn = signalNumber;
    pid_t game = runningGame;
    if (game > 0) ::kill(game, signalNumber);
    errno = savedErrno;
}

// Holds SIGTERM and SIGHUP back for as long as it lives; they arrive when it ends.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// Waits for the game to end without reaping it, so that the handler can never signal a process
// id used again. Once the game has been asked to end (a Ctrl-C, or an ending signal passed on),
// it has `grace` to do so; then it is killed. Only that while is spent polling.
void waitForEnd(pid_t child, std::chrono::milliseconds grace) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> killAt;
    bool killed = false;
    for (;;) {
        if (!killAt && (passedOn != 0 || interruptCame != 0)) killAt = Clock::now() + grace;
        if (killAt && !killed && Clock::now() >= *killAt) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        const bool polling = killAt && !killed;
        siginfo_t info{};
        int options = WEXITED | WNOWAIT | (polling ? WNOHANG : 0);
        if (::waitid(P_PID, static_cast<id_t>(child), &info, options) == 0) {
            if (info.si_pid != 0) return;
        } else if (errno != EINTR) {
            return;
        }
        if (polling) {
            struct timespec pause {
                0, 20'000'000
            };
            ::nanosleep(&pause, nullptr);
        }
    }
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The user's own group when it is theirs alone by name (a user private group), else none.
std::optional<gid_t> privateGroup() {
    const passwd* user = ::getpwuid(::geteuid());
    const group* own = ::getgrgid(::getegid());
    if (user == nullptr || own == nullptr || std::string_view(user->pw_name) != own->gr_name)
        return {};
    return ::getegid();
}

// Whether no one but this user and root may change `path` (its links followed) or any folder
// above it: each is owned by one of them, and neither a group (but root's or the user's own)
// nor others may write it. The first `strict` of these may not pass by being sticky; a sticky
// folder above them passes, as others cannot rename or remove what is not theirs in it.
bool onlyOursToChange(const std::string& path, int strict) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return false;
    const uid_t user = ::geteuid();
    const std::optional<gid_t> ownGroup = privateGroup();
    std::string current(real.get());
    for (;;) {
        struct stat status {};
        if (::stat(current.empty() ? "/" : current.c_str(), &status) != 0) return false;
        if (status.st_uid != 0 && status.st_uid != user) return false;
        const bool passesAsSticky = strict <= 0 && (status.st_mode & S_ISVTX) != 0;
        if (!passesAsSticky) {
            if ((status.st_mode & S_IWOTH) != 0) return false;
            if ((status.st_mode & S_IWGRP) != 0 && status.st_gid != 0 && status.st_gid != ownGroup)
                return false;
        }
        if (current.empty() || current == "/") return true;
        current.resize(current.rfind('/'));
        --strict;
    }
}

// A program at `program`, found in the folder `folder`, that only this user and root may have
// put there or changed: the folder, the file the name leads to, and the folders above them.
bool trustedProgram(const std::string& folder, const std::string& program) {
    return onlyOursToChange(folder, 1) && onlyOursToChange(program, 2);
}

// An executable regular file at `candidate` in `folder` that this user and root alone may have
// put there; one that others could is named in `passedOver`.
bool usableProgram(const std::string& folder, const std::string& candidate,
                   std::vector<std::string>* passedOver) {
    if (!isExecutableFile(candidate)) return false;
    if (trustedProgram(folder, candidate)) return true;
    if (passedOver) passedOver->push_back(candidate);
    return false;
}

}  // namespace

std::optional<std::string> findOnPath(std::string_view name, const char* path,
                                      std::vector<std::string>* passedOver) {
    if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) return {};
    std::string_view rest(path);
    for (;;) {
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string folder(entry);
            std::string candidate = folder;
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (usableProgram(folder, candidate, passedOver)) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

void reportPassedOver(const std::vector<std::string>& passedOver) {
    for (const std::string& program : passedOver)
        std::fprintf(stderr,
                     "mapjumper: passed over %s: a user other than you or root may change it\n",
                     escapeControls(program).c_str());
}

std::optional<std::string> runningProgramFolder() {
    std::string buffer(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(length));
    std::size_t slash = buffer.rfind('/');
    if (buffer.front() != '/' || slash == std::string::npos) return {};
    return buffer.substr(0, slash == 0 ? 1 : slash);
}

std::string packagedGameCommand(std::string_view name) {
    return PACKAGED_GAME_PREFIX + asciiLower(name);
}

std::optional<std::string> findGameProgram(std::string_view name, const char* path,
                                           const std::optional<std::string>& packageFolder,
                                           std::vector<std::string>* passedOver) {
    if (std::optional<std::string> found = findOnPath(name, path, passedOver)) return found;
    if (!packageFolder || packageFolder->empty() || packageFolder->front() != '/') return {};
    std::string candidate = *packageFolder;
    if (candidate.back() != '/') candidate += '/';
    candidate += packagedGameCommand(name);
    if (usableProgram(*packageFolder, candidate, passedOver)) return candidate;
    return {};
}

std::string describeGameEnd(std::string_view name, const GameEnd& end) {
    std::string text(name);
    if (end.endSignal != 0) {
        const char* what = sigdescr_np(end.endSignal);
        text += " ended by signal " + std::to_string(end.endSignal) + " (" +
                (what ? what : "Unknown signal") + ").";
    } else {
        text += " ended with status " + std::to_string(end.exitStatus) + ".";
    }
    return text;
}

std::vector<std::string> gameEnvironment(char* const* environment, std::string_view missionWord) {
    std::vector<std::string> variables;
    const std::string prefix = std::string(MISSION_VARIABLE) + "=";
    for (char* const* variable = environment; variable != nullptr && *variable != nullptr;
         ++variable) {
        std::string_view text(*variable);
        if (text.substr(0, prefix.size()) != prefix) variables.emplace_back(text);
    }
    if (!missionWord.empty()) variables.push_back(prefix + std::string(missionWord));
    return variables;
}

GameEnd runGame(const std::vector<std::string>& arguments, std::string_view missionWord) {
    return runGameEndingWithin(arguments, GAME_END_GRACE, missionWord);
}

GameEnd runGameEndingWithin(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds grace, std::string_view missionWord) {
    GameEnd end;
    std::vector<std::string> passedOver;
    std::optional<std::string> program = arguments.empty()
                                             ? std::nullopt
                                             : findGameProgram(arguments[0], std::getenv("PATH"),
                                                               runningProgramFolder(), &passedOver);
    // The terminal is the game's by now: the lines stay above what the game prints.
    reportPassedOver(passedOver);
    if (!program) {
        end.launch = LaunchResult::NotFound;
        return end;
    }
    end.program = *program;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables = gameEnvironment(environ, missionWord);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Ctrl-C goes to the game and to this program alike: the game ends, this program only
    // notes it (a handler, unlike SIG_IGN, is not passed on to the game).
    interruptCame = 0;
    SignalHandling interrupt(SIGINT, noteInterrupt);
    SignalHandling quit(SIGQUIT, SIG_IGN);
    // SIGTERM and SIGHUP are held back from before their handling changes until the game runs,
    // so that one coming meanwhile is passed on to the game rather than lost.
    std::optional<EndingSignalsHeld> held(std::in_place);
    passedOn = 0;
    SignalHandling terminate(SIGTERM, passOn);
    SignalHandling hangUp(SIGHUP, passOn);
    SpawnAttributes attributes(false);
    pid_t child = 0;
    int error =
        posix_spawn(&child, program->c_str(), nullptr, attributes.get(), argv.data(), envp.data());
    if (error != 0) throw SystemError(error, arguments[0]);
    runningGame = child;
    setChildToEnd(child);
    // An ending that came before the game was started ends the game as well.
    if (int early = endSignal()) {
        passedOn = early;
        ::kill(child, early);
    }
    held.reset();
    waitForEnd(child, grace);
    {
        EndingSignalsHeld heldWhileCleared;
        runningGame = 0;
        setChildToEnd(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw SystemError(errno, arguments[0]);
    }
    if (WIFSIGNALED(status)) end.endSignal = WTERMSIG(status);
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    end.passedOnSignal = passedOn;
    end.interrupted = interruptCame != 0;
    return end;
}

}  // namespace mj
