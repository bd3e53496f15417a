// The real terminal, through ncursesw. Only this file pair knows curses.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "terminal/terminal.h"

namespace mj {

// The terminal cannot be used at all (no TERM, an unknown one, no terminal on stdin/stdout).
class TerminalUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CursesTerminal final : public Terminal {
  public:
    CursesTerminal();
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    void show(const ScreenGrid& cells) override;
    Key readKey(bool wait) override;
    void suspend(const ScreenGrid& cells, int cursorRow, int cursorColumn) override;
    void resume() override;
    void pauseWhileSuspended(std::string_view line) override;

  private:
    void redrawAll();
    // Follows the terminal's size after it changed.
    void syncSize();
    // Takes the terminal back after the process was stopped and continued: its modes, the
    // full-screen mode, and the whole picture.
    void takeBack();
    // After another program had the terminal: its modes as they were before that program,
    // the main screen, the cursor shown, mouse reporting and bracketed paste off, the keypad
    // as before; once per hand-over.
    void restoreAfterOther();
    // Acts on what the signal handlers noted; throws SessionEnd for an ending.
    void handleSignalEvents();
    // Waits up to timeoutMs (-1: without end) for bytes from the terminal and appends them to
    // input_; false when none came in time. Throws SessionEnd when the session ends meanwhile.
    bool awaitInput(int timeoutMs);
    [[noreturn]] void endSession(SessionEnd end);
    void drawCell(int row, int column, const ScreenCell& cell);
    int colourPair(int foreground, int background);
    bool fitsScreen() const;
    void showTooSmall();

    ScreenGrid wanted_{};
    ScreenGrid shown_{};
    bool shownValid_ = false;
    bool tooSmall_ = false;
    bool unicode_ = false;
    bool suspended_ = false;
    bool otherRestored_ = true;  // since the last suspend, restoreAfterOther has run
    std::string leave_;          // what ends the program's own full-screen mode
    std::string afterOther_;     // what puts back what another program may have changed
    int colourCount_ = 0;
    std::map<std::pair<int, int>, int> pairs_;
    int escapeDelayMs_ = 25;
    std::string input_;  // bytes read from the terminal, not yet decoded into keys
    std::optional<SessionEnd> ended_;
};

}  // namespace mj
