// The episode-and-mission box that the warp and change commands share.
#pragma once

#include <string_view>

#include "screen/screen.h"
#include "wad/level.h"

namespace mj {

// The episode-and-mission box of the warp and change commands (rows 10-15 at column 30, in
// the current colours) with its arrow keys: Up/Down step the episode through 1 to `episodes`
// (3, or 4 or 5 where the game or an add-on has those episodes) and Left/Right the mission through
// 1-9, wrapping round; a value outside its range goes to 1 (Up, Right) or to the top (Down, Left)
// on its first step. It opens on `level` and returns the level ENTER keeps, or `level` itself on
// ESC. It draws into the box of the command that calls it, which saved the screen under that box.
Level chooseEpisodeAndMission(Screen& screen, std::string_view title, const Level& level,
                              int episodes);

// The same box for DOOM II's maps: it shows "Map: MAP07" and steps the map through 1 to `maps`,
// wrapping round: Right and Left by 1, Up and Down by 10. A value outside the range goes into
// it on its first step. It opens on `level`'s map and returns the map ENTER keeps, or `level`
// itself on ESC.
Level chooseMap(Screen& screen, std::string_view title, const Level& level, int maps);

}  // namespace mj
