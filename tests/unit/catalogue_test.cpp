/*
 * Checks how the catalogue is loaded, saved, chosen among the spellings of its name and created,
 * using real files in a temporary folder. Most tests write the file's bytes, load them into the
 * records, save those and compare the bytes again. The file holds eighty records of 72 bytes, each
 * followed by CR LF, so a line takes 74 bytes. Failures arrive as SystemError, and failing writes
 * are provoked by a fault injected just before the call.
 */
#include "catalogue/catalogue_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "files/write_faults.h"
#include "system/system_error.h"
#include "test_support.h"

namespace mj {
namespace {

using test::catalogueWith;
using test::makeRecord;
using test::readBytes;
using test::writeBytes;

// Each test gets a new fixture and with it an empty folder. The folder is declared first, so it
// exists before anything else in the fixture and goes last.
struct CatalogueTest : ::testing::Test {
    test::TempDir dir;
    CatalogueRecords records;
};

TEST_F(CatalogueTest, RoundTripKeepsEveryByte) {
    // The note holds a comma and quotation marks to show that the text is stored as it is, with no
    // quoting or escaping.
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
    // The short line has 9 characters and gets 63 fillers to reach 72. The empty line becomes a
    // free record, and the overlong one keeps its five extra characters.
    writeBytes("MAPJMP.DAT", catalogueWith({"E2M2SHORT", "", longRecord}));
    records = loadCatalogue();
    EXPECT_EQ(records[0], "E2M2SHORT" + std::string(63, FILLER));
    EXPECT_EQ(records[1], FREE_RECORD);
    EXPECT_EQ(records[2], longRecord);
}

TEST_F(CatalogueTest, AcceptsLfAndCrLineEndsAndAlwaysWritesCrLf) {
    std::string lf;
    // With LF alone the file is 80 bytes shorter than the one saved from it, which has CR LF
    // throughout.
    for (int i = 0; i < 80; ++i) lf += FREE_RECORD + "\n";
    writeBytes("MAPJMP.DAT", lf);
    records = loadCatalogue();
    saveCatalogue(records);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({}));

    std::string cr;
    // Each record has its own number, so finding X79 in the last place shows that a lone CR ended
    // every line and none was lost or joined.
    for (int i = 0; i < 80; ++i) cr += makeRecord("E1M1", test::numbered("X", i)) + "\r";
    writeBytes("MAPJMP.DAT", cr);
    records = loadCatalogue();
    EXPECT_EQ(records[79], makeRecord("E1M1", "X79"));
}

TEST_F(CatalogueTest, ReadsOnlyEightyLinesAndTheLastMayLackItsLineEnd) {
    const std::string last = makeRecord("E3M9", "LAST", "eightieth");
    std::string eighty = catalogueWith({});
    // The 80th record starts after 79 lines of 74 bytes; only its 72 bytes are replaced, and its
    // CR LF stays.
    eighty.replace(79 * 74, 72, last);
    writeBytes("MAPJMP.DAT",
               eighty + makeRecord("E1M1", "LINE81") + "\r\n" + makeRecord("E1M2", "LINE82"));
    // Extra lines are no error when loading, but they are not kept either, so the next save drops
    // them from the file.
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
    // Exactly 79 complete lines: the file ends where the 80th record should start, which is
    // reported as reading past the end.
    writeBytes("MAPJMP.DAT", bytes.substr(0, 79 * 74));
    try {
        records = loadCatalogue();
        FAIL() << "79 lines must fail";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error(), DosError::InputPastEndOfFile);
    }
    writeBytes("MAPJMP.DAT", "");
    // An empty file is an error too, not a catalogue of eighty free records.
    EXPECT_THROW(loadCatalogue(), SystemError);
}

TEST_F(CatalogueTest, LowerCaseCatalogueNameIsFoundAndWrittenBack) {
    writeBytes("mapjmp.dat", catalogueWith({}));
    records = loadCatalogue();
    // The save goes to the spelling that was found. Writing to the upper-case name would leave two
    // catalogues in the folder.
    saveCatalogue(records);
    EXPECT_FALSE(std::filesystem::exists("MAPJMP.DAT"));
    EXPECT_EQ(readBytes("mapjmp.dat"), catalogueWith({}));
}

