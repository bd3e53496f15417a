// The quit confirmation: Y ends the command loop (the run then saves the catalogue), any
// other key goes back to the main screen.
#include <utility>

#include "app/commands/commands.h"
#include "screen/dialog.h"

namespace mj {

Next commandQuit(Program& program) {
    Screen& screen = program.screen;
    SavedScreen underBox = screen.saveScreen();
    drawBox(screen, Box{10,
                        30,
                        {boxTop(33), cp437(" │ Do you really want to quit? │ "),
                         cp437(" │                             │ "),
                         cp437(" │ (press Y to quit now or any │ "),
                         cp437(" │  any other key to continue) │ "), boxBottom(33)}});
    Key key = screen.waitKey();
    if (key == "Y" || key == "y") {
        // The box stays until the screen is cleared, or until a failed save goes back.
        if (program.underQuitBox) program.underQuitBox->keep();  // an older one is stale
        program.underQuitBox.emplace(std::move(underBox));
        return Next::Quit;
    }
    return Next::Stay;
}

}  // namespace mj
