#include "wad/level_name.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "files/dos_directory.h"
#include "files/write.h"
#include "system/ascii.h"
#include "system/system_error.h"
#include "wad/level_search.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

std::string existingFile(const std::string& fileName) {
    auto name = resolveDosName(fileName);
    if (!name) throw SystemError(ENOENT, fileName);
    return *name;
}

// The four bytes at `at` as a catalogue tag: a line-end byte becomes "?".
std::string tagAt(const InputFile& file, std::uint64_t at) {
    std::string tag(LEVEL_TAG_WIDTH, '?');
    file.readAt(at, tag.data(), LEVEL_TAG_WIDTH);
    for (char& c : tag) {
        if (c == '\n' || c == '\r') c = '?';
    }
    return tag;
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
    return whole ? offsets : std::vector<std::uint64_t>{};
}

LevelRewrite rewriteMap(InOutFile& file, const Level& oldMap, const Level& newMap) {
    WadDirectory directory(file);
    auto map = doom2MapOf(directory);
    if (!map || *map != oldMap) return LevelRewrite::Changed;
    std::vector<std::uint64_t> offsets = markerNameOffsets(directory, oldMap.markerName());
    if (offsets.empty() || file.currentSize() != file.size()) return LevelRewrite::Changed;
    // The two digits follow "MAP"; the letters stay as the file holds them.
    const std::string digits = newMap.markerName().substr(3);
    for (std::uint64_t at : offsets) file.writeAt(at + 3, digits);
    try {
        file.flush();
    } catch (const SystemError&) {
        return LevelRewrite::WrittenNotFlushed;
    }
    return LevelRewrite::Written;
}

}  // namespace

std::optional<Level> doom2MapOf(const WadDirectory& directory) {
    std::optional<Level> lowest;
    bool doom = false;
    // The walk stops at the first episode's mission: a DOOM add-on, which most are, is told
    // by the start of its directory.
    bool whole = directory.forEachEntry([&](const LumpEntry& entry) {
        std::optional<Level> level = Level::fromMarker(asciiUpper(entry.name()));
        if (!level) return WadDirectory::Visit::Next;
        if (!level->isMap()) {
            doom = true;
            return WadDirectory::Visit::Stop;
        }
        if (!lowest || level->map() < lowest->map()) lowest = level;
        return WadDirectory::Visit::Next;
    });
    if (doom || !whole) return std::nullopt;
    return lowest;
}

std::string detectLevelTag(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    if (auto map = doom2MapOf(WadDirectory(file))) return map->tag();
    auto at = findLevelName(file);
    if (!at) return UNKNOWN_TAG;
    return tagAt(file, *at);
}

std::optional<FoundLevelName> findLevelNameOf(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    if (auto map = doom2MapOf(WadDirectory(file))) return FoundLevelName{map->tag(), true};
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
    if (!at || !inLumpDirectory(file, *at)) return LevelRewrite::NotInDirectory;
    std::string found(LEVEL_TAG_WIDTH, '\0');
    found.resize(file.readAt(*at, found.data(), found.size()));
    if (found != oldTag || file.currentSize() != file.size()) return LevelRewrite::Changed;
    file.writeAt(*at, newLevel.tag());
    try {
        file.flush();
    } catch (const SystemError&) {
        return LevelRewrite::WrittenNotFlushed;
    }
    return LevelRewrite::Written;
}

}  // namespace mj