// One rule picks the catalogue among the spellings of its name: another user's file in a
// sticky folder of a third is nobody's catalogue but that user's, and is never read or written.
TEST_F(CatalogueTest, TheCatalogueIsPickedByOneRuleAmongItsSpellings) {
    // Only root can give files to another user, which the cases below depend on.
    if (geteuid() != 0) GTEST_SKIP() << "files of another user take root";
    // The error text checked below names this uid "nobody", so the system's user list has to do
    // the same.
    constexpr uid_t OTHER = 65534;
    struct File {
        const char* name;
        uid_t owner;
        bool link = false;  // a link, owned by `owner`, to a file of root's
        bool fifo = false;
    };
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        std::vector<File> files;
        // Empty when no spelling may be used, even though a file of that name exists.
        std::optional<std::string> chosen;
        // The spellings that exist but were not chosen, whether refused or merely second.
        std::vector<std::string> passedBy;
    };
    // Upper case wins among the files that may be used. In a sticky folder a file counts only if
    // it belongs to the user or to the folder's owner; without the sticky bit, anyone's file
    // counts. So root's mapjmp.dat is chosen beside OTHER's MAPJMP.DAT in root's sticky folder,
    // but loses to it once OTHER owns the folder.
    const std::vector<Case> cases = {
        {"one spelling", 0755, 0, {{"mapjmp.dat", 0}}, "mapjmp.dat", {}},
        {"two of the user's",
         0755,
         0,
         {{"mapjmp.dat", 0}, {"MAPJMP.DAT", 0}},
         "MAPJMP.DAT",
         {"mapjmp.dat"}},
        {"another user's in a sticky folder",
         01777,
         0,
         {{"mapjmp.dat", 0}, {"MAPJMP.DAT", OTHER}},
         "mapjmp.dat",
         {"MAPJMP.DAT"}},
        {"another user's link in a sticky folder",
         01777,
         0,
         {{"mapjmp.dat", 0}, {"MAPJMP.DAT", OTHER, true}},
         "mapjmp.dat",
         {"MAPJMP.DAT"}},
        {"only another user's in a sticky folder",
         01777,
         0,
         {{"MAPJMP.DAT", OTHER}},
         std::nullopt,
         {"MAPJMP.DAT"}},
        {"the folder owner's in a sticky folder",
         01777,
         OTHER,
         {{"mapjmp.dat", 0}, {"MAPJMP.DAT", OTHER}},
         "MAPJMP.DAT",
         {"mapjmp.dat"}},
        {"another user's in a folder they may write",
         0777,
         0,
         {{"MAPJMP.DAT", OTHER}},
         "MAPJMP.DAT",
         {}},
        {"only another user's FIFO in a sticky folder",
         01777,
         0,
         {{"MAPJMP.DAT", OTHER, false, true}},
         std::nullopt,
         {"MAPJMP.DAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        // Set by chmod, as the umask does not affect it and the sticky bit and write permissions
        // must be exactly those of the case.
        ASSERT_EQ(::chmod(".", c.folderMode), 0);
        ASSERT_EQ(::chown(".", c.folderOwner, c.folderOwner), 0);
        // A valid catalogue for the link to lead to. If the link were followed, loading would
        // succeed, so it has to be passed by for its owner and not for its content.
        writeBytes("ROOTS", catalogueWith({makeRecord("E1M1", "ROOTS")}));
        for (const File& file : c.files) {
            if (file.link) {
                ASSERT_EQ(::symlink("ROOTS", file.name), 0);
                // lchown changes the owner of the link itself; chown would follow it and give
                // ROOTS away instead.
                ASSERT_EQ(::lchown(file.name, file.owner, file.owner), 0);
            } else if (file.fifo) {
                ASSERT_EQ(::mkfifo(file.name, 0666), 0);
                ASSERT_EQ(::chown(file.name, file.owner, file.owner), 0);
            } else {
                // The note is the file's own name, so the record loaded below tells which spelling
                // was really read.
                writeBytes(file.name, catalogueWith({makeRecord("E1M1", "ALPHA", file.name)}));
                ASSERT_EQ(::chown(file.name, file.owner, file.owner), 0);
            }
        }
        const CatalogueChoice choice = chooseCatalogue(FolderListing::read());
        EXPECT_EQ(choice.name, c.chosen);
        EXPECT_EQ(choice.passedBy, c.passedBy);
        // With nothing chosen, the name falls back to the upper-case spelling, which the errors
        // below then report.
        EXPECT_EQ(catalogueFileName(), c.chosen.value_or("MAPJMP.DAT"));
        if (c.chosen) {
            EXPECT_EQ(loadCatalogue()[0], makeRecord("E1M1", "ALPHA", *c.chosen));
            continue;
        }
        // Nothing is read from it, written over it, or made beside it.
        try {
            loadCatalogue();
            // ADD_FAILURE does not leave the function as FAIL would, so the remaining cases still
            // run.
            ADD_FAILURE() << "read another user's catalogue";
        } catch (const SystemError& error) {
            // Root could open these files, so the refusal comes from the rule and not from the
            // system. For the FIFO it has to come before an ordinary open for reading, which would
            // wait for a writer.
            EXPECT_EQ(error.errorNumber(), EACCES);
            EXPECT_EQ(error.file(), "MAPJMP.DAT");
            EXPECT_NE(error.fileState().find("nobody (uid 65534)'s"), std::string::npos)
                << error.fileState();
        }
        // Another user's file also blocks creation, and no second spelling is made to get round
        // it.
        EXPECT_FALSE(createEmptyCatalogue());
        EXPECT_FALSE(std::filesystem::exists("mapjmp.dat"));
    }
}

TEST_F(CatalogueTest, FailedSaveLeavesTheOldFileWholeAndNoTemporaryBehind) {
    std::string old = catalogueWith({makeRecord("E1M1", "OLD")});
    writeBytes("MAPJMP.DAT", old);
    records = loadCatalogue();
    records[0] = makeRecord("E2M2", "NEW");
    // Every step of a save is made to fail in turn, always over the same old file.
    for (WriteStep step :
         {WriteStep::Open, WriteStep::Write, WriteStep::Flush, WriteStep::Rename}) {
        injectWriteFault(step, ENOSPC);
        try {
            saveCatalogue(records);
            FAIL() << "the injected fault must be reported";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.error(), DosError::DiskFull);
        }
        EXPECT_EQ(readBytes("MAPJMP.DAT"), old);
        // The old catalogue must be the only entry in the folder; a temporary file left behind
        // would make it two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                                std::filesystem::directory_iterator()),
                  1);
    }
    // With no fault injected the same records are saved, so a failed save spoils neither them nor
    // later saves. The first 12 bytes are the level's 4 and the name padded to 8.
    saveCatalogue(records);
    EXPECT_EQ(readBytes("MAPJMP.DAT").substr(0, 12), "E2M2NEW     ");
}

