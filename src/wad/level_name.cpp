/*
 * Finds the level an add-on replaces and overwrites its name in place. One walk of the lump
 * directory gathers the markers, the game and the first level. A DOOM II add-on takes its tag from
 * that walk; for others the file is searched from its end, unless the directory was read and names
 * no level. Rewriting repeats this lookup on the file it has open, and writes only if the old name
 * is still there.
 */
#include "wad/level_name.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_directory.h"
#include "files/write.h"
#include "system/ascii.h"
#include "system/system_error.h"
#include "wad/addon_levels.h"
#include "wad/level_search.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

// Throws ENOENT with the name as the caller gave it, so a missing file is reported before an open
// is tried.
std::string existingFile(const std::string& fileName) {
    auto name = resolveDosName(fileName);
    if (!name) throw SystemError(ENOENT, fileName);
    return *name;
}

// The four bytes at `at` as a catalogue tag: a line-end byte becomes "?".
std::string tagAt(const ReadableFile& file, std::uint64_t at) {
    std::string bytes(LEVEL_TAG_WIDTH, '\0');
    // Cut to the bytes really read, so a file that has become shorter gives a shorter tag rather
    // than one padded with zeros.
    bytes.resize(file.readAt(at, bytes.data(), bytes.size()));
    return tagOfBytes(bytes);
}

// Whether the name at `at` is a lump name of the file's directory.
bool inLumpDirectory(const InputFile& file, std::uint64_t at) {
    return WadDirectory(file).isNameAt(at);
}

// Where the names of the directory's entries for `marker` stand (a map's lump name, whatever
// its case). Empty when the file ended before the directory did.
std::vector<std::uint64_t> markerNameOffsets(const WadDirectory& directory,
                                             std::string_view marker) {
    std::vector<std::uint64_t> offsets;
    bool whole = directory.forEachEntry([&](const LumpEntry& entry) {
        if (entry.isNamed(marker)) offsets.push_back(entry.nameAt());
        return WadDirectory::Visit::Next;
    });
    // A partial list is dropped: renaming just some of a map's entries would leave the directory
    // naming both maps.
    return whole ? offsets : std::vector<std::uint64_t>{};
}

LevelRewrite rewriteMap(InOutFile& file, const Level& oldMap, const Level& newMap) {
    WadDirectory directory(file);
    auto map = doom2MapOf(directory);
    // Only the lowest map counts: in a file that names MAP03 and MAP07, an `oldMap` of MAP07 gives
    // Changed.
    if (!map || *map != oldMap) return LevelRewrite::Changed;
    std::vector<std::uint64_t> offsets = markerNameOffsets(directory, oldMap.markerName());
    if (offsets.empty() || file.currentSize() != file.size()) return LevelRewrite::Changed;
    // The two digits follow "MAP"; the letters stay as the file holds them.
    const std::string digits = newMap.markerName().substr(3);
    // For a name at offset 100, MAP07 to MAP03 writes "03" at offsets 103 and 104.
    for (std::uint64_t at : offsets) file.writeAt(at + 3, digits);
    try {
        file.flush();
    } catch (const SystemError&) {
        return LevelRewrite::WrittenNotFlushed;
    }
    return LevelRewrite::Written;
}

}  // namespace

DirectoryLevels DirectoryWalk::directoryLevels() const {
    DirectoryLevels directory;
    directory.read = read;
    // Markers are passed on only with `read` set, so a list cut short is not taken for the whole
    // directory.
    if (read) directory.levels = levels.markers;
    return directory;
}

