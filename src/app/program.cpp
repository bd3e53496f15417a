/*
 * Works out from the catalogue, the marks and the folder's text files which games a run involves,
 * what add-on a record stands for and which mission it is played in. The warp's game follows from
 * the games to play. A mission found by reading files is remembered, in the record or in a session
 * set, so later calls skip the reading.
 */
#include "app/program.h"

#include <algorithm>

#include "process/printer.h"
#include "system/ascii.h"
#include "system/clock.h"
#include "wad/addon_mission.h"

namespace mj {

std::vector<Game> ProgramState::gamesToPlay() const {
    bool doom = false;
    bool doom2 = false;
    bool anyMarked = false;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (!marks.isMarked(slot)) continue;
        // Marks on an E1M1 and a MAP05 add-on set both flags, so the result is Doom, then Doom2.
        anyMarked = true;
        (record(slot).level().isMap() ? doom2 : doom) = true;
    }
    if (!anyMarked) {
        const Record& selected = record(selectedSlot);
        if (selected.isFree()) return {};
        return {selected.level().game()};
    }
    std::vector<Game> games;
    if (doom) games.push_back(Game::Doom);
    if (doom2) games.push_back(Game::Doom2);
    return games;
}

Game ProgramState::warpGame() const {
    std::vector<Game> games = gamesToPlay();
    // Both no game and two games fall through to the selected slot.
    if (games.size() == 1) return games.front();
    const Record& selected = record(selectedSlot);
    return selected.isFree() ? Game::Doom : selected.level().game();
}

Addon ProgramState::addonFor(const Record& record) const {
    Addon addon = [&] {
        if (const Addon* listed = addonOf(record)) return *listed;
        Addon unlisted(record.fileName(), record.fileName());
        unlisted.setGame(record.level().game());
        return unlisted;
    }();
    // `addon` is a copy, so setting the mission leaves the listing's own entry unchanged.
    if (std::optional<Mission> kept = record.mission(); kept && addon.game() == Game::Doom2) {
        addon.setMission(*kept);
    }
    return addon;
}

std::string ProgramState::textFileOf(const Addon& addon) const {
    const std::string_view base = Addon::baseOf(addon.realName());
    auto found = textFiles.find(asciiUpper(base));
    return found == textFiles.end() ? std::string() : found->second;
}

std::optional<AddonText> ProgramState::textOf(const Addon& addon) const {
    if (addon.zipped()) {
        std::string bytes = zipped->textOf(addon.realName());
        if (bytes.empty()) return std::nullopt;
        return parseAddonText(bytes);
    }
    const std::string file = textFileOf(addon);
    if (file.empty()) return std::nullopt;
    return readAddonText(file);
}

Mission doom2MissionOfAddon(const Addon& addon, const std::optional<AddonText>& text,
                            ZippedAddons& zipped) {
    // Passed as a callable, so a zipped add-on is unpacked only if the file's path is asked for.
    return doom2MissionOfFile(
        [&] { return addon.zipped() ? zipped.unpack(addon.realName()) : addon.realName(); }, text);
}

Mission ProgramState::missionOf(int slot) {
    Record& kept = record(slot);
    if (kept.isFree() || kept.level().game() != Game::Doom2)
        return gameRow(kept.level().game()).mission;
    if (std::optional<Mission> mission = kept.mission()) return *mission;
    if (plainDoom2Addons.count(kept.addonName()) != 0) return Mission::Doom2;
    const Addon addon = addonFor(kept);
    const Mission mission = doom2MissionOfAddon(addon, textOf(addon), *zipped);
    // Plain DOOM II goes only into the session set, so a record without a mission is read again
    // next session. If the reading throws, nothing is remembered.
    if (mission == Mission::Doom2) {
        plainDoom2Addons.insert(kept.addonName());
    } else {
        kept.setMission(mission);
    }
    return mission;
}

int ProgramState::mapsOffered() const {
    // Starting here keeps the result from falling below DOOM2_MAPS, even with an empty catalogue.
    int most = DOOM2_MAPS;
    for (const Record& record : catalogue) {
        if (!record.isFree()) most = std::max(most, record.level().map());
    }
    return most;
}

Services systemServices() {
    return Services{runGame, sendToPrinter, microsecondsOfDay};
}

// Keeps references, so both arguments must outlive the program; the clock is called once, as the
// seed.
Program::Program(Screen& screenIn, Services& servicesIn)
    : screen(screenIn), services(servicesIn), random(servicesIn.clock()) {}

int Program::draw(int low, int high) {
    // Both ends are included, and `low` must not exceed `high`.
    return std::uniform_int_distribution<int>(low, high)(random);
}

}  // namespace mj
