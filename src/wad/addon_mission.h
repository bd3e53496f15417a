// Which of DOOM II's missions a DOOM II add-on is made for: what its text file says, else what
// its maps' textures say, else DOOM II itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "wad/addon_text.h"
#include "wad/game.h"

namespace mj {

class WadDirectory;

// The text's mission (AddonText::doom2Mission) when it names one; else TNT when the maps name
// a texture only TNT has (mapsNameTntTextures); else DOOM II. Plutonia is told only by the
// text: its textures have DOOM II's names. The directory is read only when the text says
// nothing. Throws SessionEnd and SystemError as mapsNameTntTextures does.
Mission doom2Mission(const std::optional<AddonText>& text, const WadDirectory& directory);

// The same for the add-on file `wadPath` and its text file `textPath` (empty when it has
// none). DOOM II when the add-on cannot be read: it is played as it always was. Throws
// SessionEnd.
Mission doom2MissionOfFile(const std::string& wadPath, const std::string& textPath);
// The same with the text already read (nothing when there is none); `wadPath` is asked for
// only when the text says nothing, and may throw SystemError, which means DOOM II.
Mission doom2MissionOfFile(const std::function<std::string()>& wadPath,
                           const std::optional<AddonText>& text);

}  // namespace mj
