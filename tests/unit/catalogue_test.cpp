/*
 * Checks loading, saving and creating the catalogue against real files in a fresh directory,
 * comparing bytes rather than only parsed records. Most expectations rest on a record of 72 bytes
 * plus CR LF, with 80 of them to a file. Injected write faults show that a failed save or creation
 * is reported and leaves the directory as it was.
 */
#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include "files/write_faults.h"
#include "system/system_error.h"
#include "test_support.h"

namespace mj {
namespace {

using test::catalogueWith;
using test::makeRecord;
using test::readBytes;
using test::writeBytes;

struct CatalogueTest : ::testing::Test {
    test::TempDir dir;
    CatalogueRecords records;
};

TEST_F(CatalogueTest, RoundTripKeepsEveryByte) {
    // Quotes and the comma are there to show that notes are taken literally, not as delimited
    // fields.
    std::string bytes = catalogueWith(
        {makeRecord("E1M3", "ALPHA", "a, \"quoted\" note"), makeRecord("????", "B", "")});
    writeBytes("MAPJMP.DAT", bytes);
    records = loadCatalogue();
    EXPECT_EQ(records[0], makeRecord("E1M3", "ALPHA", "a, \"quoted\" note"));
    EXPECT_EQ(records[2], FREE_RECORD);
    saveCatalogue(records);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), bytes);
}

TEST_F(CatalogueTest, ShortAndEmptyLinesArePaddedLongOnesKeptWhole) {
    std::string longRecord = makeRecord("E1M1", "LONG") + "EXTRA";
    writeBytes("MAPJMP.DAT", catalogueWith({"E2M2SHORT", "", longRecord}));
    records = loadCatalogue();
    // "E2M2SHORT" has 9 characters, so 63 fillers bring it to 72.
    EXPECT_EQ(records[0], "E2M2SHORT" + std::string(63, FILLER));
    EXPECT_EQ(records[1], FREE_RECORD);
    EXPECT_EQ(records[2], longRecord);
}

TEST_F(CatalogueTest, AcceptsLfAndCrLineEndsAndAlwaysWritesCrLf) {
    std::string lf;
    for (int i = 0; i < 80; ++i) lf += FREE_RECORD + "\n";
    writeBytes("MAPJMP.DAT", lf);
    records = loadCatalogue();
    saveCatalogue(records);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({}));

    std::string cr;
    // Numbered names show that a bare CR separates lines: the last record is X79 only if all 80
    // were split correctly.
    for (int i = 0; i < 80; ++i) cr += makeRecord("E1M1", test::numbered("X", i)) + "\r";
    writeBytes("MAPJMP.DAT", cr);
    records = loadCatalogue();
    EXPECT_EQ(records[79], makeRecord("E1M1", "X79"));
}

TEST_F(CatalogueTest, ReadsOnlyEightyLinesAndTheLastMayLackItsLineEnd) {
    const std::string last = makeRecord("E3M9", "LAST", "eightieth");
    std::string eighty = catalogueWith({});
    // Record 80 starts after 79 lines of 74 bytes, at offset 5846. Replacing 72 bytes leaves its
    // CR LF in place.
    eighty.replace(79 * 74, 72, last);
    writeBytes("MAPJMP.DAT",
               eighty + makeRecord("E1M1", "LINE81") + "\r\n" + makeRecord("E1M2", "LINE82"));
    records = loadCatalogue();
    EXPECT_EQ(records[79], last);
    for (std::size_t i = 0; i < 79; ++i) EXPECT_EQ(records[i], FREE_RECORD) << i;
    saveCatalogue(records);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), eighty);  // lines 81 and 82 are gone, nothing else

    // No CR LF after the 80th record: it is still read whole.
    writeBytes("MAPJMP.DAT", eighty.substr(0, 79 * 74) + last);
    records = loadCatalogue();
    EXPECT_EQ(records[79], last);
    EXPECT_EQ(records[78], FREE_RECORD);
}

TEST_F(CatalogueTest, MissingOrShortCatalogueNamesTheError) {
    try {
        records = loadCatalogue();
        FAIL() << "a missing catalogue must fail";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error(), DosError::FileNotFound);
        EXPECT_EQ(error.file(), "MAPJMP.DAT");
    }
    std::string bytes = catalogueWith({});
    writeBytes("MAPJMP.DAT", bytes.substr(0, 79 * 74));
    try {
        records = loadCatalogue();
        FAIL() << "79 lines must fail";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error(), DosError::InputPastEndOfFile);
    }
    writeBytes("MAPJMP.DAT", "");
    EXPECT_THROW(loadCatalogue(), SystemError);
}

