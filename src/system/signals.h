// The process's signals while it owns a terminal: which ones end the session (and are left to
// the program to act on), which put the terminal back and end the process at once, and the
// wake-up that lets the key wait see a signal. The handlers only set flags, write one byte to a
// pipe and, for the signals that end or stop the process, put the terminal modes back.
#pragma once

#include <string_view>

struct termios;

namespace mj {

// Installs the handling for the whole process; a second call does nothing.
// - SIGHUP, SIGTERM: noted (endSignal), the key wait woken. The process goes on: the program
//   saves and exits with 128 + the signal. Blocking calls are interrupted (EINTR), so a wait
//   for a child can pass the signal on.
// - SIGCONT, SIGWINCH: noted, the key wait woken (the terminal is taken back, or resized).
// - SIGTSTP, SIGTTIN, SIGTTOU: the terminal is put back, the process stops; when continued, as
//   SIGCONT. SIGTTIN and SIGTTOU ignored by whoever started us stay ignored.
// - SIGXFSZ: ignored, so a write past the file size limit fails with EFBIG ("Disk full").
// - SIGPIPE raised by this process's own write to a pipe without reader: ignored, so the write
//   fails with EPIPE rather than ending the session unsaved. Sent by another process: as below.
// - Every other signal whose default ends the process (INT, QUIT, USR1, USR2, ALRM, VTALRM,
//   PROF, XCPU, IO, SYS, TRAP, the real-time signals, and the crash signals SEGV, BUS, FPE,
//   ILL, ABRT): the terminal is put back, then the process dies of the same signal.
void installSignalHandlers();

// Puts back the handling that was in place before installSignalHandlers.
void removeSignalHandlers();

// What the handlers put back before the process dies or stops: `modes` set on `inputFd` and
// the bytes `leave` (at most 511) written to `outputFd`. Copied; safe to call again.
void setTerminalRestore(int inputFd, const struct termios& modes, int outputFd,
                        std::string_view leave);
// Whether the handlers put the terminal back: true while the program owns the terminal, false
// while another program (the game) has it or after it has been given back.
void setTerminalRestoreActive(bool active);

// A child (the game) that must not outlive this process: when a signal ends the process, the
// child gets SIGTERM first. 0 for none.
void setChildToEnd(int processId);

// The first of SIGHUP and SIGTERM that arrived, or 0. Never cleared.
int endSignal();
// Records an ending as if the signal had arrived, and wakes the key wait (async-signal-safe:
// for a handler of another part that takes SIGHUP/SIGTERM over for a while).
void noteEndSignal(int signalNumber);

// For long work outside the key wait (the start-up's listing and level searches): throws
// SessionEnd (cause Signal) once SIGHUP or SIGTERM has arrived, so that the session ends
// without waiting for the work to finish. Not for the work of a save on the way out.
void endIfSignalled();

// A descriptor that becomes readable when a handler has noted something; poll it beside the
// terminal, then call takeSignalEvents.
int signalWakeDescriptor();

struct SignalEvents {
    int endSignal = 0;       // as endSignal()
    bool continued = false;  // SIGCONT (or SIGTSTP ended) since the last call
    bool resized = false;    // SIGWINCH since the last call
};
// Empties the wake-up descriptor and reports what happened since the last call.
SignalEvents takeSignalEvents();

}  // namespace mj
