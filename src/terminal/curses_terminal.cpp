#include "terminal/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/cp437.h"
#include "system/printable.h"
#include "system/signals.h"
#include "terminal/key_decoder.h"

namespace mj {
namespace {

// The terminal modes from before the program started, and from before another program (the
// game) was given the terminal.
struct termios savedModes;
bool haveSavedModes = false;
struct termios modesBeforeOther;
bool haveModesBeforeOther = false;

// Modes of the xterm family that another program may leave set and that no terminfo entry
// undoes: the alternate screen left without moving the cursor (47/1047, not 1049, which puts
// back a cursor saved long ago), the mouse reports (1000-1003, with their encodings 1005, 1006
// and 1015), bracketed paste (2004). Terminals of the family ignore modes they do not know.
constexpr const char* XTERM_MODES_OFF =
    "\x1b[?1047l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l"
    "\x1b[?1015l\x1b[?2004l";

// Where tputs puts the bytes of a capability while appendExpanded runs.
std::string* expandedInto = nullptr;
int putExpanded(int c) {
    expandedInto->push_back(static_cast<char>(c));
    return c;
}

// A capability's bytes with its padding ("$<5>") expanded as the terminal wants it, never
// left in the text.
void appendExpanded(std::string& out, const char* value) {
    expandedInto = &out;
    tputs(value, 1, putExpanded);
    expandedInto = nullptr;
}

void appendCapability(std::string& out, const char* name) {
    char* value = tigetstr(name);
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) appendExpanded(out, value);
}

// The 16 PC colours as the VGA card shows them.
constexpr std::array<std::array<int, 3>, 16> VGA_RGB = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// PC colour order is blue-green-red in bits 0-2; ANSI's is red-green-blue.
constexpr std::array<int, 8> ANSI_OF_PC = {0, 4, 2, 6, 1, 5, 3, 7};

std::array<int, 3> xtermRgb(int index) {
    if (index >= 232) {
        int level = 8 + 10 * (index - 232);
        return {level, level, level};
    }
    constexpr std::array<int, 6> LEVELS = {0, 95, 135, 175, 215, 255};
    int n = index - 16;
    return {LEVELS[n / 36], LEVELS[(n / 6) % 6], LEVELS[n % 6]};
}

// The entry of the fixed part of the 256-colour palette (16-255, which themes leave alone)
// nearest to a VGA colour.
int nearestXtermColour(int pc) {
    int best = 16;
    long bestDistance = -1;
    for (int index = 16; index < 256; ++index) {
        auto rgb = xtermRgb(index);
        long distance = 0;
        for (int k = 0; k < 3; ++k) {
            long d = rgb[k] - VGA_RGB[pc][k];
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = index;
        }
    }
    return best;
}

}  // namespace

CursesTerminal::CursesTerminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw TerminalUnavailable("standard input and output must be a terminal");
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') throw TerminalUnavailable("TERM is not set");
    std::setlocale(LC_ALL, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    haveSavedModes = tcgetattr(STDIN_FILENO, &savedModes) == 0;
    // Before curses starts, so that it installs no signal handlers of its own.
    installSignalHandlers();
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        removeSignalHandlers();
        throw TerminalUnavailable("unknown terminal type '" + escapeControls(term) + "'");
    }
    set_term(screen);
    char* move = tigetstr("cup");
    if (move == nullptr || move == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        removeSignalHandlers();
        throw TerminalUnavailable("the terminal type '" + escapeControls(term) +
                                  "' cannot move the cursor");
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1);
    curs_set(0);
    leaveok(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        colourCount_ = COLORS;
    }

    appendCapability(leave_, "sgr0");
    appendCapability(leave_, "cnorm");
    appendCapability(leave_, "rmcup");
    // The program never turns the keypad's application mode on, so "as it was" is off.
    appendCapability(afterOther_, "sgr0");
    if (std::strncmp(move, "\x1b[", 2) == 0) {
        afterOther_ += XTERM_MODES_OFF;
    } else {
        appendCapability(afterOther_, "rmcup");
    }
    appendCapability(afterOther_, "cnorm");
    appendCapability(afterOther_, "rmkx");
    setTerminalRestore(haveSavedModes ? STDIN_FILENO : -1, savedModes, STDOUT_FILENO, leave_);
    setTerminalRestoreActive(true);
    escapeDelayMs_ = escapeDelayMs(std::getenv("ESCDELAY"));
}

CursesTerminal::~CursesTerminal() {
    setTerminalRestoreActive(false);
    if (suspended_) restoreAfterOther();
    if (!suspended_) endwin();
    delscreen(set_term(nullptr));
    removeSignalHandlers();
}