TEST_F(CatalogueTest, LowerCaseCatalogueNameIsFoundAndWrittenBack) {
    writeBytes("mapjmp.dat", catalogueWith({}));
    records = loadCatalogue();
    saveCatalogue(records);
    // Needs a file system that tells upper from lower case; elsewhere both names would find the
    // same file.
    EXPECT_FALSE(std::filesystem::exists("MAPJMP.DAT"));
    EXPECT_EQ(readBytes("mapjmp.dat"), catalogueWith({}));
}

TEST_F(CatalogueTest, FailedSaveLeavesTheOldFileWholeAndNoTemporaryBehind) {
    std::string old = catalogueWith({makeRecord("E1M1", "OLD")});
    writeBytes("MAPJMP.DAT", old);
    records = loadCatalogue();
    records[0] = makeRecord("E2M2", "NEW");
    for (WriteStep step :
         {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Rename}) {
        // Each round fails the save at a different step, and the old file must survive all four.
        injectWriteFault(step, ENOSPC);
        try {
            saveCatalogue(records);
            FAIL() << "the injected fault must be reported";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.error(), DosError::DiskFull);
        }
        EXPECT_EQ(readBytes("MAPJMP.DAT"), old);
        // Counts the directory's entries: just the catalogue may remain, so a leftover temporary
        // file would make it 2.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                                std::filesystem::directory_iterator()),
                  1);
    }
    // With no new fault injected the same save succeeds, so the earlier failures left nothing in
    // its way.
    saveCatalogue(records);
    EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 12), "E2M2NEW     ");
}

TEST_F(CatalogueTest, SaveKeepsThePermissionsOfTheOldFile) {
    writeBytes("MAPJMP.DAT", catalogueWith({}));
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so a save that
    // merely created a new file would show.
    std::filesystem::permissions("MAPJMP.DAT", std::filesystem::perms(0640));
    records = loadCatalogue();
    saveCatalogue(records);
    EXPECT_EQ(std::filesystem::status("MAPJMP.DAT").permissions(), std::filesystem::perms(0640));
}

TEST_F(CatalogueTest, InitWritesEightyFreeRecordsAndRefusesToOverwrite) {
    EXPECT_TRUE(createEmptyCatalogue());
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({}));
    // Not a valid catalogue, which shows that the file's existence is enough for a refusal,
    // whatever it holds. The lower-case name below counts as existing too.
    writeBytes("MAPJMP.DAT", "keep me");
    EXPECT_FALSE(createEmptyCatalogue());
    EXPECT_EQ(readBytes("MAPJMP.DAT"), "keep me");
    std::filesystem::remove("MAPJMP.DAT");
    writeBytes("mapjmp.dat", "mine too");
    EXPECT_FALSE(createEmptyCatalogue());
    // A write that fails is reported as what it is, not as an existing catalogue.
    std::filesystem::remove("mapjmp.dat");
    // False is kept for a catalogue that is already there; a failed write throws instead, and no
    // file may appear under the name.
    injectWriteFault(WriteStep::Rename, EROFS);
    try {
        createEmptyCatalogue();
        FAIL() << "the failed write must be reported";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error(), DosError::PathFileAccessError);
    }
    EXPECT_FALSE(std::filesystem::exists("MAPJMP.DAT"));
}

TEST_F(CatalogueTest, AddonFileNameDropsOnlyTrailingBlanks) {
    records[0] = makeRecord("E1M1", "ALPHA");
    records[1] = makeRecord("E1M1", "EIGHTCHR");
    records[2] = FREE_RECORD;
    EXPECT_EQ(records[0].fileName(), "ALPHA.WAD");
    EXPECT_EQ(records[1].fileName(), "EIGHTCHR.WAD");
    // A free record's name is made of FILLER, which is not a blank, so all eight characters stay;
    // "ALPHA" loses its three padding blanks.
    EXPECT_EQ(records[2].fileName(), std::string(8, FILLER) + ".WAD");
}

}  // namespace
}  // namespace mj
