#include "system/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "system/session_end.h"

namespace mj {
namespace {

// Everything a handler touches: set before the handlers can run, or lock-free atomics.
struct termios restoreModes {};
int restoreInputFd = -1;
int restoreOutputFd = -1;
std::array<char, 512> restoreBytes{};
std::size_t restoreLength = 0;
std::atomic<bool> restoreActive{false};

std::atomic<int> endingSignal{0};
std::atomic<int> childToEnd{0};
std::atomic<bool> continuedFlag{false};
std::atomic<bool> resizedFlag{false};
int wakeRead = -1;
int wakeWrite = -1;

bool installed = false;
struct Saved {
    int signalNumber;
    struct sigaction action;
};
std::vector<Saved> previous;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void wake() {
    if (wakeWrite < 0) return;
    char byte = 1;
    ssize_t ignored = ::write(wakeWrite, &byte, 1);  // a full pipe is already a wake-up
    (void)ignored;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restoreTerminal() {
    if (!restoreActive.load()) return;
    std::size_t done = 0;
    while (done < restoreLength) {
        ssize_t put = ::write(restoreOutputFd, restoreBytes.data() + done, restoreLength - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    if (restoreInputFd >= 0) ::tcsetattr(restoreInputFd, TCSANOW, &restoreModes);
}

// The stop signals that the terminal's own stop handling takes.
constexpr std::array<int, 3> STOP_SIGNALS = {SIGTSTP, SIGTTIN, SIGTTOU};

// `holdStops`: the stop signals are held while the handler runs, so that none interrupts the
// putting back of the terminal; and with SIGTTOU held, a process in the background may still
// set the terminal's modes rather than being stopped with them unset.
void setAction(int signalNumber, void (*handler)(int, siginfo_t*, void*), int flags,
               bool holdStops = false) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&action.sa_mask);
    if (holdStops) {
        for (int s : STOP_SIGNALS) sigaddset(&action.sa_mask, s);
    }
    ::sigaction(signalNumber, &action, nullptr);
}

void setDisposition(int signalNumber, void (*disposition)(int)) {
    struct sigaction action {};
    action.sa_handler = disposition;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

// Takes the signal with its default action now (the process dies or stops here).
void raiseWithDefault(int signalNumber) {
    setDisposition(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
}

extern "C" void onEnd(int signalNumber, siginfo_t*, void*) {
    int savedErrno = errno;
    int none = 0;
    endingSignal.compare_exchange_strong(none, signalNumber);
    wake();
    errno = savedErrno;
}

extern "C" void onContinue(int, siginfo_t*, void*) {
    int savedErrno = errno;
    continuedFlag.store(true);
    wake();
    errno = savedErrno;
}

extern "C" void onResize(int, siginfo_t*, void*) {
    int savedErrno = errno;
    resizedFlag.store(true);
    wake();
    errno = savedErrno;
}

extern "C" void onStop(int signalNumber, siginfo_t*, void*) {
    int savedErrno = errno;
    restoreTerminal();
    raiseWithDefault(signalNumber);  // stops here until SIGCONT
    setAction(signalNumber, onStop, SA_RESTART, true);
    continuedFlag.store(true);
    wake();
    errno = savedErrno;
}

extern "C" void onDeadly(int signalNumber, siginfo_t* info, void*) {
    // A write of our own to a pipe nobody reads: let the write fail with EPIPE instead.
    if (signalNumber == SIGPIPE &&
        (info == nullptr || info->si_pid == 0 || info->si_pid == ::getpid())) {
        return;
    }
    restoreTerminal();
    // The game must not run on without us, orphaned.
    if (int child = childToEnd.load(); child > 0) ::kill(child, SIGTERM);
    raiseWithDefault(signalNumber);
    // A fault signal taken from a faulting instruction is raised again by it on return.
}

void remember(int signalNumber) {
    Saved saved{signalNumber, {}};
    ::sigaction(signalNumber, nullptr, &saved.action);
    previous.push_back(saved);
}

}  // namespace

void installSignalHandlers() {
    if (installed) return;
    installed = true;
    // The wake-up pipe is made once and kept: a handler may still write to it after a removal.
    int fds[2];
    if (wakeWrite < 0 && ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    for (int s : {SIGHUP, SIGTERM}) {
        remember(s);
        if (previous.back().action.sa_handler == SIG_IGN) continue;  // nohup, for one
        setAction(s, onEnd, 0);  // no SA_RESTART: a blocking wait returns EINTR
    }
    remember(SIGCONT);
    setAction(SIGCONT, onContinue, SA_RESTART);
    remember(SIGWINCH);
    setAction(SIGWINCH, onResize, SA_RESTART);
    for (int s : STOP_SIGNALS) {
        remember(s);
        // Ignored terminal reads and writes from the background stay allowed.
        if (s != SIGTSTP && previous.back().action.sa_handler == SIG_IGN) continue;
        setAction(s, onStop, SA_RESTART, true);
    }
    remember(SIGXFSZ);
    setDisposition(SIGXFSZ, SIG_IGN);

    std::vector<int> deadly = {SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGSYS,  SIGTRAP,
                               SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
#ifdef SIGSTKFLT
    deadly.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    deadly.push_back(SIGPWR);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) deadly.push_back(s);
    for (int s : deadly) {
        remember(s);
        // A signal ignored by whoever started us stays ignored.
        if (previous.back().action.sa_handler == SIG_IGN) continue;
        setAction(s, onDeadly, SA_RESTART | SA_NODEFER);
    }
}

void removeSignalHandlers() {
    if (!installed) return;
    restoreActive.store(false);
    for (const Saved& saved : previous) ::sigaction(saved.signalNumber, &saved.action, nullptr);
    previous.clear();
    installed = false;
}

void setTerminalRestore(int inputFd, const struct termios& modes, int outputFd,
                        std::string_view leave) {
    bool wasActive = restoreActive.exchange(false);
    restoreModes = modes;
    restoreInputFd = inputFd;
    restoreOutputFd = outputFd;
    restoreLength = std::min(leave.size(), restoreBytes.size() - 1);
    std::memcpy(restoreBytes.data(), leave.data(), restoreLength);
    restoreActive.store(wasActive);
}

void setTerminalRestoreActive(bool active) {
    restoreActive.store(active);
}

void setChildToEnd(int processId) {
    childToEnd.store(processId);
}

int endSignal() {
    return endingSignal.load();
}

void noteEndSignal(int signalNumber) {
    int none = 0;
    endingSignal.compare_exchange_strong(none, signalNumber);
    wake();
}

void endIfSignalled() {
    if (int signalNumber = endingSignal.load()) {
        throw SessionEnd(SessionEnd::Cause::Signal, signalNumber);
    }
}

int signalWakeDescriptor() {
    return wakeRead;
}

SignalEvents takeSignalEvents() {
    if (wakeRead >= 0) {
        char buffer[64];
        while (::read(wakeRead, buffer, sizeof buffer) > 0) {
        }
    }
    SignalEvents events;
    events.endSignal = endingSignal.load();
    events.continued = continuedFlag.exchange(false);
    events.resized = resizedFlag.exchange(false);
    return events;
}

}  // namespace mj
