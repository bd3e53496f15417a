// The level-name search, the level tag of a file, and the lump-directory check.
#include "wad/level_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>

#include "files/input_file.h"
#include "system/system_error.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad/wad_directory.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::writeBytes;

// The rule read literally: every window from 5 bytes before the end down to the start.
std::optional<std::uint64_t> oneWindowAtATime(const std::string& bytes) {
    if (bytes.size() < 5) return std::nullopt;
    for (std::size_t o = bytes.size() - 5;; --o) {
        if (bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
        if (o == 0) return std::nullopt;
    }
}

struct LevelSearchTest : ::testing::Test {
    test::TempDir dir;
};

TEST_F(LevelSearchTest, LevelTagOfSmallFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {"two levels: the one nearest the end", wadbuild::levelWad({"E1M1", "E2M3"}), "E2M3"},
        {"no level at all", wadbuild::levelWad({}, {{"DSPISTOL", std::string(40, '\x80')}}),
         "????"},
        {"only the last four bytes match", "xxxxxxE1M1", "????"},
        {"the window five bytes before the end", "xxxxxE1M1z", "E1M1"},
        {"under five bytes", "E1M1", "????"},
        {"exactly five bytes", "E1M1z", "E1M1"},
        {"empty", "", "????"},
        {"second and fourth bytes unchecked",
         "E\x01M\xff"
         "ab",
         "E\x01M\xff"},
        {"line-end bytes in the tag", "E\nM\r.", "E?M?"},
    };
    for (const Case& c : cases) {
        writeBytes("CASE.WAD", c.bytes);
        EXPECT_EQ(test::levelTagOf("CASE.WAD"), c.tag) << c.name;
    }
}

TEST_F(LevelSearchTest, BlockSearchAgreesWithTheWindowRuleAcrossBlockBoundaries) {
    std::mt19937 random(7);
    const std::vector<std::size_t> sizes = {5, 4099, 16384, 16389, 20000, 100000, 300000, 600000};
    for (std::size_t size : sizes) {
        for (int trial = 0; trial < 12; ++trial) {
            std::string bytes(size, '.');
            // A few scattered E and M bytes, and sometimes one real window at a random place.
            for (int k = 0; k < 6; ++k) bytes[random() % size] = (k % 2) ? 'M' : 'E';
            if (trial % 3 == 0 && size > 8) bytes.replace(random() % (size - 4), 4, "E3M9");
            writeBytes("R.WAD", bytes);
            InputFile file("R.WAD");
            ASSERT_EQ(findLevelName(file), oneWindowAtATime(bytes)) << "size " << size;
        }
    }
    // Every placement of a window around the first block boundary of a 100000-byte file.
    for (std::size_t at = 81910; at <= 81925; ++at) {
        std::string bytes(100000, '.');
        bytes.replace(at, 4, "E1M7");
        writeBytes("B.WAD", bytes);
        InputFile file("B.WAD");
        ASSERT_EQ(findLevelName(file), std::optional<std::uint64_t>(at)) << "at " << at;
    }
}

// Sizes small enough that a file of 2000 bytes is divided into ranges, 16 for four threads.
LevelSearchSizes smallSizes() {
    LevelSearchSizes sizes;
    sizes.firstRead = 16;
    sizes.blockRead = 64;
    sizes.align = 8;
    sizes.aloneBytes = 100;
    sizes.divideFrom = 200;
    sizes.threads = 4;
    return sizes;
}

TEST_F(LevelSearchTest, RangesGiveTheHighestMatchWhicheverBoundaryItLiesAt) {
    const LevelSearchSizes sizes = smallSizes();
    const std::size_t size = 2000;
    // Window starts below the last aloneBytes (at a multiple of align) go to the ranges.
    const std::uint64_t divided = (size - 1 - sizes.aloneBytes) / sizes.align * sizes.align;
    const std::vector<SearchRange> ranges =
        searchRanges(divided + 3, sizes.threads * sizes.rangesPerThread, sizes.align);
    ASSERT_EQ(ranges.size(), 16U);
    EXPECT_EQ(ranges.front().low, 0U);
    EXPECT_EQ(ranges.back().top, divided + 3);
    for (std::size_t k = 0; k + 1 < ranges.size(); ++k) {
        EXPECT_EQ(ranges[k].top, ranges[k + 1].low + 3) << "range " << k;
        EXPECT_EQ(ranges[k + 1].low % sizes.align, 0U) << "range " << k + 1;
    }
    std::vector<std::uint64_t> boundaries = {divided, size - 5};
    for (std::size_t k = 1; k < ranges.size(); ++k) boundaries.push_back(ranges[k].low);
    for (std::uint64_t boundary : boundaries) {
        // Windows that end just below the boundary, cross it, and start at it; below each, one
        // more window in every range, which the search must not prefer.
        for (std::uint64_t at = boundary - 4; at <= std::min<std::uint64_t>(boundary + 1, size - 5);
             ++at) {
            std::string bytes(size, '.');
            for (const SearchRange& range : ranges) {
                if (range.low + 14 < at) bytes.replace(range.low + 10, 4, "E1M1");
            }
            bytes.replace(at, 4, "E2M2");
            writeBytes("R.WAD", bytes);
            InputFile file("R.WAD");
            ASSERT_EQ(findLevelName(file, sizes), std::optional<std::uint64_t>(at))
                << "boundary " << boundary << ", window at " << at;
        }
    }
    // No window at all, and the window in the lowest range only.
    std::string bytes(size, 'E');
    writeBytes("R.WAD", bytes);
    EXPECT_EQ(findLevelName(InputFile("R.WAD"), sizes), std::nullopt);
    bytes.replace(3, 4, "E3M3");
    writeBytes("R.WAD", bytes);
    EXPECT_EQ(findLevelName(InputFile("R.WAD"), sizes), std::optional<std::uint64_t>(3));
}

