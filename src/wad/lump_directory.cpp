/*
 * Answers three separate questions about a WAD file without keeping any state between calls. One
 * compares the first four bytes, one opens the file and walks its directory in pieces, and one
 * does arithmetic on a header and size that the caller already holds. The two that open a file
 * turn a SystemError into false, so a caller cannot tell an unreadable file from a plain no.
 */
#include "wad/lump_directory.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "files/input_file.h"
#include "system/system_error.h"

namespace mj {
namespace {

std::uint32_t littleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from sign-extending over the higher
    // bits. Bytes 10 02 00 00 (hex) give 0x210, which is 528.
    for (int k = 0; k < 4; ++k)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    return value;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The 8-byte name field of a directory entry (NUL-padded) names `name`.
bool namesLump(const char* field, std::string_view name) {
    for (std::size_t k = 0; k < 8; ++k) {
        char c = field[k];
        // A shorter name must be followed by NUL, so "MAP0" does not match "MAP01". An
        // eight-character name fills the field and ends the loop with no terminator to check.
        if (k == name.size()) return c == '\0';
        if (upper(c) != upper(name[k])) return false;
    }
    return true;
}

}  // namespace

bool isIwadFile(const std::string& path) {
    try {
        return readFileStart(path, 4) == "IWAD";
    } catch (const SystemError&) {
        return false;
    }
}

bool wadHasLump(const std::string& path, std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    try {
        InputFile input(path);
        char header[12] = {};
        if (input.readAt(0, header, 12) != 12) return false;
        std::string_view kind(header, 4);
        if (kind != "IWAD" && kind != "PWAD") return false;
        const std::uint64_t count = littleEndian32(header + 4);
        const std::uint64_t start = littleEndian32(header + 8);
        constexpr std::uint64_t ENTRY = 16;
        if (count > 0x7FFFFFFF || start > 0x7FFFFFFF || start + ENTRY * count > input.size())
            return false;
        // The directory in pieces, so that a large one never needs much memory.
        constexpr std::uint64_t PIECE = 4096;
        std::vector<char> buffer(PIECE * ENTRY);
        for (std::uint64_t done = 0; done < count;) {
            // A hole holds only entries with no name: the search goes on where data is.
            std::optional<std::uint64_t> data = input.nextData(start + done * ENTRY);
            if (!data || *data >= start + ENTRY * count) return false;
            // Rounding down keeps an entry that straddles the end of a hole. With start 12 and
            // data at 4096, 4084 / 16 gives entry 255, which begins at 4092. The next pass
            // computes the same entry, so it reads instead of skipping again.
            if (std::uint64_t skipTo = (*data - start) / ENTRY; skipTo > done) {
                done = skipTo;
                continue;
            }
            std::uint64_t entries = std::min(PIECE, count - done);
            std::size_t bytes = static_cast<std::size_t>(entries * ENTRY);
            if (input.readAt(start + done * ENTRY, buffer.data(), bytes) != bytes) return false;
            for (std::uint64_t e = 0; e < entries; ++e) {
                if (namesLump(buffer.data() + e * ENTRY + 8, name)) return true;
            }
            done += entries;
        }
        return false;
    } catch (const SystemError&) {
        return false;
    }
}

bool isLumpNameInDirectory(std::string_view header, std::uint64_t fileSize, std::uint64_t offset) {
    if (header.size() < 12) return false;
    std::string_view kind = header.substr(0, 4);
    if (kind != "IWAD" && kind != "PWAD") return false;
    auto littleEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[at + k]))
                     << (8 * k);
        }
        return static_cast<std::int32_t>(value);
    };
    std::int32_t lumpCount = littleEndian(4);
    std::int32_t directoryOffset = littleEndian(8);
    if (lumpCount <= 0 || directoryOffset < 12) return false;
    constexpr std::uint64_t ENTRY = 16;
    constexpr std::uint64_t NAME_AT = 8;
    auto start = static_cast<std::uint64_t>(directoryOffset);
    auto count = static_cast<std::uint64_t>(lumpCount);
    if (start + ENTRY * count > fileSize) return false;
    // Offsets before the first name must go first, as the unsigned subtraction below would wrap.
    if (offset < start + NAME_AT) return false;
    std::uint64_t into = offset - start - NAME_AT;
    // With the directory at 12 and two lumps, names start at 20 and 36. Offset 36 gives entry 1;
    // offset 52 gives entry 2 and is refused.
    return into % ENTRY == 0 && into / ENTRY < count;
}

}  // namespace mj
