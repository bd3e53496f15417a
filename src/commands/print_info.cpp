// Print: the catalogue as a report, one 74-character line per add-on (name, level tag,
// notes), to the printer or to the file WADINFO.TXT.
#include "commands/commands.h"
#include "core/catalogue_file.h"
#include "core/dos_error.h"
#include "platform/dos_directory.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/system_error.h"
#include "ui/dialog.h"
#include "ui/keys.h"

namespace mj {
namespace {

constexpr const char* REPORT_FILE = "WADINFO.TXT";

enum class Destination { None, Printer, File };

// Reads keys until one of the three choices comes, so any other key leaves the box up. "!" and "@"
// are what Shift gives with 1 and 2 on a US keyboard.
Destination chooseDestination(Screen& screen) {
    for (;;) {
        Key key = screen.waitKey();
        if (key == "1" || key == "!") return Destination::Printer;
        if (key == "2" || key == "@") return Destination::File;
        if (key == KEY_ESC) return Destination::None;
    }
}

}  // namespace

// Built from copies of the records: the catalogue itself keeps FILLER in its notes.
std::string buildReport(const ProgramState& state) {
    std::string report;
    // With no add-ons the loop does not run and the report is empty, a case commandPrint treats
    // differently for each destination.
    for (int slot = 1; slot <= state.addonSlots(); ++slot) {
        const std::string& record = state.record(slot);
        std::string notes = recordField(record, 13, 60);
        for (char& c : notes) {
            if (c == FILLER) c = ' ';
        }
        // The fields have fixed widths, so the columns line up: 8 + 1 + 4 + 1 + 60 = 74 characters
        // before the line end.
        report +=
            recordField(record, 5, 8) + " " + recordField(record, 1, 4) + " " + notes + "\r\n";
    }
    return report;
}

void commandPrint(Program& program) {
    Screen& screen = program.screen;
    screen.saveScreen();
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    drawLines(screen, 10, 20,
              {cp437(" ┌───────────────────────────────────────┐ "),
               cp437(" │ Do you want to print the WAD info to: │ "),
               cp437(" │                                       │ "),
               cp437(" │        1. Printer                     │ "),
               cp437(" │                                       │ "),
               cp437(" │        2. Disk file (WADINFO.TXT)     │ "),
               cp437(" │                                       │ "),
               cp437(" └───────────────────────────────────────┘ ")});
    Destination destination = chooseDestination(screen);
    // The box goes before the choice is looked at, so ESC also gets the old screen back and an
    // error box is drawn over that screen, not over the menu.
    screen.restoreScreen();
    if (destination == Destination::None) return;

    std::string report = buildReport(program.state);
    try {
        if (destination == Destination::Printer) {
            // An empty report sends nothing to the printer, while the file choice below still
            // writes an empty file.
            if (!report.empty()) program.services.print(report);
        } else {
            writeFileKeepingIdentity(dosNameForWriting(REPORT_FILE), report);
        }
    } catch (const SystemError& error) {
        // A SystemError ends here as a box that names the chosen device or file, and the user
        // stays in the program. Other exceptions pass on to the caller.
        showErrorBox(screen, dosErrorName(dosErrorFromErrno(error.errorNumber())),
                     destination == Destination::Printer ? PRINTER_DEVICE : REPORT_FILE);
    }
}

}  // namespace mj
