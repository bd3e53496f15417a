// Bringing the catalogue in line with the add-ons on disk: the pure reconciliation, then the
// app's part (the listing into the state, the progress line, the tags read from the files).
#include "catalogue/reconcile.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "app/run.h"
#include "system/ascii.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::makeRecord;
using test::writeBytes;

// A level-tag reader over a table of file names, remembering what it was asked. A file whose
// tag is "unreadable" cannot be read.
struct FakeTags {
    std::map<std::string, std::string> tags;
    std::vector<std::string> asked;
    LevelTagReader reader() {
        return [this](const Addon& addon) -> std::optional<std::string> {
            const std::string& fileName = addon.realName();
            asked.push_back(fileName);
            auto found = tags.find(fileName);
            if (found == tags.end()) return UNKNOWN_TAG;
            if (found->second == "unreadable") return std::nullopt;
            return found->second;
        };
    }
};

// A file on disk: its real name, and its DOS base name when it has one of its own.
struct DiskAddon {
    std::string fileName;
    std::string dosBase;
};

// The add-ons of those files, in listing order.
Addons addonsOf(const std::vector<DiskAddon>& disk) {
    Addons addons;
    for (const DiskAddon& file : disk) {
        addons.add(Addon(file.fileName, file.dosBase.empty() ? "" : file.dosBase + ".WAD"));
    }
    return addons;
}

// The add-ons of DOS names (base names, in listing order) reconciled with the records.
CatalogueRecords reconcile(CatalogueRecords records, const std::vector<std::string>& names,
                           const LevelTagReader& levelTagOf) {
    std::vector<DiskAddon> listed;
    for (const std::string& name : names) listed.push_back({name + ".WAD", name});
    Addons disk = addonsOf(listed);
    AddonFiles files;
    files.isGame = [](const Addon&) { return false; };
    files.levelTagOf = levelTagOf;
    return reconcileCatalogue(std::move(records), disk, files).records;
}

CatalogueRecords freeCatalogue() {
    CatalogueRecords records;
    records.fill(FREE_RECORD);
    return records;
}

bool holds(const CatalogueRecords& records, const std::string& name) {
    for (const Record& record : records) {
        if (record.name() == paddedName(name)) return true;
    }
    return false;
}

TEST(Reconcile, FreesVanishedKeepsKnownAddsNewAndSorts) {
    CatalogueRecords records = freeCatalogue();
    records[0] = makeRecord("E9M9", "KNOWN", "my notes");
    records[1] = makeRecord("E1M1", "GONE", "lost");
    FakeTags fake{{{"SAMPLE.WAD", "E2M4"}, {"A.WAD", "E2M4"}}, {}};
    records = reconcile(records, {"KNOWN", "SAMPLE", "AB", "A"}, fake.reader());
    EXPECT_EQ(records[0], makeRecord("????", "AB"));
    EXPECT_EQ(records[1], makeRecord("E2M4", "A"));  // shorter name first
    EXPECT_EQ(records[2], "E2M4SAMPLE  " + std::string(60, FILLER));
    EXPECT_EQ(records[3], makeRecord("E9M9", "KNOWN", "my notes"));
    for (std::size_t i = 4; i < 80; ++i) EXPECT_EQ(records[i], FREE_RECORD) << i;
    // The known add-on's tag is not searched again; the new ones are read in name order.
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"A.WAD", "AB.WAD", "SAMPLE.WAD"}));
}

// Not the listing's order, which is the file system's: the player's, by name.
TEST(Reconcile, NewAddonsTakeFreeSlotsInTheOrderOfTheirNamesWhileTheyLast) {
    CatalogueRecords records = freeCatalogue();
    std::vector<std::string> disk;
    for (int slot = 1; slot <= 79; ++slot) {
        disk.push_back(test::numbered("K", slot));
        records[static_cast<std::size_t>(slot - 1)] = makeRecord("E1M1", disk.back());
    }
    disk.push_back("NEWB");
    disk.push_back("NEWA");
    FakeTags fake;
    records = reconcile(records, disk, fake.reader());
    EXPECT_TRUE(holds(records, "NEWA"));
    EXPECT_FALSE(holds(records, "NEWB"));
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"NEWA.WAD"}));
}

