// Key codes as the terminal delivers them: one character, or character 0 and a scan code.
#pragma once

#include "platform/terminal.h"

namespace mj {

inline const Key KEY_ESC = "\x1b";
inline const Key KEY_ENTER = "\r";
inline const Key KEY_UP = Key{'\0', 72};
inline const Key KEY_DOWN = Key{'\0', 80};
inline const Key KEY_LEFT = Key{'\0', 75};
inline const Key KEY_RIGHT = Key{'\0', 77};

}  // namespace mj
