/*
 * Collects the level markers of a WAD's lump directory and draws two things from them: the level
 * an add-on starts on, and the tag of one that names no level. A single private walk serves both
 * the full reading and the one that stops at the first marker. The rules then work on its result
 * without going back to the file. A result from the short walk suits levellessTag but not
 * firstLevelOf, which has to compare all the markers.
 */
#include "wad/addon_levels.h"

#include <algorithm>

#include "files/input_file.h"
#include "system/ascii.h"
#include "system/system_error.h"
#include "wad/wad_directory.h"

namespace mj {

namespace {

DirectoryLevels walk(const WadDirectory& directory, bool firstOnly) {
    DirectoryLevels found;
    if (!directory.header()) return found;
    found.read = directory.forEachEntry([&](const LumpEntry& entry) {
        std::optional<Level> level = Level::fromMarker(asciiUpper(entry.name()));
        if (level &&
            std::find(found.levels.begin(), found.levels.end(), *level) == found.levels.end()) {
            found.levels.push_back(*level);
            if (firstOnly) return WadDirectory::Visit::Stop;
        }
        return WadDirectory::Visit::Next;
    });
    // Levels gathered before a walk failed are dropped, so an unread directory has an empty list
    // too; levellessTag therefore tests read as well.
    if (!found.read) found.levels.clear();
    return found;
}

}  // namespace

DirectoryLevels DirectoryLevels::of(const WadDirectory& directory) {
    return walk(directory, false);
}

DirectoryLevels DirectoryLevels::firstOf(const WadDirectory& directory) {
    return walk(directory, true);
}

std::optional<std::string> levellessTag(const DirectoryLevels& directory) {
    if (directory.read && directory.levels.empty()) return std::string(UNKNOWN_TAG);
    return std::nullopt;
}

std::optional<Level> firstLevelOfFile(const std::string& path, const Level& tagLevel) {
    if (!tagLevel.numbered()) return std::nullopt;
    try {
        InputFile file(path);
        return firstLevelOf(DirectoryLevels::of(WadDirectory(file)), tagLevel);
    } catch (const SystemError&) {
        return tagLevel;
    }
}

bool playedBefore(const Level& a, const Level& b) {
    if (a.isMap() != b.isMap()) return b.isMap();
    if (a.isMap()) return a.map() < b.map();
    if (a.episode() != b.episode()) return a.episode() < b.episode();
    return a.mission() < b.mission();
}

std::optional<Level> firstLevelOf(const DirectoryLevels& directory, const Level& tagLevel) {
    if (!tagLevel.numbered()) return std::nullopt;
    std::vector<Level> ofGame;
    for (const Level& level : directory.levels) {
        if (level.isMap() == tagLevel.isMap()) ofGame.push_back(level);
    }
    // Tag MAP07 with markers MAP07, E1M1 and MAP03 starts on MAP03; with MAP07 and E1M1 only one
    // map is left, and the tag stands.
    if (ofGame.size() < 2) return tagLevel;
    return *std::min_element(ofGame.begin(), ofGame.end(), playedBefore);
}

}  // namespace mj
