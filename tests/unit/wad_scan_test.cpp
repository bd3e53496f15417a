/*
 * Checks how a level tag is found in a file's bytes, which directory entries count as add-ons, and
 * how the catalogue is brought into line with the disk. The fast searches are compared with a
 * slow, literal version of the rule on random data and around a block boundary. The update tests
 * put names straight into the program state, so they choose the listing order themselves, and
 * write real files for the new add-ons whose tags have to be searched. Each fixture works in its
 * own temporary directory, which is why file names are relative.
 */
#include "core/wad_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "core/dos_error.h"
#include "platform/dos_directory.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::makeRecord;
using test::writeBytes;

// The rule read literally: every window from 5 bytes before the end down to the start.
std::optional<std::uint64_t> oneWindowAtATime(const std::string& bytes) {
    // A window is four bytes and may not include the file's last byte, so five bytes is the least
    // that can hold one. The check also keeps the unsigned subtraction below from wrapping.
    if (bytes.size() < 5) return std::nullopt;
    // The loop has no condition because an unsigned offset is never below 0; it must return at 0
    // before the decrement. For the ten bytes "xxxxxE1M1z" it starts at 5 and matches at once,
    // while in "xxxxxxE1M1" the E at 6 is never tried.
    for (std::size_t o = bytes.size() - 5;; --o) {
        if (bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
        if (o == 0) return std::nullopt;
    }
}

// dir is built first and destroyed last, so everything a test writes under a relative name lands
// in it and goes with it.
struct WadScanTest : ::testing::Test {
    test::TempDir dir;
    ProgramState state;
};

TEST_F(WadScanTest, LevelTagOfSmallFiles) {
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
        EXPECT_EQ(detectLevelTag("CASE.WAD"), c.tag) << c.name;
    }
}

TEST_F(WadScanTest, BlockSearchAgreesWithTheWindowRuleAcrossBlockBoundaries) {
    // A fixed seed gives the same files in each run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::vector<std::size_t> sizes = {5, 4099, 16384, 16389, 20000, 100000, 300000, 600000};
    for (std::size_t size : sizes) {
        for (int trial = 0; trial < 12; ++trial) {
            std::string bytes(size, '.');
            // A few scattered E and M bytes, and sometimes one real window at a random place.
            for (int k = 0; k < 6; ++k) bytes[random() % size] = (k % 2) ? 'M' : 'E';
            // Four of the twelve trials get a sure window. Its start is at most size - 5, the last
            // offset the rule allows. It goes in after the scattered letters, so they cannot
            // damage it; those may form windows by chance, which the literal rule also finds.
            if (trial % 3 == 0 && size > 8) bytes.replace(random() % (size - 4), 4, "E3M9");
            writeBytes("R.WAD", bytes);
            InputFile file("R.WAD");
            ASSERT_EQ(findLevelName(file), oneWindowAtATime(bytes)) << "size " << size;
        }
    }
    // Every placement of a window around the first block boundary of a 100000-byte file.
    for (std::size_t at = 81910; at <= 81925; ++at) {
        // Dots cannot match, so the one window placed is the only right answer, whether it lies
        // before, across or after the boundary.
        std::string bytes(100000, '.');
        bytes.replace(at, 4, "E1M7");
        writeBytes("B.WAD", bytes);
        InputFile file("B.WAD");
        ASSERT_EQ(findLevelName(file), std::optional<std::uint64_t>(at)) << "at " << at;
    }
}

TEST(LevelWindow, BothSearchKernelsAgreeWithTheWindowRule) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::size_t size = random() % 700;
        std::string bytes(size, '\0');
        // Dense E and M bytes in odd trials, rare ones among zeros in even trials.
        for (char& c : bytes) {
            // Odd trials draw from 0 to 2, giving only E, M and x, so windows are frequent and
            // overlap. Even trials draw from 0 to 199, so nearly all bytes are zero and long
            // stretches hold no candidate.
            unsigned pick = random() % (trial % 2 ? 3 : 200);
            c = pick == 0 ? 'E' : pick == 1 ? 'M' : pick == 2 ? 'x' : '\0';
        }
        // The in-memory search lets the last byte belong to a window: add one byte for the rule.
        auto expected = oneWindowAtATime(bytes + "z");
        // Sizes start at 0, so very short input is covered too. Four bytes "E1M1" become five with
        // the added one and match at 0; with three or fewer both searches must find nothing.
        ASSERT_EQ(lastLevelWindowPortable(bytes), expected) << "size " << size;
        ASSERT_EQ(lastLevelWindow(bytes), expected) << "size " << size;
    }
}

TEST_F(WadScanTest, UnreadableAddonIsAnErrorAndNothingIsCreated) {
    // A missing file must raise an error instead of passing for one without a level, and the
    // attempt must not leave an empty file behind. A directory with a WAD name is refused in the
    // same way.
    EXPECT_THROW(detectLevelTag("GONE.WAD"), ProgramError);
    EXPECT_FALSE(std::filesystem::exists("GONE.WAD"));
    std::filesystem::create_directory("DIR.WAD");
    EXPECT_THROW(detectLevelTag("DIR.WAD"), ProgramError);
}

