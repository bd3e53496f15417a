// Playing what Execute wrote: the launch command of W.BAT (and the W.RSP it names) run as DOS
// would run it, without a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "process/game_launcher.h"

namespace mj {

struct PlayOutcome {
    // The game's exit status, 128 plus the signal that ended it, 2 when the batch file cannot
    // be run (missing, no second line, not a DOOM command, a missing response file), or 127
    // when no game program was found.
    int exitStatus = 0;
    // What to tell the user on standard error, without the program's name; may be empty.
    std::string message;
};

// Reads the launch command of `file` (a DOS name, "W.BAT", is looked up as the directory
// listing does, in any case; a name with a '/' is taken as it is), turns each add-on's DOS
// name into the real name of its file, and runs it with `runGame`.
PlayOutcome playBatchFile(const std::string& file, const GameRunner& runGame);

}  // namespace mj
