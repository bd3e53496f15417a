/*
 * Drives the terminal through curses and turns its input bytes into keys. A screen handed to show
 * is kept in wanted_ and compared with shown_, so that only changed cells are drawn; a resize,
 * noticed while reading input, repaints from wanted_. Input goes from readByte into pending_, and
 * readKey decodes it from there. suspend and resume hand the terminal over and take it back, and
 * terminalIsOurs tells the signal handler which side holds it.
 */
#include "platform/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace mj {
namespace {

// How long the bytes of one escape sequence may take to arrive; a lone ESC is told from the
// start of a sequence by this.
constexpr int SEQUENCE_TIMEOUT_MS = 25;

// What a signal handler needs to give the terminal back: the terminal modes from before the
// program started and the bytes that leave the full-screen mode. Set once, read in handlers.
struct termios savedModes;
bool haveSavedModes = false;
std::array<char, 256> leaveSequence{};
std::size_t leaveSequenceLength = 0;
// True only while curses holds the screen; the handler must not touch the terminal's modes at
// other times.
volatile std::sig_atomic_t terminalIsOurs = 0;

constexpr std::array<int, 9> FATAL_SIGNALS = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                              SIGBUS,  SIGFPE, SIGILL, SIGABRT};

// Only write and tcsetattr are used to restore, with bytes prepared beforehand, because curses
// calls are not safe in a signal handler. The default action is then put back and the signal
// raised again, so the parent sees the real cause of death.
extern "C" void restoreTerminalAndDie(int signalNumber) {
    if (terminalIsOurs) {
        if (leaveSequenceLength > 0) {
            ssize_t ignored = write(STDOUT_FILENO, leaveSequence.data(), leaveSequenceLength);
            (void)ignored;
        }
        if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// tigetstr gives null for a capability the terminal lacks and -1 for a name that is not a string
// capability; both add nothing.
void appendCapability(std::string& out, const char* name) {
    char* value = tigetstr(name);
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) out += value;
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

// Takes 16-255 only. From 232 on it is a grey ramp, 8 to 238; below that a 6x6x6 cube. Index 67
// gives n = 51, so the levels 1, 2, 3 and the colour 95, 135, 175.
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
        // Strictly less, so the lowest index wins a tie. Light grey (170, 170, 170) ends at 248,
        // grey 168 with distance 12, rather than the cube's 175 with distance 75.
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
    // Must come before nl_langinfo and newterm, as both take the character set from the locale.
    std::setlocale(LC_ALL, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Read before newterm, which changes the modes.
    haveSavedModes = tcgetattr(STDIN_FILENO, &savedModes) == 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        throw TerminalUnavailable(std::string("unknown terminal type '") + term + "'");
    }
    set_term(screen);
    char* move = tigetstr("cup");
    if (move == nullptr || move == reinterpret_cast<char*>(-1)) {
        // The destructor does not run when a constructor throws, so the screen is given back here.
        endwin();
        delscreen(screen);
        throw TerminalUnavailable(std::string("the terminal type '") + term +
                                  "' cannot move the cursor");
    }
    // Ctrl-C and the like arrive as bytes instead of signals.
    raw();
    noecho();
    nonl();
    // Escape sequences stay undecoded, for decodeKey to read.
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // Keeps refresh from breaking off when input is already waiting.
    typeahead(-1);
    curs_set(0);
    leaveok(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        colourCount_ = COLORS;
    }

    std::string leave;
    appendCapability(leave, "sgr0");
    appendCapability(leave, "cnorm");
    appendCapability(leave, "rmcup");
    // A longer sequence is cut to the 256 bytes of the buffer.
    leaveSequenceLength = std::min(leave.size(), leaveSequence.size());
    std::memcpy(leaveSequence.data(), leave.data(), leaveSequenceLength);
    // Set after the leave sequence is complete and before the handlers are installed, so a handler
    // never sees half of it.
    terminalIsOurs = 1;
    for (int s : FATAL_SIGNALS) std::signal(s, restoreTerminalAndDie);
}

CursesTerminal::~CursesTerminal() {
    if (!suspended_) endwin();
    terminalIsOurs = 0;
    for (int s : FATAL_SIGNALS) std::signal(s, SIG_DFL);
    delscreen(set_term(nullptr));
}

bool CursesTerminal::fitsScreen() const {
    return LINES >= SCREEN_ROWS && COLS >= SCREEN_COLUMNS;
}

// Pairs are made on first use and numbered from 1, because curses keeps pair 0 for the default
// colours. When no pair is left the cell gets pair 0.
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
        // Foreground 12 (light red) has low bits 4, which is ANSI 1; with 16 colours it becomes 9,
        // with 8 it stays 1 and drawCell adds bold. Backgrounds lose their bright bit.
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
        // Without colours only a light grey background can be told apart, as reverse video.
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
    refresh();
    // The message has overwritten the picture, so the next show must draw every cell.
    shownValid_ = false;
}

