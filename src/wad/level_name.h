// The level an add-on replaces, read from and written into its file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "wad/addon.h"
#include "wad/addon_levels.h"
#include "wad/level.h"

namespace mj {

class ReadableFile;
class WadDirectory;

// What one walk of an add-on's lump directory finds: its levels (without the searched tag), and
// what the check of a record's level asks of the names' first four bytes.
struct DirectoryWalk {
    AddonLevels levels;
    // Whether the directory was read: the header is a WAD's and the file held all of the
    // directory (DirectoryLevels::read).
    bool read = false;
    // Whether a name's first four bytes are `recordedTag`, and whether one's are a level name
    // ("E", any, "M", any). Both false when the file ended before its directory did.
    bool holdsTag = false;
    bool namesLevel = false;

    // The same as DirectoryLevels (addon_levels.h) says it.
    DirectoryLevels directoryLevels() const;
};

// Walks the directory once. The levels are its markers each once in directory order, the
// first of the add-on's game (the lowest map of a DOOM II add-on, else the lowest episode's
// mission), and its game: DOOM II when it names maps and no episode's mission and the file held
// the whole directory. Throws SystemError when a read fails.
DirectoryWalk readDirectoryLevels(const WadDirectory& directory, std::string_view recordedTag);

// The tag the described search gives an add-on whose directory gave `walk`: its first map's tag
// for a DOOM II add-on; "????" for a WAD whose directory was read and names no level
// (levellessTag); else the four bytes of the level name nearest the end of the file (a
// line-end byte as "?"), or "????".
std::string searchedLevelTag(const ReadableFile& file, const DirectoryWalk& walk);

// The map of a DOOM II add-on: the lowest of the maps (MAP01 to MAP99) its lump directory
// names, when it names no episode's mission (E1M1) as well. Nothing for every other file,
// whose level is found by the search from the end, and for a file that ended before its
// directory did. Throws SystemError when a read fails.
std::optional<Level> doom2MapOf(const WadDirectory& directory);

// The level tag of an add-on (its file opened by its real name as a DOS name): "MP07" for a DOOM
// II add-on whose lowest map is MAP07 (doom2MapOf); "????" for a WAD whose lump directory was
// read and names no level (levellessTag); else the four bytes of its level name, or "????". A
// line-end byte in the tag is stored as "?", so the catalogue line stays whole. The file is opened
// once and its directory walked once; the add-on keeps what was read (levels()). Throws SystemError
// when the file is missing or cannot be read.
std::string detectLevelTag(Addon& addon);
// The same of an add-on whose bytes are open already (an archive member's image).
std::string detectLevelTag(Addon& addon, const ReadableFile& file);

// The level name nearest the end of an add-on file, the one rewriteLevelName writes over: its
// four bytes (a line-end byte as "?", as detectLevelTag reads it), and whether it is a lump
// name of the WAD's directory. For a DOOM II add-on, its map's tag ("MP07"), in its directory.
struct FoundLevelName {
    std::string tag;
    bool inDirectory = false;
};

// The level name of an add-on file (a DOS name) as it is now; nothing when the file holds none
// (also a WAD whose directory names no level).
// Throws SystemError naming the file when it is missing or cannot be read.
std::optional<FoundLevelName> findLevelNameOf(const std::string& fileName);

// How many levels the lump directory of an add-on file (a DOS name) names: its level markers
// (E1M1, MAP07), each counted once. Throws SystemError naming the file when it is missing or
// cannot be read.
std::size_t levelCountOf(const std::string& fileName);

// WrittenNotFlushed: the bytes were written, but pushing them to the disk failed, so the file
// holds the new name while it may not be on the disk.
enum class LevelRewrite { Written, WrittenNotFlushed, NotInDirectory, Changed };

// For a DOOM II map's `oldTag` (MP07): writes the digits of `newLevel`'s map (MAP03) into every
// lump name of the map (MAP07 becomes MAP03, the letters kept as stored), when the file is still
// a DOOM II add-on of that map (else Changed). The recorded tag is its bytes as the catalogue
// holds them, which may name no level. Otherwise:
// Writes the tag of `newLevel` (four bytes) over the level name nearest the end of the file, when
// that name is a lump name of the WAD's directory (else NotInDirectory) and is still `oldTag` (else
// Changed: another program changed the file since its tag was read). The search and the write use
// one open file, and the write happens only while the file keeps the size it was searched at;
// otherwise nothing is written. The file must exist: it is never created. Throws SystemError naming
// the file when it cannot be opened or written; once the bytes are written, a failure to flush them
// is WrittenNotFlushed.
LevelRewrite rewriteLevelName(const std::string& fileName, const std::string& oldTag,
                              const Level& newLevel);

}  // namespace mj
