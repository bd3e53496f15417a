#include "wad/map_textures.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "system/signals.h"
#include "wad/level.h"
#include "wad/tnt_textures.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

// A sidedef: x and y offsets, the upper, lower and middle textures' names, the sector.
constexpr std::size_t SIDEDEF_SIZE = 30;
constexpr std::size_t TEXTURES_AT = 4;
constexpr std::size_t TEXTURE_NAME = 8;
constexpr std::uint64_t MOST_SIDEDEFS = 65535;
// Sidedefs read at once: a little under 64 KiB.
constexpr std::size_t BLOCK_SIDEDEFS = 2184;

// The lumps a map's marker is followed by, in the formats of DOOM and Hexen.
constexpr std::array<std::string_view, 11> MAP_LUMPS = {
    "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS",
    "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP", "BEHAVIOR"};

bool isMapLump(const LumpEntry& entry) {
    return std::any_of(MAP_LUMPS.begin(), MAP_LUMPS.end(),
                       [&](std::string_view name) { return entry.isNamed(name); });
}

std::string upperName(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

bool namesTntTexture(const char* sidedef) {
    for (std::size_t k = 0; k < 3; ++k) {
        std::string_view field(sidedef + TEXTURES_AT + k * TEXTURE_NAME, TEXTURE_NAME);
        field = field.substr(0, std::min(field.find('\0'), field.size()));
        if (isTntOnlyTexture(field)) return true;
    }
    return false;
}

}  // namespace

bool mapsNameTntTextures(const WadDirectory& directory) {
    // The SIDEDEFS of each map, by its marker: the last map of a name replaces an earlier one.
    std::map<std::string, LumpEntry> sidedefsOf;
    std::string marker;  // the map whose lumps the walk is in, if any
    directory.forEachEntry([&](const LumpEntry& entry) {
        std::string name = upperName(entry.name());
        if (isLevelMarker(name)) {
            marker = std::move(name);
            sidedefsOf.erase(marker);
        } else if (marker.empty() || !isMapLump(entry)) {
            marker.clear();
        } else if (entry.isNamed("SIDEDEFS")) {
            sidedefsOf[marker] = entry;
        }
        return WadDirectory::Visit::Next;
    });

    std::vector<char> block(BLOCK_SIDEDEFS * SIDEDEF_SIZE);
    for (const auto& [map, entry] : sidedefsOf) {
        const std::uint64_t bytes =
            std::min<std::uint64_t>(entry.size / SIDEDEF_SIZE, MOST_SIDEDEFS) * SIDEDEF_SIZE;
        for (std::uint64_t at = 0; at < bytes;) {
            endIfSignalled();
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - at));
            const std::size_t got = directory.readLump(entry, at, block.data(), wanted);
            for (std::size_t s = 0; s + SIDEDEF_SIZE <= got; s += SIDEDEF_SIZE) {
                if (namesTntTexture(block.data() + s)) return true;
            }
            if (got < wanted) break;  // the file ends inside the lump
            at += got;
        }
    }
    return false;
}

}  // namespace mj
