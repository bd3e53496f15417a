// mapjumper --play: the launch command of W.BAT (and of the W.RSP it names) read back as DOS
// and DOOM read it, and run.
#include "app/play.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/batch.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/play_words.h"
#include "test_support.h"

namespace mj {
namespace {

using Words = std::vector<std::string>;

// File names in lower case, so that the cases show which words were taken for file names.
std::string lowerName(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

TEST(ReadBatchCommandTest, LineTwoAsDosAndDoomReadIt) {
    struct Case {
        std::string batch;
        Words arguments;      // when it can be run
        std::string problem;  // else
    };
    const std::map<std::string, std::string> responses = {
        {"W.RSP", "-WARP 2 4\r\n-FILE A.WAD{B}.WAD\r\n"}, {"E.RSP", ""}, {"R.RSP", "-FILE @A.WAD"}};
    const std::vector<Case> cases = {
        {"@ECHO OFF\r\nDOOM -FILE A.WAD\r\n", {"DOOM", "-FILE", "a.wad"}, ""},
        {"@ECHO OFF\nDOOM -FILE A.WAD\n", {"DOOM", "-FILE", "a.wad"}, ""},
        {"@ECHO OFF\r\nDOOM -FILE A.WAD", {"DOOM", "-FILE", "a.wad"}, ""},
        {"@ECHO OFF\r\ndoom -file A.WAD \r\nDOOM -X\r\n", {"DOOM", "-file", "a.wad"}, ""},
        {"x\r\n  DoOm \t-DEVPARM  -WARP 2 4 -FILE A.WAD B.WAD -SKILL 3\r\n",
         {"DOOM", "-DEVPARM", "-WARP", "2", "4", "-FILE", "a.wad", "b.wad", "-SKILL", "3"},
         ""},
        // Names that begin like a response file or an option stay paths here.
        {"x\r\nDOOM -FILE .\\@R.WAD .\\-X.WAD A.WAD\r\n",
         {"DOOM", "-FILE", "./@r.wad", "./-x.wad", "a.wad"},
         ""},
        {"x\r\nDOOM @W.RSP\r\n", {"DOOM", "-WARP", "2", "4", "-FILE", "a.wad", "b", ".wad"}, ""},
        // DOOM ends a word of its response file at every byte outside '!' to 'z'.
        {"x\r\nDOOM -SKILL 3 @W.RSP -NOSOUND @E.RSP\r\n",
         {"DOOM", "-SKILL", "3", "-WARP", "2", "4", "-FILE", "a.wad", "b", ".wad", "-NOSOUND",
          "@E.RSP"},
         ""},
        {"x\r\nDOOM @E.RSP -FILE A.WAD\r\n", {"DOOM", "-FILE", "a.wad"}, ""},
        // Once the response file is taken, a name that begins with '@' is a file, not another
        // response file for a port that reads every '@' word as one.
        {"x\r\nDOOM @R.RSP @B.WAD B.WAD -X @C\r\n",
         {"DOOM", "-FILE", "./@a.wad", "./@b.wad", "b.wad", "-X", "@C"},
         ""},
        {"", {}, "has no second line, the launch command"},
        {"@ECHO OFF\r\n", {}, "has no second line, the launch command"},
        {"@ECHO OFF", {}, "has no second line, the launch command"},
        {"@ECHO OFF\r\n\r\n", {}, "line 2 does not start with DOOM or DOOM2"},
        {"@ECHO OFF\r\n   \r\n", {}, "line 2 does not start with DOOM or DOOM2"},
        {"@ECHO OFF\r\ndoom2 -WARP 7 -FILE A.WAD\r\n",
         {"DOOM2", "-WARP", "7", "-FILE", "a.wad"},
         ""},
        {"@ECHO OFF\r\nDOOM3 -FILE A.WAD\r\n", {}, "line 2 does not start with DOOM or DOOM2"},
        {"@ECHO OFF\r\nECHO DOOM\r\n", {}, "line 2 does not start with DOOM or DOOM2"},
        {"@ECHO OFF\r\nrm -rf x\r\n", {}, "line 2 does not start with DOOM or DOOM2"},
        {"x\r\nDOOM @NONE.RSP\r\n", {}, "the response file NONE.RSP named on line 2 was not found"},
        {"x\r\nDOOM @\r\n", {}, "the response file @ named on line 2 was not found"},
        // A NUL would cut the word short: "A\0B" would be run as "A".
        {std::string("x\r\nDOOM -FILE A\0B\r\n", 20), {}, "line 2 holds a NUL byte"},
        {std::string("x\r\nDOOM -FILE A.WAD \0\r\n", 24), {}, "line 2 holds a NUL byte"},
    };
    auto readResponse = [&](const std::string& name) -> std::optional<std::string> {
        auto found = responses.find(name);
        if (found == responses.end()) return std::nullopt;
        return found->second;
    };
    for (const Case& c : cases) {
        BatchCommand command = readBatchCommand(c.batch, readResponse, lowerName);
        EXPECT_EQ(command.problem, c.problem) << c.batch;
        EXPECT_EQ(command.arguments, c.arguments) << c.batch;
    }
}

// Whatever Execute writes, W.BAT alone or with W.RSP, reads back as the words the random run
// would start the game with.
TEST(ReadBatchCommandTest, WhatExecuteWritesReadsBackAsItsArguments) {
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back("LONGNAM" + std::to_string(i));
    // Short names, which W.RSP cannot carry: after the first of them, on line 2.
    std::vector<std::string> shortNames;
    for (int i = 1; i <= 9; ++i) shortNames.push_back("HANGAR~" + std::to_string(i));
    std::vector<Addon> withPatches;
    for (int i = 1; i <= 4; ++i) {
        Addon addon("map pack " + std::to_string(i) + ".wad");
        addon.addTravelling({"map pack " + std::to_string(i) + ".deh", ""});
        addon.setDosBase("MAPPAC~" + std::to_string(i));
        withPatches.push_back(addon);
    }
    std::vector<std::string> mixed = {"LONGNAM1", "LONGNAM2", "MAPPAC~1", "LONGNAM3", "MAPPAC~2",
                                      "LONGNAM4", "LONGNAM5", "LONGNAM6", "LONGNAM7"};
    const std::vector<LaunchCommand> commands = {
        buildLaunchCommand(std::nullopt, {}, test::dosFile("ALPHA.WAD"), Game::Doom),
        buildLaunchCommand(Level::episodeMission(2, 4), test::markedFiles({"@RESP", "ALPHA", "-X"}),
                           test::dosFile("ALPHA.WAD"), Game::Doom),
        buildLaunchCommand(Level::episodeMission(3, 9), test::markedFiles(nine),
                           test::dosFile("ALPHA.WAD"), Game::Doom),
        buildLaunchCommand(Level::episodeMission(3, 9),
                           test::markedFiles({"@RESP", "-X", "LONGNAM1", "LONGNAM2", "LONGNAM3",
                                              "LONGNAM4", "LONGNAM5", "LONGNAM6", "LONGNAM7"}),
                           test::dosFile("ALPHA.WAD"), Game::Doom),
        buildLaunchCommand(Level::ofMap(7), {}, test::dosFile("SCYTHE.WAD"), Game::Doom2),
        buildLaunchCommand(Level::ofMap(32), test::markedFiles(nine), test::dosFile("ALPHA.WAD"),
                           Game::Doom2),
        buildLaunchCommand(Level::episodeMission(2, 4), test::markedFiles(shortNames),
                           test::dosFile("ALPHA.WAD"), Game::Doom),
        buildLaunchCommand(Level::episodeMission(2, 4), test::markedFiles(mixed),
                           test::dosFile("ALPHA.WAD"), Game::Doom),
        buildLaunchCommand(Level::ofMap(32), test::markedFiles(shortNames),
                           test::dosFile("ALPHA.WAD"), Game::Doom2),
        // Short-named add-ons with their patches: the -DEH words after the names keep their
        // place on line 2.
        buildLaunchCommand(Level::episodeMission(2, 4), withPatches, test::dosFile("ALPHA.WAD"),
                           Game::Doom),
    };
    for (const LaunchCommand& command : commands) {
        BatchFiles files = buildBatchFiles(command);
        ASSERT_TRUE(files.uncarriable.empty()) << command.text();
        // Each line that DOS reads is within its tail.
        const std::string line2 = files.batch.substr(files.batch.find("\r\n") + 2);
        EXPECT_LE(line2.size() - 2 - command.arguments().front().size(), DOS_TAIL_LIMIT) << line2;
        auto readResponse = [&](const std::string& name) -> std::optional<std::string> {
            if (name != RESPONSE_FILE || files.responseFile.empty()) return std::nullopt;
            return files.responseFile;
        };
        auto same = [](const std::string& name) { return name; };
        BatchCommand read = readBatchCommand(files.batch, readResponse, same);
        EXPECT_EQ(read.problem, "") << command.text();
        EXPECT_EQ(read.arguments, command.arguments()) << command.text();
        // and --play runs all of it, the add-ons being those of the folder.
        auto isAddon = [](std::string_view name) {
            return name.size() > 4 && name.substr(name.size() - 4) == ".WAD";
        };
        auto isPatch = [](std::string_view name) {
            return name.size() > 4 && name.substr(name.size() - 4) == ".DEH";
        };
        EXPECT_EQ(refusedPlayWord(read.arguments, isAddon, isPatch), std::nullopt)
            << command.text();
    }
}

struct PlayTest : ::testing::Test {
    test::TempDir dir;
    std::vector<Words> launches;
    std::vector<std::string> missions;
    GameEnd gameEnd;

    PlayOutcome play(const std::string& file = "W.BAT") {
        return playBatchFile(file, [&](const Words& arguments, std::string_view mission) {
            launches.push_back(arguments);
            missions.emplace_back(mission);
            return gameEnd;
        });
    }
};

TEST_F(PlayTest, RunsTheAddonsByTheirNamesOnDisk) {
    test::writeBytes("Alpha.wad", "E2M4x");
    test::writeBytes("@resp.WAD", "E1M1x");
    test::writeBytes("w.bat",
                     "@ECHO OFF\r\nDOOM -DEVPARM -WARP 2 4 -FILE ALPHA.WAD .\\@RESP.WAD\r\n");
    PlayOutcome outcome = play();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.message, "");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0],
              (Words{"DOOM", "-DEVPARM", "-WARP", "2", "4", "-FILE", "Alpha.wad", "./@resp.WAD"}));

