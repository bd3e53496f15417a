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

// The command loop alone, on the list as it stands: reads keys and runs their commands until
// one of them returns Quit or Restart, which it returns.
Next commandLoop(Program& program);

// Runs the command bound to a key (nothing for an unbound key) and returns what it returned.
Next dispatchKey(Program& program, const Key& key);

// Moves the selection; each redraws just the two name fields concerned.
Next moveSelectionUp(Program& program);
Next moveSelectionDown(Program& program);
Next moveSelectionRight(Program& program);
Next moveSelectionLeft(Program& program);

}  // namespace mj