// Both minima are kept during the walk, as the game that chooses between them is known only at its
// end.
DirectoryWalk readDirectoryLevels(const WadDirectory& directory, std::string_view recordedTag) {
    DirectoryWalk found;
    AddonLevels& levels = found.levels;
    std::optional<Level> lowestMap;
    std::optional<Level> lowestMission;
    bool whole = directory.forEachEntry([&](const LumpEntry& entry) {
        // These four bytes are compared as stored, while the marker test below ignores case. A
        // lump named EXMPLE sets `namesLevel`, since EXMP fits the pattern.
        std::string_view start = entry.nameField().substr(0, LEVEL_TAG_WIDTH);
        if (!recordedTag.empty() && start == recordedTag) found.holdsTag = true;
        if (isLevelName(start)) found.namesLevel = true;
        std::optional<Level> level = Level::fromMarker(asciiUpper(entry.name()));
        if (!level) return WadDirectory::Visit::Next;
        if (std::find(levels.markers.begin(), levels.markers.end(), *level) == levels.markers.end())
            levels.markers.push_back(*level);
        if (level->isMap()) {
            if (!lowestMap || level->map() < lowestMap->map()) lowestMap = level;
        } else if (!lowestMission ||
                   std::pair(level->episode(), level->mission()) <
                       std::pair(lowestMission->episode(), lowestMission->mission())) {
            lowestMission = level;
        }
        return WadDirectory::Visit::Next;
    });
    found.read = whole && directory.header().has_value();
    if (!whole) {
        found.holdsTag = false;
        found.namesLevel = false;
    }
    // MAP01 beside E1M1 gives Doom with E1M1 first. A directory cut short after MAP07 alone also
    // gives Doom, with no first level, so doom2MapOf returns nothing.
    levels.game = whole && lowestMap && !lowestMission ? Game::Doom2 : Game::Doom;
    levels.first = levels.game == Game::Doom2 ? lowestMap : lowestMission;
    return found;
}

std::optional<Level> doom2MapOf(const WadDirectory& directory) {
    AddonLevels levels = readDirectoryLevels(directory, {}).levels;
    if (levels.game != Game::Doom2) return std::nullopt;
    return levels.first;
}

std::string searchedLevelTag(const ReadableFile& file, const DirectoryWalk& walk) {
    const AddonLevels& levels = walk.levels;
    if (levels.game == Game::Doom2 && levels.first) return levels.first->tag();
    // Asked before the search, which could otherwise take chance bytes inside a lump for a level
    // name.
    if (auto unknown = levellessTag(walk.directoryLevels())) return *unknown;
    auto at = findLevelName(file);
    if (!at) return UNKNOWN_TAG;
    return tagAt(file, *at);
}

std::string detectLevelTag(Addon& addon) {
    // The temporary file lives until the call returns, long enough for the reference passed on.
    return detectLevelTag(addon, InputFile(existingFile(addon.realName())));
}

std::string detectLevelTag(Addon& addon, const ReadableFile& file) {
    DirectoryWalk walk = readDirectoryLevels(WadDirectory(file), {});
    // The tag is filled in before setLevels, so that the add-on receives it with the other levels.
    walk.levels.tag = searchedLevelTag(file, walk);
    addon.setLevels(walk.levels);
    return walk.levels.tag;
}

std::optional<FoundLevelName> findLevelNameOf(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    WadDirectory directory(file);
    // True without a lookup, as the map was itself read from the directory.
    if (auto map = doom2MapOf(directory)) return FoundLevelName{map->tag(), true};
    // A WAD that names no level holds no level name, whatever bytes its lumps hold.
    if (levellessTag(DirectoryLevels::firstOf(directory))) return std::nullopt;
    auto at = findLevelName(file);
    if (!at) return std::nullopt;
    return FoundLevelName{tagAt(file, *at), inLumpDirectory(file, *at)};
}

std::size_t levelCountOf(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    return WadDirectory(file).levelMarkers().size();
}

LevelRewrite rewriteLevelName(const std::string& fileName, const std::string& oldTag,
                              const Level& newLevel) {
    InOutFile file(existingFile(fileName));
    const Level oldLevel = Level::fromTag(oldTag);
    if (oldLevel.isMap() || newLevel.isMap()) {
        // A map moves only to another map.
        if (!oldLevel.isMap() || !newLevel.isMap()) return LevelRewrite::Changed;
        return rewriteMap(file, oldLevel, newLevel);
    }
    auto at = findLevelName(file);
    // A match outside the directory's names may be lump data, which a write would damage.
    if (!at || !inLumpDirectory(file, *at)) return LevelRewrite::NotInDirectory;
    std::string found(LEVEL_TAG_WIDTH, '\0');
    found.resize(file.readAt(*at, found.data(), found.size()));
    // The raw bytes are compared, not tagAt's form: a name holding a line-end byte differs from
    // its "?" tag and gives Changed, as does a short read.
    if (found != oldTag || file.currentSize() != file.size()) return LevelRewrite::Changed;
    file.writeAt(*at, newLevel.tag());
    try {
        file.flush();
    } catch (const SystemError&) {
        // Returned rather than thrown, so that the caller can tell that the name in the file has
        // already changed.
        return LevelRewrite::WrittenNotFlushed;
    }
    return LevelRewrite::Written;
}

}  // namespace mj
