// Case in ASCII alone, as DOS and DOOM fold names and words: other bytes (UTF-8 among them)
// are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace mj {

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
