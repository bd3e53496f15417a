// Marks choose the add-ons that Execute puts on the game's command line. A mark is a star two
// columns left of the slot's name, in bright white on light grey.
#include <algorithm>
#include <array>

#include "commands/commands.h"
#include "core/catalogue_file.h"

namespace mj {
namespace {

constexpr std::array<int, 4> MARK_COLUMNS = {5, 24, 43, 62};
constexpr int STAR_FOREGROUND = 15;
constexpr int STAR_BACKGROUND = 7;

}  // namespace

void commandMark(Program& program) {
    ProgramState& state = program.state;
    if (recordColumn(state.record(state.selectedSlot), 1) == FILLER) return;  // a free slot
    Screen& screen = program.screen;
    screen.moveCursor(state.selectedRow, state.selectedColumn - 2);
    screen.setColour(STAR_FOREGROUND, STAR_BACKGROUND);
    int& flag = state.slotFlag(state.selectedSlot);
    if (flag == 0) {
        screen.writeText("*");
        flag = 1;
    } else {
        screen.writeText(" ");
        flag = 0;
    }
}

// Clears every mark; with none set, marks every slot whose name on the screen does not show
// FILLER in its second cell.
void commandUnmark(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    bool anyMarked = std::any_of(state.slotFlags.begin(), state.slotFlags.end(),
                                 [](int flag) { return flag == 1; });
    screen.setColour(STAR_FOREGROUND, STAR_BACKGROUND);
    if (anyMarked) {
        for (int row = 4; row <= 23; ++row) {
            for (int column : MARK_COLUMNS) {
                screen.moveCursor(row, column);
                screen.writeText(" ");
            }
        }
        state.slotFlags.fill(0);
        return;
    }
    int slot = 0;
    for (int column : MARK_COLUMNS) {
        for (int row = 4; row <= 23; ++row) {
            ++slot;
            if (screen.readScreenChar(row, column + 3) == static_cast<std::uint8_t>(FILLER))
                continue;
            screen.moveCursor(row, column);
            screen.writeText("*");
            state.slotFlag(slot) = 1;
        }
    }
}

}  // namespace mj
