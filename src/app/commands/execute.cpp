// Execute: after a confirmation, writes W.BAT, the batch file that starts DOOM (DOOM2 for DOOM
// II add-ons) with the marked add-ons (or the selected one) and that game's warp target.
#include <algorithm>
#include <vector>

#include "app/commands/commands.h"
#include "catalogue/batch.h"
#include "screen/dialog.h"
#include "system/printable.h"
#include "system/system_error.h"

namespace mj {
namespace {

// The marked add-ons, in slot order.
std::vector<Addon> markedAddons(const ProgramState& state) {
    std::vector<Addon> addons;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.marks.isMarked(slot)) addons.push_back(state.addonFor(state.record(slot)));
    }
    return addons;
}

}  // namespace

Next commandExecute(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    std::vector<Addon> marked = markedAddons(state);
    // Nothing marked and nothing selected: there is no add-on to start.
    std::vector<Game> games = state.gamesToPlay();
    if (games.empty()) return Next::Stay;
    // One game runs the add-ons: DOOM's and DOOM II's do not play together.
    if (games.size() > 1) {
        showMessageBox(screen, "DOOM and DOOM II add-ons", "cannot be played together");
        return Next::Stay;
    }
    const Game game = games.front();
    Key key = runModal(
        screen,
        Box{10,
            30,
            {cp437(" ┌─────────────────────────────┐ "), cp437(" │ ABOUT TO WRITE A BATCHFILE! │ "),
             cp437(" │  Hit ENTER to continue, or  │ "), cp437(" │  any other key to abort the │ "),
             cp437(" │  output of this batchfile.  │ "),
             cp437(" └─────────────────────────────┘ ")}});
    if (key != KEY_ENTER) return Next::Stay;
    LaunchCommand command = buildLaunchCommand(
        state.warps.of(game), marked, state.addonFor(state.record(state.selectedSlot)), game);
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
        return Next::Stay;
    }
    // W.BAT names a zipped add-on as it names any, by its short name; DOS finds no such file,
    // so the user is told how it plays.
    std::vector<Addon> named = marked;
    if (named.empty()) named.push_back(state.addonFor(state.record(state.selectedSlot)));
    if (named.size() > static_cast<std::size_t>(MAX_LAUNCH_FILES)) {
        named.erase(named.begin() + MAX_LAUNCH_FILES, named.end());
    }
    auto zipped =
        std::find_if(named.begin(), named.end(), [](const Addon& a) { return a.zipped(); });
    if (zipped != named.end()) {
        showMessageBox(screen, "W.BAT names a zipped add-on", "that DOS cannot open:",
                       zipped->dosBase() + " is in " +
                           screenFileName(Addon::archiveOf(zipped->realName())) +
                           ". mapjumper --play plays it from a copy in your cache.");
    }
    return Next::Stay;
}

}  // namespace mj
