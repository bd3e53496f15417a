// The lump directory of a WAD file: where its lump names stand.
#pragma once

#include <cstdint>
#include <string_view>

namespace mj {

// Whether `offset` is the start of a lump name in the lump directory of a WAD file, judged
// from the file's first 12 bytes (`header`: "IWAD" or "PWAD", the lump count and the
// directory's offset, little-endian) and its size. The directory's 16-byte entries hold the
// 8-byte name at offset 8 and must all lie inside the file.
bool isLumpNameInDirectory(std::string_view header, std::uint64_t fileSize, std::uint64_t offset);

}  // namespace mj
