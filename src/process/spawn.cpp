/*
 * Prepares the attributes that posix_spawn applies in the child before its program starts, and
 * swaps one signal's handling in the calling process, saving the old one for the destructor.
 */
#include "process/spawn.h"

#include <initializer_list>

namespace mj {

SpawnAttributes::SpawnAttributes(bool ownGroup) {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&defaults, s);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &noMask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        // Group 0 stands for the child's own process id, so that kill(-pid) reaches the group.
        posix_spawnattr_setpgroup(&attributes_, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // Values set above take effect only through these flags.
    posix_spawnattr_setflags(&attributes_, flags);
}

SignalHandling::SignalHandling(int signalNumber, void (*handler)(int)) : signal_(signalNumber) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &old_);
}

}  // namespace mj
