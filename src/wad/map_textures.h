// The wall textures an add-on's maps name on their sidedefs: a question asked of its lump
// directory, to tell a TNT add-on from a plain DOOM II one.
#pragma once

namespace mj {

class WadDirectory;

// Whether a sidedef of one of the directory's maps names a texture that only TNT has
// (isTntOnlyTexture), as its upper, lower or middle texture. A map is its marker (E1M1,
// MAP07) and the map lumps right after it; of a marker the directory holds twice, only the
// last counts, as the engines play only that one. Of each map's SIDEDEFS only the first
// 65,535 sidedefs are read: no linedef can name another. Checks between reads whether the
// session is to end (endIfSignalled); throws SystemError when a read fails.
bool mapsNameTntTextures(const WadDirectory& directory);

}  // namespace mj
