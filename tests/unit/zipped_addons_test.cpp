// Add-ons inside zip archives, through the program: listed with their levels under
// "pack.zip/MEMBER.wad", their notes kept across runs, played from copies in the cache with
// their patch, refused by Change, told of by Execute, and hostile archives told of.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/play.h"
#include "catalogue/catalogue_file.h"
#include "files/folder_listing.h"
#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad/level_name.h"
#include "wad/zipped_addons.h"
#include "wad_builder.h"
#include "zip_builder.h"

namespace mj {
namespace {

namespace fs = std::filesystem;
using test::makeRecord;

const std::string PATCH = "Patch File for DeHackEd v3.0\nDoom version = 19\nPatch format = 6\n";

// The user's cache in the test's folder, for the test's lifetime.
struct CacheHere {
    // The path is made absolute at construction, so the object has to be built once the test's own
    // folder is current. Later changes of folder do not move the cache.
    std::string folder = (fs::current_path() / "cache").string();
    CacheHere() { ::setenv("XDG_CACHE_HOME", folder.c_str(), 1); }
    ~CacheHere() { ::unsetenv("XDG_CACHE_HOME"); }
    // A copy's destructor would unset the variable while the original still relied on it, so
    // copying is ruled out.
    CacheHere(const CacheHere&) = delete;
    CacheHere& operator=(const CacheHere&) = delete;
    // Every file the cache holds, as paths below it.
    std::vector<std::string> files() const {
        std::vector<std::string> found;
        // The iterator throws on a folder that does not exist, and a cache that was never written
        // has none, so that case counts as empty.
        if (!fs::exists(folder)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Folders are passed over, so a cache of empty folders counts as holding nothing. The
            // paths begin with the cache folder, and their order is unspecified.
            if (entry.is_regular_file()) found.push_back(entry.path().string());
        }
        return found;
    }
};

void writePack() {
    test::writeZip("pack.zip", {{"map01.wad", wadbuild::levelWad({"MAP07"})},
                                {"e2m4.wad", wadbuild::levelWad({"E2M4"})},
                                {"e2m4.deh", PATCH},
                                {"readme.txt", "about"}});
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The cache member is built after the CommandTest base and before the test body, so the variable
// is already set when start() lists the folder.
struct ZippedTest : test::CommandTest {
    CacheHere cache;
};

TEST_F(ZippedTest, MembersAreListedWithTheirLevelsUnderArchiveAndMember) {
    writePack();
    start({{"ALPHA.WAD", wadbuild::levelWad({"E1M3"})}});
    // Rows 4 to 6 are read, 13 columns from column 7: a short name padded to eight, a blank, then
    // the four-character tag. MAP07 appears as MP07 to fit those four.
    EXPECT_EQ(test::screenText(h.screen, 4, 6, 7, 13),
              "ALPHA    E1M3\nE2M4~1   E2M4\nMAP01~1  MP07");
    EXPECT_EQ(h.state.record(2).realFileName(), "pack.zip/e2m4.wad");
    EXPECT_EQ(h.state.record(3).realFileName(), "pack.zip/map01.wad");
    EXPECT_EQ(h.state.record(3).level().game(), Game::Doom2);
    // The patch travels with its add-on.
    const Addon addon = h.state.addonFor(h.state.record(2));
    // This is an ASSERT because the next line indexes the first element, which must not happen on
    // an empty list.
    ASSERT_EQ(addon.travelling().size(), 1u);
    EXPECT_EQ(addon.travelling()[0].realName, "pack.zip/e2m4.deh");
}

TEST_F(ZippedTest, NotesStayWithTheMemberAcrossRunsAndAnUnchangedArchiveIsNotReadAgain) {
    writePack();
    // Records of an earlier run, in another order than the listing's, with notes.
    start({}, {makeRecord("MP07", "MAP01~1", "mapnote") + "\"pack.zip/map01.wad\"",
               makeRecord("E2M4", "E2M4~1", "episodenote") + "\"pack.zip/e2m4.wad\""});
    // The old catalogue had MP07 first and the listing puts E2M4 first. Each note must therefore
    // follow the quoted archive and member name at the end of its record, not the record's
    // position.
    EXPECT_EQ(test::screenText(h.screen, 4, 5, 7, 13), "E2M4~1   E2M4\nMAP01~1  MP07");
    EXPECT_NE(h.state.record(1).line().find("episodenote"), std::string::npos);
    EXPECT_NE(h.state.record(2).line().find("mapnote"), std::string::npos);
    // What the first reading kept answers the next start-up. To show that no member is read
    // again, their data is spoiled in place (a read would fail its CRC) with the central
    // directory, the size and the time as they were.
    const std::size_t kept = cache.files().size();
    EXPECT_EQ(kept, 3u);  // the archive's record and what each of its two WADs held
    // The times are taken before the archive is rewritten, because writing renews the modification
    // time and would make the archive look changed.
    struct stat before {};
    ASSERT_EQ(::stat("pack.zip", &before), 0);
    std::string zip = test::readBytes("pack.zip");
    // A local header has 30 fixed bytes and then the name. The names here have 8 to 10 characters,
    // so offset 42 falls 2 to 4 bytes past the name: for map01.wad the name ends at 39 and the
    // byte hit is 3 further on. The XOR changes the byte without changing the length.
    for (std::size_t local : test::headersOf(zip, "PK\x03\x04")) zip[local + 30 + 12] ^= 0x55;
    test::writeBytes("pack.zip", zip);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "pack.zip", times, 0), 0);
    test::Harness again;
    again.startMainScreen();
    EXPECT_EQ(test::screenText(again.screen, 4, 5, 7, 13), "E2M4~1   E2M4\nMAP01~1  MP07");
    EXPECT_EQ(cache.files().size(), kept) << "nothing unpacked at start-up";
}

TEST_F(ZippedTest, TheRandomRunPlaysTheCheckedCopyWithItsPatch) {
    // The stems differ in case, e2m4 and E2M4, so the patch is found only if they are matched
    // without regard to case.
    test::writeZip("pack.zip", {{"e2m4.wad", wadbuild::levelWad({"E2M4"})}, {"E2M4.DEH", PATCH}});
    start({});
    h.runLoop({"r", "3"});
    ASSERT_EQ(h.launches.size(), 1u);
    const std::vector<std::string>& words = h.launches[0];
    ASSERT_GE(words.size(), 5u);
    const std::string root = cache.folder + "/mapjumper/zip/";
    EXPECT_EQ(words[1], "-FILE");
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(words[2].rfind(root, 0), 0u) << words[2];
    EXPECT_TRUE(words[2].ends_with("/e2m4.wad")) << words[2];
    EXPECT_EQ(test::readBytes(words[2]), wadbuild::levelWad({"E2M4"}));
    EXPECT_EQ(words[3], "-DEH");
    EXPECT_TRUE(words[4].ends_with("/E2M4.DEH")) << words[4];
    EXPECT_EQ(test::readBytes(words[4]), PATCH);
    // E2M4 becomes two numbers after -WARP, episode 2 and map 4. The last word, the value that
    // follows -SKILL, is left out of the comparison.
    EXPECT_EQ(joined(std::vector<std::string>(words.begin() + 5, words.end() - 1)),
              "-DEVPARM -WARP 2 4 -SKILL");
}

TEST_F(ZippedTest, ChangeRefusesAZippedAddonBeforeAnyQuestion) {
    writePack();
    start({});
    // The whole archive is kept as bytes, so the comparison after the refusal would notice any
    // rewriting, even one that left the same members.
    const std::string zip = test::readBytes("pack.zip");
    h.runLoop({"c"});
    EXPECT_NE(test::screenText(h.screen, 11, 12, 30, 40).find("E2M4~1.WAD is inside pack.zip:"),
              std::string::npos)
        << test::screenText(h.screen, 9, 16);
    EXPECT_NE(test::screenText(h.screen, 12, 12).find("its level cannot be changed there"),
              std::string::npos);
    h.runLoop({"x"});
    EXPECT_EQ(test::readBytes("pack.zip"), zip);
    EXPECT_EQ(h.state.record(1).tag(), "E2M4");
}

TEST_F(ZippedTest, ExecuteNamesItByItsShortNameAndSaysHowItPlays) {
    writePack();
    start({});
    // The batch file gets the short names of both the add-on and its patch, not paths into the
    // cache. Turning them into unpacked copies is left to playBatchFile.
    h.runLoop({"e", KEY_ENTER});
    // Its patch in the archive travels with it, as a patch beside an add-on does.
    EXPECT_EQ(test::readBytes("W.BAT"), "@ECHO OFF\r\nDOOM -FILE E2M4~1.WAD -DEH E2M4~1.DEH\r\n");
    EXPECT_NE(test::screenText(h.screen, 9, 18).find("W.BAT names a zipped add-on"),
              std::string::npos)
        << test::screenText(h.screen, 9, 18);
    EXPECT_NE(test::screenText(h.screen, 9, 18).find("E2M4~1 is in pack.zip."), std::string::npos);
}

TEST_F(ZippedTest, PlayRunsWhatExecuteWroteFromTheCache) {
    writePack();
    start({});
    // W.BAT, and the catalogue that --play reads its short names back from, as a quit saves
    // it.
    h.runLoop({"e", KEY_ENTER, "x"});
    saveCatalogue(h.state.catalogue);
    std::vector<std::vector<std::string>> launches;
    // The callback takes the place of starting the game. It copies the words, since it receives
    // them by reference, and returns a default GameEnd.
    PlayOutcome outcome =
        playBatchFile("W.BAT", [&](const std::vector<std::string>& words, std::string_view) {
            launches.push_back(words);
            return GameEnd{};
        });
    EXPECT_EQ(outcome.message, "");
    ASSERT_EQ(launches.size(), 1u);
    // Five words are the program, -FILE with its path and -DEH with its path. No -WARP is added,
    // as W.BAT has none.
    ASSERT_EQ(launches[0].size(), 5u) << joined(launches[0]);
    EXPECT_EQ(test::readBytes(launches[0][2]), wadbuild::levelWad({"E2M4"}));
    EXPECT_EQ(launches[0][3], "-DEH");
    EXPECT_EQ(test::readBytes(launches[0][4]), PATCH);

    // A copy spoiled in the cache is found out and unpacked again before the game starts.
    test::writeBytes(launches[0][2], std::string(wadbuild::levelWad({"E2M4"}).size(), 'x'));
    // Cleared only now, because the path of the copy to spoil came from the first launch. The
    // count below then covers the second run alone.
    launches.clear();
    playBatchFile("W.BAT", [&](const std::vector<std::string>& words, std::string_view) {
        launches.push_back(words);
        return GameEnd{};
    });
    ASSERT_EQ(launches.size(), 1u);
    // The spoiled copy had the right length, filled with 'x', so comparing sizes could not have
    // revealed it.
    EXPECT_EQ(test::readBytes(launches[0][2]), wadbuild::levelWad({"E2M4"}));
}

TEST_F(ZippedTest, TheCacheHoldsNothingOfAnArchiveOnceItIsGone) {
    writePack();
    start({});
    h.runLoop({"r", "3"});
    // Without this check the test would also pass if nothing had ever been cached.
    EXPECT_FALSE(cache.files().empty());
    fs::remove("pack.zip");
    test::Harness again;
    again.startMainScreen();
    EXPECT_EQ(cache.files(), std::vector<std::string>());
}

TEST(ZippedRun, HostileArchivesAreToldOfInABoxAndTheRestIsListed) {
    test::Run run;
    CacheHere cache;
    const std::string wad = wadbuild::levelWad({"E1M1"});
    struct Case {
        std::vector<test::ZipEntry> entries;
        std::string says;
    };
    // The expected text joins archive and member with a slash, so /abs.wad shows two in a row. The
    // link is made by its Unix mode, and the last entry is 8 MiB of zeros, which compress to a
    // tiny fraction of that.
    const std::vector<Case> cases = {
        {{{"../x.wad", wad}}, "pack.zip/../x.wad its name leaves the archive"},
        {{{"/abs.wad", wad}}, "pack.zip//abs.wad its name leaves the archive"},
        {{{"link.wad", "/etc/passwd", true, S_IFLNK | 0777}}, "it is a link or a device"},
        {{{"secret.wad", wad, true, 0, true}}, "pack.zip/secret.wad it is encrypted"},
        {{{"bomb.wad", std::string(8 << 20, '\0')}}, "(a zip bomb)"},
    };
    for (const Case& c : cases) {
        std::vector<test::ZipEntry> entries = c.entries;
        // The good member comes after the hostile one, so it is listed only if the refusal does
        // not end the reading of the archive.
        entries.push_back({"good.wad", wadbuild::levelWad({"E3M3"})});
        test::writeZip("pack.zip", entries);
        // An empty catalogue in each round keeps the previous round's good.wad record from
        // satisfying the last check.
        test::writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        // The keys are queued before run(), which takes them while it runs: Enter closes the box,
        // then q and y leave the program.
        run.terminal.type(KEY_ENTER);  // past the box
        run.terminal.type("q");
        run.terminal.type("y");
        run.run();
        std::string shown;
        // The box is gone by the time the program ends, so the recorded frames are searched, and
        // the last one showing the title is kept.
        for (const ScreenGrid& frame : run.terminal.frames()) {
            std::string box;
            for (int row = 10; row <= 16; ++row) {
                std::string line;
                for (int column = 31; column <= 70; ++column) {
                    // Rows and columns count from 1 and the grid from 0. Characters beyond ASCII,
                    // such as borders, become blanks.
                    line += frame[row - 1][column - 1].character < 128
                                ? static_cast<char>(frame[row - 1][column - 1].character)
                                : ' ';
                }
                box += line;
            }
            if (box.find("Zip refused:") != std::string::npos) shown = box;
        }
        std::string words;  // the box's text with its runs of blanks and borders as one blank
        for (char ch : shown) {
            // A blank is added only after a non-blank, so a sentence wrapped over two box lines
            // reads as one again and can be searched for whole.
            if (ch != ' ' || (!words.empty() && words.back() != ' ')) words += ch;
        }
        EXPECT_NE(words.find(c.says), std::string::npos) << words;
        CatalogueRecords records = loadCatalogue();
        EXPECT_EQ(records[0].realFileName(), "pack.zip/good.wad") << c.says;
    }
}

}  // namespace
}  // namespace mj