void CursesTerminal::show(const ScreenGrid& cells) {
    // Stored before the early returns, so that a picture given while suspended or too small is
    // painted later.
    wanted_ = cells;
    if (suspended_) return;
    tooSmall_ = !fitsScreen();
    if (tooSmall_) {
        showTooSmall();
        return;
    }
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const ScreenCell& cell = cells[row][column];
            if (shownValid_ && shown_[row][column] == cell) continue;
            drawCell(row, column, cell);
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

// Returns one byte, or ERR once timeoutMs has passed without input; -1 waits without limit. A
// resize is handled here and starts the wait afresh.
int CursesTerminal::readByte(int timeoutMs) {
    for (;;) {
        timeout(timeoutMs);
        int c = getch();
        if (c == KEY_RESIZE) {
            redrawAll();
            continue;
        }
        if (c == ERR || tooSmall_) {
            if (c == ERR) return ERR;
            continue;  // keys typed while the screen cannot be seen are dropped
        }
        return c & 0xFF;
    }
}

// Bytes beyond the decoded key stay in pending_ for the next call. Without wait, an empty Key
// means that nothing was typed.
Key CursesTerminal::readKey(bool wait) {
    for (;;) {
        if (pending_.empty()) {
            int c = readByte(wait ? -1 : 0);
            if (c == ERR) {
                if (wait) continue;
                return Key{};
            }
            pending_ += static_cast<char>(c);
        }
        auto decoded = decodeKey(pending_, false);
        while (!decoded) {
            int c = readByte(SEQUENCE_TIMEOUT_MS);
            if (c == ERR) {
                // No further byte came in time, so the decoder must settle for what it has: a lone
                // ESC becomes a key.
                decoded = decodeKey(pending_, true);
            } else {
                pending_ += static_cast<char>(c);
                decoded = decodeKey(pending_, false);
            }
        }
        pending_.erase(0, decoded->length);
        // Input that stands for no key is dropped and reading goes on.
        if (!decoded->key.empty()) return decoded->key;
        if (!wait && pending_.empty()) return Key{};
    }
}

void CursesTerminal::suspend(const ScreenGrid& cells, int cursorRow, int cursorColumn) {
    if (suspended_) return;
    // Must precede setting suspended_, since show draws nothing after that; it also leaves these
    // cells in wanted_ for resume.
    show(cells);
    endwin();
    suspended_ = true;
    terminalIsOurs = 0;

    // Leave the same picture as plain text on the normal screen, in the terminal's own colours.
    std::string out;
    appendCapability(out, "sgr0");
    appendCapability(out, "clear");
    // Blank rows below the last text are not written.
    int lastRow = -1;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (const ScreenCell& cell : cells[row]) {
            if (cell.character != ' ' && cell.character != 0) lastRow = row;
        }
    }
    for (int row = 0; row <= lastRow; ++row) {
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
        out += tiparm(move, cursorRow, cursorColumn);
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

void CursesTerminal::resume() {
    if (!suspended_) return;
    // Cleared first, or redrawAll would draw nothing.
    suspended_ = false;
    terminalIsOurs = 1;
    reset_prog_mode();
    // Another program may have written on the screen, so curses must not rely on its own record of
    // it.
    clearok(curscr, TRUE);
    refresh();
    redrawAll();
}

}  // namespace mj
