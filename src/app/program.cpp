#include "app/program.h"

#include "process/printer.h"
#include "system/clock.h"

namespace mj {

Services systemServices() {
    return Services{runGame, sendToPrinter, microsecondsOfDay};
}

Program::Program(Screen& screenIn, Services& servicesIn)
    : screen(screenIn), services(servicesIn), random(servicesIn.clock()) {}

int Program::draw(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

}  // namespace mj
