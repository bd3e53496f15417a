// Turns the bytes a terminal sends into key codes: characters as themselves (UTF-8 as its
// code page 437 code), keys without a character as character 0 and the PC scan code.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "terminal/terminal.h"

namespace mj {

struct DecodedKey {
    Key key;             // empty when the bytes were a sequence that stands for no key
    std::size_t length;  // bytes used, at least 1
};

// Decodes the first key of `bytes` (not empty). Returns nothing when the bytes are the start
// of a longer sequence and more may still come; with `final` set (no more bytes arrived in
// time) an unfinished sequence gives what it holds so far: a lone ESC, or nothing. Line feed is
// Enter (keypad Enter in tmux, Ctrl-J), as is ESC O M (keypad Enter in keypad-transmit mode).
// ESC followed by a byte that starts no escape sequence is Alt with that key: the two (or ESC
// and a whole UTF-8 character, or ESC and an escape sequence) are one key that stands for none.
std::optional<DecodedKey> decodeKey(std::string_view bytes, bool final);

// How long, in milliseconds, the rest of an escape sequence may take to arrive after ESC: the
// value of ESCDELAY (decimal digits; 0 to 10000, larger values taken as 10000), or 25 when it
// is unset, empty or not a number.
int escapeDelayMs(const char* escdelay);

// Whether a key leaves the request to enlarge a too-small terminal: Q, q or Ctrl-C.
bool leavesTooSmallRequest(const Key& key);

}  // namespace mj