// Add-ons met in one start-up take their short names' numbers in the order of their real
// names (ASCII letters in any case), whatever order the folder lists them in; a short name
// once given stays with its file.
TEST(Reconcile, ShortNamesAreNumberedInTheOrderOfTheRealNames) {
    const Record kept = Record::forAddon("E1M1", "MAPPAC~1", "map pack 05.wad");
    struct Case {
        const char* what;
        std::vector<Record> records;
        std::vector<std::string> listed;              // real names, in listing order
        std::map<std::string, std::string> expected;  // real name -> short name
    };
    const std::vector<Case> cases = {
        {"all new together",
         {},
         {"map pack 03.wad", "map pack 01.wad", "Map Pack 02.wad", "map pack 10.wad"},
         {{"map pack 01.wad", "MAPPAC~1"},
          {"Map Pack 02.wad", "MAPPAC~2"},
          {"map pack 03.wad", "MAPPAC~3"},
          {"map pack 10.wad", "MAPPAC~4"}}},
        {"one known keeps its number, the new ones follow in their order",
         {kept},
         {"map pack 07.wad", "map pack 05.wad", "map pack 01.wad"},
         {{"map pack 05.wad", "MAPPAC~1"},
          {"map pack 01.wad", "MAPPAC~2"},
          {"map pack 07.wad", "MAPPAC~3"}}},
        {"names the same but for case: upper case first",
         {},
         {"ab c.wad", "AB C.wad"},
         {{"AB C.wad", "ABC~1"}, {"ab c.wad", "ABC~2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogueRecords records = freeCatalogue();
        std::copy(c.records.begin(), c.records.end(), records.begin());
        std::vector<DiskAddon> listed;
        for (const std::string& name : c.listed) listed.push_back({name, ""});
        Addons disk = addonsOf(listed);
        AddonFiles files;
        files.isGame = [](const Addon&) { return false; };
        files.levelTagOf = [](const Addon&) { return std::string(UNKNOWN_TAG); };
        Reconciled result = reconcileCatalogue(records, disk, files);
        std::map<std::string, std::string> names;
        for (const Record& record : result.records) {
            if (!record.isFree()) names[record.realFileName().value_or("?")] = record.addonName();
        }
        EXPECT_EQ(names, c.expected);
    }
}

TEST(Reconcile, KnownAddonsBeyondTheEightiethKeepTheirRecords) {
    CatalogueRecords records = freeCatalogue();
    records[0] = makeRecord("E3M3", "LATE", "keep these notes");
    std::vector<std::string> disk;
    for (int i = 1; i <= 85; ++i) disk.push_back(test::numbered("N", i));
    disk.push_back("LATE");
    FakeTags fake;
    records = reconcile(records, disk, fake.reader());
    int present = 0;
    bool lateKept = false;
    for (const Record& record : records) {
        if (record != FREE_RECORD) ++present;
        if (record == makeRecord("E3M3", "LATE", "keep these notes")) lateKept = true;
    }
    EXPECT_EQ(present, 80);
    EXPECT_TRUE(lateKept);
}

TEST(Reconcile, DuplicateRecordsLeaveANewAddonOutWithoutHarm) {
    CatalogueRecords records;
    records.fill(makeRecord("E1M1", "DUP"));
    FakeTags fake;
    EXPECT_NO_THROW(records = reconcile(records, {"DUP", "NEW"}, fake.reader()));
    EXPECT_EQ(records[79], makeRecord("E1M1", "DUP"));
    EXPECT_FALSE(holds(records, "NEW"));
}

// An add-on that cannot be read takes no slot: its record stays when it has one, and it gets
// none when it has none.
TEST(Reconcile, AnUnreadableAddonIsLeftOutOfTheUpdate) {
    CatalogueRecords records = freeCatalogue();
    std::vector<std::string> disk;
    for (int slot = 1; slot <= 79; ++slot) {
        disk.push_back(test::numbered("K", slot));
        records[static_cast<std::size_t>(slot - 1)] = makeRecord("E1M1", disk.back());
    }
    disk.push_back("BAD");
    disk.push_back("GOOD");
    FakeTags fake{{{"BAD.WAD", "unreadable"}, {"K1.WAD", "unreadable"}}, {}};
    records = reconcile(records, disk, fake.reader());
    EXPECT_FALSE(holds(records, "BAD"));
    EXPECT_TRUE(holds(records, "GOOD"));  // the last free slot
    EXPECT_TRUE(holds(records, "K1"));
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"BAD.WAD", "GOOD.WAD"}));
}

