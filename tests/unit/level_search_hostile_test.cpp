// The level-name search on data that defeats a search for 'M' alone, and on sparse files, on
// disk and in memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "test_support.h"
#include "wad/level_search.h"

namespace mj {
namespace {

// The rule read literally, for bytes in memory: the highest o with o + 3 < size.
std::optional<std::size_t> oneWindowAtATime(const std::string& bytes) {
    if (bytes.size() < 4) return std::nullopt;
    for (std::size_t o = bytes.size() - 4;; --o) {
        if (bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
        if (o == 0) return std::nullopt;
    }
}

// Data full of 'E' and 'M' bytes yet without a window, each with one window planted at every
// start in turn (and none): every search kernel must give the one-window rule's answer. The
// sizes span several vector blocks and leave a tail shorter than one.
TEST(LevelSearchOnHostileData, EveryKernelAgreesWithTheWindowRuleWhereverTheWindowIs) {
    const std::vector<LevelWindowSearch> searches = levelWindowSearches();
    struct Kind {
        const char* name;
        char (*byteAt)(std::size_t);
    };
    const std::vector<Kind> kinds = {
        {"EMEM...", [](std::size_t k) { return k % 2 ? 'M' : 'E'; }},
        {"MMMM...", [](std::size_t) { return 'M'; }},
        {"EEEE...", [](std::size_t) { return 'E'; }},
        {"EMxM... ('M' in every other byte, never two after an 'E')",
         [](std::size_t k) { return "EMxM"[k % 4]; }},
    };
    for (std::size_t size : {std::size_t{3000}, std::size_t{4103}}) {
        for (const Kind& kind : kinds) {
            std::string data(size, '\0');
            for (std::size_t k = 0; k < size; ++k) data[k] = kind.byteAt(k);
            for (std::size_t at = 0; at + 3 <= size; ++at) {
                std::string bytes = data;
                if (at + 3 < size) {
                    bytes[at] = 'E';
                    bytes[at + 2] = 'M';
                }
                auto expected = oneWindowAtATime(bytes);
                for (std::size_t form = 0; form < searches.size(); ++form) {
                    ASSERT_EQ(searches[form](bytes), expected)
                        << kind.name << ", form " << form << ", size " << size << ", window at "
                        << at;
                }
                ASSERT_EQ(lastLevelWindow(bytes), expected)
                    << kind.name << ", size " << size << ", window at " << at;
            }
        }
    }
}

// A file of `size` bytes, all hole but for `pieces` (offset, bytes).
void writeSparse(const std::string& path, std::uint64_t size,
                 const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
    std::filesystem::remove(path);
    test::writeBytes(path, "");
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    ASSERT_FALSE(error) << "no sparse file of " << size << " bytes here: " << error.message();
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, bytes] : pieces) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
}

// The same in memory (memfd), named through /proc; closed when it goes. The system cannot tell
// what of it is cached, so the search reads it as on a cold cache: in pieces, each forwards.
struct SparseMemoryFile {
    int fd = -1;
    SparseMemoryFile(std::uint64_t size,
                     const std::vector<std::pair<std::uint64_t, std::string>>& pieces)
        : fd(::memfd_create("sparse", 0)) {
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return;
        for (const auto& [offset, bytes] : pieces) {
            if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(bytes.size())) {
                return;
            }
        }
        made = true;
    }
    ~SparseMemoryFile() {
        if (fd >= 0) ::close(fd);
    }
    SparseMemoryFile(const SparseMemoryFile&) = delete;
    SparseMemoryFile& operator=(const SparseMemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
    bool made = false;
};

// Holes are passed over, not read: a 15 TiB file that is nearly all hole is searched at once
// (read whole, it would take hours), with the answer that reading it would give.
TEST(LevelSearchOnSparseFiles, HolesArePassedOverWithTheSameResult) {
    test::TempDir dir;
    constexpr std::uint64_t MIB = 1024 * 1024;
    constexpr std::uint64_t TIB = MIB * MIB;
    struct Case {
        const char* name;
        std::uint64_t size;
        std::vector<std::pair<std::uint64_t, std::string>> pieces;
        std::optional<std::uint64_t> expected;
    };
    const std::vector<Case> cases = {
        {"a level at the start, 15 TiB of hole after it", 15 * TIB, {{100, "E1M1"}}, 100},
        {"a level in the last data, data below it too",
         15 * TIB,
         {{0, "E1M1"}, {3 * TIB + 5, "xxE2M2xx"}, {7 * TIB, "no level here"}},
         3 * TIB + 7},
        {"only holes", 15 * TIB, {}, std::nullopt},
        {"data without a level between holes", 15 * TIB, {{TIB, "EMEMEMEM"}}, std::nullopt},
        {"a window split by a page boundary in data",
         64 * MIB,
         {{32 * MIB - 2, "E1M1"}, {63 * MIB, "zz"}},
         32 * MIB - 2},
        {"a level deep in data that a hole and more data lie above",
         32 * MIB,
         {{0, std::string(MIB, 'x') + "E4M4" + std::string(19 * MIB, 'x')},
          {24 * MIB, std::string(8 * MIB, 'y')}},
         MIB},
        {"a level just below the end, after a hole",
         40 * MIB,
         {{40 * MIB - 6, "E3M3zz"}},
         40 * MIB - 6},
    };
    for (const Case& c : cases) {
        writeSparse("S.WAD", c.size, c.pieces);
        if (HasFatalFailure()) return;
        InputFile file("S.WAD");
        // One thread, and four threads whatever the processors here.
        for (unsigned threads : {1U, 4U}) {
            LevelSearchSizes sizes;
            sizes.threads = threads;
            EXPECT_EQ(findLevelName(file, sizes), c.expected) << c.name << ", " << threads;
        }
        SparseMemoryFile memory(c.size, c.pieces);
        ASSERT_TRUE(memory.made) << c.name << ": no sparse file in memory";
        for (unsigned threads : {1U, 4U}) {
            LevelSearchSizes sizes;
            sizes.threads = threads;
            EXPECT_EQ(findLevelName(InputFile(memory.path()), sizes), c.expected)
                << c.name << ", in memory, " << threads;
        }
    }
}

}  // namespace
}  // namespace mj
