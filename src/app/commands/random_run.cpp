// Random run: starts DOOM at once on a random level of episode 1, of episodes 1-3, or of a
// random add-on, with a random skill; when the game ends the program starts over.
#include <cerrno>
#include <vector>

#include "app/commands/commands.h"
#include "app/session_save.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/launch.h"
#include "screen/dialog.h"
#include "system/system_error.h"

namespace mj {
namespace {

std::string digit(int value) {
    return std::string(1, static_cast<char>('0' + value));
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The box; choice 2 names the game's episodes, 1-3 or 1-4.
Box menu(int episodes) {
    std::string episodesLine = cp437(" │        2. Episode 1-3 Missions 1-9    │ ");
    constexpr std::size_t TOP_DIGIT = 23;  // the 3 of "1-3"
    episodesLine[TOP_DIGIT] = static_cast<char>('0' + episodes);
    return Box{10,
               20,
               {cp437(" ┌───────────────────────────────────────┐ "),
                cp437(" │  Run A Random Episode/Mission From:   │ "),
                cp437(" │                                       │ "),
                cp437(" │        1. Episode 1 Missions 1-9      │ "), episodesLine,
                cp437(" │        3. PWAD file list              │ "),
                cp437(" │                                       │ "),
                cp437(" └───────────────────────────────────────┘ ")}};
}

// The slots an add-on can be drawn from: those of the add-ons found, never a free one.
std::vector<int> addonSlotsInUse(const ProgramState& state) {
    std::vector<int> slots;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (!isFree(state.record(slot))) slots.push_back(slot);
    }
    return slots;
}

// The words of a choice after "DOOM ", without the skill.
void addLevelWords(Program& program, const Key& choice, LaunchCommand& command) {
    if (choice == "1" || choice == "!") {
        command.add("-DEVPARM -WARP 1 ");
        command.add(digit(program.draw(1, 9)));
    } else if (choice == "2" || choice == "@") {
        command.add("-DEVPARM -WARP ");
        command.add(digit(program.draw(1, program.state.episodeCount)));
        command.add(" ");
        command.add(digit(program.draw(1, 9)));
    } else {
        std::vector<int> slots = addonSlotsInUse(program.state);
        int slot =
            slots[static_cast<std::size_t>(program.draw(1, static_cast<int>(slots.size())) - 1)];
        const std::string& record = program.state.record(slot);
        command.add("-FILE ");
        // The game opens the file by the name it has on disk, whatever its case.
        auto file = program.state.diskFileNames.find(addonName(record));
        std::string fileName = addonFileName(record);
        command.addFileName(fileName,
                            file != program.state.diskFileNames.end() ? file->second : fileName);
        // A tag without digits ("????") names no level to warp to: start the add-on as it is.
        if (isDigit(recordColumn(record, 2)) && isDigit(recordColumn(record, 4))) {
            command.add(" -DEVPARM -WARP ");
            command.add(std::string(1, recordColumn(record, 2)) + " " + recordColumn(record, 4));
        }
    }
}

}  // namespace

Next commandRandom(Program& program) {
    Screen& screen = program.screen;
    const bool haveAddons = !addonSlotsInUse(program.state).empty();
    Key choice = runModal(screen, menu(program.state.episodeCount), [&](const Key& key) {
        // With no add-on to draw from, choice 3 is ignored and the box stays.
        return key == "1" || key == "!" || key == "2" || key == "@" || key == KEY_ESC ||
               (haveAddons && (key == "3" || key == "#"));
    });
    if (choice == KEY_ESC) return Next::Stay;
    LaunchCommand command;
    command.add("DOOM ");
    addLevelWords(program, choice, command);
    command.add(" -SKILL ");
    command.add(digit(program.draw(1, 5)));

    // What the user changed in this run is saved first, so the restart reads it back. When it
    // cannot be (a game folder the user may not write), or MAPJMP.DAT changed behind this
    // session's back and the user keeps that, the user may still play: the restart then reads
    // the catalogue as the file holds it.
    if (mayOverwriteCatalogue(program, " any other key plays without saving.")) {
        try {
            saveSessionCatalogue(program);
        } catch (const SystemError& error) {
            if (!askAfterError(screen, error, " Y plays without saving,")) return Next::Stay;
        }
    }

    SavedScreen mainScreen = screen.saveScreen();
    screen.setColour(7, 0);
    screen.clearScreen();
    screen.suspendTerminal();
    GameEnd result;
    try {
        result = program.services.runGame(command.arguments());
    } catch (const SystemError& error) {
        screen.resumeTerminal();
        screen.restoreScreen(mainScreen);
        // The program exists but could not be started.
        DosError reason =
            error.errorNumber() == ENOMEM ? DosError::OutOfMemory : DosError::IllegalFunctionCall;
        showErrorBox(screen, SystemError(reason, error.file()));
        return Next::Stay;
    }
    mainScreen.keep();  // the game had the terminal: the restart draws a fresh main screen
    // A hang-up or SIGTERM that came while the game ran was passed on to it; now this program
    // ends as it asks, saving the catalogue on the way out.
    if (result.passedOnSignal != 0) {
        screen.resumeTerminal();
        throw SessionEnd(SessionEnd::Cause::Signal, result.passedOnSignal);
    }
    // A game that failed: its own message stays readable above this line until a key. A game
    // the user ended with Ctrl-C did what was asked: the main screen comes back at once.
    if (result.failed() && !result.endedByUser())
        screen.pauseWhileSuspended(describeGameEnd("DOOM", result) + " Press any key.");
    screen.resumeTerminal();
    if (result.launch == LaunchResult::NotFound) {
        screen.writeLine();
        screen.writeLine("   DOOM was not found on PATH: put a program named DOOM there to play.");
        screen.writeLine("   Press any key.");
        screen.waitKey();
    }
    return Next::Restart;
}

}  // namespace mj
