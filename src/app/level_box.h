// The episode-and-mission box that the warp and change commands share.
#pragma once

#include <string_view>

#include "screen/screen.h"

namespace mj {

// The episode-and-mission box of the warp and change commands (rows 10-15 at column 30, in
// the current colours) with its arrow keys: Up/Down step the episode through 1 to `episodes`
// (3, or 4 for a game with a fourth episode) and Left/Right the mission through 1-9, wrapping
// round; a value outside its range goes to 1 (Up, Right) or to the top (Down, Left) on its
// first step. ENTER keeps the values, ESC puts back those the box opened with. It draws into
// the box of the command that calls it, which saved the screen under that box.
void chooseEpisodeAndMission(Screen& screen, std::string_view title, int& episode, int& mission,
                             int episodes = 3);

// The same box for DOOM II's maps: it shows "Map: MAP07" and steps the map through 1 to `maps`,
// wrapping round: Right and Left by 1, Up and Down by 10. A value outside the range goes into
// it on its first step. ENTER keeps the map, ESC puts back the one the box opened with.
void chooseMap(Screen& screen, std::string_view title, int& map, int maps);

}  // namespace mj