// Files under long or odd names: a record keeps its short name while its file (by real name)
// is there, whatever else comes; a DOS name another file keeps as its short name is not taken.
TEST(Reconcile, ShortNamesStayWithTheirFiles) {
    const Record aliens = Record::forAddon("E1M1", "ANCIEN~1", "ancient_aliens.wad");
    Record noted = aliens;
    noted.setNoteLines({"seen", "", ""});
    struct Case {
        const char* what;
        std::vector<Record> records;
        std::vector<DiskAddon> disk;
        std::vector<Record> expected;  // the records in use, sorted
    };
    const std::vector<Case> cases = {
        {"a new long name gets the next number",
         {noted},
         {{"ancient_arena.wad", ""}, {"ancient_aliens.wad", ""}},
         {noted, Record::forAddon("????", "ANCIEN~2", "ancient_arena.wad")}},
        {"the file is gone: its record is freed, whatever has its short name now",
         {noted},
         {{"ANCIEN~1.WAD", "ANCIEN~1"}},
         {Record::forAddon("????", "ANCIEN~1")}},
        {"a DOS name kept as a short name: the new file gets a short name of its own",
         {noted},
         {{"ANCIEN~1.WAD", "ANCIEN~1"}, {"ancient_aliens.wad", ""}},
         {noted, Record::forAddon("????", "ANCIEN~2", "ANCIEN~1.WAD")}},
        {"names differing only in case: the one without the DOS name gets a short name",
         {},
         {{"alpha.wad", ""}, {"ALPHA.WAD", "ALPHA"}},
         {Record::forAddon("????", "ALPHA"), Record::forAddon("????", "ALPHA~1", "alpha.wad")}},
        {"past column 72 in another form: a DOS record kept whole",
         {Record(makeRecord("E2M2", "ALPHA") + "long file name.wad")},
         {{"ALPHA.WAD", "ALPHA"}},
         {Record(makeRecord("E2M2", "ALPHA") + "long file name.wad")}},
        {"a short name that another *.WAD name of the folder has is passed over",
         {},
         {{"x y.wad", ""}},
         {Record::forAddon("????", "XY~2", "x y.wad")}},
        // One name, two files: the second listed gets a short name of its own, keeping its
        // record's level and notes; neither file is merged into the other.
        {"two records of one short name",
         {Record::forAddon("E1M4", "DUP~1", "long one.wad"),
          Record::forAddon("E1M4", "DUP~1", "long two.wad")},
         {{"long one.wad", ""}, {"long two.wad", ""}},
         {Record::forAddon("E1M4", "DUP~1", "long one.wad"),
          Record::forAddon("E1M4", "LONGTW~1", "long two.wad")}},
        {"the same short name in another case",
         {Record::forAddon("E1M4", "dup~1", "long one.wad"),
          Record::forAddon("E1M4", "DUP~1", "long two.wad")},
         {{"long one.wad", ""}, {"long two.wad", ""}},
         {Record::forAddon("E1M4", "dup~1", "long one.wad"),
          Record::forAddon("E1M4", "LONGTW~1", "long two.wad")}},
        // W.BAT names a file by its record's name: bytes DOS would read as anything but a
        // file name's are never kept there.
        {"control bytes in the name",
         {Record::forAddon("E1M1", "\x1b[2J\x1b[H", "zz.wad")},
         {{"zz.wad", ""}},
         {Record::forAddon("E1M1", "ZZ~1", "zz.wad")}},
        {"a redirection in the name",
         {Record::forAddon("E1M1", "A>B|C~1", "zz.wad")},
         {{"zz.wad", ""}},
         {Record::forAddon("E1M1", "ZZ~1", "zz.wad")}},
        {"a DOS name that is no short name",
         {Record::forAddon("E1M1", "ALPHA", "x y.wad")},
         {{"ALPHA.WAD", "ALPHA"}, {"x y.wad", ""}},
         {Record::forAddon("????", "ALPHA"), Record::forAddon("E1M1", "XY~2", "x y.wad")}},
        {"records of one file under two names take the one the file stands under",
         {Record::forAddon("E1M4", "DUP~1", "long one.wad"),
          Record::forAddon("E2M4", "D\xfa", "long one.wad")},
         {{"long one.wad", ""}},
         {Record::forAddon("E1M4", "DUP~1", "long one.wad"),
          Record::forAddon("E2M4", "DUP~1", "long one.wad")}},
        {"a real name that has a DOS name of its own takes it",
         {Record::forAddon("E1M1", "\x07", "beta.wad")},
         {{"beta.wad", "BETA"}},
         {Record::forAddon("E1M1", "BETA", "beta.wad")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogueRecords records = freeCatalogue();
        std::copy(c.records.begin(), c.records.end(), records.begin());
        AddonFiles files;
        files.isGame = [](const Addon&) { return false; };
        files.levelTagOf = [](const Addon&) { return std::string(UNKNOWN_TAG); };
        files.dosNameTaken = [](std::string_view base) { return base == "XY~1"; };
        Addons disk = addonsOf(c.disk);
        Reconciled result = reconcileCatalogue(records, disk, files);
        std::vector<Record> used;
        for (const Record& record : result.records) {
            if (!record.isFree()) used.push_back(record);
        }
        std::vector<Record> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(used, expected);
        for (const Record& record : used) {
            ASSERT_NE(disk.catalogued(record.addonName()), nullptr);
            EXPECT_EQ(disk.catalogued(record.addonName())->realName(),
                      record.realFileName().value_or(record.fileName()));
        }
    }
}

// The newcomers are taken in name order however many are passed over first: 400 long names in
// a shuffled listing, the 300 lowest unreadable, so that the order is made in several batches;
// names that share their first 16 bytes and differ in case only are ordered too.
TEST(Reconcile, NewcomersTakeSlotsInNameOrderPastManyUnreadable) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        names.push_back(
            test::numbered(i % 2 == 0 ? "A Long Shared Prefix " : "a long shared prefix ",
                           1000 + i) +
            ".wad");
    }
    std::vector<DiskAddon> listed;
    for (std::size_t i = 0; i < names.size(); ++i) listed.push_back({names[(i * 7) % 400], ""});
    Addons disk = addonsOf(listed);
    std::vector<std::string> asked;
    AddonFiles files;
    files.isGame = [](const Addon&) { return false; };
    files.levelTagOf = [&](const Addon& addon) -> std::optional<std::string> {
        asked.push_back(addon.realName());
        if (asked.size() <= 300) return std::nullopt;
        return std::string("E1M1");
    };
    Reconciled result = reconcileCatalogue(freeCatalogue(), disk, files);
    ASSERT_EQ(asked.size(), 380u);  // 300 unreadable, then 80 that took the slots
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end(), [](const auto& a, const auto& b) {
        return asciiLower(a) < asciiLower(b);
    }));
    EXPECT_EQ(asked.front(), names[0]);
    EXPECT_EQ(asked.back(), names[379]);
    EXPECT_EQ(result.leftOutCount, 20u);
    ASSERT_TRUE(result.firstLeftOut);
    EXPECT_EQ(disk[*result.firstLeftOut].realName(), names[380]);
}

