// The warp setting: the episode and mission W.BAT starts the game on. Off at episode 1,
// mission 1; the title line shows it from column 68.
#include "app/commands/commands.h"
#include "app/level_box.h"
#include "screen/dialog.h"

namespace mj {

Next commandWarp(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    {
        SavedScreen underBox = screen.saveScreen();
        screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
        chooseEpisodeAndMission(screen, "  Warp to Episode & Mission", state.warpEpisode,
                                state.warpMission, state.levels.episodes());
    }
    screen.moveCursor(2, 68);
    screen.setColour(15, 1);
    if (auto warp = state.warp()) {
        screen.writeText(warp->label());
    } else {
        screen.writeText("OFF     ");
    }
    return Next::Stay;
}

}  // namespace mj
