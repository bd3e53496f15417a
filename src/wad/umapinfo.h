// The UMAPINFO lump: the map blocks of an add-on, read for the names the game shows its maps
// by. Only the names are kept; every other property is read only to know the text is whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wad/game.h"
#include "wad/level.h"

namespace mj {

// One map block's names.
struct UmapinfoMap {
    Level level;
    std::optional<std::string> levelName;  // `levelname`
    // `label`: what the automap puts before the level name, instead of the map's lump name
    // ("MAP04"). An empty text is `label = clear`: the level name stands alone.
    std::optional<std::string> label;

    friend bool operator==(const UmapinfoMap&, const UmapinfoMap&) = default;
};

// The map blocks of a UMAPINFO lump, each map once, in the order their first block stands (a
// later block of the same map replaces the earlier one whole, as the engines take it). The
// syntax is the engines': `map NAME { key = value ... }`, keys and identifiers in any case,
// `//` and `/* */` comments, strings in double quotes with C escapes (cut at a NUL byte),
// values that are numbers, strings, identifiers and true/false, lists of them separated by
// commas, and the value kinds of each known key (`levelname` a string, `partime` a whole
// number, `endgame` true or false, ...). Map names are those of `game`: E1M1 for DOOM, MAP01
// for DOOM II, written as the game writes them (MAP1 and E01M1 are none). An engine refuses a
// lump with a syntax error or a map name of the other game, and plays nothing; such a lump
// holds no names here: nothing. A map the program cannot warp to (E1M10, MAP100) is read and
// left out.
std::optional<std::vector<UmapinfoMap>> readUmapinfo(std::string_view text, Game game);

}  // namespace mj
