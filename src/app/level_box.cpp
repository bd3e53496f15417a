/*
 * Draws a level chooser over rows 10 to 15 and runs its key loop until ENTER or ESC. Both choosers
 * keep the candidate in local variables, and each arrow key steps it and redraws only what
 * changed. The caller's level is never modified, so the caller must store the returned one.
 */
#include "app/level_box.h"

#include "screen/dialog.h"
#include "wad/level.h"

namespace mj {
namespace {

constexpr int BOX_WIDTH = 33;

// Steps that wrap at both ends of 1..top; a value out of range goes to 1 or to the top.
int stepUp(int value, int top) {
    // The range test also catches strays: with top 4, both 4 and 7 give 1.
    return value >= 1 && value < top ? value + 1 : 1;
}
int stepDown(int value, int top) {
    return value > 1 && value <= top ? value - 1 : top;
}

// A step of `by` through 1..top that wraps round at both ends; from outside the range, 1 or the
// top.
int stepMap(int value, int by, int top) {
    if (value < 1 || value > top) return by > 0 ? 1 : top;
    // Counts from zero so the remainder wraps: map 5 of 32 stepped by -10 gives (4 - 10 + 32) % 32
    // + 1 = 27. Reducing `by` first keeps the sum from going negative when `top` is below 10.
    return (value - 1 + by % top + top) % top + 1;
}

void drawMapLine(Screen& screen, int map) {
    screen.moveCursor(12, 30);
    screen.writeText(boxText("  Map: " + Level::ofMap(map).markerName(), BOX_WIDTH));
}

}  // namespace

Level chooseMap(Screen& screen, std::string_view title, const Level& level, int maps) {
    int map = level.map();
    drawLines(screen, 10, 30, {boxTop(BOX_WIDTH), boxText(title, BOX_WIDTH)});
    drawMapLine(screen, map);
    drawLines(screen, 13, 30,
              {boxText("  Left/Right 1, Up/Down 10,", BOX_WIDTH),
               boxText("  ENTER when done.", BOX_WIDTH), boxBottom(BOX_WIDTH)});
    for (;;) {
        const Key key = screen.waitKey();
        int by = key == KEY_RIGHT  ? 1
                 : key == KEY_LEFT ? -1
                 : key == KEY_UP   ? 10
                 : key == KEY_DOWN ? -10
                                   : 0;
        if (key == KEY_ESC) return level;
        // ENTER does no range check, so a map that was out of range on opening is returned as it
        // is unless an arrow key moved it.
        if (key == KEY_ENTER) return Level::ofMap(map);
        if (by != 0) {
            map = stepMap(map, by, maps);
            drawMapLine(screen, map);
        }
    }
}

Level chooseEpisodeAndMission(Screen& screen, std::string_view title, const Level& level,
                              int episodes) {
    int episode = level.episode();
    int mission = level.mission();
    drawLines(screen, 10, 30, {boxTop(BOX_WIDTH), boxText(title, BOX_WIDTH)});
    screen.moveCursor(12, 30);
    screen.writeText(cp437(" │  Episode:"));
    screen.writeNumber(episode);
    screen.writeText("  Mission:");
    screen.writeNumber(mission);
    screen.writeText(cp437("   │ "));
    drawLines(screen, 13, 30,
              {cp437(" │  Use arrow keys to change   │ "),
               cp437(" │  levels, ENTER when done.   │ "), boxBottom(BOX_WIDTH)});
    for (;;) {
        const Key key = screen.waitKey();
        if (key == KEY_ESC) return level;
        if (key == KEY_ENTER) return Level::episodeMission(episode, mission);
        if (key == KEY_UP || key == KEY_DOWN) {
            episode = key == KEY_UP ? stepUp(episode, episodes) : stepDown(episode, episodes);
            // Column 42 follows the 12 characters written from column 30. The mission's column 55
            // leaves three cells for this number and ten for its label, so a changed label must
            // move both.
            screen.moveCursor(12, 42);
            screen.writeNumber(episode);
        } else if (key == KEY_LEFT || key == KEY_RIGHT) {
            mission = key == KEY_RIGHT ? stepUp(mission, 9) : stepDown(mission, 9);
            screen.moveCursor(12, 55);
            screen.writeNumber(mission);
        }
    }
}

}  // namespace mj
