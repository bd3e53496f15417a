// The notes editor: three lines of 20 characters per add-on, edited in overwrite mode on a
// ring of 60 cells, with Backspace, Delete, Home and End within a line. ESC closes the box and
// stores the lines, blanks as FILLER. Typed characters are those from the blank to "z" and the
// upper half of code page 437 (letters such as é, Ü, ï, box and graphic characters), which the
// terminal sends as UTF-8.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "app/commands/commands.h"
#include "screen/dialog.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "wad/addon_text.h"
#include "wad/map_names.h"

namespace mj {
namespace {

constexpr int LINE_WIDTH = static_cast<int>(Record::NOTE_WIDTH);
constexpr int BOX_LEFT = 35;
constexpr int NOTES_FOREGROUND = 15;
constexpr int NOTES_BACKGROUND = 5;
constexpr int HINT_FOREGROUND = 13;
constexpr int CURSOR_BACKGROUND = 0;
// From the box's left column to the screen's right edge.
constexpr std::size_t TITLE_ROOM = 80 - BOX_LEFT + 1;

// What stands above the box, each part when there is one: the mission of a TNT or Plutonia
// add-on ("[TNT]"), the real file name of an add-on under a short name, the Title its text file
// gives, and its first level with the name its UMAPINFO or BEX patch gives it ("[TNT] umap
// city.wad: Umap City Pack  MAP03 Umap City"), outside text as the screen shows it (control
// bytes and bytes that are not UTF-8 escaped); empty when there is none. A file that cannot be
// read names no level and no title.
std::string aboveTheBox(ProgramState& state, int slot) {
    const Record& record = state.record(slot);
    const Addon addon = state.addonFor(record);
    std::string text;
    auto add = [&](std::string_view separator, const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += separator;
        text += part;
    };
    const Mission mission = state.missionOf(slot);
    if (mission != gameRow(record.level().game()).mission) {
        add("", "[" + std::string(missionRow(mission).shortName) + "]");
    }
    const std::optional<std::string> real = record.realFileName();
    if (real) add(" ", screenFileName(*real));
    if (std::optional<AddonText> said = state.textOf(addon))
        add(real ? ": " : " ", said->shownTitle());
    std::optional<NamedLevel> first;
    try {
        first = firstNamedLevel(namedLevelsOf(addon));
    } catch (const SystemError&) {
    }
    if (first && first->name) {
        add("  ", first->level.markerName() + " " + screenFileName(*first->name));
    }
    return text;
}

// Whether a key is a character that goes into the notes: the blank to "z", or a code page 437
// character above 127 (such a key comes only from a UTF-8 character the terminal sent). FILLER
// stands for a blank in the catalogue, and the codes below 32 and 127 are control bytes there,
// so none of them is taken; nor are "{", "|", "}" and "~".
bool isNoteCharacter(const Key& key) {
    if (key.size() != 1) return false;
    auto code = static_cast<unsigned char>(key[0]);
    return (code >= ' ' && code <= 'z') || (code >= 0x80 && key[0] != FILLER);
}

struct Editor {
    Screen& screen;
    Record::NoteLines noteLines;
    int cursorLine = 1;
    int cursorColumn = 1;

