// One run of the game and what the user is told of how it ended. The random run and
// `mapjumper --play` both start the game through here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "process/game_launcher.h"
#include "system/system_error.h"

namespace mj {

// What is said when no program of the game's name (arguments[0], DOOM or DOOM2) was found:
// "DOOM was not found on PATH: put a program named DOOM there to play."
std::string gameNotFound(std::string_view program);

struct GameRun {
    GameEnd end;
    // The program exists but could not be started; `end` is empty then.
    std::optional<SystemError> notStarted;
    // An add-on file that may not be handed to the game (a link of another user, not a regular
    // file, swapped while it was checked): nothing was run, `end` is empty.
    std::optional<SystemError> refusedFile;
    // How a failed game ended ("DOOM ended with status 1.", "DOOM2 ..." for DOOM II); empty when it
    // ended well, the user ended it with Ctrl-C, or it did not run.
    std::string failure;

    bool notFound() const {
        return !notStarted && !refusedFile && end.launch == LaunchResult::NotFound;
    }
};

// Runs the game with `arguments`, told the mission by `missionWord` (runGame), and says how it
// ended. Each add-on file is checked as it is handed over, and the game gets it by a path
// nobody else can put another file under (HandedFiles).
GameRun runGameOnce(const GameRunner& runGame, const std::vector<std::string>& arguments,
                    std::string_view missionWord = {});

// The same from the main screen: gives the terminal up, runs the game, leaves a failure's
// message readable until a key, takes the terminal back and says when DOOM was not found.
// False when the game could not be started (its error box has been shown). Throws SessionEnd
// when a hang-up or SIGTERM came while the game ran, once the terminal is taken back.
bool playOnScreen(Program& program, const std::vector<std::string>& arguments,
                  std::string_view missionWord = {});

}  // namespace mj