// Only files that have a record or take a slot are looked inside; the others are counted.
TEST(Reconcile, FilesLeftOutAreNotLookedInside) {
    CatalogueRecords records = freeCatalogue();
    std::vector<DiskAddon> listed;
    for (int i = 1; i <= 90; ++i) listed.push_back({test::numbered("N", i) + ".WAD", ""});
    listed[0].dosBase = "N1";
    Addons disk = addonsOf(listed);
    records[0] = makeRecord("E1M1", "N1");
    std::vector<std::string> looked;
    AddonFiles files;
    files.isGame = [&](const Addon& addon) {
        looked.push_back(addon.realName());
        return addon.realName() == "N2.WAD";
    };
    files.levelTagOf = [](const Addon&) { return std::string("E1M2"); };
    // What the update says it will look inside, to be opened ahead: only files it does.
    std::vector<std::string> told;
    files.willLookInside = [&](const std::vector<const Addon*>& addons) {
        for (const Addon* addon : addons) told.push_back(addon->realName());
    };
    Reconciled result = reconcileCatalogue(records, disk, files);
    EXPECT_EQ(looked.size(), 81u);  // N1 (recorded), the game N2, and 79 that took slots
    // As many as the 79 free slots, in the order they are looked inside (after N1).
    ASSERT_EQ(told.size(), 79u);
    EXPECT_EQ(told, std::vector<std::string>(looked.begin() + 1, looked.begin() + 80));
    EXPECT_EQ(result.games, std::vector<std::string>{"N2.WAD"});
    EXPECT_EQ(result.leftOutCount, 9u);
    // By name N10-N19, N2 (the game, which takes no slot), N20-N29, ..., N8, N80-N82 take the
    // 79 free slots; N83-N89, N9 and N90 are left out.
    ASSERT_TRUE(result.firstLeftOut);
    EXPECT_EQ(disk[*result.firstLeftOut].realName(), "N83.WAD");
}