// One to eight characters, in either case, with some punctuation allowed. "$(X)" fails because of
// its dollar sign, as the parentheses pass in "!#@(){}".
TEST_F(WadScanTest, DosBaseNames) {
    for (const char* good : {"A", "ALPHA", "12345678", "a_b-c~d", "!#@(){}"}) {
        EXPECT_TRUE(isDosBaseName(good)) << good;
    }
    for (const char* bad :
         {"", "NINECHARS", "A B", "A;B", "$(X)", "A&B", "A|B", "A.B", "`X`", "A%B"}) {
        EXPECT_FALSE(isDosBaseName(bad)) << bad;
    }
}

TEST_F(WadScanTest, ListsOnlyDosNamedRegularWadFilesInUpperCase) {
    writeBytes("alpha.wad", "x");
    writeBytes("Beta.WaD", "x");
    writeBytes("TOOLONGNAME.WAD", "x");
    writeBytes("two words.wad", "x");
    writeBytes("semi;colon.wad", "x");
    writeBytes(".hidden.wad", "x");
    writeBytes("notes.txt", "x");
    std::filesystem::create_directory("DIR.WAD");
    ::mkfifo("FIFO.WAD", 0644);
    // A link is judged by its target: this one leads nowhere and is left out, while the next leads
    // to a regular file and is listed under its own name.
    std::filesystem::create_symlink("nowhere", "DANGLE.WAD");
    std::filesystem::create_symlink("alpha.wad", "LINK.WAD");
    auto names = listWadFiles();
    // The listing order is not part of what is tested here, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.WAD", "BETA.WAD", "LINK.WAD"}));
}

// Two files on a case-sensitive disk can share one DOS name. The exact upper-case spelling is
// preferred, and the other is found only once that one is gone.
TEST_F(WadScanTest, NamesDifferingOnlyInCaseAreListedOnce) {
    writeBytes("same.wad", "1");
    writeBytes("SAME.WAD", "2");
    EXPECT_EQ(listWadFiles(), (std::vector<std::string>{"SAME.WAD"}));
    EXPECT_EQ(resolveDosName("SAME.WAD"), "SAME.WAD");
    std::filesystem::remove("SAME.WAD");
    EXPECT_EQ(resolveDosName("SAME.WAD"), "same.wad");
    EXPECT_EQ(resolveDosName("OTHER.WAD"), std::nullopt);
}

struct UpdateTest : WadScanTest {
    ScriptedTerminal terminal;
    Screen screen{terminal};
    void setDisk(const std::vector<std::string>& names) {
        state.diskWadCount = 0;
        for (const std::string& name : names) {
            ++state.diskWadCount;
            // The first 80 names go into places that already exist and later ones are appended.
            // The count starts at 1, so name 80 goes to index 79. Names are given in upper case
            // without ".WAD".
            if (state.diskWadCount <= 80) {
                state.diskWads[static_cast<std::size_t>(state.diskWadCount - 1)] = name;
            } else {
                state.diskWads.push_back(name);
            }
        }
    }
    void clearCatalogue() { state.catalogue.fill(FREE_RECORD); }
};

TEST_F(UpdateTest, ScanSkipsTheGameFilesButTheyStillCountAsWadFiles) {
    writeBytes("DOOM.WAD", "x");
    writeBytes("doom1.wad", "x");
    // The result tells whether WAD files exist at all, which is why it is true here beside a count
    // of 0. With nothing counted, the update then frees the old record.
    EXPECT_TRUE(scanDirectory(state));
    EXPECT_EQ(state.diskWadCount, 0);
    state.record(1) = makeRecord("E1M1", "OLD");
    updateCatalogue(state, screen);
    for (int slot = 1; slot <= 80; ++slot) EXPECT_EQ(state.record(slot), FREE_RECORD);

    std::filesystem::remove("DOOM.WAD");
    std::filesystem::remove("doom1.wad");
    EXPECT_FALSE(scanDirectory(state));
}

TEST_F(UpdateTest, FreesVanishedKeepsKnownAddsNewAndSorts) {
    clearCatalogue();
    // The file on disk holds E1M1, so the E9M9 still there at the end shows that a known add-on
    // keeps its record untouched.
    state.record(1) = makeRecord("E9M9", "KNOWN", "my notes");  // tag not searched again
    state.record(2) = makeRecord("E1M1", "GONE", "lost");
    writeBytes("KNOWN.WAD", wadbuild::levelWad({"E1M1"}));
    writeBytes("SAMPLE.WAD", wadbuild::levelWad({"E2M4"}));
    writeBytes("AB.WAD", "no level here");
    writeBytes("A.WAD", wadbuild::levelWad({"E2M4"}));
    setDisk({"KNOWN", "SAMPLE", "AB", "A"});
    updateCatalogue(state, screen);
    // Records are sorted by tag first, and '?' comes before 'E' in the character set, so the
    // add-on without a level leads.
    EXPECT_EQ(state.record(1), makeRecord("????", "AB"));
    EXPECT_EQ(state.record(2), makeRecord("E2M4", "A"));  // shorter name first
    EXPECT_EQ(state.record(3), "E2M4SAMPLE  " + std::string(60, FILLER));
    EXPECT_EQ(state.record(4), makeRecord("E9M9", "KNOWN", "my notes"));
    for (int slot = 5; slot <= 80; ++slot) EXPECT_EQ(state.record(slot), FREE_RECORD);
    EXPECT_EQ(test::screenText(screen, 11, 11, 20, 34), " │  Updating WAD Database . . . │ ");
}