bool CursesTerminal::fitsScreen() const {
    return hiddenTopRows(LINES, COLS) >= 0;
}

int CursesTerminal::colourPair(int foreground, int background) {
    auto found = pairs_.find({foreground, background});
    if (found != pairs_.end()) return found->second;
    int next = static_cast<int>(pairs_.size()) + 1;
    if (next >= COLOR_PAIRS) return 0;
    int fg;
    int bg;
    if (colourCount_ >= 256) {
        fg = nearestXtermColour(foreground);
        bg = nearestXtermColour(background);
    } else {
        fg = ANSI_OF_PC[foreground & 7] + (colourCount_ >= 16 && foreground >= 8 ? 8 : 0);
        bg = ANSI_OF_PC[background & 7];
    }
    init_pair(static_cast<short>(next), static_cast<short>(fg), static_cast<short>(bg));
    pairs_[{foreground, background}] = next;
    return next;
}

void CursesTerminal::drawCell(int row, int column, const ScreenCell& cell) {
    attr_t attributes = A_NORMAL;
    int pair = 0;
    if (colourCount_ > 0) {
        pair = colourPair(cell.foreground, cell.background);
        if (colourCount_ < 16 && cell.foreground >= 8) attributes |= A_BOLD;
    } else {
        if (cell.background == 7) attributes |= A_REVERSE;
        if (cell.foreground >= 8) attributes |= A_BOLD;
    }
    wchar_t text[2] = {L' ', L'\0'};
    if (unicode_) {
        text[0] = static_cast<wchar_t>(cp437ToUnicode(cell.character));
    } else {
        text[0] = static_cast<wchar_t>(static_cast<unsigned char>(cp437ToAscii(cell.character)));
    }
    cchar_t glyph;
    setcchar(&glyph, text, attributes, static_cast<short>(pair), nullptr);
    mvadd_wch(row, column, &glyph);
}

void CursesTerminal::showTooSmall() {
    attrset(A_NORMAL);
    erase();
    mvaddnstr(0, 0, "Please enlarge the terminal to 80x25.", COLS);
    if (LINES > 1) mvaddnstr(1, 0, "Or press Q or Ctrl-C to save and quit.", COLS);
    refresh();
    shownValid_ = false;
}

void CursesTerminal::show(const ScreenGrid& cells) {
    wanted_ = cells;
    if (suspended_) return;
    tooSmall_ = !fitsScreen();
    if (tooSmall_) {
        showTooSmall();
        return;
    }
    // A resize redraws everything, so the rows left out change only with shownValid_ false.
    const int hidden = hiddenTopRows(LINES, COLS);
    for (int row = hidden; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const ScreenCell& cell = cells[row][column];
            if (shownValid_ && shown_[row][column] == cell) continue;
            drawCell(row - hidden, column, cell);
        }
    }
    shown_ = cells;
    shownValid_ = true;
    refresh();
}

void CursesTerminal::redrawAll() {
    shownValid_ = false;
    if (fitsScreen()) {
        attrset(A_NORMAL);
        erase();
    }
    show(wanted_);
}

void CursesTerminal::syncSize() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        if (size.ws_row != LINES || size.ws_col != COLS) resizeterm(size.ws_row, size.ws_col);
    }
}

void CursesTerminal::takeBack() {
    // endwin first: the next refresh then sets the program's modes again, enters the
    // full-screen mode and hides the cursor, whatever happened while we were stopped.
    endwin();
    syncSize();
    clearok(curscr, TRUE);
    redrawAll();
}

void CursesTerminal::endSession(SessionEnd end) {
    ended_ = end;
    throw end;
}

void CursesTerminal::handleSignalEvents() {
    if (ended_) throw *ended_;
    SignalEvents events = takeSignalEvents();
    if (!suspended_) {
        if (events.continued) {
            takeBack();
        } else if (events.resized) {
            syncSize();
            redrawAll();
        }
    }
    if (events.endSignal != 0) endSession(SessionEnd(SessionEnd::Cause::Signal, events.endSignal));
}

bool CursesTerminal::awaitInput(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const SessionEnd gone(SessionEnd::Cause::TerminalGone, SIGHUP);
    for (;;) {
        handleSignalEvents();
        int remaining = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            remaining = static_cast<int>(std::max<long long>(0, left.count()));
        }
        std::array<pollfd, 2> waits = {
            {{STDIN_FILENO, POLLIN, 0}, {signalWakeDescriptor(), POLLIN, 0}}};
        int ready = poll(waits.data(), waits[1].fd >= 0 ? 2 : 1, remaining);
        if (ready < 0) {
            if (errno == EINTR) continue;
            endSession(gone);
        }
        if (ready == 0) return false;
        if (waits[1].fd >= 0 && waits[1].revents != 0) continue;  // a signal: see above
        if (waits[0].revents == 0) continue;
        std::array<char, 256> buffer{};
        ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got > 0) {
            input_.append(buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or an error (EIO once the terminal has hung up): it is gone, and
        // waiting on would only spin.
        endSession(gone);
    }
}

