#include "wad/recorded_level.h"

#include <cerrno>

#include "files/dos_directory.h"
#include "files/input_file.h"
#include "system/system_error.h"
#include "wad/addon_levels.h"
#include "wad/level.h"
#include "wad/level_name.h"
#include "wad/wad_directory.h"

namespace mj {

std::optional<std::string> levelTagIfChanged(Addon& addon, const std::string& recordedTag) {
    auto name = resolveDosName(addon.realName());
    if (!name) throw SystemError(ENOENT, addon.realName());
    return levelTagIfChanged(addon, InputFile(*name), recordedTag);
}

std::optional<std::string> levelTagIfChanged(Addon& addon, const ReadableFile& file,
                                             const std::string& recordedTag) {
    DirectoryWalk found = readDirectoryLevels(WadDirectory(file), recordedTag);
    AddonLevels& levels = found.levels;
    std::optional<std::string> changed;
    // A DOOM II add-on's record names its map: moved since, or recorded before this program
    // told DOOM II's maps (then its tag is "????" or bytes from its lump data).
    if (levels.game == Game::Doom2 && levels.first) {
        levels.tag = levels.first->tag();
        if (levels.tag != recordedTag) changed = levels.tag;
    } else if (auto unknown = levellessTag(found.directoryLevels())) {
        // A WAD that names no level was given four bytes of a lump name or of its data before
        // this program told such WADs: it is "????".
        levels.tag = *unknown;
        if (levels.tag != recordedTag) changed = levels.tag;
    } else if (!Level::fromTag(recordedTag).isMap() && isWholeTag(recordedTag) && !found.holdsTag &&
               found.namesLevel) {
        levels.tag = searchedLevelTag(file, found);
        if (levels.tag != recordedTag && levels.tag != UNKNOWN_TAG) changed = levels.tag;
    }
    addon.setLevels(std::move(levels));
    return changed;
}

}  // namespace mj
