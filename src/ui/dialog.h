// The shared shape of every pop-up box: save the screen, draw the stored lines of the box's
// full width, wait for the deciding key, restore the screen.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "ui/screen.h"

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
void drawLines(Screen& screen, int top, int left, std::initializer_list<std::string> lines);

// The episode-and-mission box of the warp and change commands (rows 10-15 at column 30, in
// the current colours) with its arrow keys: Up/Down step the episode through 1-3 and
// Left/Right the mission through 1-9, wrapping round; a value outside its range goes to 1 (Up,
// Right) or to the top (Down, Left) on its first step. ENTER keeps the values, ESC puts back
// those the box opened with. The caller saves and restores the screen.
void chooseEpisodeAndMission(Screen& screen, std::string_view title, int& episode, int& mission);

// Shows a failed operation in a box over the screen: the error's name, the file it concerns
// and "press any key"; waits for a key (which does nothing else) and restores the screen.
void showErrorBox(Screen& screen, std::string_view error, std::string_view file);

// Shows a message (up to two lines) in the same kind of box and waits for a key.
void showMessageBox(Screen& screen, std::string_view line1, std::string_view line2);

}  // namespace mj
