/*
 * Folds the case of whole texts by running a word function over a copy, eight bytes at a time.
 */
#include "system/ascii.h"

#include <cstring>

namespace mj {
namespace {

// The text with `word` applied to each eight bytes (the last ones padded), in place.
template <typename Word>
std::string wordwise(std::string_view text, Word word) {
    std::string out(text);
    std::size_t at = 0;
    for (; at + 8 <= out.size(); at += 8) {
        std::uint64_t bytes;
        // memcpy because the characters need not be aligned for a 64-bit read; byte order is
        // irrelevant, as each byte folds alone.
        std::memcpy(&bytes, out.data() + at, 8);
        bytes = word(bytes);
        std::memcpy(out.data() + at, &bytes, 8);
    }
    if (at < out.size()) {
        // With 11 bytes, three remain here; the zero padding holds no letters and is not copied
        // back.
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, out.data() + at, out.size() - at);
        bytes = word(bytes);
        std::memcpy(out.data() + at, &bytes, out.size() - at);
    }
    return out;
}

}  // namespace

std::string asciiUpper(std::string_view text) {
    return wordwise(text, [](std::uint64_t word) { return asciiUpperWord(word); });
}

std::string asciiLower(std::string_view text) {
    return wordwise(text, [](std::uint64_t word) { return asciiLowerWord(word); });
}

}  // namespace mj