struct UpdateTest : ::testing::Test {
    test::TempDir dir;
    ProgramState state;
    ScriptedTerminal terminal;
    Screen screen{terminal};
};

TEST_F(UpdateTest, ScanSkipsTheGameFilesButTheyStillCountAsWadFiles) {
    writeBytes("DOOM.WAD", "x");
    writeBytes("doom1.wad", "x");
    EXPECT_TRUE(test::scanFolder(state));
    EXPECT_EQ(state.addons.size(), 0u);
    state.record(1) = makeRecord("E1M1", "OLD");
    updateCatalogue(state, screen);
    for (int slot = 1; slot <= 80; ++slot) EXPECT_EQ(state.record(slot), FREE_RECORD);

    std::filesystem::remove("DOOM.WAD");
    std::filesystem::remove("doom1.wad");
    EXPECT_FALSE(test::scanFolder(state));
}

TEST_F(UpdateTest, ScanCountsEveryAddonAlsoBeyondTheEightieth) {
    for (int i = 1; i <= 86; ++i) writeBytes(test::numbered("N", i) + ".WAD", "x");
    EXPECT_TRUE(test::scanFolder(state));
    EXPECT_EQ(state.addons.size(), 86u);
}

TEST_F(UpdateTest, ReadsTheTagsOfNewFilesAndShowsItsProgressLine) {
    state.catalogue.fill(FREE_RECORD);
    // The directory still holds the record's level: the tag is not searched again (the search
    // would find E1M1, the last level).
    state.record(1) = makeRecord("E9M9", "KNOWN", "my notes");
    writeBytes("KNOWN.WAD", wadbuild::levelWad({"E9M9", "E1M1"}));
    writeBytes("SAMPLE.WAD", wadbuild::levelWad({"E2M4"}));
    writeBytes("AB.WAD", "no level here");
    ASSERT_TRUE(test::scanFolder(state));
    updateCatalogue(state, screen);
    EXPECT_EQ(state.record(1), makeRecord("????", "AB"));
    EXPECT_EQ(state.record(2), makeRecord("E2M4", "SAMPLE"));
    EXPECT_EQ(state.record(3), makeRecord("E9M9", "KNOWN", "my notes"));
    EXPECT_EQ(state.record(4), FREE_RECORD);
    EXPECT_EQ(test::screenText(screen, 11, 11, 20, 34), " │  Updating WAD Database . . . │ ");
}

TEST_F(UpdateTest, ARecordWhoseLevelLeftItsFileTakesTheLevelTheFileHolds) {
    // After a change of level whose catalogue save was cut off, the file holds another level
    // than its record; only then is the file searched as a new add-on's is.
    const std::string levels = wadbuild::levelWad({"E1M2", "E2M1"});
    // More lumps than one read of the directory takes (some 1100), the record's level first.
    std::vector<std::string> many(100, "E3M3");
    many.front() = "E1M2";
    const std::string manyLevels = wadbuild::levelWad(many);
    struct Case {
        const char* what;
        std::string bytes;
        const char* recorded;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"changed: the only level", wadbuild::levelWad({"E2M1"}), "E1M1", "E2M1"},
        {"changed: the last of two", levels, "E1M1", "E2M1"},
        {"the record's level is still a lump", levels, "E1M2", "E1M2"},
        {"the record's level far from the directory's end", manyLevels, "E1M2", "E1M2"},
        {"changed, in a large directory", manyLevels, "E1M1", "E3M3"},
        {"no level name in the directory", "PWAD no directory E3M3", "E1M1", "E1M1"},
        {"a tag found in data after the directory", levels + "xxE4M4yy", "E4M4", "E4M4"},
        {"a record without a level", levels, "????", "????"},
        {"a directory outside the file", levels.substr(0, levels.size() - 20), "E1M1", "E1M1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.catalogue.fill(FREE_RECORD);
        state.record(1) = makeRecord(c.recorded, "ALPHA", "kept notes");
        writeBytes("ALPHA.WAD", c.bytes);
        ASSERT_TRUE(test::scanFolder(state));
        updateCatalogue(state, screen);
        EXPECT_EQ(state.record(1), makeRecord(c.expected, "ALPHA", "kept notes"));
    }
}

