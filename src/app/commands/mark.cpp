// Marks choose the add-ons that Execute puts on the game's command line. A mark is a star two
// columns left of the slot's name, in bright white on light grey.
#include "app/commands/commands.h"
#include "app/slot_layout.h"

namespace mj {
namespace {

constexpr int STAR_FOREGROUND = 15;
constexpr int STAR_BACKGROUND = 7;

}  // namespace

Next commandMark(Program& program) {
    ProgramState& state = program.state;
    if (state.record(state.selectedSlot).refusesMark()) return Next::Stay;
    Screen& screen = program.screen;
    screen.moveCursor(state.selectedRow(), slotMarkColumn(state.selectedSlot));
    screen.setColour(STAR_FOREGROUND, STAR_BACKGROUND);
    const bool marked = !state.marks.isMarked(state.selectedSlot);
    screen.writeText(marked ? "*" : " ");
    state.marks.setMarked(state.selectedSlot, marked);
    return Next::Stay;
}

// Clears every mark; with none set, marks every slot whose name as the list shows it does not
// show FILLER in its second cell.
Next commandUnmark(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    screen.setColour(STAR_FOREGROUND, STAR_BACKGROUND);
    if (state.marks.any()) {
        for (int row = LIST_TOP_ROW; row <= LIST_BOTTOM_ROW; ++row) {
            for (int slot = row - LIST_TOP_ROW + 1; slot <= SLOT_COUNT; slot += SLOTS_PER_COLUMN) {
                screen.moveCursor(row, slotMarkColumn(slot));
                screen.writeText(" ");
            }
        }
        state.marks.clear();
        return Next::Stay;
    }
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        if (state.record(slot).nameShowsFiller()) continue;
        screen.moveCursor(slotRow(slot), slotMarkColumn(slot));
        screen.writeText("*");
        state.marks.setMarked(slot, true);
    }
    return Next::Stay;
}

}  // namespace mj