namespace mj {
namespace {

TEST(ZippedAddonsList, AFolderOfManyArchivesHoldsOneOpenAtATime) {
    test::TempDir dir;
    CacheHere cache;
    for (int i = 0; i < 200; ++i) {
        test::writeZip(test::numbered("pack", i) + ".zip",
                       {{"e1m1.wad", wadbuild::levelWad({"E1M1"})}, {"E1M1.DEH", PATCH}});
    }
    // In a child whose descriptors are few: 200 archives held open would not fit.
    pid_t child = ::fork();
    // The child leaves through _exit on each path. A normal return would run the parent's
    // remaining tests and the destructors of its copied objects a second time.
    if (child == 0) {
        // Soft and hard limits are both lowered, which affects this process alone and so spares
        // the later tests.
        const rlimit few{40, 40};
        ::setrlimit(RLIMIT_NOFILE, &few);
        try {
            ZippedAddons zipped = ZippedAddons::list(FolderListing::read(), ZipCache::open());
            if (zipped.addons().size() != 200 || !zipped.problems().empty()) ::_exit(2);
            for (const Addon& addon : zipped.addons()) {
                if (!zipped.isPwad(addon.realName())) ::_exit(3);
            }
            zipped.unpack(zipped.addons().back().travelling()[0].realName);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A death by signal fails too. The raw wait status is printed: on Linux an exit code of 3
    // appears as 768.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ZippedAddonsList, AnArchiveChangedSinceItWasListedIsNotReadAsIt) {
    test::TempDir dir;
    CacheHere cache;
    writePack();
    ZippedAddons zipped = ZippedAddons::list(FolderListing::read(), ZipCache::open());
    ASSERT_EQ(zipped.addons().size(), 2u);
    // The new archive has a member of the same name, so a lookup by name alone would succeed and
    // return MAP03 for the listed MAP07.
    test::writeZip("pack.zip", {{"map01.wad", wadbuild::levelWad({"MAP03"})}});
    struct stat info {};
    ::stat("pack.zip", &info);
    // The rewrite could fall within the clock's resolution of the first one, so the time is moved
    // 100 seconds on to make the difference certain.
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 100, 0}};
    ::utimensat(AT_FDCWD, "pack.zip", times, 0);
    try {
        zipped.image("pack.zip/map01.wad");
        ADD_FAILURE() << "read a changed archive";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.file() + ": " + error.detail(), "pack.zip: it changed since it was listed");
    }
}

TEST(ZippedAddonsList, MembersReadSeveralAtOnceAnswerAsOneByOneAndFaultsWaitForTheirTurn) {
    test::TempDir dir;
    CacheHere cache;
    const std::vector<std::string> levels = {"E1M1", "E2M2", "E3M3", "MAP04", "MAP05"};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        test::writeZip(test::numbered("good", static_cast<int>(i)) + ".zip",
                       {{"a.wad", wadbuild::levelWad({levels[i]})}});
    }
    std::string large(200000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
    test::writeZip("spoiled.zip", {{"a.wad", "PWAD" + large, false}});
    std::string spoiled = test::readBytes("spoiled.zip");
    // The offset skips the 30-byte header and the 5 characters of a.wad, then goes 5000 bytes
    // further. Flipping one bit there keeps the size but breaks agreement with the stored CRC.
    spoiled[test::headersOf(spoiled, "PK\x03\x04")[0] + 30 + 5 + 5000] ^= 1;
    test::writeBytes("spoiled.zip", spoiled);
    test::writeZip("changed.zip", {{"a.wad", wadbuild::levelWad({"E4M4"})}});
    ZippedAddons zipped = ZippedAddons::list(FolderListing::read(), ZipCache::open());
    // Five good archives, the spoiled one and the changed one make 7: listing does not notice the
    // bad CRC, which comes up when the member is read.
    ASSERT_EQ(zipped.addons().size(), 7u);
    struct stat info {};
    ::stat("changed.zip", &info);
    // Here the contents stay as they were, so the modification time alone must be enough for a
    // refusal.
    const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 100, 0}};
    ::utimensat(AT_FDCWD, "changed.zip", times, 0);
    std::vector<std::string> names;
    for (const Addon& addon : zipped.addons()) names.push_back(addon.realName());
    // The batch includes both bad members and must not throw for them. Their faults come out
    // below, when image() is asked for each by name.
    zipped.readImages(names);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string name = test::numbered("good", static_cast<int>(i)) + ".zip/a.wad";
        // Tags shorten MAP04 to MP04: substr(4) leaves "4", which follows "MP0". This holds for
        // maps 1 to 9, and episode names are used unchanged.
        const std::string tag = levels[i][0] == 'M' ? "MP0" + levels[i].substr(4) : levels[i];
        Addon addon(name);
        EXPECT_EQ(detectLevelTag(addon, zipped.image(name)), tag) << name;
    }
    // A read that wrongly succeeds returns "(read)", so the comparison fails with a clear text
    // instead of passing unnoticed.
    auto refusal = [&](const std::string& name) {
        try {
            zipped.image(name);
        } catch (const SystemError& error) {
            return error.file() + ": " + error.detail();
        }
        return std::string("(read)");
    };
    // A CRC fault names the member, while a changed archive is reported under the archive's name
    // alone.
    EXPECT_EQ(refusal("spoiled.zip/a.wad"), "spoiled.zip/a.wad: libzip: CRC error");
    EXPECT_EQ(refusal("changed.zip/a.wad"), "changed.zip: it changed since it was listed");
}

}  // namespace
}  // namespace mj
