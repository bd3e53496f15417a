// Finding the level name in an add-on's bytes: the last window "E", any, "M", any.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "files/input_file.h"

namespace mj {

// The offset of the level name nearest the end of the file: the highest window of four bytes
// "E", any, "M", any that starts at most 5 bytes before the end (the last byte belongs to no
// window). Read backwards in large blocks; the first block is small, as the lump directory
// that holds level names stands at the end of a WAD. Throws SessionEnd between blocks once
// SIGHUP or SIGTERM has arrived (endIfSignalled).
std::optional<std::uint64_t> findLevelName(const InputFile& file);

// The same search within bytes in memory, where the last byte does belong to a window: the
// highest o with o + 3 < size. Portable is the plain 16-byte-vector form; the other is the one
// findLevelName uses on this processor. Both are exposed so that tests can check each.
std::optional<std::size_t> lastLevelWindowPortable(std::string_view bytes);
std::optional<std::size_t> lastLevelWindow(std::string_view bytes);

}  // namespace mj
