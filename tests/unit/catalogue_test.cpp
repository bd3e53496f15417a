#include "core/catalogue_file.h"

#include <gtest/gtest.h>

#include "core/dos_error.h"
#include "platform/files.h"
#include "test_support.h"

namespace mj {
namespace {

using test::catalogueWith;
using test::makeRecord;
using test::readBytes;
using test::writeBytes;

struct CatalogueTest : ::testing::Test {
    test::TempDir dir;
    ProgramState state;
};

TEST_F(CatalogueTest, RoundTripKeepsEveryByte) {
    std::string bytes = catalogueWith(
        {makeRecord("E1M3", "ALPHA", "a, \"quoted\" note"), makeRecord("????", "B", "")});
    writeBytes("MAPJMP.DAT", bytes);
    loadCatalogue(state);
    EXPECT_EQ(state.record(1), makeRecord("E1M3", "ALPHA", "a, \"quoted\" note"));
    EXPECT_EQ(state.record(3), FREE_RECORD);
    saveCatalogue(state);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), bytes);
}

TEST_F(CatalogueTest, ShortAndEmptyLinesArePaddedLongOnesKeptWhole) {
    std::string longRecord = makeRecord("E1M1", "LONG") + "EXTRA";
    writeBytes("MAPJMP.DAT", catalogueWith({"E2M2SHORT", "", longRecord}));
    loadCatalogue(state);
    EXPECT_EQ(state.record(1), "E2M2SHORT" + std::string(63, FILLER));
    EXPECT_EQ(state.record(2), FREE_RECORD);
    EXPECT_EQ(state.record(3), longRecord);
}

TEST_F(CatalogueTest, AcceptsLfAndCrLineEndsAndAlwaysWritesCrLf) {
    std::string lf;
    for (int i = 0; i < 80; ++i) lf += FREE_RECORD + "\n";
    writeBytes("MAPJMP.DAT", lf);
    loadCatalogue(state);
    saveCatalogue(state);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({}));

    std::string cr;
    for (int i = 0; i < 80; ++i)
        cr += makeRecord("E1M1", std::string("X").append(std::to_string(i))) + "\r";
    writeBytes("MAPJMP.DAT", cr);
    loadCatalogue(state);
    EXPECT_EQ(state.record(80), makeRecord("E1M1", "X79"));
}

TEST_F(CatalogueTest, ReadsOnlyEightyLinesAndTheLastMayLackItsLineEnd) {
    std::string bytes = catalogueWith({});
    writeBytes("MAPJMP.DAT", bytes + "line 81\r\nline 82\r\n");
    loadCatalogue(state);
    saveCatalogue(state);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), bytes);

    bytes.resize(bytes.size() - 2);  // no CR LF after the 80th record
    writeBytes("MAPJMP.DAT", bytes);
    EXPECT_NO_THROW(loadCatalogue(state));
}

TEST_F(CatalogueTest, MissingOrShortCatalogueNamesTheError) {
    try {
        loadCatalogue(state);
        FAIL() << "a missing catalogue must fail";
    } catch (const ProgramError& error) {
        EXPECT_EQ(error.error(), DosError::FileNotFound);
        EXPECT_EQ(error.file(), "MAPJMP.DAT");
    }
    std::string bytes = catalogueWith({});
    writeBytes("MAPJMP.DAT", bytes.substr(0, 79 * 74));
    try {
        loadCatalogue(state);
        FAIL() << "79 lines must fail";
    } catch (const ProgramError& error) {
        EXPECT_EQ(error.error(), DosError::InputPastEndOfFile);
    }
    writeBytes("MAPJMP.DAT", "");
    EXPECT_THROW(loadCatalogue(state), ProgramError);
}

TEST_F(CatalogueTest, LowerCaseCatalogueNameIsFoundAndWrittenBack) {
    writeBytes("mapjmp.dat", catalogueWith({}));
    loadCatalogue(state);
    saveCatalogue(state);
    EXPECT_FALSE(std::filesystem::exists("MAPJMP.DAT"));
    EXPECT_EQ(readBytes("mapjmp.dat"), catalogueWith({}));
}

TEST_F(CatalogueTest, FailedSaveLeavesTheOldFileWholeAndNoTemporaryBehind) {
    std::string old = catalogueWith({makeRecord("E1M1", "OLD")});
    writeBytes("MAPJMP.DAT", old);
    loadCatalogue(state);
    state.record(1) = makeRecord("E2M2", "NEW");
    for (WriteStep step :
         {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Rename}) {
        injectWriteFault(step, ENOSPC);
        try {
            saveCatalogue(state);
            FAIL() << "the injected fault must be reported";
        } catch (const ProgramError& error) {
            EXPECT_EQ(error.error(), DosError::DiskFull);
        }
        EXPECT_EQ(readBytes("MAPJMP.DAT"), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                                std::filesystem::directory_iterator()),
                  1);
    }
    saveCatalogue(state);
    EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 12), "E2M2NEW     ");
}

TEST_F(CatalogueTest, SaveKeepsThePermissionsOfTheOldFile) {
    writeBytes("MAPJMP.DAT", catalogueWith({}));
    std::filesystem::permissions("MAPJMP.DAT", std::filesystem::perms(0640));
    loadCatalogue(state);
    saveCatalogue(state);
    EXPECT_EQ(std::filesystem::status("MAPJMP.DAT").permissions(), std::filesystem::perms(0640));
}

TEST_F(CatalogueTest, InitWritesEightyFreeRecordsAndRefusesToOverwrite) {
    EXPECT_TRUE(createEmptyCatalogue());
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({}));
    writeBytes("MAPJMP.DAT", "keep me");
    EXPECT_FALSE(createEmptyCatalogue());
    EXPECT_EQ(readBytes("MAPJMP.DAT"), "keep me");
    std::filesystem::remove("MAPJMP.DAT");
    writeBytes("mapjmp.dat", "mine too");
    EXPECT_FALSE(createEmptyCatalogue());
    // A write that fails is reported as what it is, not as an existing catalogue.
    std::filesystem::remove("mapjmp.dat");
    injectWriteFault(WriteStep::Rename, EROFS);
    try {
        createEmptyCatalogue();
        FAIL() << "the failed write must be reported";
    } catch (const ProgramError& error) {
        EXPECT_EQ(error.error(), DosError::PathFileAccessError);
    }
    EXPECT_FALSE(std::filesystem::exists("MAPJMP.DAT"));
}

TEST_F(CatalogueTest, AddonFileNameDropsOnlyTrailingBlanks) {
    state.record(1) = makeRecord("E1M1", "ALPHA");
    state.record(2) = makeRecord("E1M1", "EIGHTCHR");
    state.record(3) = FREE_RECORD;
    EXPECT_EQ(addonFileName(state, 1), "ALPHA.WAD");
    EXPECT_EQ(addonFileName(state, 2), "EIGHTCHR.WAD");
    EXPECT_EQ(addonFileName(state, 3), std::string(8, FILLER) + ".WAD");
}

}  // namespace
}  // namespace mj
