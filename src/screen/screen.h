// The 80x25 text screen as data: the visible grid, a cursor, the current colours and a text
// window, and the pictures that open boxes saved of what they cover. Everything the program shows
// is drawn here; the terminal only mirrors it, and is brought up to date each time the program
// waits for a key.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "terminal/terminal.h"

namespace mj {

class Screen;

// The whole screen as it was when a box was about to be drawn over it. It puts that picture
// back when it goes, so that boxes opened one over another each leave exactly what they
// covered; `Screen::restoreScreen` puts it back earlier (as often as needed), `keep` leaves what
// is drawn when it goes (the confirmed quit box, a screen cleared for another program). One that
// goes because an exception leaves its box (the session ends) puts nothing back: the screen
// keeps what the user last saw.
class [[nodiscard]] SavedScreen {
  public:
    SavedScreen(SavedScreen&& other) noexcept;
    SavedScreen(const SavedScreen&) = delete;
    SavedScreen& operator=(const SavedScreen&) = delete;
    SavedScreen& operator=(SavedScreen&&) = delete;
    ~SavedScreen();

    void keep() { screen_ = nullptr; }

  private:
    friend class Screen;
    SavedScreen(Screen& screen, const ScreenGrid& cells)
        : screen_(&screen), cells_(cells), exceptions_(std::uncaught_exceptions()) {}

    Screen* screen_;
    ScreenGrid cells_;
    int exceptions_;  // the exceptions in flight when it was saved
};

class Screen {
  public:
    explicit Screen(Terminal& terminal) : terminal_(terminal) {}

    // Rows 1-25 and columns 1-80; column 81 is the place after a write into column 80.
    void moveCursor(int row, int column);
    void setColour(int foreground, int background);
    void setColour(int foreground);
    void writeText(std::string_view text);
    void writeLine(std::string_view text = {});
    // A blank, the decimal digits, a blank: 3 is written as " 3 ".
    void writeNumber(int value);
    void clearScreen();
    void setTextWindow(int top, int bottom);
    // Every box saves for itself: what it returns puts the screen back when the box is done.
    SavedScreen saveScreen() { return SavedScreen(*this, cells_); }
    // Puts back the saved picture; the cursor and the current colours stay as they are.
    void restoreScreen(const SavedScreen& saved);
    std::uint8_t readScreenChar(int row, int column) const;

    // The oldest waiting key, or an empty key at once when there is none.
    Key pollKey();
    // The next key, waiting for it without using the processor.
    Key waitKey();

    // Hands the terminal to another program, leaving the screen's text on it, and takes it back.
    void suspendTerminal();
    void resumeTerminal();
    // While the terminal is handed over: a line below the other program's output, and a key.
    void pauseWhileSuspended(std::string_view line) { terminal_.pauseWhileSuspended(line); }

    const ScreenCell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
    // The characters of `width` cells of a row from `column`.
    std::string text(int row, int column = 1, int width = SCREEN_COLUMNS) const;
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    const ScreenGrid& cells() const { return cells_; }

    // Sends the screen to the terminal if anything changed since the last time.
    void present();

  private:
    void putCharacter(std::uint8_t character);
    void lineBreak();
    void scrollWindow();

    Terminal& terminal_;
    ScreenGrid cells_{};
    int row_ = 1;
    int column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    int windowTop_ = 1;
    int windowBottom_ = SCREEN_ROWS;
    bool changed_ = true;
};

}  // namespace mj
