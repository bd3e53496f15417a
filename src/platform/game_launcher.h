// Starting the game: the program "DOOM" found on PATH, run with an argument vector (never
// through a shell), waited for.
#pragma once

#include <string>
#include <vector>

namespace mj {

enum class LaunchResult { Finished, NotFound };

// Runs `arguments[0]` (looked up on PATH) with the arguments and waits for it to end. While it
// runs, SIGINT and SIGQUIT are ignored here, as a shell ignores them for its child; the child
// gets them as usual. Throws SystemError when the program exists but cannot be started.
LaunchResult runGame(const std::vector<std::string>& arguments);

}  // namespace mj
