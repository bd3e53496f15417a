// The names an add-on gives its levels: from its UMAPINFO lump, else from the [STRINGS] of its
// BEX patches (its DEHACKED lumps, and the patch files that travel with it), as the engines
// that read them show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wad/bex_strings.h"
#include "wad/game.h"
#include "wad/level.h"
#include "wad/umapinfo.h"
#include "wad/wad_directory.h"

namespace mj {

class Addon;
class InputFile;

class MapNames {
  public:
    MapNames() = default;
    // `umapinfo`: the lump's maps, or nothing when the add-on has none or a broken one.
    MapNames(std::optional<std::vector<UmapinfoMap>> umapinfo, BexLevelNames patches)
        : umapinfo_(std::move(umapinfo)), patches_(std::move(patches)) {}

    // The level's name ("Umap Harbour"): UMAPINFO's `levelname` of its map, else the patches'
    // name of it; nothing when neither names it, or names it with an empty text.
    std::optional<std::string> nameOf(const Level& level) const;

  private:
    std::optional<std::vector<UmapinfoMap>> umapinfo_;
    BexLevelNames patches_;
};

// The lumps of a lump directory that name levels, noted in the one walk of the directory: the
// last UMAPINFO lump (the one the engines read) and every DEHACKED lump, in order.
struct MapNameLumps {
    std::optional<LumpEntry> umapinfo;
    std::vector<LumpEntry> dehacked;

    // Notes the entry when it is one of these.
    void note(const LumpEntry& entry);
};

// The largest lump read for names; a larger one is passed over (no names of it).
inline constexpr std::uint32_t MOST_NAME_LUMP_BYTES = 4u << 20;

// The names the noted lumps of the add-on open in `file` give, for an add-on of `game`, with
// the names of the texts of its patch files (`patchTexts`, in the order the game loads them)
// over those of its DEHACKED lumps. A lump that is larger than MOST_NAME_LUMP_BYTES or does
// not lie inside the file is passed over. Throws SystemError when a read fails.
MapNames readMapNames(const InputFile& file, const MapNameLumps& lumps, Game game,
                      const std::vector<std::string_view>& patchTexts = {});

// A level an add-on's lump directory names, with the name the add-on gives it.
struct NamedLevel {
    Level level;
    std::optional<std::string> name;
};

// The levels the lump directory of the add-on file `path` names (E1M1 to E9M9, MAP01 to
// MAP99, in any case), each once in directory order, with their names: one walk of the
// directory, then the UMAPINFO and DEHACKED lumps it noted. `game` is the add-on's. A file
// that is no WAD names none. Throws SystemError naming the file when it cannot be opened or
// read.
std::vector<NamedLevel> namedLevelsOf(const std::string& path, Game game,
                                      const std::vector<std::string_view>& patchTexts = {});

// The same of an add-on, in its game, with the names of the patches that travel with it (its
// .deh and .bex files, in the order they go to the game) over those of its DEHACKED lumps. A
// patch file larger than MOST_NAME_LUMP_BYTES, or one that cannot be read, gives no names.
std::vector<NamedLevel> namedLevelsOf(const Addon& addon);

// The first of them: the lowest level (for DOOM's, by episode, then mission); nothing for none.
std::optional<NamedLevel> firstNamedLevel(const std::vector<NamedLevel>& levels);

}  // namespace mj
