/*
 * Collects the levels an add-on's lump directory names and pairs each with a display name. One
 * walk of the directory gathers both the level markers and the lumps that may name levels. Those
 * lumps are read only after the walk, and only if a level was found. Their texts and those of the
 * patch files become one MapNames, which is then asked for each level's name.
 */
#include "wad/map_names.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "files/input_file.h"
#include "system/ascii.h"
#include "system/system_error.h"
#include "wad/addon.h"

namespace mj {
namespace {

// The lump's bytes; nothing when it is too large or does not lie inside the file.
std::optional<std::string> lumpText(const InputFile& file, const LumpEntry& entry) {
    // The size limit bounds the allocation below, and the sum is taken in 64 bits so that an
    // offset near 4 GiB plus the size cannot wrap round and pass the check.
    if (entry.size > MOST_NAME_LUMP_BYTES || std::uint64_t{entry.offset} + entry.size > file.size())
        return std::nullopt;
    std::string text(entry.size, '\0');
    text.resize(file.readAt(entry.offset, text.data(), text.size()));
    return text;
}

}  // namespace

std::optional<std::string> MapNames::nameOf(const Level& level) const {
    if (umapinfo_) {
        for (const UmapinfoMap& map : *umapinfo_) {
            if (map.level == level && map.levelName) {
                // An empty levelname ends the lookup, so the patches are not asked. An entry
                // without a levelname does not: the loop goes on, and the patches may still name
                // the level.
                if (map.levelName->empty()) return std::nullopt;
                return map.levelName;
            }
        }
    }
    auto name = patches_.nameOf(level);
    if (name && name->empty()) return std::nullopt;
    return name;
}

void MapNameLumps::note(const LumpEntry& entry) {
    if (entry.isNamed("UMAPINFO")) {
        umapinfo = entry;
    } else if (entry.isNamed("DEHACKED")) {
        dehacked.push_back(entry);
    }
}

MapNames readMapNames(const InputFile& file, const MapNameLumps& lumps, Game game,
                      const std::vector<std::string_view>& patchTexts) {
    std::optional<std::vector<UmapinfoMap>> umapinfo;
    if (lumps.umapinfo) {
        if (auto text = lumpText(file, *lumps.umapinfo)) umapinfo = readUmapinfo(*text, game);
    }
    BexLevelNames patches;
    for (const LumpEntry& entry : lumps.dehacked) {
        if (auto text = lumpText(file, entry)) patches.takeOver(BexLevelNames::read(*text));
    }
    // These must come after the DEHACKED lumps, as each takeOver lays its names over the earlier
    // ones.
    for (std::string_view text : patchTexts) patches.takeOver(BexLevelNames::read(text));
    return MapNames(std::move(umapinfo), std::move(patches));
}

std::vector<NamedLevel> namedLevelsOf(const std::string& path, Game game,
                                      const std::vector<std::string_view>& patchTexts) {
    InputFile file(path);
    WadDirectory directory(file);
    MapNameLumps lumps;
    std::vector<NamedLevel> levels;
    directory.forEachEntry([&](const LumpEntry& entry) {
        lumps.note(entry);
        if (auto level = Level::fromMarker(asciiUpper(entry.name()))) {
            bool seen = std::any_of(levels.begin(), levels.end(),
                                    [&](const NamedLevel& known) { return known.level == *level; });
            // The name stays open here because a lump that gives it may stand later in the
            // directory than the marker.
            if (!seen) levels.push_back({*level, std::nullopt});
        }
        return WadDirectory::Visit::Next;
    });
    if (levels.empty()) return levels;
    MapNames names = readMapNames(file, lumps, game, patchTexts);
    for (NamedLevel& level : levels) level.name = names.nameOf(level.level);
    return levels;
}

std::vector<NamedLevel> namedLevelsOf(const Addon& addon) {
    std::vector<std::string> patches;
    for (const AddonFile& travelling : addon.travelling()) {
        if (!endsWithIgnoringAsciiCase(travelling.realName, ".deh") &&
            !endsWithIgnoringAsciiCase(travelling.realName, ".bex"))
            continue;
        try {
            InputFile file(travelling.realName);
            if (file.size() <= MOST_NAME_LUMP_BYTES) patches.push_back(file.readAll());
        } catch (const SystemError&) {
            // A patch that cannot be read names nothing; the game will say what is wrong.
        }
    }
    // The views point into the strings of `patches`, so they are made once it has stopped growing:
    // a reallocation would leave them dangling.
    std::vector<std::string_view> texts(patches.begin(), patches.end());
    return namedLevelsOf(addon.realName(), addon.game(), texts);
}

std::optional<NamedLevel> firstNamedLevel(const std::vector<NamedLevel>& levels) {
    auto key = [](const Level& level) {
        // False sorts before true, so episode levels come before maps: E2M1 precedes MAP01.
        return std::tuple(level.isMap(), level.map(), level.episode(), level.mission());
    };
    auto lowest = std::min_element(
        levels.begin(), levels.end(),
        [&](const NamedLevel& a, const NamedLevel& b) { return key(a.level) < key(b.level); });
    if (lowest == levels.end()) return std::nullopt;
    return *lowest;
}

}  // namespace mj