// A file in memory (memfd), named through /proc: the system cannot tell what of it is cached, so
// the search reads it as on a cold cache, in pieces from the top down, each read forwards.
std::string memoryFile(const std::string& bytes) {
    static const int fd = ::memfd_create("level_search_test", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("memfd");
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

TEST(LevelSearchCold, PiecesReadForwardsGiveTheHighestMatchWhereverItLies) {
    struct Case {
        const char* name;
        unsigned threads;
        std::size_t coldPiece;
        std::size_t mostColdPiece;
    };
    const std::vector<Case> cases = {
        {"one thread, pieces of 40 growing to 300", 1, 40, 300},
        {"four threads, pieces of 40 growing to 300", 4, 40, 300},
        {"pieces smaller than a block", 4, 5, 30},
        {"one piece for a whole range", 4, 5000, 5000},
        {"backwards block by block (no pieces)", 4, 0, 0},
    };
    const std::size_t size = 2000;
    for (const Case& c : cases) {
        LevelSearchSizes sizes = smallSizes();
        sizes.threads = c.threads;
        sizes.coldPiece = c.coldPiece;
        sizes.mostColdPiece = c.mostColdPiece;
        for (std::uint64_t at = 0; at + 5 <= size; ++at) {
            // The window, and a lower one 40 bytes below it that the search must not prefer.
            std::string bytes(size, '.');
            if (at >= 40) bytes.replace(at - 40, 4, "E1M1");
            bytes.replace(at, 4, "E2M2");
            ASSERT_EQ(findLevelName(InputFile(memoryFile(bytes)), sizes),
                      std::optional<std::uint64_t>(at))
                << c.name << ", window at " << at;
        }
        std::string none(size, 'E');
        EXPECT_EQ(findLevelName(InputFile(memoryFile(none)), sizes), std::nullopt) << c.name;
        none.replace(size - 4, 4, "E1M1");  // the last byte belongs to no window
        EXPECT_EQ(findLevelName(InputFile(memoryFile(none)), sizes), std::nullopt) << c.name;
    }
}

// A file opened for the search that is cut to `cutTo` bytes once `readsBefore` reads of it
// have been made, as another program may shrink an add-on while it is searched.
class ShrinkingFile : public ReadableFile {
  public:
    ShrinkingFile(const std::string& path, int descriptor, std::uint64_t cutTo, int readsBefore)
        : file_(path), descriptor_(descriptor), cutTo_(cutTo), readsLeft_(readsBefore) {
        cutIfDue();
    }
    const std::string& path() const override { return file_.path(); }
    std::uint64_t size() const override { return file_.size(); }
    std::uint64_t currentSize() const override { return file_.currentSize(); }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
        std::size_t got = file_.readAt(offset, buffer, count);
        --readsLeft_;
        cutIfDue();
        return got;
    }
    std::size_t readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const override {
        std::size_t got = file_.readCachedAt(offset, buffer, count);
        --readsLeft_;
        cutIfDue();
        return got;
    }
    std::optional<std::uint64_t> nextData(std::uint64_t offset) const override {
        return file_.nextData(offset);
    }
    std::uint64_t nextHole(std::uint64_t offset) const override { return file_.nextHole(offset); }
    bool mayHoldHoles() const override { return file_.mayHoldHoles(); }

  private:
    void cutIfDue() const {
        if (readsLeft_ == 0 && ::ftruncate(descriptor_, static_cast<off_t>(cutTo_)) != 0) {
            throw std::runtime_error("ftruncate");
        }
    }
    InputFile file_;
    int descriptor_;
    std::uint64_t cutTo_;
    mutable int readsLeft_;
};

// An add-on that shrinks after it was opened, before the search or after its first read (of
// its last bytes, which hold no window), is searched for what it still holds: the highest
// window wholly in the bytes that are left, on every path (cached on disk and read backwards,
// in memory and read as on a cold cache, alone and in ranges), never a window in bytes that
// are gone and never an error.
TEST_F(LevelSearchTest, AFileThatShrinksIsSearchedForWhatItStillHolds) {
    struct Path {
        const char* name;
        bool inMemory;
        unsigned threads;
        std::size_t coldPiece;
    };
    const std::vector<Path> paths = {
        {"on disk, one thread", false, 1, 40},
        {"on disk, four threads in ranges", false, 4, 40},
        {"in memory, pieces read forwards, one thread", true, 1, 40},
        {"in memory, pieces read forwards, four threads", true, 4, 40},
        {"in memory, backwards block by block", true, 4, 0},
    };
    const std::size_t size = 2000;
    // Windows all the way down, the highest of them in the last bytes but one read first.
    std::string bytes(size, '.');
    for (std::size_t at = 5; at + 40 < size; at += 37) bytes.replace(at, 4, "E1M1");
    bytes.replace(size - 30, 4, "E2M2");
    auto stillHeld = [&](std::uint64_t cutTo) -> std::optional<std::uint64_t> {
        for (std::uint64_t o = cutTo; o-- > 0;) {
            if (o + 3 < cutTo && bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
        }
        return std::nullopt;
    };
    const std::vector<std::uint64_t> cuts = {
        size - 1, size - 26, size - 27, size - 40, size - 300, 1003, 700, 45, 8, 3, 0};
    for (const Path& path : paths) {
        LevelSearchSizes sizes = smallSizes();
        sizes.threads = path.threads;
        sizes.coldPiece = path.coldPiece;
        sizes.mostColdPiece = 300;
        for (int readsBefore : {0, 1}) {
            for (std::uint64_t cutTo : cuts) {
                int fd = -1;
                std::string name = "S.WAD";
                if (path.inMemory) {
                    name = memoryFile(bytes);
                    fd = std::stoi(name.substr(name.rfind('/') + 1));
                } else {
                    writeBytes(name, bytes);
                    fd = ::open(name.c_str(), O_WRONLY);
                    ASSERT_GE(fd, 0);
                }
                std::optional<std::uint64_t> found;
                {
                    ShrinkingFile file(name, fd, cutTo, readsBefore);
                    EXPECT_NO_THROW(found = findLevelName(file, sizes))
                        << path.name << ", cut to " << cutTo << " after " << readsBefore;
                }
                if (!path.inMemory) ::close(fd);
                EXPECT_EQ(found, stillHeld(cutTo))
                    << path.name << ", cut to " << cutTo << " after " << readsBefore << " reads";
            }
        }
    }
}

TEST(LevelWindow, EverySearchKernelAgreesWithTheWindowRule) {
    const std::vector<LevelWindowSearch> searches = levelWindowSearches();
    std::mt19937 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::size_t size = random() % 700;
        std::string bytes(size, '\0');
        // Dense E and M bytes in odd trials, rare ones among zeros in even trials.
        for (char& c : bytes) {
            unsigned pick = random() % (trial % 2 ? 3 : 200);
            c = pick == 0 ? 'E' : pick == 1 ? 'M' : pick == 2 ? 'x' : '\0';
        }
        // The in-memory search lets the last byte belong to a window: add one byte for the rule.
        auto expected = oneWindowAtATime(bytes + "z");
        for (std::size_t form = 0; form < searches.size(); ++form) {
            ASSERT_EQ(searches[form](bytes), expected) << "form " << form << ", size " << size;
        }
        ASSERT_EQ(lastLevelWindow(bytes), expected) << "size " << size;
    }
}

TEST_F(LevelSearchTest, UnreadableAddonIsAnErrorAndNothingIsCreated) {
    EXPECT_THROW(test::levelTagOf("GONE.WAD"), SystemError);
    EXPECT_FALSE(std::filesystem::exists("GONE.WAD"));
    std::filesystem::create_directory("DIR.WAD");
    EXPECT_THROW(test::levelTagOf("DIR.WAD"), SystemError);
}

TEST(LumpDirectory, TellsDirectoryNamesFromLumpData) {
    auto isLumpNameInDirectory = [](std::string_view header, std::uint64_t size,
                                    std::uint64_t offset) {
        auto parsed = WadHeader::parse(header, size);
        return parsed && parsed->isNameAt(offset);
    };
    std::string wad = wadbuild::levelWad({"E1M1"});
    std::string header = wad.substr(0, 12);
    std::size_t name = wad.rfind("E1M1");
    EXPECT_TRUE(isLumpNameInDirectory(header, wad.size(), name));
    EXPECT_FALSE(isLumpNameInDirectory(header, wad.size(), name + 1));
    EXPECT_FALSE(isLumpNameInDirectory(header, wad.size(), 20));
    EXPECT_FALSE(isLumpNameInDirectory(header, wad.size() - 1, name));  // directory cut short
    EXPECT_FALSE(isLumpNameInDirectory("JUNKJUNKJUNK", wad.size(), name));
    EXPECT_FALSE(isLumpNameInDirectory("PWAD", wad.size(), name));
}

}  // namespace
}  // namespace mj
