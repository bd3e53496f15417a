// What the WAD readers look at in a file that can only be read once from the start (an
// archive member): one pass keeps its header, its lump directory and its level name nearest
// the end in a ByteImage, and WadDirectory and findLevelName then read the image as they read
// a file, with the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "files/byte_image.h"

namespace mj {

// Reads up to `count` bytes into `buffer`; 0 at the end.
using ReadNext = std::function<std::size_t(char* buffer, std::size_t count)>;

// The most bytes of lump directory an image keeps (4 million entries); a larger one is
// refused.
constexpr std::uint64_t MOST_IMAGE_DIRECTORY = 64u << 20;

// The image of `size` bytes read from the start by `read`, named `path`, read to the end
// (the read that gives no more bytes, where an archive member's CRC is checked). A file that is
// not a PWAD keeps only its first bytes, and is read no further. SystemError naming `path` when
// the bytes end before `size` or go on after it, or the directory is larger than
// MOST_IMAGE_DIRECTORY; what `read` throws goes through. Throws SessionEnd between blocks once the
// session is to end.
ByteImage readWadImage(const std::string& path, std::uint64_t size, const ReadNext& read);

}  // namespace mj
