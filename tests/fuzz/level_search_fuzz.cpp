// The block search for level names gives exactly what testing one window at a time gives: in
// memory, and in a file searched backwards in small blocks, alone or divided into ranges.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"
#include "wad/level_search.h"

namespace {

std::optional<std::size_t> oneWindowAtATime(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    for (std::size_t o = bytes.size() - 4;; --o) {
        if (bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
        if (o == 0) return std::nullopt;
    }
}

// A file in memory that holds `bytes`, named by its descriptor; one for every run.
std::string memoryFile(std::string_view bytes) {
    static const int fd = ::memfd_create("level_search_fuzz", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto expected = oneWindowAtATime(bytes);
    if (mj::lastLevelWindow(bytes) != expected) std::abort();
    static const std::vector<mj::LevelWindowSearch> searches = mj::levelWindowSearches();
    for (mj::LevelWindowSearch search : searches) {
        if (search(bytes) != expected) std::abort();
    }

    // In a file the last byte belongs to no window. The block sizes, the bytes searched alone,
    // the threads, the ranges and the pieces read on a cold cache come from the size, so that
    // every way of dividing the file is met.
    if (size < 2) return 0;
    auto inFile = oneWindowAtATime(bytes.substr(0, size - 1));
    mj::LevelSearchSizes sizes;
    sizes.firstRead = 1 + size % 23;
    sizes.blockRead = 8 + size % 57;
    sizes.align = 1 + size % 8;
    sizes.aloneBytes = size % 41;
    sizes.divideFrom = size % 29;
    sizes.threads = 1 + static_cast<unsigned>(size % 5);
    sizes.rangesPerThread = 1 + static_cast<unsigned>(size / 5 % 4);
    // A file in memory tells nothing of what is cached, so it is read as on a cold cache: in
    // pieces each read forwards, or (piece 0) backwards block by block all the same.
    sizes.coldPiece = size / 20 % 3 == 0 ? 0 : 1 + size % 97;
    sizes.mostColdPiece = 1 + size % 300;
    if (mj::findLevelName(mj::InputFile(memoryFile(bytes)), sizes) != inFile) std::abort();
    return 0;
}
