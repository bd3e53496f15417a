#include "wad/recorded_level.h"

#include <cerrno>
#include <string_view>

#include "files/dos_directory.h"
#include "files/input_file.h"
#include "system/system_error.h"
#include "wad/addon_levels.h"
#include "wad/level.h"
#include "wad/level_name.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

struct DirectoryNames {
    bool holdsTag = false;
    bool holdsLevelName = false;
};

// What the lump directory's names hold: whether one starts with the tag, and whether one
// starts as a level name does. Nothing found when the header or the directory is not a valid
// one inside the file, or the file ends before the directory does.
DirectoryNames readDirectoryNames(const ReadableFile& file, std::string_view tag) {
    DirectoryNames found;
    bool whole = WadDirectory(file).forEachEntry([&](const LumpEntry& entry) {
        std::string_view name = entry.nameField().substr(0, LEVEL_TAG_WIDTH);
        if (name == tag) {
            found.holdsTag = true;
            return WadDirectory::Visit::Stop;
        }
        if (isLevelName(name)) found.holdsLevelName = true;
        return WadDirectory::Visit::Next;
    });
    return whole ? found : DirectoryNames{};
}

}  // namespace

std::optional<std::string> levelTagIfChanged(const std::string& fileName,
                                             const std::string& recordedTag) {
    auto name = resolveDosName(fileName);
    if (!name) throw SystemError(ENOENT, fileName);
    return levelTagIfChanged(InputFile(*name), recordedTag);
}

std::optional<std::string> levelTagIfChanged(const ReadableFile& file,
                                             const std::string& recordedTag) {
    // A DOOM II add-on's record names its map: moved since, or recorded before this program
    // told DOOM II's maps (then its tag is "????" or bytes from its lump data).
    std::optional<Level> map = doom2MapOf(WadDirectory(file));
    if (map) {
        if (map->tag() == recordedTag) return {};
        return map->tag();
    }
    // A WAD that names no level was given four bytes of a lump name or of its data before
    // this program told such WADs: it is "????".
    if (auto unknown = levellessTag(DirectoryLevels::firstOf(WadDirectory(file)))) {
        if (*unknown == recordedTag) return {};
        return unknown;
    }
    if (Level::fromTag(recordedTag).isMap()) return {};
    if (recordedTag.size() != LEVEL_TAG_WIDTH || recordedTag.find('?') != std::string::npos)
        return {};
    DirectoryNames names = readDirectoryNames(file, recordedTag);
    if (names.holdsTag || !names.holdsLevelName) return {};
    std::string now = detectLevelTag(file);
    if (now == recordedTag || now == UNKNOWN_TAG) return {};
    return now;
}

}  // namespace mj
