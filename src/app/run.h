// One run of the program from start to end: read the catalogue, list the add-ons and bring
// the catalogue in line with them, run the main screen, save on quit.
#pragma once

#include "app/program.h"

namespace mj {

// Lists the *.WAD files other than the game's own DOOM.WAD and DOOM1.WAD into diskWads,
// diskWadCount and diskFileNames. False when the listing held no *.WAD file at all.
bool scanDirectory(ProgramState& state);

// Brings the catalogue in line with the add-ons found, showing the progress line.
void updateCatalogue(ProgramState& state, Screen& screen);

// Runs the program once on a fresh state. Throws SystemError when the start-up fails (the
// catalogue missing or short, an add-on that cannot be read); nothing is written then.
RunOutcome runProgram(Screen& screen, Services& services);

}  // namespace mj
