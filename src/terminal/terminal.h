// The terminal as the rest of the program sees it: a grid of code page 437 cells to show,
// and key codes to read. The curses terminal is the real one; tests script their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/session_end.h"
#include "terminal/keys.h"

namespace mj {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

// One character position: a code page 437 code, a PC foreground colour (0-15) and a PC
// background colour (0-7).
struct ScreenCell {
    std::uint8_t character = ' ';
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool operator==(const ScreenCell&) const = default;
};

// Rows 0-24, columns 0-79.
using ScreenGrid = std::array<std::array<ScreenCell, SCREEN_COLUMNS>, SCREEN_ROWS>;

// How many rows of the grid a terminal of `lines` by `columns` leaves out at the top: none from
// 25 lines, and at exactly 24 lines the first row (the frame's top border), so that the title
// stands on the terminal's first line and the menu on its last. -1 when the grid does not fit
// (fewer than 24 lines or 80 columns).
inline constexpr int hiddenTopRows(int lines, int columns) {
    if (columns < SCREEN_COLUMNS || lines < SCREEN_ROWS - 1) return -1;
    return lines >= SCREEN_ROWS ? 0 : 1;
}

class Terminal {
  public:
    virtual ~Terminal() = default;

    // Mirrors the grid on the user's terminal.
    virtual void show(const ScreenGrid& cells) = 0;

    // The oldest waiting key; with wait false an empty key when none is waiting. Throws
    // SessionEnd when the session must end.
    virtual Key readKey(bool wait) = 0;

    // Hands the terminal over to another program (or back to the shell at the end), leaving
    // the grid's text on the normal screen with the cursor at (row, column), both from 0.
    virtual void suspend(const ScreenGrid& cells, int cursorRow, int cursorColumn) = 0;

    // Takes the terminal back after suspend and shows the last grid again.
    virtual void resume() = 0;

    // While suspended: writes the line (code page 437) below what the other program left on
    // the normal screen and waits for a key, so that both can be read.
    virtual void pauseWhileSuspended(std::string_view line) = 0;
};

}  // namespace mj