    char& cursorCharacter() {
        return noteLines[static_cast<std::size_t>(cursorLine - 1)]
                        [static_cast<std::size_t>(cursorColumn - 1)];
    }
    void drawCursorCell(int background) {
        screen.moveCursor(cursorLine + 14, cursorColumn + 36);
        screen.setColour(NOTES_FOREGROUND, background);
        screen.writeText(std::string(1, cursorCharacter()));
    }
    void mark() { drawCursorCell(CURSOR_BACKGROUND); }
    void unmark() { drawCursorCell(NOTES_BACKGROUND); }
    void stepForward() {
        if (++cursorColumn == LINE_WIDTH + 1) {
            cursorColumn = 1;
            if (++cursorLine == 4) cursorLine = 1;
        }
    }
    void stepBackward() {
        if (--cursorColumn == 0) {
            cursorColumn = LINE_WIDTH;
            if (--cursorLine == 0) cursorLine = 3;
        }
    }
    void lineDown() {
        if (++cursorLine == 4) cursorLine = 1;
    }
    void lineUp() {
        if (--cursorLine == 0) cursorLine = 3;
    }
    // The cell after the last non-blank of the cursor's line (the line's last cell when that
    // one is written on).
    int endOfLine() const {
        const std::string& line = noteLines[static_cast<std::size_t>(cursorLine - 1)];
        auto last = line.find_last_not_of(' ');
        if (last == std::string::npos) return 1;
        return std::min(LINE_WIDTH, static_cast<int>(last) + 2);
    }
};

}  // namespace

Next commandNotes(Program& program) {
    ProgramState& state = program.state;
    Screen& screen = program.screen;
    Record& record = state.record(state.selectedSlot);
    if (record.isFree()) return Next::Stay;

    SavedScreen underBox = screen.saveScreen();
    Editor editor{screen, record.noteLines()};
    // The lines go into the record when the editor closes, and also when the session ends
    // while it is open (a hang-up saves the catalogue): nothing typed is lost.
    auto store = [&] { record.setNoteLines(editor.noteLines); };

    screen.setColour(NOTES_FOREGROUND, NOTES_BACKGROUND);
    drawLines(screen, 12, BOX_LEFT,
              {cp437(" ┌────────────────────┐ "),
               cp437(" │ PWAD ") + record.name() + " " + record.tag() + cp437(" │ "),
               cp437(" ├────────────────────┤ "), cp437(" │") + editor.noteLines[0] + cp437("│ "),
               cp437(" │") + editor.noteLines[1] + cp437("│ "),
               cp437(" │") + editor.noteLines[2] + cp437("│ "), cp437(" └────────────────────┘ ")});
    screen.setColour(HINT_FOREGROUND, NOTES_BACKGROUND);
    drawLines(screen, 19, BOX_LEFT, {"    press ESC to exit   "});
    // A line beside the box, as far as the row goes.
    auto besideBox = [&](int row, const std::string& text) {
        std::string line = " " + text + " ";
        if (line.size() > TITLE_ROOM) line = line.substr(0, TITLE_ROOM - 4) + "... ";
        screen.setColour(NOTES_FOREGROUND, NOTES_BACKGROUND);
        drawLines(screen, row, BOX_LEFT, {line});
    };
    // Above the box: its mission, real name, title and first level.
    if (std::string above = aboveTheBox(state, state.selectedSlot); !above.empty()) {
        besideBox(11, above);
    }
    // The patch that goes to the game with it, below the box.
    if (const Addon* addon = state.addonOf(record)) {
        for (const AddonFile& patch : addon->patches()) {
            besideBox(20, "its patch " + screenFileName(patch.realName) + " plays with it");
        }
    }
    editor.mark();

    Key key;
    while (key != KEY_ESC) {
        try {
            key = screen.waitKey();
        } catch (const SessionEnd&) {
            store();
            throw;
        }
        if (isNoteCharacter(key)) {
            editor.cursorCharacter() = key[0];
            editor.unmark();
            editor.stepForward();
            editor.mark();
        } else if (key == KEY_UP) {
            editor.unmark();
            editor.lineUp();
            editor.mark();
        } else if (key == KEY_DOWN) {
            editor.unmark();
            editor.lineDown();
            editor.mark();
        } else if (key == KEY_RIGHT) {
            editor.unmark();
            editor.stepForward();
            editor.mark();
        } else if (key == KEY_LEFT) {
            editor.unmark();
            editor.stepBackward();
            editor.mark();
        } else if (key == KEY_ENTER) {
            editor.unmark();
            editor.lineDown();
            editor.cursorColumn = 1;
            editor.mark();
        } else if (key == "\b") {  // blanks the cell before the cursor, within the line
            if (editor.cursorColumn > 1) {
                editor.unmark();
                --editor.cursorColumn;
                editor.cursorCharacter() = ' ';
                editor.mark();
            }
        } else if (key == scanKey(scan::DELETE)) {
            editor.cursorCharacter() = ' ';
            editor.mark();
        } else if (key == scanKey(scan::HOME) || key == scanKey(scan::END)) {
            editor.unmark();
            editor.cursorColumn = key == scanKey(scan::HOME) ? 1 : editor.endOfLine();
            editor.mark();
        }
    }

    store();
    return Next::Stay;
}

}  // namespace mj
