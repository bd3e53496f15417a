// Random run: starts DOOM at once on a random level of episode 1, of episodes 1-3, or of a
// random add-on, with a random skill; when the game ends the program starts over.
#include <cerrno>
#include <vector>

#include "commands/commands.h"
#include "commands/launch_command.h"
#include "core/catalogue_file.h"
#include "core/dos_error.h"
#include "platform/system_error.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {
namespace {

std::string digit(int value) {
    return std::string(1, static_cast<char>('0' + value));
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void drawMenu(Screen& screen) {
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    drawLines(screen, 10, 20,
              {cp437(" ┌───────────────────────────────────────┐ "),
               cp437(" │  Run A Random Episode/Mission From:   │ "),
               cp437(" │                                       │ "),
               cp437(" │        1. Episode 1 Missions 1-9      │ "),
               cp437(" │        2. Episode 1-3 Missions 1-9    │ "),
               cp437(" │        3. PWAD file list              │ "),
               cp437(" │                                       │ "),
               cp437(" └───────────────────────────────────────┘ ")});
}

// The slots an add-on can be drawn from: those of the add-ons found, never a free one.
std::vector<int> addonSlotsInUse(const ProgramState& state) {
    std::vector<int> slots;
    for (int slot = 1; slot <= state.addonSlots(); ++slot) {
        if (recordField(state.record(slot), 1, 4) != std::string(4, FILLER)) slots.push_back(slot);
    }
    return slots;
}

// Waits for a choice and builds its command without the skill; false on ESC.
bool chooseLevel(Program& program, LaunchCommand& command) {
    const ProgramState& state = program.state;
    for (;;) {
        Key key = program.screen.waitKey();
        if (key == "1" || key == "!") {
            command.add("-DEVPARM -WARP 1 ");
            command.add(digit(program.draw(1, 9)));
            return true;
        }
        if (key == "2" || key == "@") {
            command.add("-DEVPARM -WARP ");
            command.add(digit(program.draw(1, 3)));
            command.add(" ");
            command.add(digit(program.draw(1, 9)));
            return true;
        }
        if (key == "3" || key == "#") {
            std::vector<int> slots = addonSlotsInUse(state);
            if (slots.empty()) continue;  // no add-on to draw from: the box stays
            int slot = slots[static_cast<std::size_t>(
                program.draw(1, static_cast<int>(slots.size())) - 1)];
            const std::string& record = state.record(slot);
            command.add("-FILE ");
            command.addFileName(addonFileName(state, slot));
            // A tag without digits ("????") names no level to warp to: start the add-on as it is.
            if (isDigit(recordColumn(record, 2)) && isDigit(recordColumn(record, 4))) {
                command.add(" -DEVPARM -WARP ");
                command.add(std::string(1, recordColumn(record, 2)) + " " +
                            recordColumn(record, 4));
            }
            return true;
        }
        if (key == KEY_ESC) return false;
    }
}

void reportFailure(Screen& screen, DosError error, const std::string& file) {
    screen.restoreScreen();
    showErrorBox(screen, dosErrorName(error), file);
}

}  // namespace

void commandRandom(Program& program) {
    Screen& screen = program.screen;
    screen.saveScreen();
    drawMenu(screen);
    LaunchCommand command;
    command.add("DOOM ");
    bool chosen = chooseLevel(program, command);
    command.add(" -SKILL ");
    command.add(digit(program.draw(1, 5)));
    if (!chosen) {
        screen.restoreScreen();
        return;
    }

    // What the user changed in this run is saved first, so the restart reads it back.
    try {
        saveCatalogue(program.state);
    } catch (const ProgramError& error) {
        reportFailure(screen, error.error(), error.file());
        return;
    }

    screen.setColour(7, 0);
    screen.clearScreen();
    screen.suspendTerminal();
    GameEnd result;
    try {
        result = program.services.runGame(command.arguments());
    } catch (const SystemError& error) {
        screen.resumeTerminal();
        DosError reason =
            error.errorNumber() == ENOMEM ? DosError::OutOfMemory : DosError::IllegalFunctionCall;
        reportFailure(screen, reason, error.path());
        return;
    }
    screen.resumeTerminal();
    if (result.launch == LaunchResult::NotFound) {
        screen.writeLine();
        screen.writeLine("   DOOM was not found on PATH: put a program named DOOM there to play.");
        screen.writeLine("   Press any key.");
        screen.waitKey();
    }
    program.restartRequested = true;
}

}  // namespace mj
