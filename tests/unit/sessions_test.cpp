// One session per folder, and a catalogue changed behind the session's back: the folder lock,
// what counts as a change of MAPJMP.DAT, the side file, and the saves that check first.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "app/session_save.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/side_catalogue.h"
#include "files/folder_lock.h"
#include "files/write_faults.h"
#include "test_support.h"

namespace mj {
namespace {

using test::catalogueWith;
using test::makeRecord;
using test::readBytes;
using test::writeBytes;

TEST(FolderLockTest, OneHolderAtATimeNamedToTheNextAndGoneWithIt) {
    test::TempDir dir;
    {
        FolderLock first = FolderLock::take();
        ASSERT_EQ(first.state(), FolderLock::State::Held);
        // Another open of the folder, as another process would make: refused, naming us.
        FolderLock second = FolderLock::take(dir.path().string());
        EXPECT_EQ(second.state(), FolderLock::State::Busy);
        EXPECT_EQ(second.holder(), static_cast<long>(getpid()));
        EXPECT_EQ(
            folderBusyMessage(second, "MAPJMP.DAT"),
            "MAPJMP.DAT is in use by another Mapjumper (process " + std::to_string(getpid()) + ")");
    }
    EXPECT_EQ(FolderLock::take().state(), FolderLock::State::Held);
    // Where no lock can be taken the session goes on as the only one, and says nothing.
    FolderLock none = FolderLock::take("no-such-folder");
    EXPECT_EQ(none.state(), FolderLock::State::Unavailable);
    EXPECT_EQ(folderBusyMessage(none, "MAPJMP.DAT"), "MAPJMP.DAT is in use by another Mapjumper");
}

TEST(CatalogueStampTest, OnlyOtherBytesOrNoFileAreAChange) {
    const std::string loaded = catalogueWith({makeRecord("E1M1", "ALPHA", "mine")});
    const std::string edited = catalogueWith({makeRecord("E1M1", "ALPHA", "MINE")});
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"touched", [] { ASSERT_EQ(::utime("MAPJMP.DAT", nullptr), 0); }, false},
        {"the same bytes in a new file",
         [&] {
             writeBytes("copy", loaded);
             std::filesystem::rename("copy", "MAPJMP.DAT");
         },
         false},
        {"a byte changed in place, its time set back",
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat("MAPJMP.DAT", &before), 0);
             writeBytes("MAPJMP.DAT", edited);
             struct utimbuf back {
                 before.st_atime, before.st_mtime
             };
             ASSERT_EQ(::utime("MAPJMP.DAT", &back), 0);
         },
         true},
        {"a line added", [&] { writeBytes("MAPJMP.DAT", loaded + "more\r\n"); }, true},
        {"removed", [] { std::filesystem::remove("MAPJMP.DAT"); }, true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeBytes("MAPJMP.DAT", loaded);
        CatalogueStamp stamp;
        CatalogueRecords records = loadCatalogue(&stamp);
        c.meanwhile();
        EXPECT_EQ(catalogueChangedSince(stamp), c.changed) << c.what;
    }
    // After a save the stamp is that of the file written.
    test::TempDir dir;
    writeBytes("MAPJMP.DAT", loaded);
    CatalogueStamp stamp;
    CatalogueRecords records = loadCatalogue(&stamp);
    records[1] = makeRecord("E1M2", "BETA");
    saveCatalogue(records, &stamp);
    EXPECT_FALSE(catalogueChangedSince(stamp));
    EXPECT_TRUE(stampHoldsRecords(stamp, records));
    writeBytes("MAPJMP.DAT", edited);
    EXPECT_TRUE(catalogueChangedSince(stamp));
}

TEST(SideCatalogueTest, NeverWritesOverAnythingAndListsWhatIsKept) {
    test::TempDir dir;
    CatalogueRecords records;
    records.fill(FREE_RECORD);
    records[0] = makeRecord("E1M1", "ALPHA", "kept");
    // Taken in another case, and by a link to nothing, which is not followed.
    writeBytes("mapjmp.new", "the user's");
    ASSERT_EQ(::symlink("elsewhere", "MAPJMP.N01"), 0);
    EXPECT_EQ(writeSideCatalogue(records), "MAPJMP.N02");
    EXPECT_EQ(writeSideCatalogue(records), "MAPJMP.N03");
    EXPECT_EQ(readBytes("MAPJMP.N02"), catalogueWith({makeRecord("E1M1", "ALPHA", "kept")}));
    EXPECT_EQ(readBytes("mapjmp.new"), "the user's");
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
    EXPECT_EQ(sideCatalogues(),
              (std::vector<std::string>{"mapjmp.new", "MAPJMP.N01", "MAPJMP.N02", "MAPJMP.N03"}));
}

