/*
 * Spawns a program and blocks until it has ended, telling the caller whether it was found but not
 * how it ended. SIGINT and SIGQUIT are ignored from before the spawn until the wait is over, and
 * scope objects undo this on return and on a throw alike. Ignored signals stay ignored across
 * exec, so the spawn attributes set them back to default for the child.
 */
#include "platform/game_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "platform/system_error.h"

extern char** environ;

namespace mj {
namespace {

// Ignores a signal for as long as it lives, then puts the old handling back.
class IgnoredSignal {
  public:
    explicit IgnoredSignal(int signalNumber) : signal_(signalNumber) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(signal_, &ignore, &old_);
    }
    ~IgnoredSignal() { sigaction(signal_, &old_, nullptr); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

  private:
    int signal_;
    struct sigaction old_ {};
};

class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
        // An empty mask: the child starts with no signal blocked, whatever the calling thread
        // blocks.
        sigset_t noMask;
        sigemptyset(&noMask);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &noMask);
        // Without these flags the spawn disregards both sets.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

}  // namespace

LaunchResult runGame(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the spawn.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    IgnoredSignal interrupt(SIGINT);
    IgnoredSignal quit(SIGQUIT);
    SpawnAttributes attributes;
    pid_t child = 0;
    int error = posix_spawnp(&child, argv[0], nullptr, attributes.get(), argv.data(), environ);
    // The spawn returns its error number directly, so errno is not consulted here.
    if (error == ENOENT) return LaunchResult::NotFound;
    if (error != 0) throw SystemError(error, arguments[0]);
    int status = 0;
    // A handled signal can interrupt the wait (EINTR); waiting again keeps the child from being
    // left unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw SystemError(errno, arguments[0]);
    }
    return LaunchResult::Finished;
}

}  // namespace mj
