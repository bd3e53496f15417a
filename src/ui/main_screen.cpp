/*
 * Draws the main screen and turns keys into commands. Each key commandLoop reads goes through
 * dispatch's table to an action, which works on the shared Program. The four move functions work
 * out a new slot, row and column and hand them to select, which redraws the two name fields. Slot,
 * row and column are stored separately and must agree with slotRow and slotColumn, because
 * drawNameField puts the slot's name at the stored position. drawMainFrame clears the screen, so
 * it has to come before runCommandLoop writes the list.
 */
#include "ui/main_screen.h"

#include <array>
#include <string_view>

#include "commands/commands.h"
#include "core/catalogue_file.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {
namespace {

constexpr std::string_view TITLE_LINE =
    "   Mapjumper                                               Warp is OFF";

// Shown on the name field of the selected slot, and of every other slot.
constexpr int HIGHLIGHT_FOREGROUND = 7;
constexpr int HIGHLIGHT_BACKGROUND = 0;
constexpr int LIST_FOREGROUND = 0;
constexpr int LIST_BACKGROUND = 7;

// Draws at the stored position, not one computed from the slot, so the three selection fields must
// already belong together. The field (5, 8) is the one runCommandLoop writes first for each slot,
// so a redraw covers the name exactly.
void drawNameField(Program& program, int foreground, int background) {
    ProgramState& state = program.state;
    program.screen.moveCursor(state.selectedRow, state.selectedColumn);
    program.screen.setColour(foreground, background);
    program.screen.writeText(recordField(state.record(state.selectedSlot), 5, 8));
}

void unhighlight(Program& program) {
    drawNameField(program, LIST_FOREGROUND, LIST_BACKGROUND);
}
void highlight(Program& program) {
    drawNameField(program, HIGHLIGHT_FOREGROUND, HIGHLIGHT_BACKGROUND);
}

// The order matters: unhighlight still needs the old slot and position, and highlight the new
// ones. With the selection unchanged, the field is drawn plain and then highlighted again.
void select(Program& program, int slot, int row, int column) {
    unhighlight(program);
    program.state.selectedSlot = slot;
    program.state.selectedRow = row;
    program.state.selectedColumn = column;
    highlight(program);
}

struct Binding {
    // Rows with fewer than five keys leave the rest as empty strings; the quit row uses all five.
    std::array<Key, 5> keys;
    void (*action)(Program&);
};

void dispatch(Program& program, const Key& key) {
    // The keys of the main screen, compared in this order; the first row holding the key runs.
    static const std::array<Binding, 14> DISPATCH = {{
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
        {{"X", "x", "Q", "q", KEY_ESC}, commandQuit},
        {{"w", "W"}, commandWarp},
    }};
    if (key.empty()) return;
    for (const Binding& binding : DISPATCH) {
        for (const Key& bound : binding.keys) {
            // An unused place in a row is an empty Key and must never count as a match.
            if (!bound.empty() && bound == key) {
                binding.action(program);
                return;
            }
        }
    }
}

}  // namespace

// Fills the 25 rows from top to bottom: border, title, list top edge, twenty list rows (4-23),
// list bottom edge, menu. The list rows must stay in step with slotRow, which gives 4 for slot 1
// and 23 for slot 20.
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
    // The menu stands on the window's last row, so it is written without a line end. Each "·" is
    // two bytes in UTF-8 but a single code page 437 byte, hence the conversion.
    screen.writeText(
        cp437("   A·About C·Change E·Execute M·Mark N·Notes P·Print R·Random U-Unmark W·Warp"));
    screen.saveScreen();
}

void runCommandLoop(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    screen.setColour(LIST_FOREGROUND, LIST_BACKGROUND);
    for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
        const std::string& record = state.record(slot);
        screen.moveCursor(slotRow(slot), slotColumn(slot));
        screen.writeText(recordField(record, 5, 8));
        screen.writeText(" ");
        screen.writeText(recordField(record, 1, 4));
    }
    state.slotFlags.fill(0);
    // Row 4 and column 7 are slotRow(1) and slotColumn(1); they must change together with those
    // functions.
    state.selectedSlot = 1;
    state.selectedRow = 4;
    state.selectedColumn = 7;
    highlight(program);
    // An ESC left from an earlier run would end commandLoop before it read a key.
    state.lastKey.clear();
    commandLoop(program);
}

// The condition is tested after the command has run, so a command decides whether the loop goes
// on: it ends when lastKey is then ESC or a restart is requested. A command that is to keep the
// loop going after an ESC has to put something else in lastKey.
void commandLoop(Program& program) {
    ProgramState& state = program.state;
    while (state.lastKey != KEY_ESC && !program.restartRequested) {
        state.lastKey = program.screen.waitKey();
        state.commandKey = state.lastKey;
        dispatch(program, state.commandKey);
    }
}

// Steps back through the slots, wrapping at both the column top and the list start. From slot 21
// (row 4, column 26) it goes to slot 20 at row 23, column 7; from slot 1 the column becomes -12,
// so it is set to 64, where slot 80 stands.
void moveSelectionUp(Program& program) {
    const ProgramState& state = program.state;
    int slot = state.selectedSlot == 1 ? SLOT_COUNT : state.selectedSlot - 1;
    int row = state.selectedRow - 1;
    int column = state.selectedColumn;
    if (row == 3) {
        row = 23;
        column -= 19;
        if (column < 7) column = 64;
    }
    select(program, slot, row, column);
}

// The mirror of moveSelectionUp: slot 20 (row 23, column 7) leads to slot 21 at row 4, column 26,
// and from slot 80 the column becomes 83, past 64, so it returns to 7 for slot 1.
void moveSelectionDown(Program& program) {
    const ProgramState& state = program.state;
    int slot = state.selectedSlot == SLOT_COUNT ? 1 : state.selectedSlot + 1;
    int row = state.selectedRow + 1;
    int column = state.selectedColumn;
    if (row == 24) {
        row = 4;
        column += 19;
        if (column > 64) column = 7;
    }
    select(program, slot, row, column);
}

// A column holds twenty slots and is 19 cells from the next, so slot 5 at column 7 leads to slot
// 25 at column 26. There is no wrapping: in the last column (slots 61-80) the same slot is
// selected again.
void moveSelectionRight(Program& program) {
    const ProgramState& state = program.state;
    if (state.selectedColumn < 64) {
        select(program, state.selectedSlot + 20, state.selectedRow, state.selectedColumn + 19);
    } else {
        select(program, state.selectedSlot, state.selectedRow, state.selectedColumn);
    }
}

// Slot 25 leads to slot 5; in the first column the selection stays, which keeps the slot from
// falling below 1.
void moveSelectionLeft(Program& program) {
    const ProgramState& state = program.state;
    if (state.selectedColumn > 7) {
        select(program, state.selectedSlot - 20, state.selectedRow, state.selectedColumn - 19);
    } else {
        select(program, state.selectedSlot, state.selectedRow, state.selectedColumn);
    }
}

}  // namespace mj
