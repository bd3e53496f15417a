// Execute: after a confirmation, writes W.BAT, the batch file that starts DOOM (DOOM2 for DOOM
// II add-ons) with the marked add-ons (or the selected one) and that game's warp target.
//
// A TNT or Plutonia add-on gets DOOM2 too: DOS's Final DOOM is DOOM2.EXE, which has no word
// for the mission and plays that of the IWAD it finds in its folder (PLUTONIA.WAD, else
// TNT.WAD, else DOOM2.WAD). W.BAT is written all the same, and a box says so.
#include <algorithm>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "catalogue/batch.h"
#include "screen/dialog.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "wad/addon_levels.h"

namespace mj {
namespace {

// The slots of the marked add-ons, in slot order; the selected one's when none is marked.
std::vector<int> slotsToPlay(const ProgramState& state) {
    std::vector<int> slots;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.marks.isMarked(slot)) slots.push_back(slot);
    }
    if (slots.empty()) slots.push_back(state.selectedSlot);
    return slots;
}

// The marked add-ons, in slot order.
std::vector<Addon> markedAddons(const ProgramState& state) {
    std::vector<Addon> addons;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.marks.isMarked(slot)) addons.push_back(state.addonFor(state.record(slot)));
    }
    return addons;
}

// The missions of DOOM II add-ons to play, each once, in the game table's order.
std::vector<Mission> missionsToPlay(ProgramState& state) {
    std::vector<Mission> found;
    for (int slot : slotsToPlay(state)) {
        const Mission mission = state.missionOf(slot);
        if (std::find(found.begin(), found.end(), mission) == found.end()) found.push_back(mission);
    }
    std::vector<Mission> missions;
    for (const GameRow& row : GAME_TABLE) {
        if (std::find(found.begin(), found.end(), row.mission) != found.end())
            missions.push_back(row.mission);
    }
    return missions;
}

// Where DOOM II starts with its warp off: on the lowest of the first maps of the add-ons W.BAT
// names (the marked ones, else the selected one), so that a one-map add-on of MAP07 is played
// rather than the IWAD's MAP01. Nothing when that is MAP01, where DOOM II starts anyway.
std::optional<Level> doom2StartWithWarpOff(const ProgramState& state) {
    std::vector<int> slots;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.marks.isMarked(slot) && slots.size() < MAX_LAUNCH_FILES) slots.push_back(slot);
    }
    if (slots.empty()) slots.push_back(state.selectedSlot);
    std::optional<Level> lowest;
    for (int slot : slots) {
        const Record& record = state.record(slot);
        std::optional<Level> first =
            firstLevelOfFile(state.addonFor(record).realName(), record.level());
        if (first && first->isMap() && (!lowest || playedBefore(*first, *lowest))) lowest = first;
    }
    if (lowest && *lowest == Level::ofMap(1)) return std::nullopt;
    return lowest;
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
    // Nor do those of DOOM II's missions: each needs its own IWAD.
    std::vector<Mission> missions;
    if (game == Game::Doom2) missions = missionsToPlay(state);
    if (missions.size() > 1) {
        if (missions.size() == 2) {
            showMessageBox(screen, missionList(missions) + " add-ons", "cannot be played together");
        } else {
            showMessageBox(screen, "Add-ons of three missions", "cannot be played together",
                           missionList(missions) + " each need their own IWAD.");
        }
        return Next::Stay;
    }
    Key key = runModal(
        screen,
        Box{10,
            30,
            {cp437(" ┌─────────────────────────────┐ "), cp437(" │ ABOUT TO WRITE A BATCHFILE! │ "),
             cp437(" │  Hit ENTER to continue, or  │ "), cp437(" │  any other key to abort the │ "),
             cp437(" │  output of this batchfile.  │ "),
             cp437(" └─────────────────────────────┘ ")}});
    if (key != KEY_ENTER) return Next::Stay;
    std::optional<Level> warp = state.warps.of(game);
    if (!warp && game == Game::Doom2) warp = doom2StartWithWarpOff(state);
    LaunchCommand command =
        buildLaunchCommand(warp, marked, state.addonFor(state.record(state.selectedSlot)), game);
    BatchFiles files = buildBatchFiles(command);
    if (!files.uncarriable.empty()) {
        // Why, and what to do: DOS passes DOS_TAIL_LIMIT bytes, and DOOM reads no short name
        // from W.RSP, so those names and the ones after them must fit on line 2.
        showMessageBox(screen, "Command line too long",
                       "(" + std::to_string(files.tailNeeded) + " of DOS's " +
                           std::to_string(DOS_TAIL_LIMIT) + " bytes)",
                       "W.RSP cannot hold " + files.uncarriable +
                           " or the names after it. Mark fewer add-ons, or give them DOS names.");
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
    if (!missions.empty() && missions.front() != gameRow(game).mission) {
        const GameRow& row = missionRow(missions.front());
        const std::string name(row.shortName);
        std::string needs =
            "Its DOOM2.EXE plays " + name + " with " + std::string(row.iwadNames.front());
        if (row.mission == Mission::Tnt) needs += " (and no PLUTONIA.WAD)";
        showMessageBox(
            screen, "W.BAT starts DOOM2, as", "DOS's Final DOOM does.",
            needs + " in its folder. On Linux, mapjumper --play plays it as " + name + ".");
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
