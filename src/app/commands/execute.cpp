// Execute: after a confirmation, writes W.BAT, the batch file that starts DOOM with the
// marked add-ons (or the selected one) and the warp target.
#include <vector>

#include "app/commands/commands.h"
#include "catalogue/launch.h"
#include "platform/dos_directory.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "screen/dialog.h"

namespace mj {
namespace {

constexpr const char* BATCH_FILE = "W.BAT";

// The base names of the marked add-ons, in slot order.
std::vector<std::string> markedNames(const ProgramState& state) {
    std::vector<std::string> names;
    for (int slot = 1; slot <= state.addonSlots(); ++slot) {
        if (state.slotFlag(slot) != 0) names.push_back(baseName(state.record(slot)));
    }
    return names;
}

}  // namespace

Next commandExecute(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    std::vector<std::string> marked = markedNames(state);
    // Nothing marked and nothing selected: there is no add-on to start.
    if (marked.empty() && isFree(state.record(state.selectedSlot))) return Next::Stay;
    Key key = runModal(
        screen,
        Box{10,
            30,
            {cp437(" ┌─────────────────────────────┐ "), cp437(" │ ABOUT TO WRITE A BATCHFILE! │ "),
             cp437(" │  Hit ENTER to continue, or  │ "), cp437(" │  any other key to abort the │ "),
             cp437(" │  output of this batchfile.  │ "),
             cp437(" └─────────────────────────────┘ ")}});
    if (key != KEY_ENTER) return Next::Stay;
    LaunchCommand command = buildLaunchCommand(state.warpEpisode, state.warpMission, marked,
                                               addonFileName(state.record(state.selectedSlot)));
    // Written whole or not at all: a failure leaves any old W.BAT as it was, and the program
    // goes on with its marks and warp.
    try {
        writeFileAtomic(dosNameForWriting(BATCH_FILE), "@ECHO OFF\r\n" + command.text() + "\r\n");
    } catch (const SystemError& error) {
        showErrorBox(screen, error);
    }
    return Next::Stay;
}

}  // namespace mj
