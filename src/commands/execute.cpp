// Execute: after a confirmation, writes W.BAT, the batch file that starts DOOM with the
// marked add-ons (or the selected one) and the warp target.
#include "commands/commands.h"
#include "commands/launch_command.h"
#include "core/catalogue_file.h"
#include "core/dos_error.h"
#include "platform/dos_directory.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {
namespace {

constexpr int MAX_LAUNCH_FILES = 9;
constexpr const char* BATCH_FILE = "W.BAT";

int markedCount(const ProgramState& state) {
    int count = 0;
    for (int slot = 1; slot <= state.addonSlots(); ++slot) {
        if (state.slotFlags[static_cast<std::size_t>(slot - 1)] != 0) ++count;
    }
    return count;
}

// The base name of a record without its filling blanks.
std::string baseName(const ProgramState& state, int slot) {
    std::string name = addonFileName(state, slot);
    return name.substr(0, name.size() - 4);
}

}  // namespace

LaunchCommand buildLaunchCommand(const ProgramState& state) {
    LaunchCommand command;
    command.add("DOOM ");
    if (state.warpEpisode != 1 || state.warpMission != 1) {
        command.add("-DEVPARM -WARP ");
        command.add(std::string(1, static_cast<char>('0' + state.warpEpisode)) + " ");
        command.add(std::string(1, static_cast<char>('0' + state.warpMission)) + " ");
    }
    command.add("-FILE ");
    if (markedCount(state) == 0) {
        command.addFileName(addonFileName(state, state.selectedSlot));
        return command;
    }
    int added = 0;
    for (int slot = 1; slot <= state.addonSlots() && added < MAX_LAUNCH_FILES; ++slot) {
        if (state.slotFlags[static_cast<std::size_t>(slot - 1)] == 0) continue;
        command.addFileName(baseName(state, slot));
        command.add(".WAD ");
        ++added;
    }
    return command;
}

void commandExecute(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    // Nothing marked and nothing selected: there is no add-on to start.
    if (markedCount(state) == 0 &&
        recordField(state.record(state.selectedSlot), 1, 4) == std::string(4, FILLER)) {
        return;
    }
    screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    drawLines(
        screen, 10, 30,
        {cp437(" ┌─────────────────────────────┐ "), cp437(" │ ABOUT TO WRITE A BATCHFILE! │ "),
         cp437(" │  Hit ENTER to continue, or  │ "), cp437(" │  any other key to abort the │ "),
         cp437(" │  output of this batchfile.  │ "), cp437(" └─────────────────────────────┘ ")});
    if (screen.waitKey() != KEY_ENTER) {
        screen.restoreScreen();
        return;
    }
    screen.restoreScreen();
    // Written whole or not at all: a failure leaves any old W.BAT as it was, and the program
    // goes on with its marks and warp.
    try {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE),
                                 "@ECHO OFF\r\n" + buildLaunchCommand(state).text() + "\r\n");
    } catch (const SystemError& error) {
        showErrorBox(screen, dosErrorName(dosErrorFromErrno(error.errorNumber())), BATCH_FILE);
    }
}

}  // namespace mj
