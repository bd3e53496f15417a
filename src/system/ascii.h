// Case in ASCII alone, as DOS and DOOM fold names and words: other bytes (UTF-8 among them)
// are left as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mj {

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Of eight bytes, the 0x20 bit of each that is an ASCII letter from `first` to `last`, all at
// once: what folds the case of names in large folders eight bytes at a time.
constexpr std::uint64_t asciiLetterBits(std::uint64_t word, char first, char last) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x80 * ONES;
    const std::uint64_t low7 = word & ~HIGH;
    const std::uint64_t from = low7 + static_cast<std::uint64_t>(0x80 - first) * ONES;
    const std::uint64_t past = low7 + static_cast<std::uint64_t>(0x80 - last - 1) * ONES;
    return (from & ~past & ~word & HIGH) >> 2;  // high bit set from `first` up to `last`
}
// Eight bytes with their ASCII lower-case (upper-case) letters made upper-case (lower-case).
constexpr std::uint64_t asciiUpperWord(std::uint64_t word) {
    return word - asciiLetterBits(word, 'a', 'z');
}
constexpr std::uint64_t asciiLowerWord(std::uint64_t word) {
    return word + asciiLetterBits(word, 'A', 'Z');
}

// The text with its ASCII letters in upper (lower) case.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);

// Whether two texts are the same but for the case of their ASCII letters.
constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}

// Whether `text` ends in `suffix`, ignoring the case of ASCII letters.
constexpr bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace mj
