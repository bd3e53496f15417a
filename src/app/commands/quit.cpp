// The quit confirmation: Y ends the command loop (the run then saves the catalogue), any
// other key goes back to the main screen.
#include "app/commands/commands.h"
#include "screen/dialog.h"

namespace mj {

Next commandQuit(Program& program) {
    Key key = runModal(
        program.screen,
        Box{10,
            30,
            {boxTop(33), cp437(" │ Do you really want to quit? │ "),
             cp437(" │                             │ "), cp437(" │ (press Y to quit now or any │ "),
             cp437(" │  any other key to continue) │ "), boxBottom(33)}});
    return key == "Y" || key == "y" ? Next::Quit : Next::Stay;
}

}  // namespace mj