TEST_F(UpdateTest, NewAddonsTakeFreeSlotsInListingOrderWhileTheyLast) {
    clearCatalogue();
    // Fills 79 slots and leaves one. The K add-ons need no files, because a known name keeps its
    // record without a search.
    for (int slot = 1; slot <= 79; ++slot) {
        std::string name = std::string("K").append(std::to_string(slot));
        state.record(slot) = makeRecord("E1M1", name);
    }
    std::vector<std::string> disk;
    for (int slot = 1; slot <= 79; ++slot)
        disk.push_back(std::string("K").append(std::to_string(slot)));
    writeBytes("NEWB.WAD", wadbuild::levelWad({"E1M2"}));
    writeBytes("NEWA.WAD", wadbuild::levelWad({"E1M3"}));
    // NEWB is listed first and so gets the last slot, although NEWA would sort before it.
    disk.push_back("NEWB");
    disk.push_back("NEWA");
    setDisk(disk);
    updateCatalogue(state, screen);
    auto holds = [&](const std::string& name) {
        // padName leaves the name, padded to eight, in state.namePad. That is compared with the
        // eight bytes behind the record's four-byte tag.
        state.padName(name);
        for (const std::string& record : state.catalogue) {
            if (record.substr(4, 8) == state.namePad) return true;
        }
        return false;
    };
    EXPECT_TRUE(holds("NEWB"));
    EXPECT_FALSE(holds("NEWA"));
}

TEST_F(UpdateTest, KnownAddonsBeyondTheEightiethKeepTheirRecords) {
    clearCatalogue();
    state.record(1) = makeRecord("E3M3", "LATE", "keep these notes");
    std::vector<std::string> disk;
    for (int i = 1; i <= 85; ++i) {
        std::string name = std::string("N").append(std::to_string(i));
        writeBytes(name + ".WAD", "x");
        disk.push_back(name);
    }
    // LATE is the 86th name on disk. It must be recognised before the 85 new names share out the
    // 79 remaining slots, or its notes would be lost; the total is then 1 + 79 = 80.
    disk.push_back("LATE");
    setDisk(disk);
    updateCatalogue(state, screen);
    EXPECT_EQ(state.diskWadCount, 86);
    int present = 0;
    bool lateKept = false;
    for (const std::string& record : state.catalogue) {
        if (record != FREE_RECORD) ++present;
        if (record == makeRecord("E3M3", "LATE", "keep these notes")) lateKept = true;
    }
    EXPECT_EQ(present, 80);
    EXPECT_TRUE(lateKept);
}

TEST_F(UpdateTest, DuplicateRecordsLeaveANewAddonOutWithoutHarm) {
    // Only two names are on disk, yet no slot is free because one name fills all 80 records. The
    // new add-on has to be left out, so the number of names on disk says nothing about free slots.
    for (std::string& record : state.catalogue) record = makeRecord("E1M1", "DUP");
    writeBytes("NEW.WAD", "x");
    setDisk({"DUP", "NEW"});
    EXPECT_NO_THROW(updateCatalogue(state, screen));
    EXPECT_EQ(state.record(80), makeRecord("E1M1", "DUP"));
}

TEST(LumpDirectory, TellsDirectoryNamesFromLumpData) {
    std::string wad = wadbuild::levelWad({"E1M1"});
    std::string header = wad.substr(0, 12);
    // Searching from the end finds the name in the directory, which lies behind the lump data. One
    // byte further is out of step with the entries, and offset 20 falls in the data before the
    // directory.
    std::size_t name = wad.rfind("E1M1");
    EXPECT_TRUE(isLumpNameInDirectory(header, wad.size(), name));
    EXPECT_FALSE(isLumpNameInDirectory(header, wad.size(), name + 1));
    EXPECT_FALSE(isLumpNameInDirectory(header, wad.size(), 20));
    EXPECT_FALSE(isLumpNameInDirectory(header, wad.size() - 1, name));  // directory cut short
    EXPECT_FALSE(isLumpNameInDirectory("JUNKJUNKJUNK", wad.size(), name));
    // Four bytes are too few for the count and offset, so a right kind alone is not enough.
    EXPECT_FALSE(isLumpNameInDirectory("PWAD", wad.size(), name));
}

}  // namespace
}  // namespace mj
