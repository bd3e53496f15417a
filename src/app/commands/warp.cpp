// The warp setting: the level W.BAT starts the game on, one for each game. DOOM's is an episode
// and a mission, off at episode 1, mission 1; DOOM II's a map, off at MAP01. The box is for the
// game of the add-ons to play (the marked ones, else the selected one); the title line shows
// that game's warp from column 68, and follows when the add-ons to play change game.
#include "app/commands/commands.h"
#include "app/level_box.h"
#include "app/main_screen.h"
#include "screen/dialog.h"

namespace mj {

Next commandWarp(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    const Game game = state.warpGame();
    {
        SavedScreen underBox = screen.saveScreen();
        screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
        const Level warp = state.warps.level(game);
        state.warps.set(game, game == Game::Doom2
                                  ? chooseMap(screen, "  Warp to Map", warp, state.mapsOffered())
                                  : chooseEpisodeAndMission(screen, "  Warp to Episode & Mission",
                                                            warp, state.levels.episodes()));
    }
    showWarpInTitle(program);
    return Next::Stay;
}

}  // namespace mj
