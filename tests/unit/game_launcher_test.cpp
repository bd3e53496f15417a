// The game launcher and the printer against real child processes: the PATH rule, how a game
// ended, ending signals passed on to the game, and a print job that never ends.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/game_launcher.h"
#include "process/printer.h"
#include "system/signals.h"
#include "system/system_error.h"
#include "terminal/terminal.h"
#include "test_support.h"
#include "wad/game.h"

namespace mj {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
    writeBytes(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
}

// Sets PATH for the test's lifetime.
class PathSetting {
  public:
    explicit PathSetting(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        if (value) {
            ::setenv("PATH", value->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    ~PathSetting() {
        if (old_) ::setenv("PATH", old_->c_str(), 1);
    }
    PathSetting(const PathSetting&) = delete;
    PathSetting& operator=(const PathSetting&) = delete;

  private:
    std::optional<std::string> old_;
};

// A directory with the programs the cases look for: bin/DOOM runs, and the current directory
// and the relative folder rel/ hold DOOMs that must never be found.
class Programs : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir.path().string();
        for (const char* folder : {"bin", "rel", "plain", "folder", "folder/DOOM"})
            std::filesystem::create_directory(root + "/" + folder);
        writeScript(root + "/bin/DOOM", "exit 0");
        writeScript(root + "/DOOM", "touch WRONG");
        writeScript(root + "/rel/DOOM", "touch WRONG");
        writeScript(root + "/plain/DOOM", "exit 0", 0644);
    }
    TempDir dir;
    std::string root;
};

TEST_F(Programs, OnlyAbsoluteEntriesAreSearched) {
    struct Case {
        std::string path;
        std::optional<std::string> found;  // under root
    };
    const Case cases[] = {
        {"", std::nullopt},
        {":", std::nullopt},
        {".", std::nullopt},
        {"rel", std::nullopt},
        {":.:rel:./rel", std::nullopt},
        {":" + root + "/bin", "/bin/DOOM"},
        {".:" + root + "/bin", "/bin/DOOM"},
        {"rel:" + root + "/bin/", "/bin/DOOM"},
        // Not executable, a directory named DOOM, a missing folder: the search goes on.
        {root + "/plain:" + root + "/folder:/nowhere:" + root + "/bin", "/bin/DOOM"},
        {root + "/plain", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> expected;
        if (c.found) expected = root + *c.found;
        EXPECT_EQ(findOnPath("DOOM", c.path.c_str()), expected) << "PATH=" << c.path;
    }
    EXPECT_EQ(findOnPath("DOOM", nullptr), std::nullopt);
    EXPECT_EQ(findOnPath("bin/DOOM", root.c_str()), std::nullopt);
}

// A DOOM is in no system folder, so one that others could have put anywhere on PATH would run
// in place of the user's: each such program is passed over, and named.
TEST_F(Programs, AProgramOthersCouldHavePutThereIsPassedOver) {
    struct Folder {
        const char* name;
        mode_t mode;
    };
    const Folder folders[] = {{"open", 0777}, {"sticky", 01777}, {"group", 0775}};
    for (const Folder& folder : folders) {
        std::filesystem::create_directory(root + "/" + folder.name);
        ::chmod((root + "/" + folder.name).c_str(), folder.mode);
        writeScript(root + "/" + folder.name + "/DOOM", "touch WRONG");
    }
    // A group other than root's or the user's own private one.
    ASSERT_EQ(::chown((root + "/group").c_str(), static_cast<uid_t>(-1), 4321) == 0,
              ::geteuid() == 0);
    std::filesystem::create_directory(root + "/linked");
    std::filesystem::create_symlink(root + "/open/DOOM", root + "/linked/DOOM");
    std::filesystem::create_directory(root + "/writable-file");
    writeScript(root + "/writable-file/DOOM", "touch WRONG", 0757);
    // Under a sticky folder a folder of the user's own is theirs alone.
    std::filesystem::create_directory(root + "/sticky/own");
    writeScript(root + "/sticky/own/DOOM", "exit 0");
    std::string path;
    for (const char* folder : {"open", "sticky", "linked", "writable-file"})
        path += root + "/" + folder + ":";
    if (::geteuid() == 0) path += root + "/group:";
    std::vector<std::string> passedOver;
    EXPECT_EQ(findOnPath("DOOM", (path + root + "/sticky/own").c_str(), &passedOver),
              root + "/sticky/own/DOOM");
    std::vector<std::string> expected;
    for (const char* folder : {"open", "sticky", "linked", "writable-file"})
        expected.push_back(root + "/" + folder + "/DOOM");
    if (::geteuid() == 0) expected.push_back(root + "/group/DOOM");
    EXPECT_EQ(passedOver, expected);
    // Nothing trusted on PATH: the game command beside the program runs, not the planted one.
    std::filesystem::create_directory(root + "/own");
    writeScript(root + "/own/" + PACKAGED_GAME, "exit 0");
    EXPECT_EQ(findGameProgram("DOOM", path.c_str(), root + "/own"), root + "/own/" + PACKAGED_GAME);
    EXPECT_EQ(findGameProgram("DOOM", path.c_str(), root + "/open"), std::nullopt);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((root + "/bin/DOOM").c_str(), 4321, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(findOnPath("DOOM", (root + "/bin").c_str()), std::nullopt);
    }
}

TEST_F(Programs, TheGameIsRunByItsFullPathAndNeverFromHere) {
    {
        PathSetting path(".:rel:");
        EXPECT_EQ(runGame({"DOOM"}).launch, LaunchResult::NotFound);
    }
    {
        PathSetting path(std::nullopt);
        EXPECT_EQ(runGame({"DOOM"}).launch, LaunchResult::NotFound);
    }
    PathSetting path("rel:" + root + "/bin");
    GameEnd end = runGame({"DOOM"});
    EXPECT_EQ(end.launch, LaunchResult::Finished);
    EXPECT_EQ(end.program, root + "/bin/DOOM");
    EXPECT_FALSE(end.failed());
    EXPECT_FALSE(std::filesystem::exists("WRONG"));
}

TEST_F(Programs, WithNoDoomOnPathTheGameCommandBesideTheProgramRuns) {
    std::filesystem::create_directory(root + "/games");
    std::filesystem::create_directory(root + "/games/" + PACKAGED_GAME);  // not a program
    std::filesystem::create_directory(root + "/plain-games");
    writeScript(root + "/plain-games/" + PACKAGED_GAME, "exit 0", 0644);
    std::filesystem::create_directory(root + "/own");
    writeScript(root + "/own/" + PACKAGED_GAME, "exit 0");
    struct Case {
        std::string path;
        std::optional<std::string> folder;
        std::optional<std::string> found;  // under root
    };
    const Case cases[] = {
        {root + "/bin", root + "/own", "/bin/DOOM"},  // a DOOM of the user's own comes first
        {".:rel", root + "/own", "/own/mapjumper-doom"},
        {"", root + "/own/", "/own/mapjumper-doom"},
        {"", root + "/games", std::nullopt},
        {"", root + "/plain-games", std::nullopt},
        {"", std::string("own"), std::nullopt},  // never a relative folder
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> expected;
        if (c.found) expected = root + *c.found;
        EXPECT_EQ(findGameProgram("DOOM", c.path.c_str(), c.folder), expected)
            << "PATH=" << c.path << " folder=" << c.folder.value_or("none");
    }
    // DOOM II: DOOM2 on PATH, else DOOM II's game command; never DOOM's program or command.
    writeScript(root + "/bin/DOOM2", "exit 0");
    writeScript(root + "/own/" + packagedGameCommand("DOOM2"), "exit 0");
    std::filesystem::create_directory(root + "/doom-only");
    writeScript(root + "/doom-only/" + PACKAGED_GAME, "exit 0");
    struct GameCase {
        Game game;
        std::string path;
        std::string folder;
        std::optional<std::string> found;  // under root
    };
    const GameCase gameCases[] = {
        {Game::Doom2, root + "/bin", root + "/own", "/bin/DOOM2"},
        {Game::Doom2, root + "/plain", root + "/own", "/own/mapjumper-doom2"},
        {Game::Doom2, "", root + "/doom-only", std::nullopt},
        {Game::Doom, root + "/plain", root + "/own", "/own/mapjumper-doom"},
    };
    for (const GameCase& c : gameCases) {
        std::optional<std::string> expected;
        if (c.found) expected = root + *c.found;
        EXPECT_EQ(findGameProgram(gameProgramName(c.game), c.path.c_str(), c.folder), expected)
            << gameProgramName(c.game) << " PATH=" << c.path << " folder=" << c.folder;
    }
    // A launch command read from W.BAT names its program as DOS reads it, in any case.
    EXPECT_EQ(findGameProgram("doom2", "", root + "/own"), root + "/own/mapjumper-doom2");
    EXPECT_EQ(gameOfProgram("Doom2"), Game::Doom2);
    for (const char* other : {"DOOM", "doom", "DOOM22", "DOOM2.EXE", ""})
        EXPECT_EQ(gameOfProgram(other), Game::Doom) << other;

    // This program's own folder, where the install puts the game command beside it.
    std::optional<std::string> folder = runningProgramFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->front(), '/');
    EXPECT_TRUE(std::filesystem::exists(*folder + "/unit_tests"));
}

TEST_F(Programs, CtrlCThatEndsTheGameIsTheUsersEnding) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    struct Case {
        const char* body;
        bool interrupted;
        bool byUser;
    };
    const Case cases[] = {
        // Ctrl-C reaches the whole foreground group: the game and this program.
        {"kill -INT $PPID; kill -INT $$; sleep 5", true, true},
        {"trap 'exit 1' INT; kill -INT $PPID; kill -INT $$; sleep 5 & wait", true, true},
        {"kill -INT $PPID; exit 0", true, false},  // a game that ends well is no failure
        {"exit 1", false, false},
    };
    for (const Case& c : cases) {
        writeScript(root + "/bin/DOOM", c.body);
        GameEnd end = runGame({"DOOM"});
        EXPECT_EQ(end.interrupted, c.interrupted) << c.body;
        EXPECT_EQ(end.endedByUser(), c.byUser) << c.body;
    }
    // This program was not ended by it, and its handling is back.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(Programs, HowTheGameEnded) {
    struct Case {
        const char* body;
        int status;
        int signal;
        const char* text;
    };
    const Case cases[] = {
        {"exit 1", 1, 0, "DOOM ended with status 1."},
        {"exit 255", 255, 0, "DOOM ended with status 255."},
        {"kill -SEGV $$", 0, SIGSEGV, "DOOM ended by signal 11 (Segmentation fault)."},
        {"kill -KILL $$", 0, SIGKILL, "DOOM ended by signal 9 (Killed)."},
    };
    PathSetting path(root + "/bin:/usr/bin:/bin");
    for (const Case& c : cases) {
        writeScript(root + "/bin/DOOM", c.body);
        GameEnd end = runGame({"DOOM", "-FILE", "A.WAD"});
        EXPECT_TRUE(end.failed()) << c.body;
        EXPECT_EQ(end.exitStatus, c.status) << c.body;
        EXPECT_EQ(end.endSignal, c.signal) << c.body;
        EXPECT_EQ(end.passedOnSignal, 0) << c.body;
        EXPECT_EQ(describeGameEnd("DOOM", end), c.text);
    }
}

TEST_F(Programs, EndingSignalsArePassedOnAndTheGameIsWaitedFor) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        std::string name = signalNumber == SIGTERM ? "TERM" : "HUP";
        // The game sends the signal to this program, which must pass it back; the game then
        // takes its time to end, and is waited for.
        writeScript(root + "/bin/DOOM",
                    "trap 'sleep 0.2; echo got > GOT; exit 3' " + name + "\nkill -" + name +
                        " $PPID\ni=0; while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done");
        std::filesystem::remove("GOT");
        GameEnd end = runGame({"DOOM"});
        EXPECT_EQ(end.passedOnSignal, signalNumber) << name;
        EXPECT_EQ(end.exitStatus, 3) << name;
        EXPECT_EQ(readBytes("GOT"), "got\n") << name;

