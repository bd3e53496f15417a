/*
 * Builds framed text boxes as lists of equally wide code page 437 strings, draws them and waits
 * for a key. The error and message functions compose a box with messageBox, which wraps and pads
 * its text, and hand it to runModal, which saves the screen, draws and reads keys. Widths are
 * counted in bytes throughout, so text must already be in code page 437, one byte to a column,
 * when it is wrapped or padded.
 */
#include "screen/dialog.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "system/cp437.h"
#include "system/printable.h"

namespace mj {
namespace {

constexpr char HORIZONTAL = '\xC4';
constexpr char VERTICAL = '\xB3';

// The blank and corner at either end take four columns, so `width` must be at least 4: a width of
// 33 gives 29 rule characters.
std::string ruled(char left, char right, int width) {
    return std::string(" ") + left + std::string(static_cast<std::size_t>(width - 4), HORIZONTAL) +
           right + " ";
}

constexpr int MESSAGE_ROW = 10;
constexpr int MESSAGE_LEFT = 30;
constexpr int MESSAGE_WIDTH = 33;
static_assert(MESSAGE_LINE_WIDTH == MESSAGE_WIDTH - 5, "a line between the margins and the frame");

// The lines of an error's detail a box shows at most.
constexpr std::size_t DETAIL_LINES = 3;

// The text in lines of at most `width` characters, broken between words, and inside a word
// longer than a line.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        std::size_t blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        // Runs only with an empty line: a word that did not fit beside earlier text has just
        // caused that text to be flushed.
        while (line.size() + word.size() > width) {
            std::size_t room = width - line.size();
            lines.push_back(line + std::string(word.substr(0, room)));
            line.clear();
            word.remove_prefix(room);
        }
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A message box: its lines, then the lines of `more` (a text broken between words), those of
// `detail` (outside text: its control bytes escaped, in code page 437, at most DETAIL_LINES
// lines), a blank line and the line that says what the keys do.
Box messageBox(std::initializer_list<std::string_view> lines, std::string_view more,
               std::initializer_list<std::string_view> keys, std::string_view detail = {}) {
    Box box{MESSAGE_ROW, MESSAGE_LEFT, {boxTop(MESSAGE_WIDTH)}};
    auto add = [&](std::string_view text) {
        // The added margin blank uses one of the 29 inner columns, which leaves 28 for text, as
        // the static_assert checks.
        box.lines.push_back(boxText(std::string(" ") += text, MESSAGE_WIDTH));
    };
    for (std::string_view line : lines) add(line);
    for (const std::string& line : wrapped(more, MESSAGE_LINE_WIDTH)) add(line);
    // Escaping and conversion change the text's length, so both come before wrapping.
    std::vector<std::string> detailLines =
        wrapped(utf8ToCp437(escapeControls(detail)), MESSAGE_LINE_WIDTH);
    if (detailLines.size() > DETAIL_LINES) detailLines.resize(DETAIL_LINES);
    for (const std::string& line : detailLines) add(line);
    box.lines.push_back(boxText("", MESSAGE_WIDTH));
    for (std::string_view line : keys) add(line);
    box.lines.push_back(boxBottom(MESSAGE_WIDTH));
    return box;
}

}  // namespace

std::string cp437(std::string_view utf8) {
    return utf8ToCp437(utf8);
}

std::string boxTop(int width) {
    return ruled('\xDA', '\xBF', width);
}
std::string boxSeparator(int width) {
    return ruled('\xC3', '\xB4', width);
}
std::string boxBottom(int width) {
    return ruled('\xC0', '\xD9', width);
}

// Cuts or pads to exactly `width` columns, which keeps the right-hand frame aligned with the
// rules.
std::string boxText(std::string_view text, int width) {
    std::string inner(text.substr(0, static_cast<std::size_t>(width - 4)));
    inner.resize(static_cast<std::size_t>(width - 4), ' ');
    return std::string(" ") + VERTICAL + inner + VERTICAL + " ";
}

void drawLines(Screen& screen, int top, int left, const std::vector<std::string>& lines) {
    int row = top;
    for (const std::string& line : lines) {
        screen.moveCursor(row++, left);
        screen.writeText(line);
    }
}

void drawBox(Screen& screen, const Box& box) {
    screen.setColour(box.foreground, box.background);
    drawLines(screen, box.top, box.left, box.lines);
}

Key runModal(Screen& screen, const Box& box, const KeyTest& decides) {
    // Must be taken before the box is drawn, to hold what the box covers.
    SavedScreen covered = screen.saveScreen();
    drawBox(screen, box);
    // With an empty `decides`, the first key ends the wait.
    Key key = screen.waitKey();
    while (decides && !decides(key)) key = screen.waitKey();
    return key;
}

void showErrorBox(Screen& screen, const SystemError& error) {
    runModal(screen, messageBox({error.errorName(), error.file()}, error.fileState(),
                                {"press any key"}, error.detail()));
}

bool askAfterError(Screen& screen, const SystemError& error, std::string_view yes) {
    // `yes` must hold a non-blank character, or substr throws; messageBox adds its own margin.
    std::string_view keys = yes.substr(yes.find_first_not_of(' '));
    Key key = runModal(screen, messageBox({error.errorName(), error.file()}, error.fileState(),
                                          {keys, "any other key goes back."}, error.detail()));
    return key == "Y" || key == "y";
}

void showMessageBox(Screen& screen, std::string_view line1, std::string_view line2,
                    std::string_view more) {
    runModal(screen, messageBox({line1, line2}, more, {"press any key"}));
}

}  // namespace mj
