// Random run: starts DOOM at once on a random level of episode 1, of the episodes offered, or of
// a random add-on (DOOM II at its map for a DOOM II add-on), with a random skill; when the game
// ends the program starts over.
#include <optional>
#include <vector>

#include "app/commands/commands.h"
#include "app/game_run.h"
#include "app/session_save.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/launch.h"
#include "catalogue/zipped_launch.h"
#include "screen/dialog.h"
#include "system/system_error.h"
#include "wad/addon_levels.h"

namespace mj {
namespace {

// The box; choice 2 names the episodes of the game it draws from, 1-3 or 1-4.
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
        if (!state.record(slot).isFree()) slots.push_back(slot);
    }
    return slots;
}

// What a choice starts: the launch command, with a random skill, and the mission the game is
// told (empty for a game's own).
struct RandomRun {
    LaunchCommand command;
    std::string_view missionWord;
};

RandomRun launchCommandFor(Program& program, const Key& choice) {
    // Choices 1 and 2 start the game itself, so they draw from its own levels only.
    const GameLevels levels = program.state.levels.ofGameAlone();
    std::optional<Addon> addon;
    std::optional<Level> warp;
    Game game = Game::Doom;
    Mission mission = Mission::Doom;
    if (choice == "1" || choice == "!") {
        warp = Level::episodeMission(1, program.draw(1, levels.missions()));
    } else if (choice == "2" || choice == "@") {
        const int episode = program.draw(1, levels.episodes());
        warp = Level::episodeMission(episode, program.draw(1, levels.missions()));
    } else {
        std::vector<int> slots = addonSlotsInUse(program.state);
        int slot =
            slots[static_cast<std::size_t>(program.draw(1, static_cast<int>(slots.size())) - 1)];
        // A DOOM II add-on is played in the mission it is made for (TNT, Plutonia).
        mission = program.state.missionOf(slot);
        const Record& record = program.state.record(slot);
        // The game opens the file by the name it has on disk, whatever its case or length.
        addon = program.state.addonFor(record);
        // It starts on its first level (the lowest of an episode's, which the search tags by
        // its last); a tag without digits ("????") names no level to warp to: start the add-on
        // as it is.
        warp = firstLevelOfFile(addon->realName(), record.level());
        // A DOOM II add-on starts DOOM II at its map.
        game = record.level().game();
    }
    return {buildRandomLaunchCommand(addon, warp, program.draw(1, 5), game),
            missionRow(mission).missionWord};
}

}  // namespace

Next commandRandom(Program& program) {
    Screen& screen = program.screen;
    const bool haveAddons = !addonSlotsInUse(program.state).empty();
    Key choice =
        runModal(screen, menu(program.state.levels.ofGameAlone().episodes()), [&](const Key& key) {
            // With no add-on to draw from, choice 3 is ignored and the box stays.
            return key == "1" || key == "!" || key == "2" || key == "@" || key == KEY_ESC ||
                   (haveAddons && (key == "3" || key == "#"));
        });
    if (choice == KEY_ESC) return Next::Stay;
    RandomRun run = launchCommandFor(program, choice);

    // What the user changed in this run is saved first, so the restart reads it back. When it
    // cannot be (a game folder the user may not write), or MAPJMP.DAT changed behind this
    // session's back and the user keeps that, the user may still play: the restart then reads
    // the catalogue as the file holds it.
    SessionSave save = saveAskingFirst(program, " any other key plays without saving.");
    if (save.error && !askAfterError(screen, *save.error, " Y plays without saving,")) {
        return Next::Stay;
    }

    // A zipped add-on is played from its copy in the cache, unpacked and checked first.
    std::vector<std::string> arguments;
    try {
        arguments = withUnpackedCopies(run.command.arguments(), *program.state.zipped);
    } catch (const SystemError& error) {
        showErrorBox(screen, error);
        return Next::Stay;
    }
    return playOnScreen(program, arguments, run.missionWord) ? Next::Restart : Next::Stay;
}

}  // namespace mj
