// The about box on rows 10 to 17: the program, its version and date, who made it, how to play
// what E wrote, and where to read more.
#include "app/commands/commands.h"
#include "screen/dialog.h"

namespace mj {

Next commandAbout(Program& program) {
    constexpr int WIDTH = 41;
    runModal(program.screen,
             Box{10,
                 20,
                 {boxTop(WIDTH),
                  boxText(std::string("  Mapjumper ") + MAPJUMPER_VERSION + "   " + MAPJUMPER_DATE,
                          WIDTH),
                  boxSeparator(WIDTH), boxText("  A front end for DOOM add-on levels", WIDTH),
                  boxText("  by the Mapjumper project.", WIDTH),
                  boxText("  E, Q, then: mapjumper --play", WIDTH),
                  boxText("  Manual: man mapjumper", WIDTH), boxBottom(WIDTH)}});
    return Next::Stay;
}

}  // namespace mj
