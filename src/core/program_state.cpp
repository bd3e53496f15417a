/*
 * Sets up the state of one run and its random source: the generator is seeded once, from the clock
 * service, and draw takes its numbers from it.
 */
#include "core/program_state.h"

#include "platform/clock.h"
#include "platform/printer.h"

namespace mj {

// Dashes fill all 80 places, so diskWad can be called for any slot before a scan.
ProgramState::ProgramState() : diskWads(SLOT_COUNT, std::string(8, '-')) {}

void ProgramState::padName(std::string_view name) {
    namePad.assign(name.substr(0, 8));
    // Only pads, as substr has already cut: a 4-letter name gets 4 blanks.
    namePad.resize(8, ' ');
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