    // A file named by its path is read as it is; its words name files of this directory.
    std::filesystem::create_directory("sub");
    test::writeBytes("sub/W.BAT", "@ECHO OFF\r\nDOOM @W.RSP\r\n");
    test::writeBytes("W.RSP", "-FILE ALPHA.WAD\r\n");
    EXPECT_EQ(play("sub/W.BAT").exitStatus, 0);
    EXPECT_EQ(launches.back(), (Words{"DOOM", "-FILE", "Alpha.wad"}));
}

// A patch that travels with an add-on is named by W.BAT by the add-on's DOS name and its own
// suffix (the short name for a long one), or by its real name; the game gets its real name.
TEST_F(PlayTest, RunsThePatchesThatTravelWithTheAddonsByTheirNamesOnDisk) {
    test::writeBytes("nightmare_halls.wad", "E1M1x");
    test::writeBytes("Nightmare_Halls.DEH", "Patch File for DeHackEd v3.0\n");
    test::writeBytes("alpha.wad", "E1M2x");
    test::writeBytes("ALPHA.bex", "Patch File for DeHackEd v3.0\n");
    test::writeBytes("stray.deh", "Patch File for DeHackEd v3.0\n");  // no add-on of its name
    test::writeBytes(
        "MAPJMP.DAT",
        test::catalogueWith({Record::forAddon("E1M1", "NIGHTM~1", "nightmare_halls.wad").line(),
                             test::makeRecord("E1M2", "ALPHA")}));
    struct Case {
        std::string line;
        Words launched;  // empty: refused
        std::string message;
    };
    const Words both = {"DOOM",      "-FILE", "nightmare_halls.wad",
                        "alpha.wad", "-DEH",  "Nightmare_Halls.DEH",
                        "ALPHA.bex"};
    const std::vector<Case> cases = {
        {"DOOM -FILE NIGHTM~1.WAD ALPHA.WAD -DEH NIGHTM~1.DEH ALPHA.BEX ", both, ""},
        {"DOOM -FILE NIGHTM~1.WAD ALPHA.WAD -DEH Nightmare_Halls.DEH alpha.BEX", both, ""},
        {"DOOM2 -WARP 7 -FILE ALPHA.WAD -deh alpha.bex",
         {"DOOM2", "-WARP", "7", "-FILE", "alpha.wad", "-deh", "ALPHA.bex"},
         ""},
        {"DOOM -FILE ALPHA.WAD -DEH STRAY.DEH",
         {},
         "W.BAT: \"stray.deh\" after -DEH is not the patch of an add-on of this folder; nothing "
         "was run"},
        {"DOOM -FILE ALPHA.WAD -DEH ALPHA.DEH",
         {},
         "W.BAT: \"ALPHA.DEH\" after -DEH is not the patch of an add-on of this folder; nothing "
         "was run"},
        {"DOOM -FILE ALPHA.WAD -DEH ../ALPHA.bex",
         {},
         "W.BAT: \"../ALPHA.bex\" after -DEH is not the patch of an add-on of this folder; "
         "nothing was run"},
    };
    for (const Case& c : cases) {
        launches.clear();
        test::writeBytes("W.BAT", "@ECHO OFF\r\n" + c.line + "\r\n");
        PlayOutcome outcome = play();
        EXPECT_EQ(outcome.message, c.message) << c.line;
        if (c.launched.empty()) {
            EXPECT_EQ(outcome.exitStatus, 2) << c.line;
            EXPECT_TRUE(launches.empty()) << c.line;
        } else {
            EXPECT_EQ(outcome.exitStatus, 0) << c.line;
            ASSERT_EQ(launches.size(), 1u) << c.line;
            EXPECT_EQ(launches[0], c.launched) << c.line;
        }
    }
}

