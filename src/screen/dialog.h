// Pop-up boxes over the screen: the lines of a box, the modal helper that every box shares
// (save the screen, draw, wait for a deciding key, restore), and the message and error boxes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"
#include "system/system_error.h"

namespace mj {

inline constexpr int BOX_FOREGROUND = 14;  // yellow
inline constexpr int BOX_BACKGROUND = 4;   // red

// A text written in UTF-8 in the source, as the code page 437 bytes the screen holds.
std::string cp437(std::string_view utf8);

// The lines of a box `width` cells wide, each with a one-cell margin on both sides.
std::string boxTop(int width);
std::string boxSeparator(int width);
std::string boxBottom(int width);
// The text padded with blanks (or cut) to the inner width.
std::string boxText(std::string_view text, int width);

// Writes each line at (top + i, left) with moveCursor and writeText, in the current colours.
void drawLines(Screen& screen, int top, int left, const std::vector<std::string>& lines);

// A box: its lines (code page 437), where its first line goes, and its colours.
struct Box {
    int top;
    int left;
    std::vector<std::string> lines;
    int foreground = BOX_FOREGROUND;
    int background = BOX_BACKGROUND;
};

// Which keys close a box: true for the deciding key. An empty test takes any key.
using KeyTest = std::function<bool(const Key&)>;

// Saves the screen, draws the box, waits for a deciding key (other keys do nothing), restores
// the screen and returns the key.
Key runModal(Screen& screen, const Box& box, const KeyTest& decides = {});

// Draws the box over what is showing, without saving or restoring the screen.
void drawBox(Screen& screen, const Box& box);

// The box of a failed operation: the error's name, the file it concerns, what the file holds
// now and what the device said when known (escaped), and "press any key";
// waits for a key (which does nothing else) and restores the screen.
void showErrorBox(Screen& screen, const SystemError& error);

// The error box with a choice instead of "press any key": `yes` (for example " Y quits
// without saving,") and " any other key goes back.". True when the key was Y or y.
bool askAfterError(Screen& screen, const SystemError& error, std::string_view yes);

// The characters a line of a message box holds; longer lines are cut, `more` is wrapped.
inline constexpr std::size_t MESSAGE_LINE_WIDTH = 28;

// A message (up to two lines, then `more` wrapped to the box) in the same kind of box; waits
// for a key.
void showMessageBox(Screen& screen, std::string_view line1, std::string_view line2,
                    std::string_view more = {});

}  // namespace mj
