// DOS file names, the folder's one listing and the *.WAD files in it.
#include "files/dos_directory.h"
#include "files/dos_name.h"
#include "wad/addon.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "test_support.h"

namespace mj {
namespace {

using test::writeBytes;

// Each file's real name and the DOS name it has ("-" for none), sorted.
std::vector<std::string> listedFiles() {
    std::vector<std::string> names;
    for (const Addon& file : test::listedWadFiles()) {
        names.push_back(file.realName() + " " + (file.dosName().empty() ? "-" : file.dosName()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct DosDirectoryTest : ::testing::Test {
    test::TempDir dir;
};

TEST_F(DosDirectoryTest, DosBaseNames) {
    for (const char* good : {"A", "ALPHA", "12345678", "a_b-c~d", "!#@(){}", "CONS", "NULL", "COM0",
                             "LPT10", "AUX~1", "COMA", "LPT", "CO"}) {
        EXPECT_TRUE(isDosBaseName(good)) << good;
    }
    // DOS opens a device for these, whatever the extension: CON.WAD is the console.
    for (const char* bad :
         {"",    "NINECHARS", "A B", "A;B", "$(X)", "A&B",  "A|B",  "A.B",  "`X`",  "A%B", "CON",
          "con", "Prn",       "AUX", "NUL", "nuL",  "COM1", "com9", "LPT1", "lpt9", "LpT5"}) {
        EXPECT_FALSE(isDosBaseName(bad)) << bad;
    }
}

TEST_F(DosDirectoryTest, ListsEveryVisibleRegularWadFileWithItsDosNameIfItHasOne) {
    writeBytes("alpha.wad", "x");
    writeBytes("Beta.WaD", "x");
    writeBytes("TOOLONGNAME.WAD", "x");
    writeBytes("two words.wad", "x");
    writeBytes("semi;colon.wad", "x");
    writeBytes("con.wad", "x");
    writeBytes(".hidden.wad", "x");
    writeBytes("notes.txt", "x");
    std::filesystem::create_directory("DIR.WAD");
    ::mkfifo("FIFO.WAD", 0644);
    std::filesystem::create_symlink("nowhere", "DANGLE.WAD");
    std::filesystem::create_symlink("alpha.wad", "LINK.WAD");
    EXPECT_EQ(listedFiles(),
              (std::vector<std::string>{"Beta.WaD BETA.WAD", "LINK.WAD LINK.WAD",
                                        "TOOLONGNAME.WAD -", "alpha.wad ALPHA.WAD", "con.wad -",
                                        "semi;colon.wad -", "two words.wad -"}));
    AddonListing listing = listAddons(FolderListing::read());
    EXPECT_EQ(listing.notRegular, 3u);
    EXPECT_EQ(listing.hidden, 1u);
}

// Of names that are one DOS name in different cases, the upper-case one has it, else the
// first listed; the others are listed without one (they get short names).
TEST_F(DosDirectoryTest, NamesDifferingOnlyInCaseEachListedOneHavingTheDosName) {
    writeBytes("same.wad", "1");
    writeBytes("Same.wad", "2");
    writeBytes("SAME.WAD", "3");
    EXPECT_EQ(listedFiles(),
              (std::vector<std::string>{"SAME.WAD SAME.WAD", "Same.wad -", "same.wad -"}));
    EXPECT_EQ(resolveDosName("SAME.WAD"), "SAME.WAD");
    std::filesystem::remove("SAME.WAD");
    std::vector<std::string> names = listedFiles();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.ends_with(" SAME.WAD"); }),
              1);
    EXPECT_NE(resolveDosName("SAME.WAD"), std::nullopt);
    EXPECT_EQ(resolveDosName("OTHER.WAD"), std::nullopt);
}

// The listing holds every name once and answers lookups ignoring case from what it read.
TEST_F(DosDirectoryTest, OneListingAnswersEveryLookup) {
    for (int i = 0; i < 3000; ++i) writeBytes(test::numbered("F", i) + ".TXT", "");
    writeBytes("mapjmp.n07", "");
    writeBytes(".MAPJMP.DAT.123.mjtmp", "");
    writeBytes(".x.wad", "");
    const FolderListing listing = FolderListing::read();
    EXPECT_EQ(listing.entries().size(), 3003u);
    std::set<std::string> names;
    for (const auto& entry : listing.entries()) names.insert(entry.name);
    EXPECT_EQ(names.size(), 3003u);
    EXPECT_EQ(listing.resolveDosName("MAPJMP.N07"), "mapjmp.n07");
    EXPECT_EQ(listing.resolveDosName("MAPJMP.N08"), std::nullopt);
    EXPECT_EQ(listing.dosNameForWriting("W.BAT"), "W.BAT");
    ASSERT_EQ(listing.writerEntries().size(), 1u);
    EXPECT_EQ(listing.entries()[listing.writerEntries()[0]].name, ".MAPJMP.DAT.123.mjtmp");
    EXPECT_TRUE(listing.wadEntries().empty());
    EXPECT_EQ(listing.hiddenWads(), 1u);
    // Made after the listing was read: the listing does not know it.
    writeBytes("MAPJMP.N08", "");
    EXPECT_EQ(listing.resolveDosName("MAPJMP.N08"), std::nullopt);
}

TEST_F(DosDirectoryTest, ShortNames) {
    struct Case {
        std::string base;
        std::set<std::string> taken;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ancient_aliens", {}, "ANCIEN~1"},
        {"ancient_arena", {"ANCIEN~1"}, "ANCIEN~2"},
        {"my first level", {}, "MYFIRS~1"},
        {"sigil_v1.21", {}, "SIGIL_~1"},
        {"alpha", {"ALPHA"}, "ALPHA~1"},  // a DOS name another file has in upper case
        {"a b", {}, "AB~1"},
        {"x+y=z;[1],", {}, "X_Y_Z_~1"},
        {"caf\xc3\xa9 au lait", {}, "CAF_AU~1"},  // one "_" for a UTF-8 character
        {"bad\xff\xfe", {}, "BAD__~1"},           // and one for each byte that is not
        {"tab\there\x01", {}, "TAB_HE~1"},        // control bytes
        {"   ", {}, "_~1"},                       // blanks only
        {"...", {}, "_~1"},
        {"\xe2\x82", {}, "__~1"},  // a UTF-8 character cut short
        {"longname",
         {"LONGNA~1", "LONGNA~2", "LONGNA~3", "LONGNA~4", "LONGNA~5", "LONGNA~6", "LONGNA~7",
          "LONGNA~8", "LONGNA~9"},
         "LONGN~10"},
    };
    for (const Case& c : cases) {
        std::string name = shortDosName(c.base, [&](std::string_view candidate) {
            return c.taken.count(std::string(candidate)) != 0;
        });
        EXPECT_EQ(name, c.expected) << c.base;
        EXPECT_TRUE(isDosBaseName(name)) << c.base;
    }
}

}  // namespace
}  // namespace mj
