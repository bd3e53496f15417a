// The main screen: the frame, the list of the 80 catalogue slots, the selection and the
// command loop that hands each key to its command.
#pragma once

#include "core/program_state.h"

namespace mj {

// Screen row and name column of a slot: four columns of twenty.
inline int slotRow(int slot) {
    return 4 + (slot - 1) % 20;
}
inline int slotColumn(int slot) {
    return 7 + 19 * ((slot - 1) / 20);
}

// Draws the empty frame on a cleared screen and keeps a copy of it (saveScreen).
void drawMainFrame(Screen& screen);

// Draws the list, clears the marks, selects slot 1 and runs the command loop until a quit
// is confirmed or a command asks for the program to start over.
void runCommandLoop(Program& program);

// The command loop alone, on the list as it stands.
void commandLoop(Program& program);

// Moves the selection; each redraws just the two name fields concerned.
void moveSelectionUp(Program& program);
void moveSelectionDown(Program& program);
void moveSelectionRight(Program& program);
void moveSelectionLeft(Program& program);

}  // namespace mj
