// The main screen: the frame, the list of the 80 catalogue slots, the selection and the
// command loop that hands each key to its command.
#pragma once

#include "app/program.h"
#include "app/slot_layout.h"

namespace mj {

// Draws the empty frame on a cleared screen.
void drawMainFrame(Screen& screen);

// Draws the list, clears the marks and selects slot 1.
void showList(Program& program);

// Writes the warp of the title line from column 68 (ProgramState::warpTitleText), for the game
// of the add-ons to play.
void showWarpInTitle(Program& program);

// The command loop alone, on the list as it stands: reads keys and runs their commands until
// one of them returns Quit or Restart, which it returns. When a command leaves the add-ons to
// play of the other game (a mark, a move of the selection), the title line's warp follows, so
// that it shows the warp of the game Execute would start. With add-ons of one game only it
// changes only by the warp command.
Next commandLoop(Program& program);

// Runs the command bound to a key (nothing for an unbound key) and returns what it returned.
Next dispatchKey(Program& program, const Key& key);

// Moves the selection; each redraws just the two name fields concerned.
Next moveSelectionUp(Program& program);
Next moveSelectionDown(Program& program);
Next moveSelectionRight(Program& program);
Next moveSelectionLeft(Program& program);

}  // namespace mj
