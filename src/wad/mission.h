// The IWAD's own levels an add-on is made for: DOOM's episodes, DOOM II, or one of DOOM II's two
// other missions.
#pragma once

namespace mj {

enum class Mission { Doom, Doom2, Tnt, Plutonia };

}  // namespace mj
