// The about box, and the quit confirmation that ends the command loop.
#include "commands/commands.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {

// The screen is saved before the box is drawn, so that any key can close it and bring back what it
// covered.
void commandAbout(Program& program) {
    constexpr int WIDTH = 41;
    Screen& screen = program.screen;
    screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    drawLines(
        screen, 10, 20,
        {boxTop(WIDTH),
         boxText(std::string("  Mapjumper ") + MAPJUMPER_VERSION + "   " + MAPJUMPER_DATE, WIDTH),
         boxSeparator(WIDTH), boxText("  A front end for DOOM add-on levels", WIDTH),
         boxText("  by the Mapjumper project.", WIDTH),
         boxText("  Manual: man mapjumper; more in the", WIDTH),
         boxText("  README that comes with the source.", WIDTH), boxBottom(WIDTH)});
    screen.waitKey();
    screen.restoreScreen();
}

// The answer is left in state.lastKey: KEY_ESC on return means the user confirmed, an empty key
// means the program goes on.
void commandQuit(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    // Set before the question is asked, so the confirming path can return without touching it
    // again.
    state.lastKey = KEY_ESC;
    screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    drawLines(
        screen, 10, 30,
        {boxTop(33), cp437(" │ Do you really want to quit? │ "),
         cp437(" │                             │ "), cp437(" │ (press Y to quit now or any │ "),
         cp437(" │  any other key to continue) │ "), boxBottom(33)});
    Key key = screen.waitKey();
    if (key == "Y" || key == "y") return;  // the box stays until the screen is cleared
    screen.restoreScreen();
    // Without this the KEY_ESC set above would remain and a refusal would look like a confirmed
    // quit.
    state.lastKey.clear();
}

}  // namespace mj