TEST_F(PlayTest, ExitStatusAndMessageTellHowItEnded) {
    test::writeBytes("A.WAD", "E1M1x");
    test::writeBytes("W.BAT", "@ECHO OFF\r\nDOOM -FILE A.WAD\r\n");
    struct Case {
        LaunchResult launch;
        int exitStatus, endSignal;
        bool interrupted;
        int want;
        std::string message;
    };
    const std::vector<Case> cases = {
        {LaunchResult::Finished, 0, 0, false, 0, ""},
        {LaunchResult::Finished, 3, 0, false, 3, "DOOM ended with status 3."},
        {LaunchResult::Finished, 0, SIGSEGV, false, 139,
         "DOOM ended by signal 11 (Segmentation fault)."},
        {LaunchResult::Finished, 0, SIGINT, true, 130, ""},  // Ctrl-C: what the user asked for
        {LaunchResult::NotFound, 0, 0, false, 127,
         "DOOM was not found on PATH: put a program named DOOM there to play."},
    };
    for (const Case& c : cases) {
        gameEnd = GameEnd{};
        gameEnd.launch = c.launch;
        gameEnd.exitStatus = c.exitStatus;
        gameEnd.endSignal = c.endSignal;
        gameEnd.interrupted = c.interrupted;
        PlayOutcome outcome = play();
        EXPECT_EQ(outcome.exitStatus, c.want) << c.message;
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST_F(PlayTest, NothingRunsWhenTheBatchFileCannotBeRun) {
    struct Case {
        std::string name;
        std::string content;  // empty: no such file
        std::string message;
    };
    const std::vector<Case> cases = {
        {"W.BAT", "", "File not found: W.BAT"},
        {"OTHER.BAT", "", "File not found: OTHER.BAT"},
        {"W.BAT", "@ECHO OFF\r\n",
         "W.BAT: has no second line, the launch command; nothing was run"},
        {"W.BAT", "@ECHO OFF\r\nDEL *.WAD\r\n",
         "W.BAT: line 2 does not start with DOOM or DOOM2; nothing was run"},
        {"W.BAT", "@ECHO OFF\r\nDOOM @W.RSP\r\n",
         "W.BAT: the response file W.RSP named on line 2 was not found; nothing was run"},
        // The response file is one of the folder, as W.BAT is.
        {"W.BAT", "@ECHO OFF\r\nDOOM @/etc/passwd\r\n",
         "W.BAT: the response file /etc/passwd named on line 2 is not in this folder; nothing "
         "was run"},
        {"W.BAT", "@ECHO OFF\r\nDOOM @.\\../W.BAT\r\n",
         "W.BAT: the response file ../W.BAT named on line 2 is not in this folder; nothing "
         "was run"},
        // Nor the catalogue, whose words would be shown to everyone as the game's.
        {"W.BAT",
         "@ECHO OFF\r\nDOOM -config /etc/cron.d/pwn -statdump /root/.bashrc -FILE /etc/shadow "
         "@MAPJMP.DAT\r\n",
         "W.BAT: the response file MAPJMP.DAT named on line 2 is not a .RSP file; nothing was "
         "run"},
        // Only the words Execute writes, and harmless play options.
        {"W.BAT", "@ECHO OFF\r\nDOOM -config /etc/cron.d/pwn -FILE ALPHA.WAD\r\n",
         "W.BAT: \"-config\" is not a launch word --play runs (it runs those Execute writes and "
         "-FAST -RESPAWN -NOMONSTERS -NOMUSIC -NOSFX -NOSOUND); nothing was run"},
        {"W.BAT", "@ECHO OFF\r\nDOOM -FILE ALPHA.WAD /etc/shadow\r\n",
         "W.BAT: \"/etc/shadow\" after -FILE is not an add-on of this folder; nothing was run"},
        {"W.BAT", "@ECHO OFF\r\nDOOM -FILE GONE.WAD\r\n",
         "W.BAT: \"GONE.WAD\" after -FILE is not an add-on of this folder; nothing was run"},
        {"W.BAT", std::string("@ECHO OFF\r\nDOOM -FILE ALPHA.WAD\0B\r\n", 35),
         "W.BAT: line 2 holds a NUL byte; nothing was run"},
    };
    test::writeBytes("alpha.wad", "E1M1x");
    for (const Case& c : cases) {
        std::filesystem::remove(c.name);
        if (!c.content.empty()) test::writeBytes(c.name, c.content);
        PlayOutcome outcome = play(c.name);
        EXPECT_EQ(outcome.exitStatus, 2) << c.message;
        EXPECT_EQ(outcome.message, c.message);
    }
    std::filesystem::remove("W.BAT");
    std::filesystem::create_directory("W.BAT");
    EXPECT_EQ(play().exitStatus, 2);
    EXPECT_TRUE(launches.empty());
}

// Another user's batch or response file is never run, whatever its words: as root it would run
// them with root's rights.
TEST_F(PlayTest, AFileOfAnotherUserIsNotRun) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    test::writeBytes("ALPHA.WAD", "E1M1x");
    test::writeBytes("W.RSP", "-FILE ALPHA.WAD\r\n");
    std::filesystem::create_directory("sub");
    struct Case {
        std::string batch, owned;  // the batch file played, the file another user owns
    };
    for (const Case& c :
         std::vector<Case>{{"W.BAT", "W.BAT"}, {"W.BAT", "W.RSP"}, {"sub/W.BAT", "sub/W.BAT"}}) {
        test::writeBytes(c.batch, "@ECHO OFF\r\nDOOM @W.RSP\r\n");
        EXPECT_EQ(play(c.batch).exitStatus, 0) << "root's own " << c.owned;
        ASSERT_EQ(::chown(c.owned.c_str(), 65534, 65534), 0);
        PlayOutcome outcome = play(c.batch);
        EXPECT_EQ(outcome.exitStatus, 2);
        const std::string& message = outcome.message;
        EXPECT_EQ(message.rfind(c.owned + " is owned by ", 0), 0u) << message;
        EXPECT_NE(message.find("uid 65534"), std::string::npos) << message;
        EXPECT_NE(message.find(", not by you or root"), std::string::npos) << message;
        ASSERT_EQ(::chown(c.owned.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(launches.size(), 3u);  // only while root owned them
}

// Only the first MiB of a file is read: a command it cuts short is not run, as its last word
// would be another.
TEST_F(PlayTest, ACommandCutShortByTheReadLimitIsNotRun) {
    const std::string many(1 << 20, 'X');
    struct Case {
        std::string batch, response;
        std::string message;  // empty: it runs
    };
    const std::vector<Case> cases = {
        {"@ECHO OFF\r\nDOOM -FILE " + many + ".WAD\r\n", "",
         "W.BAT: line 2 does not end within the first MiB; nothing was run"},
        {many + "\r\nDOOM -FILE A.WAD\r\n", "",
         "W.BAT: line 2 does not end within the first MiB; nothing was run"},
        {"@ECHO OFF\r\nDOOM @W.RSP\r\n", "-FILE A.WAD " + many + "\r\n",
         "W.RSP is larger than a MiB; nothing was run"},
        // What follows line 2 is never read.
        {"@ECHO OFF\r\nDOOM -FILE A.WAD\r\n" + many, "", ""},
    };
    test::writeBytes("A.WAD", "E1M1x");
    for (const Case& c : cases) {
        launches.clear();
        test::writeBytes("W.BAT", c.batch);
        test::writeBytes("W.RSP", c.response);
        PlayOutcome outcome = play();
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(launches.size(), c.message.empty() ? 1u : 0u) << c.message;
    }
}

// A batch or response file of the folder that is a link the user could not write through is
// not read: the text of the file it leads to would become the game's command line.
TEST_F(PlayTest, ALinkedBatchOrResponseFileIsNotRead) {
    if (geteuid() != 0) GTEST_SKIP() << "the link leads to a file of root's";
    std::filesystem::create_directory("outside");
    test::writeBytes("outside/SECRET", "@ECHO OFF\r\nDOOM -SECRET\r\n");
    ::chmod("outside/SECRET", 0600);
    struct Case {
        std::string link;
        std::string batch;  // empty: W.BAT is the link
        std::string message;
    };
    const std::vector<Case> cases = {
        {"W.BAT", "", "Permission denied: W.BAT"},
        {"W.RSP", "@ECHO OFF\r\nDOOM @W.RSP\r\n", "Permission denied: W.RSP"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("W.BAT");
        std::filesystem::remove("W.RSP");
        if (!c.batch.empty()) test::writeBytes("W.BAT", c.batch);
        std::filesystem::create_symlink("outside/SECRET", c.link);
        PlayOutcome outcome = play();
        EXPECT_EQ(outcome.exitStatus, 2) << c.link;
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_TRUE(launches.empty());
}

}  // namespace
}  // namespace mj

namespace mj {
namespace {

// A short name W.BAT holds and the saved catalogue does not is one a running session gave
// and has not saved yet: the refusal says when it is saved.
TEST_F(PlayTest, AShortNameNotYetSavedSaysWhenTheCatalogueIsSaved) {
    test::writeBytes("ancient aliens.wad", "E1M1x");
    test::writeBytes("W.BAT", "@ECHO OFF\r\nDOOM -FILE ANCIEN~1.WAD\r\n");
    test::writeBytes("MAPJMP.DAT", formatCatalogue(CatalogueRecords{}));
    const PlayOutcome outcome = play();
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.message,
              "W.BAT: ANCIEN~1.WAD is a short name that the catalogue does not hold (Mapjumper "
              "saves the short names it gives when you quit it); nothing was run");
    EXPECT_TRUE(launches.empty());
}

constexpr uid_t OTHER_USER = 65534;

// The catalogue that turns W.BAT's short names into the files the game opens is held to the
// rule W.BAT is: another user's is not read, and a short name two records give to different
// files names neither.
TEST_F(PlayTest, ShortNamesAreReadOnlyFromTheUsersOwnCatalogue) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    test::writeBytes("ancient aliens.wad", "E1M1x");
    test::writeBytes("zz.wad", "E1M1x");
    test::writeBytes("W.BAT", "@ECHO OFF\r\nDOOM -FILE ANCIEN~1.WAD\r\n");
    CatalogueRecords records;
    records[0] = Record::forAddon("E1M1", "ANCIEN~1", "zz.wad");
    test::writeBytes("MAPJMP.DAT", formatCatalogue(records));
    EXPECT_EQ(play().exitStatus, 0) << "root's own catalogue";
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (Words{"DOOM", "-FILE", "zz.wad"}));

    ASSERT_EQ(::chown("MAPJMP.DAT", OTHER_USER, OTHER_USER), 0);
    PlayOutcome outcome = play();
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.message.rfind("MAPJMP.DAT is owned by ", 0), 0u) << outcome.message;
    EXPECT_NE(outcome.message.find("uid 65534), not by you or root"), std::string::npos)
        << outcome.message;

    ASSERT_EQ(::chown("MAPJMP.DAT", 0, 0), 0);
    records[1] = Record::forAddon("E1M1", "ANCIEN~1", "ancient aliens.wad");
    test::writeBytes("MAPJMP.DAT", formatCatalogue(records));
    outcome = play();
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.message,
              "W.BAT: ANCIEN~1.WAD is a short name that two records of the catalogue give to "
              "different files; nothing was run");
    // In a sticky folder another user's catalogue is none of this user's at all.
    test::writeBytes("MAPJMP.DAT", formatCatalogue(records));
    ASSERT_EQ(::chown("MAPJMP.DAT", OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chmod(".", 01777), 0);
    outcome = play();
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.message.rfind("W.BAT: ANCIEN~1.WAD is a short name, and the catalogue was "
                                    "not read (Permission denied: MAPJMP.DAT; it is nobody (uid "
                                    "65534)'s",
                                    0),
              0u)
        << outcome.message;
    EXPECT_EQ(launches.size(), 1u);
}

// A patch is handed to the game as its add-on is: another user's link to a file of root's is
// refused, and their own file reaches the game through the descriptor checked.
TEST_F(PlayTest, APatchIsCheckedAsItsAddonIs) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's files take root";
    ASSERT_EQ(::chmod(".", 01777), 0);
    test::writeBytes("zz.wad", "E1M1x");
    test::writeBytes("zz.deh", "Patch File for DeHackEd v3.0\n");
    ASSERT_EQ(::chown("zz.wad", OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chown("zz.deh", OTHER_USER, OTHER_USER), 0);
    test::writeBytes("W.BAT", "@ECHO OFF\r\nDOOM -FILE ZZ.WAD -DEH ZZ.DEH\r\n");
    PlayOutcome outcome = play();
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.message;
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 5u);
    for (std::size_t at : {2, 4}) {
        EXPECT_EQ(launches[0][at].rfind("/tmp/mapjumper-game-", 0), 0u) << launches[0][at];
    }
    std::filesystem::remove("zz.deh");
    test::writeBytes("secret", "root's");
    ASSERT_EQ(::symlink("secret", "zz.deh"), 0);
    ASSERT_EQ(::lchown("zz.deh", OTHER_USER, OTHER_USER), 0);
    outcome = play();
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.message, "Permission denied: zz.deh; nothing was run");
    EXPECT_EQ(launches.size(), 1u);
}

