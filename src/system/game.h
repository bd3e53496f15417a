// The two games an add-on is played on, and the program a DOS launch command names for each.
#pragma once

#include <string_view>

namespace mj {

enum class Game { Doom, Doom2 };

// The program a launch command starts for `game`, as DOS names it: "DOOM" or "DOOM2".
std::string_view gameProgramName(Game game);
// The game a launch command's program name starts: DOOM II for DOOM2 (in any case, as DOS reads
// it), else DOOM.
Game gameOfProgram(std::string_view name);

}  // namespace mj
