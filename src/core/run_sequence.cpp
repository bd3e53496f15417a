#include "core/run_sequence.h"

#include "core/catalogue_file.h"
#include "core/dos_error.h"
#include "core/wad_scan.h"
#include "ui/dialog.h"
#include "ui/keys.h"
#include "ui/main_screen.h"

namespace mj {
namespace {

void showLoadingBox(Screen& screen) {
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    screen.moveCursor(10, 20);
    screen.writeLine(cp437(" ┌──────────────────────────────┐ "));
    screen.moveCursor(11, 20);
    screen.writeLine(cp437(" │  Loading WAD Directory . . . │ "));
    screen.moveCursor(12, 20);
    screen.writeLine(cp437(" └──────────────────────────────┘ "));
    screen.present();
}

RunOutcome endWithoutWads(Screen& screen) {
    screen.setColour(7, 0);
    screen.clearScreen();
    screen.writeLine();
    screen.writeLine("   No WAD files found! ");
    screen.writeLine();
    return RunOutcome::NoWads;
}

// Saves the catalogue after a confirmed quit. When the save fails the old file is still
// whole: the user sees why and goes back to the main screen, and may quit again.
bool saveAfterQuit(Program& program) {
    try {
        saveCatalogue(program.state);
        return true;
    } catch (const ProgramError& error) {
        program.screen.restoreScreen();  // the main screen as it was under the quit box
        showErrorBox(program.screen, dosErrorName(error.error()), error.file());
        program.state.lastKey.clear();
        return false;
    }
}

}  // namespace

RunOutcome runProgram(Screen& screen, Services& services) {
    Program program(screen, services);
    ProgramState& state = program.state;
    loadCatalogue(state);
    drawMainFrame(screen);
    showLoadingBox(screen);
    if (!scanDirectory(state)) return endWithoutWads(screen);
    updateCatalogue(state, screen);
    screen.present();
    screen.restoreScreen();

    runCommandLoop(program);
    for (;;) {
        if (program.restartRequested) return RunOutcome::Restart;
        if (saveAfterQuit(program)) break;
        commandLoop(program);
    }
    screen.setColour(7, 0);
    screen.clearScreen();
    return RunOutcome::Quit;
}

}  // namespace mj
