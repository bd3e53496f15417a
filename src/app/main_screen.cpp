#include "app/main_screen.h"

#include <array>
#include <string_view>

#include "app/commands/commands.h"
#include "screen/dialog.h"

namespace mj {
namespace {

constexpr std::string_view TITLE_LINE =
    "   Mapjumper                                               Warp is OFF";

// Shown on the name field of the selected slot, and of every other slot.
constexpr int HIGHLIGHT_FOREGROUND = 7;
constexpr int HIGHLIGHT_BACKGROUND = 0;
constexpr int LIST_FOREGROUND = 0;
constexpr int LIST_BACKGROUND = 7;

void drawNameField(Program& program, int foreground, int background) {
    ProgramState& state = program.state;
    program.screen.moveCursor(state.selectedRow, state.selectedColumn);
    program.screen.setColour(foreground, background);
    program.screen.writeText(recordName(state.record(state.selectedSlot)));
}

void unhighlight(Program& program) {
    drawNameField(program, LIST_FOREGROUND, LIST_BACKGROUND);
}
void highlight(Program& program) {
    drawNameField(program, HIGHLIGHT_FOREGROUND, HIGHLIGHT_BACKGROUND);
}

void select(Program& program, int slot, int row, int column) {
    unhighlight(program);
    program.state.selectedSlot = slot;
    program.state.selectedRow = row;
    program.state.selectedColumn = column;
    highlight(program);
}

struct Binding {
    std::array<Key, 6> keys;
    Next (*action)(Program&);
};

// The keys of the main screen, compared in this order; the first row holding the key runs.
const std::array<Binding, 14> KEY_TABLE = {{
    {{KEY_UP}, moveSelectionUp},
    {{KEY_DOWN}, moveSelectionDown},
    {{KEY_RIGHT}, moveSelectionRight},
    {{KEY_LEFT}, moveSelectionLeft},
    {{"A", "a"}, commandAbout},
    {{"C", "c"}, commandChange},
    {{"E", "e"}, commandExecute},
    {{" ", "M", "m"}, commandMark},
    {{"U", "u"}, commandUnmark},
    {{"N", "n", KEY_ENTER}, commandNotes},
    {{"R", "r"}, commandRandom},
    {{"P", "p"}, commandPrint},
    {{"X", "x", "Q", "q", KEY_ESC, KEY_CTRL_C}, commandQuit},
    {{"w", "W"}, commandWarp},
}};

}  // namespace

void drawMainFrame(Screen& screen) {
    screen.setColour(0, 1);
    screen.setTextWindow(1, 25);
    screen.clearScreen();
    screen.writeLine(std::string(80, '\xDF'));
    screen.setColour(15);
    screen.writeLine(TITLE_LINE);
    screen.setColour(7, 1);
    screen.writeText(" ");
    screen.writeLine(std::string(78, '\xDC'));
    for (int row = 4; row <= 23; ++row) {
        screen.setColour(15, 1);
        screen.writeText(" ");
        screen.setColour(15, 7);
        screen.writeLine(std::string(78, ' '));
    }
    screen.setColour(7, 1);
    screen.writeText(" ");
    screen.writeLine(std::string(78, '\xDF'));
    screen.setColour(14);
    screen.writeText(
        cp437("   A·About C·Change E·Execute M·Mark N·Notes P·Print R·Random U-Unmark W·Warp"));
}

Next dispatchKey(Program& program, const Key& key) {
    if (key.empty()) return Next::Stay;
    for (const Binding& binding : KEY_TABLE) {
        for (const Key& bound : binding.keys) {
            if (!bound.empty() && bound == key) return binding.action(program);
        }
    }
    return Next::Stay;
}

void showList(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    screen.setColour(LIST_FOREGROUND, LIST_BACKGROUND);
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        const std::string& record = state.record(slot);
        screen.moveCursor(slotRow(slot), slotColumn(slot));
        screen.writeText(recordName(record));
        screen.writeText(" ");
        screen.writeText(recordTag(record));
    }
    state.slotFlags.fill(0);
    state.selectedSlot = 1;
    state.selectedRow = slotRow(1);
    state.selectedColumn = slotColumn(1);
    highlight(program);
}

Next runCommandLoop(Program& program) {
    showList(program);
    return commandLoop(program);
}

Next commandLoop(Program& program) {
    ProgramState& state = program.state;
    for (;;) {
        state.lastKey = program.screen.waitKey();
        state.commandKey = state.lastKey;
        Next next = dispatchKey(program, state.commandKey);
        if (next != Next::Stay) return next;
    }
}

Next moveSelectionUp(Program& program) {
    const ProgramState& state = program.state;
    int slot = state.selectedSlot == 1 ? SLOT_COUNT : state.selectedSlot - 1;
    int row = state.selectedRow - 1;
    int column = state.selectedColumn;
    if (row < LIST_TOP_ROW) {
        row = LIST_BOTTOM_ROW;
        column -= COLUMN_STEP;
        if (column < FIRST_NAME_COLUMN) column = LAST_NAME_COLUMN;
    }
    select(program, slot, row, column);
    return Next::Stay;
}

Next moveSelectionDown(Program& program) {
    const ProgramState& state = program.state;
    int slot = state.selectedSlot == SLOT_COUNT ? 1 : state.selectedSlot + 1;
    int row = state.selectedRow + 1;
    int column = state.selectedColumn;
    if (row > LIST_BOTTOM_ROW) {
        row = LIST_TOP_ROW;
        column += COLUMN_STEP;
        if (column > LAST_NAME_COLUMN) column = FIRST_NAME_COLUMN;
    }
    select(program, slot, row, column);
    return Next::Stay;
}

Next moveSelectionRight(Program& program) {
    const ProgramState& state = program.state;
    if (state.selectedColumn < LAST_NAME_COLUMN) {
        select(program, state.selectedSlot + SLOTS_PER_COLUMN, state.selectedRow,
               state.selectedColumn + COLUMN_STEP);
    } else {
        select(program, state.selectedSlot, state.selectedRow, state.selectedColumn);
    }
    return Next::Stay;
}

Next moveSelectionLeft(Program& program) {
    const ProgramState& state = program.state;
    if (state.selectedColumn > FIRST_NAME_COLUMN) {
        select(program, state.selectedSlot - SLOTS_PER_COLUMN, state.selectedRow,
               state.selectedColumn - COLUMN_STEP);
    } else {
        select(program, state.selectedSlot, state.selectedRow, state.selectedColumn);
    }
    return Next::Stay;
}

}  // namespace mj
