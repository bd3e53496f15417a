// The real terminal, through ncursesw. Only this file pair knows curses.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/terminal.h"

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

  private:
    void redrawAll();
    void drawCell(int row, int column, const ScreenCell& cell);
    int colourPair(int foreground, int background);
    bool fitsScreen() const;
    void showTooSmall();
    int readByte(int timeoutMs);

    ScreenGrid wanted_{};
    ScreenGrid shown_{};
    bool shownValid_ = false;
    bool tooSmall_ = false;
    bool unicode_ = false;
    bool suspended_ = false;
    int colourCount_ = 0;
    std::map<std::pair<int, int>, int> pairs_;
    std::string pending_;
};

}  // namespace mj
