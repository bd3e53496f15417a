// Execute: after a confirmation, writes W.BAT, the batch file that starts DOOM with the
// marked add-ons (or the selected one) and the warp target.
#include <vector>

#include <optional>

#include "app/commands/commands.h"
#include "catalogue/batch.h"
#include "files/dos_directory.h"
#include "files/write.h"
#include "screen/dialog.h"
#include "system/system_error.h"

namespace mj {
namespace {

// The base names of the marked add-ons, in slot order.
std::vector<std::string> markedNames(const ProgramState& state) {
    std::vector<std::string> names;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.slotFlag(slot) != 0) names.push_back(addonName(state.record(slot)));
    }
    return names;
}

// A file of the current directory as it is now, if it exists: opened as a write of it would
// open it (no link the user may not write through), and read.
struct OldContent {
    FileIdentity file;
    std::string bytes;
};
std::optional<OldContent> existingContent(const std::string& dosName) {
    auto name = resolveDosName(dosName);
    if (!name) return std::nullopt;
    InputFile file(*name, LinkRule::UsersOwn);
    return OldContent{file.identity(), file.readAll()};
}

// Writes W.RSP (when there is one) and then W.BAT. Should W.BAT fail, W.RSP gets its old
// content back, so a failure leaves the old pair. The old content goes back only when it was
// read from the very file that the write replaced, and only into the file that now holds the
// new content, by its descriptor.
void writeBatchFiles(const BatchFiles& files) {
    if (files.responseFile.empty()) {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE), files.batch);
        return;
    }
    std::optional<OldContent> oldResponse = existingContent(RESPONSE_FILE);
    WrittenFile response =
        writeFileKeepingIdentity(dosNameForWriting(RESPONSE_FILE), files.responseFile);
    try {
        writeFileKeepingIdentity(dosNameForWriting(BATCH_FILE), files.batch);
    } catch (const SystemError&) {
        try {
            if (!oldResponse) {
                response.removeName();
            } else if (response.replaced() == oldResponse->file) {
                response.rewrite(oldResponse->bytes);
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
