// Finding the level name in an add-on's bytes: the last window "E", any, "M", any.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "files/input_file.h"

namespace mj {

// The offset of the level name nearest the end of the file: the highest window of four bytes
// "E", any, "M", any that starts at most 5 bytes before the end (the last byte belongs to no
// window). Read backwards in large blocks; the first block is small, as the lump directory
// that holds level names stands at the end of a WAD. Once the bytes are not in memory, the
// rest is read in pieces from the top down, each piece forwards, so that the system reads the
// disk ahead as for a plain read. When the last bytes of a large file hold
// none, the rest is divided into ranges searched at once by several threads, each thread taking
// the highest range left as it comes free, and the match of
// the highest range that has one is the answer, as reading backwards would find. Throws
// SessionEnd between blocks once SIGHUP or SIGTERM has arrived (endIfSignalled); a read error
// is thrown as reading backwards would meet it.
std::optional<std::uint64_t> findLevelName(const ReadableFile& file);

// How the search divides its work. The defaults suit add-ons on disk; tests and fuzzing make
// every size small so that small files take every path.
struct LevelSearchSizes {
    std::size_t firstRead = 16 * 1024;   // the first block, at the end of the file
    std::size_t blockRead = 256 * 1024;  // every later block
    std::size_t align = 4096;            // blocks start at multiples of this
    // Bytes at the end searched by the calling thread alone; the bytes below them are divided
    // into ranges only when there are more than `divideFrom` of them.
    std::uint64_t aloneBytes = 2 * 1024 * 1024;
    std::uint64_t divideFrom = 8 * 1024 * 1024;
    // The threads: 0 for one per processor this process may run on, at most 4. The bytes are
    // divided into `rangesPerThread` ranges for each, which the threads take from the top down
    // as they come free.
    unsigned threads = 0;
    unsigned rangesPerThread = 4;
    // Once bytes are not in memory, the rest of a range is read in pieces from the top down,
    // each forwards, the first of `coldPiece` bytes, each next one twice as large up to
    // `mostColdPiece`; 0: backwards block by block all the same.
    std::size_t coldPiece = 8 * 1024 * 1024;
    std::size_t mostColdPiece = 64 * 1024 * 1024;
};
std::optional<std::uint64_t> findLevelName(const ReadableFile& file, const LevelSearchSizes& sizes);

// Bytes [low, top) of a file, one range of the search.
struct SearchRange {
    std::uint64_t low = 0;
    std::uint64_t top = 0;
    bool operator==(const SearchRange&) const = default;
};
// Bytes [0, top) divided into at most `count` ranges from the lowest up, each starting at a
// multiple of `align` and reaching 3 bytes into the next, so that a window across a boundary
// lies wholly in the range below it.
std::vector<SearchRange> searchRanges(std::uint64_t top, unsigned count, std::size_t align);

// The same search within bytes in memory, where the last byte does belong to a window: the
// highest o with o + 3 < size, by the widest form of vectors this processor has (the one
// findLevelName uses).
std::optional<std::size_t> lastLevelWindow(std::string_view bytes);
// Every form of that search this processor can run, the plain 16-byte-vector form first, so
// that tests can check each.
using LevelWindowSearch = std::optional<std::size_t> (*)(std::string_view bytes);
std::vector<LevelWindowSearch> levelWindowSearches();

}  // namespace mj
