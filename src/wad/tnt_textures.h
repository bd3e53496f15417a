// The wall textures only TNT: Evilution has, as data (their source is named in the .cpp).
#pragma once

#include <span>
#include <string_view>

namespace mj {

// Every TNT-only texture name, in upper case.
std::span<const std::string_view> tntOnlyTextures();

// Whether a texture name, as a sidedef holds it (up to 8 characters, any case, as the engines
// compare them), is one only TNT has.
bool isTntOnlyTexture(std::string_view name);

}  // namespace mj
