// The one reader of a WAD's header and lump directory: which directories it accepts, what it
// finds in them, and that it ends a session's long walk when a signal asks for it.
#include "wad/wad_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "system/session_end.h"
#include "system/signals.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

// With a four-letter kind this is 12 bytes, so an offset of 12 puts the directory directly behind
// the header.
std::string header(std::string_view kind, std::uint32_t count, std::uint32_t offset) {
    std::string bytes(kind);
    wadbuild::put32(bytes, count);
    wadbuild::put32(bytes, offset);
    return bytes;
}

// Sixteen bytes: the lump's position and size, both zero, then its name in eight. The walk under
// test needs only the name, so no lump data has to exist.
std::string entry(std::string_view name) {
    std::string bytes(8, '\0');
    wadbuild::putName(bytes, name);
    return bytes;
}

// Writes `before`, then `hole` bytes of hole (a sparse file), then `after`.
void writeSparse(const std::string& path, const std::string& before, std::uint64_t hole,
                 const std::string& after) {
    test::writeBytes(path, before);
    // Growing the file makes the new part read as zeros, and the append below then lands behind
    // it. With a hole of 0 the size stays as it was.
    std::filesystem::resize_file(path, before.size() + hole);
    std::ofstream(path, std::ios::binary | std::ios::app).write(after.data(), after.size());
}

TEST(WadDirectory, HostileDirectoriesHoldNothing) {
    test::TempDir dir;
    // The directory stands at the end of the file, so losing one byte makes its last entry reach
    // one byte too far.
    std::string cut = wadbuild::levelWad({"E1M1"});
    cut.pop_back();
    // Eight entries, of which three distinct names count as markers. The lower-case map07 is
    // reported as MAP07, the second E1M1 is dropped, and E1M10, MAP1, MAP100 and EXMY do not fit
    // the pattern. The first 32 bytes, E1M1 and map07, also open the sparse case.
    const std::string levels = entry("E1M1") + entry("map07") + entry("E1M1") + entry("E1M10") +
                               entry("MAP1") + entry("MAP100") + entry("EXMY") + entry("E2M3");
    struct Case {
        const char* what;
        std::string before;
        std::uint64_t hole;
        std::string after;
        bool valid;
        std::vector<std::string> markers;
    };
    // In the sparse case the hole of 1 MiB is 65536 entries of 16 bytes, which is why the header
    // counts 2 + 65536 + 2. Its final e1m1 adds no marker, as E1M1 was already found before the
    // hole.
    const std::vector<Case> cases = {
        {"a level add-on", wadbuild::levelWad({"E1M1"}), 0, "", true, {"E1M1"}},
        {"level markers, each once",
         header("IWAD", 8, 12) + levels,
         0,
         "",
         true,
         {"E1M1", "MAP07", "E2M3"}},
        {"no lumps", header("PWAD", 0, 12), 0, "", true, {}},
        {"not a WAD", header("JUNK", 1, 12) + entry("E1M1"), 0, "", false, {}},
        {"a negative count", header("PWAD", 0xFFFFFFFF, 12) + entry("E1M1"), 0, "", false, {}},
        // 16 times the count is 16 in 32 bits: the directory seems to end inside the file.
        {"a count whose size overflows",
         header("PWAD", 0x10000001, 12) + entry("E1M1"),
         0,
         "",
         false,
         {}},
        {"a directory inside the header", header("PWAD", 1, 4) + entry("E1M1"), 0, "", false, {}},
        {"a negative offset", header("PWAD", 1, 0xFFFFFFF0) + entry("E1M1"), 0, "", false, {}},
        {"a directory past the end", header("PWAD", 1, 1000) + entry("E1M1"), 0, "", false, {}},
        {"a last entry cut short", cut, 0, "", false, {}},
        {"a header cut short", "PWAD\1\0\0\0", 0, "", false, {}},
        // 1 MiB of hole between the first entries and the last: those after it are found.
        {"a sparse hole in the directory",
         header("PWAD", 2 + 65536 + 2, 12) + levels.substr(0, 32),
         1 << 20,
         entry("MAP01") + entry("e1m1"),
         true,
         {"E1M1", "MAP07", "MAP01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSparse("ADDON.WAD", c.before, c.hole, c.after);
        InputFile file("ADDON.WAD");
        WadDirectory directory(file);
        EXPECT_EQ(directory.header().has_value(), c.valid);
        EXPECT_EQ(directory.levelMarkers(), c.markers);
        // The lookup is expected to succeed exactly where E1M1 leads the markers, which holds for
        // each valid case that has any. Asking for "e1m1" also checks that case is ignored.
        const bool holdsLevel = c.valid && !c.markers.empty() && c.markers.front() == "E1M1";
        EXPECT_EQ(directory.holdsLump("e1m1"), holdsLevel);
        EXPECT_EQ(wadHasLump("ADDON.WAD", "E1M1"), holdsLevel);
        // Every entry stands where the header says, and only there.
        if (c.valid && directory.header()->lumpCount > 0) {
            // The name follows eight bytes of position and size: a directory at 12 has its first
            // name at 20. The last check below asks for the place where one more entry's name
            // would be.
            const std::uint64_t first = directory.header()->directoryOffset + 8;
            EXPECT_TRUE(directory.isNameAt(first));
            EXPECT_FALSE(directory.isNameAt(first + 1));
            EXPECT_FALSE(directory.isNameAt(directory.header()->directoryEnd() + 8));
        }
    }
}

TEST(WadDirectory, TheFileEndingBeforeTheDirectoryCutsTheWalkShort) {
    test::TempDir dir;
    test::writeBytes("ADDON.WAD", wadbuild::levelWad({"E1M1", "E1M2"}));
    InputFile file("ADDON.WAD");
    // The open file keeps the size it had at the start, so the header still passes although the
    // directory now lacks its last byte. The walk itself must notice the missing byte and return
    // false. Shrinking before the open would test the header check instead.
    std::filesystem::resize_file("ADDON.WAD", file.size() - 1);  // shrunk after the open
    WadDirectory directory(file);
    ASSERT_TRUE(directory.header().has_value());
    EXPECT_FALSE(
        directory.forEachEntry([](const LumpEntry&) { return WadDirectory::Visit::Next; }));
}

TEST(WadDirectory, ASignalEndsTheWalk) {
    test::TempDir dir;
    test::writeBytes("ADDON.WAD", wadbuild::levelWad({"E1M1"}));
    // The block runs in a child process, so the noted signal does not linger for later tests. Code
    // 3 means the walk threw SessionEnd, and 0 that it ran to its end. Leaving through _exit skips
    // the destructors, so the child does not delete the directory.
    EXPECT_EXIT(
        {
            noteEndSignal(SIGTERM);
            InputFile file("ADDON.WAD");
            try {
                WadDirectory(file).holdsLump("E1M1");
            } catch (const SessionEnd&) {
                ::_exit(3);
            }
            ::_exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace mj
