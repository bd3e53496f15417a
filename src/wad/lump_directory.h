// The lump directory of a WAD file: where its lump names stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mj {

// Whether `offset` is the start of a lump name in the lump directory of a WAD file, judged
// from the file's first 12 bytes (`header`: "IWAD" or "PWAD", the lump count and the
// directory's offset, little-endian) and its size. The directory's 16-byte entries hold the
// 8-byte name at offset 8 and must all lie inside the file.
bool isLumpNameInDirectory(std::string_view header, std::uint64_t fileSize, std::uint64_t offset);

// Whether the file's first four bytes are "IWAD": the game's own data, not an add-on. A file
// that cannot be read is not.
bool isIwadFile(const std::string& path);

// Whether the lump directory of the WAD file holds a lump named `name` (1 to 8 characters,
// compared ignoring case, as the engines do). A file that cannot be read, or whose header or
// directory does not fit in it, holds none.
bool wadHasLump(const std::string& path, std::string_view name);

}  // namespace mj
