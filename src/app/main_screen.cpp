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

// Works on whichever slot is selected at the time of the call, and repaints its name only, leaving
// the tag beside it as it is.
void drawNameField(Program& program, int foreground, int background) {
    ProgramState& state = program.state;
    program.screen.moveCursor(state.selectedRow(), state.selectedColumn());
    program.screen.setColour(foreground, background);
    program.screen.writeText(state.record(state.selectedSlot).name());
}

void unhighlight(Program& program) {
    drawNameField(program, LIST_FOREGROUND, LIST_BACKGROUND);
}
void highlight(Program& program) {
    drawNameField(program, HIGHLIGHT_FOREGROUND, HIGHLIGHT_BACKGROUND);
}

void select(Program& program, int slot) {
    // This has to come before the assignment: once selectedSlot changes, the old field can no
    // longer be reached from here and would stay highlighted. Selecting the slot already selected
    // is harmless, as it ends highlighted again.
    unhighlight(program);
    program.state.selectedSlot = slot;
    highlight(program);
}

// A command of the main screen: the keys that run it, and how the menu line names it (the
// word's first letter, a mark, the word), where it does.
struct Binding {
    std::array<Key, 6> keys;
    Next (*action)(Program&);
    std::string_view menuWord = {};
    std::string_view menuMark = "\xFA";  // the middle dot of code page 437
};

// The keys of the main screen, compared in this order; the first row holding the key runs. The
// menu line names the commands that have a word, in this order.
const std::array<Binding, 14> KEY_TABLE = {{
    {{KEY_UP}, moveSelectionUp},
    {{KEY_DOWN}, moveSelectionDown},
    {{KEY_RIGHT}, moveSelectionRight},
    {{KEY_LEFT}, moveSelectionLeft},
    {{"A", "a"}, commandAbout, "About"},
    {{"C", "c"}, commandChange, "Change"},
    {{"E", "e"}, commandExecute, "Execute"},
    {{" ", "M", "m"}, commandMark, "Mark"},
    {{"N", "n", KEY_ENTER}, commandNotes, "Notes"},
    {{"P", "p"}, commandPrint, "Print"},
    {{"R", "r"}, commandRandom, "Random"},
    {{"U", "u"}, commandUnmark, "Unmark", "-"},
    {{"w", "W"}, commandWarp, "Warp"},
    {{"X", "x", "Q", "q", KEY_ESC, KEY_CTRL_C}, commandQuit},
}};

// The menu line's text from the table: "   A·About C·Change ... W·Warp".
std::string menuLine() {
    std::string line = "  ";
    for (const Binding& binding : KEY_TABLE) {
        if (binding.menuWord.empty()) continue;
        line += ' ';
        line += binding.menuWord.front();
        line += binding.menuMark;
        line += binding.menuWord;
    }
    return line;
}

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
    screen.writeText(menuLine());
}

Next dispatchKey(Program& program, const Key& key) {
    // An empty key must not reach the comparison, where it would equal the filler of the shorter
    // rows.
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
        const Record& record = state.record(slot);
        screen.moveCursor(slotRow(slot), slotColumn(slot));
        screen.writeText(record.name());
        screen.writeText(" ");
        screen.writeText(record.tag());
    }
    state.marks.clear();
    state.selectedSlot = 1;
    highlight(program);
}

void showWarpInTitle(Program& program) {
    // Remembers which game the title now shows; commandLoop compares against this to see when the
    // title is out of date.
    program.state.titleWarpGame = program.state.warpGame();
    program.screen.moveCursor(2, 68);
    program.screen.setColour(15, 1);
    program.screen.writeText(program.state.warpTitleText());
}

Next commandLoop(Program& program) {
    for (;;) {
        Next next = dispatchKey(program, program.screen.waitKey());
        // Leaves before the title is touched, so the screen stays as the command left it, with the
        // quit box still up after a Y.
        if (next != Next::Stay) return next;
        // This notices a change of game only. A new level for the same game passes unseen, which
        // is why commandWarp calls showWarpInTitle itself.
        if (program.state.warpGame() != program.state.titleWarpGame) showWarpInTitle(program);
    }
}

Next moveSelectionUp(Program& program) {
    const int slot = program.state.selectedSlot;
    // Goes by slot number and not by screen row, so the step wraps between slot 1 and the last
    // slot of the whole list, not within a column.
    select(program, slot == 1 ? SLOT_COUNT : slot - 1);
    return Next::Stay;
}

Next moveSelectionDown(Program& program) {
    const int slot = program.state.selectedSlot;
    select(program, slot == SLOT_COUNT ? 1 : slot + 1);
    return Next::Stay;
}

// Right and left go to the slot beside, and stay at the list's outer columns.
Next moveSelectionRight(Program& program) {
    const int slot = program.state.selectedSlot;
    // The test is on the slot's screen column, so the addition is made only where a column remains
    // to the right and cannot pass the end of the list. At the edge the same slot is selected
    // again.
    select(program, slotColumn(slot) < LAST_NAME_COLUMN ? slot + SLOTS_PER_COLUMN : slot);
    return Next::Stay;
}

Next moveSelectionLeft(Program& program) {
    const int slot = program.state.selectedSlot;
    select(program, slotColumn(slot) > FIRST_NAME_COLUMN ? slot - SLOTS_PER_COLUMN : slot);
    return Next::Stay;
}

}  // namespace mj