Key CursesTerminal::readKey(bool wait) {
    for (;;) {
        handleSignalEvents();
        if (input_.empty() && !awaitInput(wait ? -1 : 0)) return Key{};
        auto decoded = decodeKey(input_, false);
        while (!decoded) {
            bool more = awaitInput(escapeDelayMs_);
            decoded = decodeKey(input_, !more);
        }
        Key key = std::move(decoded->key);
        input_.erase(0, decoded->length);
        if (tooSmall_) {
            // The screen cannot be seen: only the keys that leave count.
            if (leavesTooSmallRequest(key)) {
                endSession(SessionEnd(SessionEnd::Cause::UserQuit, 0));
            }
            continue;
        }
        if (!key.empty()) return key;
        if (!wait && input_.empty()) return Key{};
    }
}

void CursesTerminal::suspend(const ScreenGrid& cells, int cursorRow, int cursorColumn) {
    if (suspended_) return;
    show(cells);
    endwin();
    suspended_ = true;
    // What the next program may change is put back after it, and by the handlers of a signal
    // that ends or stops this process meanwhile.
    haveModesBeforeOther = tcgetattr(STDIN_FILENO, &modesBeforeOther) == 0;
    otherRestored_ = false;
    setTerminalRestore(haveModesBeforeOther ? STDIN_FILENO : -1, modesBeforeOther, STDOUT_FILENO,
                       afterOther_);

    // Leave the same picture as plain text on the normal screen, in the terminal's own colours.
    std::string out;
    appendCapability(out, "sgr0");
    appendCapability(out, "clear");
    int lastRow = -1;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (const ScreenCell& cell : cells[row]) {
            if (cell.character != ' ' && cell.character != 0) lastRow = row;
        }
    }
    // The last rows that hold text, as many as the terminal has lines.
    const int firstRow = std::max(0, lastRow + 1 - LINES);
    for (int row = firstRow; row <= lastRow; ++row) {
        std::string line;
        for (const ScreenCell& cell : cells[row]) {
            if (unicode_) {
                appendUtf8(line, cp437ToUnicode(cell.character));
            } else {
                line += cp437ToAscii(cell.character);
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += "\r\n";
    }
    char* move = tigetstr("cup");
    if (move != nullptr && move != reinterpret_cast<char*>(-1)) {
        appendExpanded(out, tiparm(move, std::max(0, cursorRow - firstRow), cursorColumn));
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

void CursesTerminal::restoreAfterOther() {
    if (otherRestored_) return;
    otherRestored_ = true;
    std::fflush(stdout);
    std::size_t done = 0;
    while (done < afterOther_.size()) {
        ssize_t put = write(STDOUT_FILENO, afterOther_.data() + done, afterOther_.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    if (haveModesBeforeOther) tcsetattr(STDIN_FILENO, TCSANOW, &modesBeforeOther);
}

void CursesTerminal::pauseWhileSuspended(std::string_view line) {
    restoreAfterOther();
    std::string out = "\r\n";
    for (char c : line) {
        auto code = static_cast<std::uint8_t>(c);
        if (unicode_) {
            appendUtf8(out, cp437ToUnicode(code));
        } else {
            out += cp437ToAscii(code);
        }
    }
    out += "\r\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);

    // One key, unechoed; Ctrl-C is a key here too. The terminal's mode from before the other
    // program is put back however the wait ends.
    termios before{};
    bool haveModes = tcgetattr(STDIN_FILENO, &before) == 0;
    struct Restore {
        bool active;
        const termios& modes;
        ~Restore() {
            if (active) tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        }
    } restore{haveModes, before};
    if (haveModes) {
        termios keyMode = before;
        keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        keyMode.c_cc[VMIN] = 1;
        keyMode.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
    }
    input_.clear();
    awaitInput(-1);
    input_.clear();
}

void CursesTerminal::resume() {
    if (!suspended_) return;
    restoreAfterOther();
    setTerminalRestore(haveSavedModes ? STDIN_FILENO : -1, savedModes, STDOUT_FILENO, leave_);
    suspended_ = false;
    reset_prog_mode();
    syncSize();
    clearok(curscr, TRUE);
    refresh();
    redrawAll();
}

}  // namespace mj