TEST_F(UpdateTest, AnUnreadableKnownAddonKeepsItsRecord) {
    state.catalogue.fill(FREE_RECORD);
    state.record(1) = makeRecord("E1M1", "ALPHA");
    std::filesystem::create_directory("ALPHA.WAD");  // listed by no one: the record is freed
    writeBytes("BETA.WAD", wadbuild::levelWad({"E2M1"}));
    state.record(2) = makeRecord("E1M1", "BETA");
    ASSERT_TRUE(test::scanFolder(state));
    std::filesystem::remove("BETA.WAD");  // gone between the listing and the check
    EXPECT_NO_THROW(updateCatalogue(state, screen));
    EXPECT_EQ(state.record(1), makeRecord("E1M1", "BETA"));
}

// Run as nobody when run as root, as root reads every file. What the child found comes back as
// its exit status: 0 when all was as expected, else the number of the first check that failed.
TEST_F(UpdateTest, AnUnreadableNewAddonIsNamedAndGetsNoRecord) {
    state.catalogue.fill(FREE_RECORD);
    state.record(1) = makeRecord("E9M9", "KNOWN", "my notes");
    writeBytes("KNOWN.WAD", wadbuild::levelWad({"E1M1"}));
    writeBytes("BETA.WAD", wadbuild::levelWad({"E2M2"}));
    writeBytes("GOOD.WAD", wadbuild::levelWad({"E3M3"}));
    ASSERT_EQ(::chmod("KNOWN.WAD", 0), 0);
    ASSERT_EQ(::chmod("BETA.WAD", 0), 0);
    ASSERT_EQ(::chmod(".", 0755), 0);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(100);
        }
        if (!test::scanFolder(state)) _exit(1);
        UpdateNotices notices = updateCatalogue(state, screen);
        if (notices.unreadable.size() != 1) _exit(2);
        if (notices.unreadable[0].file() != "BETA.WAD") _exit(3);
        if (notices.unreadable[0].error() != DosError::PermissionDenied) _exit(4);
        if (notices.leftOutCount != 0) _exit(5);
        if (state.record(1) != makeRecord("E3M3", "GOOD")) _exit(6);
        if (state.record(2) != makeRecord("E9M9", "KNOWN", "my notes")) _exit(7);
        if (state.record(3) != FREE_RECORD) _exit(8);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The new add-ons' files are opened several at once ahead of their reads: one that is gone
