#include "app/level_box.h"

#include "screen/dialog.h"

namespace mj {
namespace {

constexpr int BOX_WIDTH = 33;

// Steps that wrap at both ends of 1..top; a value out of range goes to 1 or to the top.
int stepUp(int value, int top) {
    return value >= 1 && value < top ? value + 1 : 1;
}
int stepDown(int value, int top) {
    return value > 1 && value <= top ? value - 1 : top;
}

}  // namespace

void chooseEpisodeAndMission(Screen& screen, std::string_view title, int& episode, int& mission,
                             int episodes) {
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
    const int oldEpisode = episode;
    const int oldMission = mission;
    Key key;
    while (key != KEY_ENTER) {
        key = screen.waitKey();
        if (key == KEY_ESC) {
            episode = oldEpisode;
            mission = oldMission;
            key = KEY_ENTER;
        } else if (key == KEY_UP || key == KEY_DOWN) {
            episode = key == KEY_UP ? stepUp(episode, episodes) : stepDown(episode, episodes);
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
