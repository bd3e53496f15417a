// Key codes as the terminal delivers them: one character, or character 0 followed by the PC
// scan code of a key that has no character.
#pragma once

#include <string>

namespace mj {

// A key code; empty means no key.
using Key = std::string;

// PC scan codes of the keys without a character.
namespace scan {
inline constexpr char SHIFT_TAB = 15;
inline constexpr char F1 = 59;  // F1-F10 are 59-68
inline constexpr char HOME = 71;
inline constexpr char UP = 72;
inline constexpr char PAGE_UP = 73;
inline constexpr char LEFT = 75;
inline constexpr char RIGHT = 77;
inline constexpr char END = 79;
inline constexpr char DOWN = 80;
inline constexpr char PAGE_DOWN = 81;
inline constexpr char INSERT = 82;
inline constexpr char DELETE = 83;
inline constexpr char F11 = static_cast<char>(133);
inline constexpr char F12 = static_cast<char>(134);
// The scan code of function key Fn, n from 1 to 12.
inline constexpr char function(int n) {
    return n <= 10 ? static_cast<char>(F1 + n - 1) : n == 11 ? F11 : F12;
}
}  // namespace scan

// The key of a scan code.
inline Key scanKey(char scanCode) {
    return Key{'\0', scanCode};
}

inline const Key KEY_ESC = "\x1b";
inline const Key KEY_ENTER = "\r";
inline const Key KEY_CTRL_C = "\x03";
inline const Key KEY_UP = scanKey(scan::UP);
inline const Key KEY_DOWN = scanKey(scan::DOWN);
inline const Key KEY_LEFT = scanKey(scan::LEFT);
inline const Key KEY_RIGHT = scanKey(scan::RIGHT);

}  // namespace mj
