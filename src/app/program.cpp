#include "app/program.h"

#include <algorithm>

#include "process/printer.h"
#include "system/clock.h"

namespace mj {

std::vector<Game> ProgramState::gamesToPlay() const {
    bool doom = false;
    bool doom2 = false;
    bool anyMarked = false;
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (!marks.isMarked(slot)) continue;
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
    if (games.size() == 1) return games.front();
    const Record& selected = record(selectedSlot);
    return selected.isFree() ? Game::Doom : selected.level().game();
}

Addon ProgramState::addonFor(const Record& record) const {
    if (const Addon* addon = addonOf(record)) return *addon;
    Addon addon(record.fileName(), record.fileName());
    addon.setGame(record.level().game());
    return addon;
}

int ProgramState::mapsOffered() const {
    int most = DOOM2_MAPS;
    for (const Record& record : catalogue) {
        if (!record.isFree()) most = std::max(most, record.level().map());
    }
    return most;
}

Services systemServices() {
    return Services{runGame, sendToPrinter, microsecondsOfDay};
}

Program::Program(Screen& screenIn, Services& servicesIn)
    : screen(screenIn), services(servicesIn), random(servicesIn.clock()) {}

int Program::draw(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

}  // namespace mj
