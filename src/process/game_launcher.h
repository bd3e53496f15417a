// Starting the game: the program its caller names (DOOM, or DOOM2 for DOOM II) found on PATH
// (else the game command installed beside this program under that name), run by its full path
// with an argument vector (never through a shell), waited for.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

// Where a bare program name is found on the search path `path` (a PATH value): the first
// absolute entry that holds a regular file of that name which may be executed. Empty, "." and
// other relative entries are skipped, so nothing is ever run from the current directory by
// accident. A program that a user other than this one or root could have put there or changed
// is passed over, and its path added to `passedOver`: one owned by another user, or writable
// by a group (but root's or the user's own private group) or by others, or in such a folder
// (a folder further up passes when it is sticky), or a link to such a file. A name like DOOM
// is in no system folder, so a world-writable folder anywhere on PATH would otherwise let any
// user choose what runs. No path (nullptr) or no such file: nothing.
std::optional<std::string> findOnPath(std::string_view name, const char* path,
                                      std::vector<std::string>* passedOver = nullptr);

// Says on standard error, one line each, that these programs were passed over.
void reportPassedOver(const std::vector<std::string>& passedOver);

// The game command that the package installs beside the program (both in <prefix>/games), for
// when PATH holds no program of the game's name: it picks an installed source port and an
// IWAD. Each game's is the same command under the name this prefix and the program's name in
// lower case make ("mapjumper-doom" for DOOM), which tells it the game.
inline constexpr const char* PACKAGED_GAME_PREFIX = "mapjumper-";
inline constexpr const char* PACKAGED_GAME = "mapjumper-doom";
// The packaged game command for the program `name` (DOOM2: mapjumper-doom2).
std::string packagedGameCommand(std::string_view name);

// The folder of the running program's own file (links resolved); nothing where the system
// cannot tell.
std::optional<std::string> runningProgramFolder();

// The program that runs the game named `name`: the one found on `path` by findOnPath, so that
// a DOOM (or DOOM2) of the user's own comes first; else the packaged game command of that name
// (packagedGameCommand) in `packageFolder`, when that is an executable regular file that only
// this user and root could have put there; else nothing. What is passed over is added to
// `passedOver`.
std::optional<std::string> findGameProgram(std::string_view name, const char* path,
                                           const std::optional<std::string>& packageFolder,
                                           std::vector<std::string>* passedOver = nullptr);

enum class LaunchResult { Finished, NotFound };

// How a run of the game ended.
struct GameEnd {
    // NotFound: no program of that name on PATH and no packaged game command, nothing was
    // run; the other fields are empty.
    LaunchResult launch = LaunchResult::Finished;
    // The full path the game was run by.
    std::string program;
    // The exit status (0-255) when the game exited, or the signal that ended it.
    int exitStatus = 0;
    int endSignal = 0;
    // SIGTERM or SIGHUP when such a signal reached this program while the game ran: it was
    // passed on to the game, and the game was waited for. The caller should then end as that
    // signal asks (save and exit). 0 when none came.
    int passedOnSignal = 0;
    // SIGINT reached this program while the game ran: the user pressed Ctrl-C on the terminal
    // they share, which ends the game.
    bool interrupted = false;

    // The game ran and ended badly: a non-zero exit status or a signal.
    bool failed() const { return launch == LaunchResult::Finished && (exitStatus || endSignal); }
    // The user ended the game: it ended after a SIGINT reached it, not by a fault of its own.
    bool endedByUser() const { return failed() && interrupted; }
};

// A line that says how a failed game ended, named as the user called it:
// "DOOM ended with status 1." or "DOOM ended by signal 11 (Segmentation fault)."
std::string describeGameEnd(std::string_view name, const GameEnd& end);

// Runs `arguments[0]` (a bare name looked up by findGameProgram on PATH, then beside this
// program) with the arguments and waits for it to end. While it runs, SIGINT and SIGQUIT do not
// end this program, as a shell lets them pass for its child (the child gets them as usual; a
// SIGINT is noted in `interrupted`); SIGTERM and SIGHUP are passed on to the game. Every signal's
// handling is put back afterwards. Throws SystemError when the program exists but cannot be
// started.
// A game that has been asked to end (Ctrl-C, or SIGTERM or SIGHUP passed on) and is still
// running GAME_END_GRACE later is killed (SIGKILL): some ports hang in their own signal
// handlers or ignore the signal, and the user would otherwise never get back.
// The game is told which of DOOM II's missions to start by MISSION_VARIABLE in its environment,
// set to `missionWord` ("tnt", "plutonia"); with an empty word it is started without the
// variable, whatever this program's environment held.
GameEnd runGame(const std::vector<std::string>& arguments, std::string_view missionWord = {});
inline constexpr std::chrono::milliseconds GAME_END_GRACE{5000};
// The same with another grace than GAME_END_GRACE.
GameEnd runGameEndingWithin(const std::vector<std::string>& arguments,
                            std::chrono::milliseconds grace, std::string_view missionWord = {});

// The variable that tells the game command (contrib/DOOM) the mission to start.
inline constexpr std::string_view MISSION_VARIABLE = "MAPJUMPER_MISSION";
// The environment the game is started with: `environment` (a NULL-ended list such as environ)
// without MISSION_VARIABLE, then MISSION_VARIABLE=missionWord when the word is not empty.
std::vector<std::string> gameEnvironment(char* const* environment, std::string_view missionWord);

// What starts the game: runGame, or a test's stand-in.
using GameRunner =
    std::function<GameEnd(const std::vector<std::string>& arguments, std::string_view missionWord)>;

}  // namespace mj
