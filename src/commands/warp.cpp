// The warp setting: the episode and mission W.BAT starts the game on. Off at episode 1,
// mission 1; the title line shows it from column 68.
#include "commands/commands.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {

// Each arrow key changes the setting in the state at once and redraws just its number. The values
// on entry are kept aside so that ESC can bring them back.
void commandWarp(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    drawLines(
        screen, 10, 30,
        {cp437(" ┌─────────────────────────────┐ "), cp437(" │  Warp to Episode & Mission  │ ")});
    // This row is written in pieces because its numbers vary. The label is 12 characters from
    // column 30, so the episode stands at column 42; the mission stands at 55. The redraws below
    // use these columns, so a changed label means changing them too.
    screen.moveCursor(12, 30);
    screen.writeText(cp437(" │  Episode:"));
    screen.writeNumber(state.warpEpisode);
    screen.writeText("  Mission:");
    screen.writeNumber(state.warpMission);
    screen.writeText(cp437("   │ "));
    drawLines(
        screen, 13, 30,
        {cp437(" │  Use arrow keys to change   │ "), cp437(" │  levels, ENTER when done.   │ "),
         cp437(" └─────────────────────────────┘ ")});
    const int oldEpisode = state.warpEpisode;
    const int oldMission = state.warpMission;

    Key key;
    while (key != KEY_ENTER) {
        key = screen.waitKey();
        if (key == KEY_ESC) {
            // ESC puts both values back and then ends the loop as ENTER does, so the code after
            // the loop serves both ways out.
            state.warpEpisode = oldEpisode;
            state.warpMission = oldMission;
            key = KEY_ENTER;
        } else if (key == KEY_UP) {
            // Episodes run in a ring of 1 to 3: up from 3 gives 1, and down from 1 gives 3.
            state.warpEpisode = state.warpEpisode == 3 ? 1 : state.warpEpisode + 1;
            screen.moveCursor(12, 42);
            screen.writeNumber(state.warpEpisode);
        } else if (key == KEY_DOWN) {
            state.warpEpisode = state.warpEpisode == 1 ? 3 : state.warpEpisode - 1;
            screen.moveCursor(12, 42);
            screen.writeNumber(state.warpEpisode);
        } else if (key == KEY_LEFT) {
            // Missions wrap the same way over 1 to 9 and leave the episode alone: left from 1
            // gives 9.
            state.warpMission = state.warpMission == 1 ? 9 : state.warpMission - 1;
            screen.moveCursor(12, 55);
            screen.writeNumber(state.warpMission);
        } else if (key == KEY_RIGHT) {
            state.warpMission = state.warpMission == 9 ? 1 : state.warpMission + 1;
            screen.moveCursor(12, 55);
            screen.writeNumber(state.warpMission);
        }
    }

    // The saved screen still shows the setting from before the box, so the title is written after
    // the restore; the other way round the old text would return.
    screen.restoreScreen();
    screen.moveCursor(2, 68);
    screen.setColour(15, 1);
    if (state.warpEpisode == 1 && state.warpMission == 1) {
        // The blanks fill the text up to 8 columns and so wipe out a level shown there before.
        screen.writeText("OFF     ");
    } else {
        screen.writeNumber(state.warpEpisode);
        screen.writeText("-");
        screen.writeNumber(state.warpMission);
    }
}

}  // namespace mj
