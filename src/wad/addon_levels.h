// What an add-on's lump directory says of the levels it holds, and the two rules drawn from it:
// the level the add-on starts on, and the tag of a WAD that holds no level at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wad/level.h"

namespace mj {

class WadDirectory;

struct DirectoryLevels {
    // Whether the directory was read: the file's header is a WAD's, its directory fits in the
    // file, and the file still held all of it when it was read. A directory that was not read
    // says nothing of the levels.
    bool read = false;
    // Its level markers (E1M1, MAP07), each once, in the order the directory holds them.
    std::vector<Level> levels;

    // One walk over the directory. Throws SystemError when a read fails, SessionEnd as
    // WadDirectory::forEachEntry does.
    static DirectoryLevels of(const WadDirectory& directory);
    // The same walk, stopped at the first level marker: enough to tell whether the directory
    // names any (levellessTag), and for a DOOM add-on, whose first marker comes early, cheap.
    static DirectoryLevels firstOf(const WadDirectory& directory);
};

// The tag of an add-on whose directory was read and names no level marker at all ("????"): a
// resource WAD of textures, sounds or a patch, whose lump names (WATERMAP, HELMET) and data may
// hold bytes that the search from the end would take for a level name. Nothing when the search
// decides: the directory names a level, or it could not be read.
std::optional<std::string> levellessTag(const DirectoryLevels& directory);

// The level an add-on starts on: the lowest of its directory's levels of the game its tag names
// (E1M1 before E1M2 before E2M1, MAP01 before MAP02) when there are two or more of them; else,
// for a one-level add-on, the level of its tag. Nothing for a tag that names no level ("????").
std::optional<Level> firstLevelOf(const DirectoryLevels& directory, const Level& tagLevel);

// firstLevelOf the add-on file `path`, its directory read now. A file that cannot be read
// starts at its tag's level, as it always did: the game then says what is wrong with it.
std::optional<Level> firstLevelOfFile(const std::string& path, const Level& tagLevel);

// Whether `a` comes before `b` in the order a game's levels are played: by map for DOOM II, by
// episode and then mission for DOOM.
bool playedBefore(const Level& a, const Level& b);

}  // namespace mj
