// Which IWAD the game command starts the game on, and so which levels the game has.
#pragma once

#include <optional>
#include <string>

#include "wad/level.h"

namespace mj {

class FolderListing;

// The places the game command looks for the IWAD, from its environment. A variable that is
// not set is nothing; each holds the variable's text as it stands.
struct IwadPlaces {
    std::optional<std::string> doomWadDir;     // DOOMWADDIR: one folder
    std::optional<std::string> doomWadPath;    // DOOMWADPATH: folders or IWAD files, ':' between
    std::optional<std::string> sharedFolders;  // MAPJUMPER_IWAD_FOLDERS: folders, ':' between
    std::optional<std::string> dataHome;       // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME
    std::optional<std::string> namedIwad;      // MAPJUMPER_IWAD: the one name to take

    // The places this process's environment names.
    static IwadPlaces fromEnvironment();
};

// The IWAD the game command (contrib/DOOM, installed as mapjumper-doom) would start: the first
// of these that holds one, and in a folder the file of the best name, DOOM.WAD before DOOM1.WAD
// before FREEDOOM1.WAD, in any case (of two names of one rank, the first in byte order); when
// MAPJUMPER_IWAD names one of these three (in any case), that name alone. MAPJUMPER_IWAD
// naming a DOOM II IWAD (DOOM2.WAD, FREEDOOM2.WAD, TNT.WAD, PLUTONIA.WAD) leaves DOOM's to
// this order; naming anything else, the game command refuses to start, and there is none.
// The places, first to last:
//   1. the current folder, as `here` lists it;
//   2. DOOMWADDIR, when set and not empty;
//   3. each entry of DOOMWADPATH in turn, empty ones skipped: an entry that is a file is the
//      IWAD when its own name is one of the three, any other entry is a folder;
//   4. each folder of MAPJUMPER_IWAD_FOLDERS when it is set (empty: none), else
//      $XDG_DATA_HOME/games/doom ($HOME/.local/share when XDG_DATA_HOME is empty or not set).
//      Unlike the game command, the system's folders (/usr/local/share/games/doom,
//      /usr/share/games/doom) are not asked by default: what a package installed there does
//      not change the episodes a folder without a game of its own offers.
// Only regular files count (links are followed). Its path as found, relative in the current
// folder ("doom.wad"); nothing when no place holds one.
std::optional<std::string> findGameIwad(const IwadPlaces& places, const FolderListing& here);

// The levels of the game on that IWAD: a fourth episode when its lump directory holds E4M1.
// Three episodes with no IWAD, or one that cannot be read (the game will say why when run).
GameLevels levelsOfIwad(const std::optional<std::string>& iwad);

}  // namespace mj
