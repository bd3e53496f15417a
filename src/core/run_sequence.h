// One run of the program from start to end: read the catalogue, scan the directory, run the
// main screen, save on quit.
#pragma once

#include "core/program_state.h"
#include "ui/screen.h"

namespace mj {

// Runs the program once on a fresh state. Throws ProgramError when the start-up fails (the
// catalogue missing or short, an add-on that cannot be read); nothing is written then.
RunOutcome runProgram(Screen& screen, Services& services);

}  // namespace mj
