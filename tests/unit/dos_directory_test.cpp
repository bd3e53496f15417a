// DOS file names and the listing of the add-on files.
#include "files/dos_directory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace mj {
namespace {

// The DOS names of the listing, in its order.
std::vector<std::string> listedDosNames() {
    std::vector<std::string> names;
    for (const WadFile& file : listWadDirectory()) names.push_back(file.dosName);
    return names;
}

using test::writeBytes;

struct DosDirectoryTest : ::testing::Test {
    test::TempDir dir;
};

TEST_F(DosDirectoryTest, DosBaseNames) {
    for (const char* good : {"A", "ALPHA", "12345678", "a_b-c~d", "!#@(){}"}) {
        EXPECT_TRUE(isDosBaseName(good)) << good;
    }
    for (const char* bad :
         {"", "NINECHARS", "A B", "A;B", "$(X)", "A&B", "A|B", "A.B", "`X`", "A%B"}) {
        EXPECT_FALSE(isDosBaseName(bad)) << bad;
    }
}

TEST_F(DosDirectoryTest, ListsOnlyDosNamedRegularWadFilesInUpperCase) {
    writeBytes("alpha.wad", "x");
    writeBytes("Beta.WaD", "x");
    writeBytes("TOOLONGNAME.WAD", "x");
    writeBytes("two words.wad", "x");
    writeBytes("semi;colon.wad", "x");
    writeBytes(".hidden.wad", "x");
    writeBytes("notes.txt", "x");
    std::filesystem::create_directory("DIR.WAD");
    ::mkfifo("FIFO.WAD", 0644);
    std::filesystem::create_symlink("nowhere", "DANGLE.WAD");
    std::filesystem::create_symlink("alpha.wad", "LINK.WAD");
    auto names = listedDosNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.WAD", "BETA.WAD", "LINK.WAD"}));
}

TEST_F(DosDirectoryTest, NamesDifferingOnlyInCaseAreListedOnce) {
    writeBytes("same.wad", "1");
    writeBytes("SAME.WAD", "2");
    EXPECT_EQ(listedDosNames(), (std::vector<std::string>{"SAME.WAD"}));
    EXPECT_EQ(resolveDosName("SAME.WAD"), "SAME.WAD");
    std::filesystem::remove("SAME.WAD");
    EXPECT_EQ(resolveDosName("SAME.WAD"), "same.wad");
    EXPECT_EQ(resolveDosName("OTHER.WAD"), std::nullopt);
}

}  // namespace
}  // namespace mj