// by then is still told by name, and under a low limit of open files every add-on is still
// read.
TEST_F(UpdateTest, NewAddonsOpenedAheadTellTheirErrorsAndKeepWithinTheOpenFileLimit) {
    state.catalogue.fill(FREE_RECORD);
    for (int i = 1; i <= 40; ++i) writeBytes(test::numbered("N", i) + ".WAD", "E1M1.");
    ASSERT_TRUE(test::scanFolder(state));
    std::filesystem::remove("N17.WAD");
    UpdateNotices notices = updateCatalogue(state, screen);
    ASSERT_EQ(notices.unreadable.size(), 1u);
    EXPECT_EQ(notices.unreadable[0].file(), "N17.WAD");
    EXPECT_EQ(notices.unreadable[0].error(), DosError::FileNotFound);
    EXPECT_EQ(state.addons.catalogued("N16")->realName(), "N16.WAD");

    pid_t child = fork();
    if (child == 0) {
        ProgramState fresh;
        fresh.catalogue.fill(FREE_RECORD);
        const rlimit low{40, 40};  // the program's own descriptors and a few more
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(10);
        // 99 add-ons (N17 is gone) for 80 slots.
        for (int i = 41; i <= 100; ++i) writeBytes(test::numbered("N", i) + ".WAD", "E1M1.");
        if (!test::scanFolder(fresh)) _exit(1);
        UpdateNotices limited = updateCatalogue(fresh, screen);
        if (!limited.unreadable.empty()) _exit(2);
        if (fresh.addons.catalogued("N2") == nullptr || limited.leftOutCount != 19) _exit(3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UpdateTest, AddonsBeyondTheFreeSlotsAreCountedInTheOrderOfTheirNames) {
    state.catalogue.fill(FREE_RECORD);
    for (int i = 1; i <= 83; ++i) writeBytes(test::numbered("N", i) + ".WAD", "E1M1.");
    ASSERT_TRUE(test::scanFolder(state));
    UpdateNotices notices = updateCatalogue(state, screen);
    // N1, N10-N19, N2, N20-N29, ..., N8, N80-N83, N9: the last three by name are left out.
    EXPECT_EQ(notices.leftOutCount, 3u);
    EXPECT_EQ(notices.firstLeftOut, "N82.WAD");
    EXPECT_TRUE(notices.unreadable.empty());
}

// "Catalogue full" names the first add-on left out by its real name, on the lines below the
// count when it is too long for one, wrapped to the box.
TEST_F(UpdateTest, CatalogueFullNamesTheFirstLeftOutByItsRealName) {
    struct Case {
        std::size_t leftOutCount;
        std::string firstLeftOut;
        std::vector<std::string> rows;  // from row 12, column 30
    };
    const std::vector<Case> cases = {
        {2,
         "map pack 81.wad",
         {" │ left out, first:            │ ", " │ map pack 81.wad             │ "}},
        {2, "N82.WAD", {" │ left out, first N82.WAD     │ "}},
        {1,
         "a rather long name for a map pack 81.wad",
         {" │ left out:                   │ ", " │ a rather long name for a map│ ",
          " │ pack 81.wad                 │ "}},
    };
    for (const Case& c : cases) {
        UpdateNotices notices;
        notices.leftOutCount = c.leftOutCount;
        notices.firstLeftOut = c.firstLeftOut;
        terminal.type("x");
        showUpdateNotices(screen, notices);
        for (std::size_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_TRUE(test::wasShown(terminal, 12 + static_cast<int>(row), 30, c.rows[row]))
                << c.rows[row];
        }
    }
}

// Odd names on disk: each becomes an add-on under a short name, opened by its real name, and
// keeps that name at the next start-up from the saved records.
TEST_F(UpdateTest, OddNamesGetShortNamesThatTheNextStartUpKeeps) {
    state.catalogue.fill(FREE_RECORD);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Same.wad", "E1M1"},        {"SAME.WAD", "E1M2"}, {"ctl\x01\x1b.wad", "E1M3"},
        {"bad\xff\xfe.wad", "E1M4"}, {" .wad", "E1M5"},    {"two words.wad", "E1M6"}};
    for (const auto& [name, level] : files) writeBytes(name, wadbuild::levelWad({level}));
    ASSERT_TRUE(test::scanFolder(state));
    updateCatalogue(state, screen);
    std::vector<std::string> names;
    for (int slot = 1; slot <= 6; ++slot) {
        const Record& record = state.record(slot);
        names.push_back(record.addonName());
        const std::string level = "E1M" + std::to_string(slot);
        EXPECT_EQ(record.tag(), level);
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const auto& entry) { return entry.second == level; });
        EXPECT_EQ(state.addonFor(record).realName(), file->first);
        EXPECT_EQ(record.realFileName(),
                  file->first == "SAME.WAD" ? std::nullopt : std::optional(file->first));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"SAME~1", "SAME", "CTL__~1", "BAD__~1", "_~1",
                                               "TWOWOR~1"}));

    const CatalogueRecords saved = state.catalogue;
    writeBytes("another one.wad", wadbuild::levelWad({"E1M1"}));
    std::filesystem::remove("Same.wad");
    ProgramState next;
    next.catalogue = saved;
    ASSERT_TRUE(test::scanFolder(next));
    updateCatalogue(next, screen);
    for (int slot = 2; slot <= 6; ++slot) EXPECT_EQ(next.record(slot), saved[slot - 1]);
    EXPECT_EQ(next.record(1), Record::forAddon("E1M1", "ANOTHE~1", "another one.wad"));
}

}  // namespace
}  // namespace mj
