// Code page 437, the character set of every text the program keeps, and its Unicode glyphs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mj {

// The Unicode character shown for a code page 437 code. Codes 1-31 and 127 have their PC
// glyphs (smileys, arrows, ...); code 0 shows as a blank.
char32_t cp437ToUnicode(std::uint8_t code);

// The code page 437 code of a Unicode character, if the code page has it.
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// A plain ASCII character that stands in for a code on a terminal without Unicode.
char cp437ToAscii(std::uint8_t code);

std::string cp437ToUtf8(std::string_view text);

// Code page 437 text from UTF-8; characters the code page lacks become '?'.
std::string utf8ToCp437(std::string_view text);

// Appends the UTF-8 form of one Unicode character.
void appendUtf8(std::string& out, char32_t character);

}  // namespace mj
