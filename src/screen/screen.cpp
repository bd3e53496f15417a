/*
 * Drawing calls change the cell grid in memory and set changed_; the terminal gets the grid when
 * present() runs, which both key reads do first. Text goes through putCharacter, which stores each
 * byte with the current colours and wraps and scrolls at the text window's bottom row. Cursor
 * positions count from 1, grid indexes from 0.
 */
#include "screen/screen.h"

#include <algorithm>

namespace mj {

void Screen::moveCursor(int row, int column) {
    row_ = std::clamp(row, 1, SCREEN_ROWS);
    column_ = std::clamp(column, 1, SCREEN_COLUMNS);
}

void Screen::setColour(int foreground, int background) {
    foreground_ = foreground & 15;
    background_ = background & 7;
}

void Screen::setColour(int foreground) {
    foreground_ = foreground & 15;
}

void Screen::putCharacter(std::uint8_t character) {
    // Column 81 means the last write filled column 80, so a character in the bottom right corner
    // scrolls nothing until another follows.
    if (column_ > SCREEN_COLUMNS) {  // the wrap deferred from the last write
        column_ = 1;
        if (row_ == windowBottom_) {
            scrollWindow();
        } else if (row_ < SCREEN_ROWS) {
            ++row_;
        }
    }
    cells_[row_ - 1][column_ - 1] = ScreenCell{character, static_cast<std::uint8_t>(foreground_),
                                               static_cast<std::uint8_t>(background_)};
    ++column_;
    changed_ = true;
}

void Screen::writeText(std::string_view text) {
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
}

void Screen::lineBreak() {
    // This also drops a deferred wrap, so an 80-character line written from column 1 moves down
    // one row, not two.
    column_ = 1;
    if (row_ == windowBottom_) {
        scrollWindow();
    } else if (row_ < SCREEN_ROWS) {
        ++row_;
    }
}

void Screen::writeLine(std::string_view text) {
    writeText(text);
    lineBreak();
}

void Screen::writeNumber(int value) {
    writeText(std::string(" ").append(std::to_string(value)).append(" "));
}

void Screen::scrollWindow() {
    for (int row = windowTop_; row < windowBottom_; ++row) cells_[row - 1] = cells_[row];
    cells_[windowBottom_ - 1].fill(ScreenCell{' ', static_cast<std::uint8_t>(foreground_),
                                              static_cast<std::uint8_t>(background_)});
    changed_ = true;
}

void Screen::clearScreen() {
    for (int row = windowTop_; row <= windowBottom_; ++row) {
        cells_[row - 1].fill(ScreenCell{' ', static_cast<std::uint8_t>(foreground_),
                                        static_cast<std::uint8_t>(background_)});
    }
    row_ = windowTop_;
    column_ = 1;
    changed_ = true;
}

void Screen::setTextWindow(int top, int bottom) {
    windowTop_ = std::clamp(top, 1, SCREEN_ROWS);
    // Bounded by the clamped top, so the window keeps at least one row: 30 and 5 give 25 to 25.
    windowBottom_ = std::clamp(bottom, windowTop_, SCREEN_ROWS);
    row_ = windowTop_;
    column_ = 1;
}

SavedScreen::SavedScreen(SavedScreen&& other) noexcept
    : screen_(other.screen_), cells_(other.cells_), exceptions_(other.exceptions_) {
    // Leaves one owner, so the picture is not put back twice.
    other.screen_ = nullptr;
}

SavedScreen::~SavedScreen() {
    // Comparing counts, not testing for zero, lets a box opened during an earlier unwinding still
    // restore.
    if (screen_ != nullptr && std::uncaught_exceptions() <= exceptions_) {
        screen_->restoreScreen(*this);
    }
}

void Screen::restoreScreen(const SavedScreen& saved) {
    cells_ = saved.cells_;
    changed_ = true;
}

std::uint8_t Screen::readScreenChar(int row, int column) const {
    return cell(std::clamp(row, 1, SCREEN_ROWS), std::clamp(column, 1, SCREEN_COLUMNS)).character;
}

void Screen::present() {
    if (!changed_) return;
    terminal_.show(cells_);
    changed_ = false;
}

Key Screen::pollKey() {
    present();
    return terminal_.readKey(false);
}

Key Screen::waitKey() {
    present();
    return terminal_.readKey(true);
}

void Screen::suspendTerminal() {
    // Passed counting from 0, with the deferred column 81 first brought back to 80, giving 79.
    terminal_.suspend(cells_, row_ - 1, std::min(column_, SCREEN_COLUMNS) - 1);
    changed_ = false;
}

void Screen::resumeTerminal() {
    terminal_.resume();
    // The next present() must send the grid even if nothing was drawn meanwhile.
    changed_ = true;
}

std::string Screen::text(int row, int column, int width) const {
    std::string out;
    for (int c = column; c < column + width && c <= SCREEN_COLUMNS; ++c) {
        out += static_cast<char>(cell(row, c).character);
    }
    return out;
}

}  // namespace mj