        // A game that keeps the default handling ends by the signal.
        writeScript(root + "/bin/DOOM", "kill -" + name + " $PPID\nexec sleep 5");
        end = runGame({"DOOM"});
        EXPECT_EQ(end.passedOnSignal, signalNumber) << name;
        EXPECT_EQ(end.endSignal, signalNumber) << name;
    }
    // The handling of before is back.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A game that ignores being asked to end, or hangs in its own handler, is killed after the
// grace, so that Ctrl-C and a hang-up always bring the user back.
TEST_F(Programs, AGameThatWillNotEndIsKilledAfterTheGrace) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    struct Case {
        const char* body;
        int passedOn;
        bool byUser;
    };
    const Case cases[] = {
        {"trap '' INT; kill -INT $PPID; exec sleep 30", 0, true},
        {"trap '' TERM; kill -TERM $PPID; exec sleep 30", SIGTERM, false},
        {"trap '' HUP; kill -HUP $PPID; exec sleep 30", SIGHUP, false},
    };
    for (const Case& c : cases) {
        writeScript(root + "/bin/DOOM", c.body);
        auto started = std::chrono::steady_clock::now();
        GameEnd end = runGameEndingWithin({"DOOM"}, std::chrono::milliseconds(200));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.body;
        EXPECT_EQ(end.endSignal, SIGKILL) << c.body;
        EXPECT_EQ(end.passedOnSignal, c.passedOn) << c.body;
        EXPECT_EQ(end.endedByUser(), c.byUser) << c.body;
    }
    // A game that ends within the grace is left to end by itself.
    writeScript(root + "/bin/DOOM",
                "trap 'sleep 0.1; exit 4' TERM; kill -TERM $PPID; sleep 30 & wait");
    GameEnd end = runGameEndingWithin({"DOOM"}, std::chrono::milliseconds(10000));
    EXPECT_EQ(end.exitStatus, 4);
    EXPECT_EQ(end.endSignal, 0);
}

