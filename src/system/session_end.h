// The end of a session that something other than the user's quit brings: a signal, the
// terminal gone, or a quit from the request to enlarge the terminal.
#pragma once

#include <exception>

namespace mj {

// The session must end now. Thrown by Terminal::readKey (waiting or not) when
// - SIGHUP or SIGTERM arrived: cause Signal, exit status 128 + the signal;
// - the terminal went away (reading it gave end of file or an error): cause TerminalGone,
//   taken as a hang-up, exit status 128 + SIGHUP;
// - the user left the request to enlarge a too-small terminal with Q, q or Ctrl-C: cause
//   UserQuit, exit status 0.
// In each case the program saves the catalogue as after a confirmed quit without asking
// anything, then gives the terminal back and exits with exitStatus().
// Once thrown, every later readKey throws it again, so no box can wait for a key on the way
// out; show() may still be called and does no harm.
class SessionEnd : public std::exception {
  public:
    enum class Cause { Signal, TerminalGone, UserQuit };
    SessionEnd(Cause cause, int signalNumber) : cause_(cause), signal_(signalNumber) {}

    Cause cause() const { return cause_; }
    // The signal that ended the session: SIGHUP or SIGTERM for Signal, SIGHUP for
    // TerminalGone, 0 for UserQuit.
    int signalNumber() const { return signal_; }
    int exitStatus() const { return cause_ == Cause::UserQuit ? 0 : 128 + signal_; }
    const char* what() const noexcept override {
        switch (cause_) {
            case Cause::Signal:
                return "ended by a signal";
            case Cause::TerminalGone:
                return "the terminal went away";
            case Cause::UserQuit:
                break;
        }
        return "quit from the request to enlarge the terminal";
    }

  private:
    Cause cause_;
    int signal_;
};

}  // namespace mj
