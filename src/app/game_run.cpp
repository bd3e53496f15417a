#include "app/game_run.h"

#include <cerrno>

#include "catalogue/play_words.h"
#include "files/handed_files.h"
#include "screen/dialog.h"
#include "system/session_end.h"
#include "wad/game.h"

namespace mj {

std::string gameNotFound(std::string_view program) {
    const std::string name(gameProgramName(gameOfProgram(program)));
    return name + " was not found on PATH: put a program named " + name + " there to play.";
}

GameRun runGameOnce(const GameRunner& runGame, const std::vector<std::string>& arguments,
                    std::string_view missionWord) {
    GameRun run;
    HandedFiles handed;
    std::vector<std::string> words = arguments;
    try {
        for (std::size_t at : addonFileWords(words)) words[at] = handed.hand(words[at]);
    } catch (const SystemError& error) {
        run.refusedFile = error;
        return run;
    }
    try {
        run.end = runGame(words, missionWord);
    } catch (const SystemError& error) {
        run.notStarted = error;
        return run;
    }
    // Named as the launch command names its game: DOOM, or DOOM2 for DOOM II.
    Game game = gameOfProgram(arguments.empty() ? std::string_view() : arguments.front());
    if (run.end.failed() && !run.end.endedByUser())
        run.failure = describeGameEnd(gameProgramName(game), run.end);
    return run;
}

bool playOnScreen(Program& program, const std::vector<std::string>& arguments,
                  std::string_view missionWord) {
    Screen& screen = program.screen;
    SavedScreen mainScreen = screen.saveScreen();
    screen.setColour(7, 0);
    screen.clearScreen();
    screen.suspendTerminal();
    GameRun run = runGameOnce(program.services.runGame, arguments, missionWord);
    if (run.refusedFile) {
        screen.resumeTerminal();
        screen.restoreScreen(mainScreen);
        showErrorBox(screen, *run.refusedFile);
        return false;
    }
    if (run.notStarted) {
        screen.resumeTerminal();
        screen.restoreScreen(mainScreen);
        DosError reason = run.notStarted->errorNumber() == ENOMEM ? DosError::OutOfMemory
                                                                  : DosError::IllegalFunctionCall;
        showErrorBox(screen, SystemError(reason, run.notStarted->file()));
        return false;
    }
    mainScreen.keep();  // the game had the terminal: the restart draws a fresh main screen
    // A hang-up or SIGTERM that came while the game ran was passed on to it; now this program
    // ends as it asks, saving the catalogue on the way out.
    if (run.end.passedOnSignal != 0) {
        screen.resumeTerminal();
        throw SessionEnd(SessionEnd::Cause::Signal, run.end.passedOnSignal);
    }
    // A game that failed: its own message stays readable above this line until a key. A game
    // the user ended with Ctrl-C did what was asked: the main screen comes back at once.
    if (!run.failure.empty()) screen.pauseWhileSuspended(run.failure + " Press any key.");
    screen.resumeTerminal();
    if (run.notFound()) {
        screen.writeLine();
        screen.writeLine("   " + gameNotFound(arguments.front()));
        screen.writeLine("   Press any key.");
        screen.waitKey();
    }
    return true;
}

}  // namespace mj
