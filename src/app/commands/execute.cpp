// Execute: after a confirmation, writes W.BAT, the batch file that starts DOOM with the
// marked add-ons (or the selected one) and the warp target.
#include <vector>

#include <optional>

#include "app/commands/commands.h"
#include "catalogue/batch.h"
#include "platform/dos_directory.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "screen/dialog.h"

namespace mj {
namespace {

// The base names of the marked add-ons, in slot order.
std::vector<std::string> markedNames(const ProgramState& state) {
    std::vector<std::string> names;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.slotFlag(slot) != 0) names.push_back(baseName(state.record(slot)));
    }
    return names;
}

// The whole content of a file of the current directory, if it exists, read through the open
// that a write of it would make (no link the user may not write through).
std::optional<std::string> existingContent(const std::string& dosName) {
    auto name = resolveDosName(dosName);
    if (!name) return std::nullopt;
    return InputFile(*name, LinkRule::UsersOwn).readAll();
}

// Writes W.RSP (when there is one) and then W.BAT. Should W.BAT fail, W.RSP gets its old
// content back, written into the file that now holds the new one, so a failure leaves the old
// pair.
void writeBatchFiles(const BatchFiles& files) {
    if (files.responseFile.empty()) {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE), files.batch);
        return;
    }
    std::optional<std::string> oldResponse = existingContent(RESPONSE_FILE);
    WrittenFile response =
        writeFileKeepingIdentity(dosNameForWriting(RESPONSE_FILE), files.responseFile);
    try {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE), files.batch);
    } catch (const SystemError&) {
        try {
            if (oldResponse) {
                response.rewrite(*oldResponse);
            } else {
                response.removeName();
            }
        } catch (const SystemError&) {
            // The W.BAT failure is the one to report; W.RSP alone starts nothing.
        }
        throw;
    }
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
    BatchFiles files = buildBatchFiles(command);
    if (!files.uncarriable.empty()) {
        showMessageBox(screen, "Command line too long", files.uncarriable);
        return Next::Stay;
    }
    // Written whole or not at all: a failure leaves the old files as they were, and the
    // program goes on with its marks and warp.
    try {
        writeBatchFiles(files);
    } catch (const SystemError& error) {
        showErrorBox(screen, error);
    }
    return Next::Stay;
}

}  // namespace mj
