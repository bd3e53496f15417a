// The game's words for add-ons inside zip archives: the game opens no archive (the ports that
// do, unpack into a shared folder and apply no patch), so each zipped file it is given is an
// unpacked copy in the user's cache, and a zipped add-on's patch goes with it.
#pragma once

#include <string>
#include <vector>

#include "wad/zipped_addons.h"

namespace mj {

// The launch words with every real name of a zipped member ("pack.zip/E2M4.wad", a file word
// of the words as the launch command or W.BAT gives them) replaced by the path of its checked
// copy, unpacked where needed; the patches that travel with a zipped add-on and are not among
// the words join the "-DEH" group (made after the last file when there is none). SystemError
// naming the member when a copy cannot be had; nothing is started then.
std::vector<std::string> withUnpackedCopies(const std::vector<std::string>& arguments,
                                            ZippedAddons& zipped);

}  // namespace mj