// The endings that cannot ask: saved when the file is as this session knows it, else the
// session's catalogue goes to the side file and the line for stderr says where.
TEST(SaveWithoutAskingTest, TheSideFileTakesWhatMAPJMPDATCannot) {
    const std::string old = catalogueWith({makeRecord("E1M1", "ALPHA")});
    const std::string mine = catalogueWith({makeRecord("E1M1", "ALPHA", "mine")});
    const std::string theirs = catalogueWith({makeRecord("E1M1", "ALPHA", "theirs")});
    struct Case {
        const char* what;
        bool typeNote;
        std::function<void()> meanwhile;
        std::string note;
        std::string onDisk;
        std::optional<std::string> side;
    };
    const std::vector<Case> cases = {
        {"unchanged", true, [] {}, "", mine, std::nullopt},
        {"changed on disk", true, [&] { writeBytes("MAPJMP.DAT", theirs); },
         "MAPJMP.DAT was changed by another program since start-up and is left as it is; this "
         "session's catalogue is in MAPJMP.NEW",
         theirs, mine},
        {"write-protected", true, [] { ::chmod("MAPJMP.DAT", 0444); },
         "MAPJMP.DAT was not saved (Permission denied); it holds the catalogue as it was; this "
         "session's catalogue is in MAPJMP.NEW",
         old, mine},
        {"write-protected, nothing to lose", false, [] { ::chmod("MAPJMP.DAT", 0444); },
         "MAPJMP.DAT was not saved (Permission denied); it holds the catalogue as it was, which "
         "is this session's",
         old, std::nullopt},
        {"folder flush failed", true, [] { injectWriteFault(WriteStep::Directory, EIO); },
         "MAPJMP.DAT may not be saved (Device I/O error); the new content may not be on the "
         "disk; this session's catalogue is in MAPJMP.NEW",
         mine, mine},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::Harness h;
        writeBytes("ALPHA.WAD", "E1M1.");
        writeBytes("MAPJMP.DAT", old);
        h.startMainScreen();
        if (c.typeNote) h.state.record(1) = makeRecord("E1M1", "ALPHA", "mine");
        c.meanwhile();
        EXPECT_EQ(saveWithoutAsking(h.program), c.note) << c.what;
        EXPECT_EQ(readBytes("MAPJMP.DAT"), c.onDisk) << c.what;
        if (c.side) {
            EXPECT_EQ(readBytes("MAPJMP.NEW"), *c.side) << c.what;
        } else {
            EXPECT_FALSE(std::filesystem::exists("MAPJMP.NEW")) << c.what;
        }
    }
}

struct ChangedOnDiskTest : test::CommandTest {
    const std::string theirs = catalogueWith({makeRecord("E1M3", "ALPHA", "theirs")});
    void SetUp() override {
        start({{"ALPHA.WAD", "xE1M3x"}}, {makeRecord("E1M3", "ALPHA", "mine")});
        writeBytes("MAPJMP.DAT", theirs);
    }
};

TEST_F(ChangedOnDiskTest, TheRandomRunAsksAndPlaysEitherWay) {
    for (const char* key : {"n", "y"}) {
        writeBytes("MAPJMP.DAT", theirs);
        h.runLoop({"r", "1", key});
        EXPECT_EQ(h.ended, Next::Restart) << key;
        EXPECT_TRUE(test::wasShown(h.terminal, 11, 8,
                                   "MAPJMP.DAT was changed by another program since start-up"));
        EXPECT_TRUE(test::wasShown(h.terminal, 14, 8, "any other key plays without saving."));
        EXPECT_EQ(readBytes("MAPJMP.DAT"),
                  *key == 'y' ? catalogueWith({makeRecord("E1M3", "ALPHA", "mine")}) : theirs);
    }
    EXPECT_EQ(h.launches.size(), 2u);
    // Once written, the file is this session's again: the next save does not ask.
    h.runLoop({"r", "1"});
    EXPECT_EQ(h.ended, Next::Restart);
    EXPECT_EQ(h.launches.size(), 3u);
}

}  // namespace
}  // namespace mj
