// Case in ASCII alone: the eight-bytes-at-once forms agree with the byte-by-byte ones for
// every byte value at every place, and leave the bytes of UTF-8 and code page 437 alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "system/ascii.h"

namespace mj {
namespace {

TEST(AsciiCase, WordsFoldEachByteAsItsOwnCaseWould) {
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        for (int place = 0; place < 8; ++place) {
            // The byte among neighbours that are letters of both cases and high bytes.
            char bytes[8] = {'a', 'Z', static_cast<char>(0xE9), '@', '[', '`', '{', 'm'};
            bytes[place] = byte;
            std::uint64_t word;
            std::memcpy(&word, bytes, 8);
            char upper[8];
            char lower[8];
            const std::uint64_t upperWord = asciiUpperWord(word);
            const std::uint64_t lowerWord = asciiLowerWord(word);
            std::memcpy(upper, &upperWord, 8);
            std::memcpy(lower, &lowerWord, 8);
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(upper[i], asciiUpper(bytes[i])) << value << " at " << place;
                ASSERT_EQ(lower[i], asciiLower(bytes[i])) << value << " at " << place;
            }
        }
    }
}

TEST(AsciiCase, TextsOfEveryLengthAroundEightBytes) {
    const std::string mixed = "Map Pack \xC3\xA9t\xC3\xA9 01.wad~zZ[@`{";
    for (std::size_t length = 0; length <= mixed.size(); ++length) {
        const std::string text = mixed.substr(0, length);
        std::string upper = text;
        std::string lower = text;
        for (char& c : upper) c = asciiUpper(c);
        for (char& c : lower) c = asciiLower(c);
        EXPECT_EQ(asciiUpper(text), upper) << length;
        EXPECT_EQ(asciiLower(text), lower) << length;
    }
}

}  // namespace
}  // namespace mj
