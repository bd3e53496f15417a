// What starting another program (the game, the print spooler) takes: the spawn attributes and
// file actions as owned values, and a signal's handling changed for a while.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace mj {

// A child starts with the signals a fresh program expects: INT, QUIT, PIPE, TERM, HUP and XFSZ
// at their defaults (ignored ones would be inherited through exec) and none blocked; with
// `ownGroup`, in a process group of its own, so that it can be ended with all it started.
class SpawnAttributes {
  public:
    explicit SpawnAttributes(bool ownGroup);
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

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

// Handles a signal one way (a handler, or SIG_IGN) for as long as it lives, then puts the old
// handling back.
class SignalHandling {
  public:
    SignalHandling(int signalNumber, void (*handler)(int));
    ~SignalHandling() { sigaction(signal_, &old_, nullptr); }
    SignalHandling(const SignalHandling&) = delete;
    SignalHandling& operator=(const SignalHandling&) = delete;

  private:
    int signal_;
    struct sigaction old_ {};
};

}  // namespace mj