// A hang-up or SIGTERM that came before the game was started ends the game too: the session is
// ending, and no game may run on after it. (A child process: the ending is never cleared.)
TEST_F(Programs, AnEndingThatCameBeforeTheGameStartedEndsTheGame) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    writeScript(root + "/bin/DOOM", "exec sleep 5");
    EXPECT_EXIT(
        {
            installSignalHandlers();
            ::raise(SIGHUP);
            GameEnd end = runGame({"DOOM"});
            std::_Exit(end.passedOnSignal == SIGHUP && end.endSignal == SIGHUP ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A print job that a hang-up interrupts is not a printer fault: the session ends instead, and
// the job is ended with it.
TEST_F(Programs, AnEndingDuringAPrintJobEndsTheSessionNotAsAFault) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    writeScript(root + "/bin/lp", "trap '' TERM HUP; exec sleep 47");
    EXPECT_EXIT(
        {
            installSignalHandlers();
            ::raise(SIGTERM);
            try {
                sendToPrinter("a report\r\n");
            } catch (const SessionEnd& end) {
                std::_Exit(end.exitStatus() == 128 + SIGTERM ? 0 : 1);
            } catch (...) {
                std::_Exit(2);
            }
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Programs, APrintJobThatDoesNotEndIsEndedAsATimeout) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    std::string big(1 << 20, 'x');  // more than a pipe holds
    struct Case {
        const char* lp;
        std::string text;
    };
    const Case cases[] = {
        {"sleep 30 & echo $! > CHILD; wait", "a report\r\n"},
        {"sleep 30 & echo $! > CHILD; wait", big},  // reads nothing: the write cannot finish
        {"cat > /dev/null; sleep 30 & echo $! > CHILD; wait", big},
        // A child in a session (and so a group) of its own is found through its parent.
        {"setsid sleep 30 & echo $! > CHILD; wait", "a report\r\n"},
    };
    for (const Case& c : cases) {
        writeScript(root + "/bin/lp", c.lp);
        std::filesystem::remove("CHILD");
        auto start = std::chrono::steady_clock::now();
        try {
            sendToPrinterWithin(c.text, std::chrono::milliseconds(300));
            ADD_FAILURE() << c.lp << ": no timeout";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errorNumber(), ETIMEDOUT) << c.lp;
            EXPECT_EQ(error.file(), "LPT1:");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.lp;
        // Everything the job started dies too (a zombie nobody has reaped yet counts as gone).
        std::string child = readBytes("CHILD");
        std::string stat = "/proc/" + child.substr(0, child.size() - 1) + "/stat";
        std::string state;
        for (int look = 0; look < 200; ++look) {
            state.clear();
            std::ifstream in(stat);
            std::string pid, command;
            if (!(in >> pid >> command >> state) || state == "Z") break;
            ::usleep(10000);
        }
        EXPECT_TRUE(state.empty() || state == "Z") << c.lp << ": " << state;
    }
}

// A refused job's device fault carries why: the first line of lp's error output, or what
// stands for it when lp is missing or says nothing.
TEST_F(Programs, APrinterFaultSaysWhy) {
    const struct {
        std::optional<std::string> lp;  // nothing: no lp on PATH
        std::string detail;
    } cases[] = {
        {"cat > /dev/null; echo 'lp: Error - No default destination.' >&2; echo more >&2; exit 1",
         "lp: Error - No default destination."},
        {std::nullopt, "lp: not found on PATH"},
        {"cat > /dev/null; exit 3", "lp: exit status 3"},
        {"printf 'lp: \\033[31mred\\r\\n' >&2; exit 1", "lp: \x1b[31mred"},
        {"cat > /dev/null; kill -9 $$", "lp: ended by signal 9"},
    };
    PathSetting path(root + "/bin:/usr/bin:/bin");
    for (const auto& c : cases) {
        std::filesystem::remove(root + "/bin/lp");
        if (c.lp) writeScript(root + "/bin/lp", *c.lp);
        try {
            sendToPrinter("a report\r\n");
            ADD_FAILURE() << c.detail << ": printed";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.errorNumber(), ENODEV) << c.detail;
            EXPECT_EQ(error.file(), "LPT1:");
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
    // An lp that others could have put there is not run, and the box says why.
    std::filesystem::remove(root + "/bin/lp");
    std::filesystem::create_directory(root + "/open");
    ::chmod((root + "/open").c_str(), 0777);
    writeScript(root + "/open/lp", "cat > " + root + "/WRONG");
    PathSetting open(root + "/open:/usr/bin:/bin");
    try {
        sendToPrinter("a report\r\n");
        ADD_FAILURE() << "printed";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.detail(), "lp: passed over " + root +
                                      "/open/lp: a user other than you or root may change it");
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/WRONG"));
}

TEST_F(Programs, ThePrinterIsFoundByTheSameRule) {
    writeScript(root + "/bin/lp", "cat > " + root + "/PRINTED");
    writeScript(root + "/rel/lp", "cat > " + root + "/WRONG");
    const struct {
        std::optional<std::string> path;
        int error;  // 0: printed
    } cases[] = {
        {std::nullopt, ENODEV},
        {"rel:.", ENODEV},
        {"rel:" + root + "/bin:/usr/bin:/bin", 0},
    };
    for (const auto& c : cases) {
        PathSetting path(c.path);
        int error = 0;
        try {
            sendToPrinter("a report\r\n");
        } catch (const SystemError& e) {
            error = e.errorNumber();
        }
        EXPECT_EQ(error, c.error) << c.path.value_or("(no PATH)");
    }
    EXPECT_EQ(readBytes(root + "/PRINTED"), "a report\r\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/WRONG"));
}

// The game command is told the mission in its environment, and only then: an inherited
// MAPJUMPER_MISSION never reaches a game started for another mission.
TEST_F(Programs, TheMissionReachesTheGameInItsEnvironment) {
    PathSetting path(root + "/bin:/usr/bin:/bin");
    writeScript(
        root + "/bin/DOOM2",
        "printf '%s' \"${MAPJUMPER_MISSION-unset}\" > MISSION; printf '%s' \"$HOME\" > HOME");
    struct Case {
        const char* inherited;  // nullptr: not set
        std::string_view word;
        const char* seen;
    };
    const Case cases[] = {
        {nullptr, "tnt", "tnt"},    {nullptr, "", "unset"},       {"plutonia", "", "unset"},
        {"plutonia", "tnt", "tnt"}, {"", "plutonia", "plutonia"},
    };
    const char* before = std::getenv("MAPJUMPER_MISSION");
    const std::string kept = before ? before : "";
    for (const Case& c : cases) {
        if (c.inherited) {
            setenv("MAPJUMPER_MISSION", c.inherited, 1);
        } else {
            unsetenv("MAPJUMPER_MISSION");
        }
        GameEnd end = runGame({"DOOM2", "-WARP", "7"}, c.word);
        EXPECT_FALSE(end.failed());
        EXPECT_EQ(readBytes("MISSION"), c.seen)
            << (c.inherited ? c.inherited : "(none)") << " " << c.word;
        // The rest of the environment is the program's.
        EXPECT_EQ(readBytes("HOME"), std::getenv("HOME") ? std::getenv("HOME") : "");
    }
    if (before) {
        setenv("MAPJUMPER_MISSION", kept.c_str(), 1);
    } else {
        unsetenv("MAPJUMPER_MISSION");
    }

    const char* environment[] = {"A=1", "MAPJUMPER_MISSION=x", "MAPJUMPER_MISSIONS=y",
                                 "MAPJUMPER_MISSION", nullptr};
    EXPECT_EQ(gameEnvironment(const_cast<char* const*>(environment), "tnt"),
              (std::vector<std::string>{"A=1", "MAPJUMPER_MISSIONS=y", "MAPJUMPER_MISSION",
                                        "MAPJUMPER_MISSION=tnt"}));
    EXPECT_EQ(gameEnvironment(nullptr, ""), std::vector<std::string>{});
}

}  // namespace
}  // namespace mj