// Another user who may write the folder (sticky, as /tmp is) swaps a link to a device in over
// their own add-on after root's --play has checked it, before the game opens it, 20 runs: the
// game opens the regular file that was checked every time.
TEST_F(PlayTest, TheGameGetsTheFileCheckedWhateverIsSwappedInAfter) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's swaps take root";
    ASSERT_EQ(::chmod(".", 01777), 0);
    const std::string wad = "PWAD-of-the-other-user";
    test::writeBytes("zz.wad", wad);
    ASSERT_EQ(::chown("zz.wad", OTHER_USER, OTHER_USER), 0);
    test::writeBytes("W.BAT", "@ECHO OFF\r\nDOOM -FILE ZZ.WAD\r\n");
    // What both processes see: whether the game runs, and how often the other user swapped the
    // link in (then the count is odd) or their file back (even).
    struct Shared {
        std::atomic<bool> gameRuns{false};
        std::atomic<long> swaps{0};
    };
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared;
    const pid_t swapper = fork();
    if (swapper == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0) {
            _exit(1);
        }
        for (;;) {
            const bool linkWanted = shared->gameRuns.load();
            if (linkWanted == (shared->swaps.load() % 2 == 1)) {
                std::this_thread::yield();
                continue;
            }
            ::unlink("zz.new");
            if (linkWanted) {
                if (::symlink("/dev/zero", "zz.new") != 0) _exit(1);
            } else {
                FILE* file = std::fopen("zz.new", "wb");
                if (file == nullptr) _exit(1);
                std::fputs("PWAD-of-the-other-user", file);
                std::fclose(file);
            }
            if (::rename("zz.new", "zz.wad") != 0) _exit(1);
            ++shared->swaps;
        }
    }
    struct Reaped {
        pid_t pid;
        void* memory;
        ~Reaped() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::munmap(memory, sizeof(Shared));
        }
    } reaped{swapper, memory};
    const auto waitForSwaps = [&](long count) {
        while (shared->swaps.load() < count) std::this_thread::yield();
    };

    int started = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        PlayOutcome outcome = playBatchFile("W.BAT", [&](const Words& arguments, std::string_view) {
            ++started;
            // Checked and handed over; now, before the game opens it, the link goes in.
            const long now = shared->swaps.load();
            shared->gameRuns = true;
            waitForSwaps(now + 1);
            EXPECT_TRUE(std::filesystem::is_symlink("zz.wad"));
            for (std::size_t at : addonFileWords(arguments)) {
                const int fd = ::open(arguments[at].c_str(), O_RDONLY | O_NONBLOCK);
                EXPECT_GE(fd, 0) << arguments[at];
                struct stat info {};
                EXPECT_EQ(::fstat(fd, &info), 0);
                EXPECT_TRUE(S_ISREG(info.st_mode)) << arguments[at];
                char bytes[64] = {};
                const ssize_t got = ::read(fd, bytes, sizeof bytes);
                EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(0, got))),
                          wad);
                ::close(fd);
            }
            shared->gameRuns = false;
            waitForSwaps(now + 2);
            return GameEnd{};
        });
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.message;
    }
    EXPECT_EQ(started, 20);
}

}  // namespace
}  // namespace mj