TEST_F(CatalogueTest, SaveKeepsThePermissionsOfTheOldFile) {
    writeBytes("MAPJMP.DAT", catalogueWith({}));
    // The save ends in a rename, which puts a new file in the old one's place, so the permissions
    // last only if they are carried over.
    std::filesystem::permissions("MAPJMP.DAT", std::filesystem::perms(0640));
    records = loadCatalogue();
    saveCatalogue(records);
    EXPECT_EQ(std::filesystem::status("MAPJMP.DAT").permissions(), std::filesystem::perms(0640));
}

TEST_F(CatalogueTest, InitWritesEightyFreeRecordsAndRefusesToOverwrite) {
    EXPECT_TRUE(createEmptyCatalogue());
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogueWith({}));
    // The content is no valid catalogue, yet it is left alone: the existence of the name is enough
    // to refuse, in any spelling.
    writeBytes("MAPJMP.DAT", "keep me");
    EXPECT_FALSE(createEmptyCatalogue());
    EXPECT_EQ(readBytes("MAPJMP.DAT"), "keep me");
    std::filesystem::remove("MAPJMP.DAT");
    writeBytes("mapjmp.dat", "mine too");
    EXPECT_FALSE(createEmptyCatalogue());
    // A write that fails is reported as what it is, not as an existing catalogue.
    std::filesystem::remove("mapjmp.dat");
    // False means that a catalogue is already there, so a failed write has to throw instead;
    // otherwise the caller could not tell the two apart.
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
    // The filler is not a blank, so a free record keeps all eight of them in its file name.
    EXPECT_EQ(records[2].fileName(), std::string(8, FILLER) + ".WAD");
}

}  // namespace
}  // namespace mj
