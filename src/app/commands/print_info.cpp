// Print: the catalogue as a report, one 74-character line per add-on (name, level tag,
// notes), to the printer or to the file WADINFO.TXT.
#include "app/commands/commands.h"
#include "catalogue/report.h"
#include "files/dos_directory.h"
#include "files/write.h"
#include "process/printer.h"
#include "screen/dialog.h"
#include "system/system_error.h"

namespace mj {

Next commandPrint(Program& program) {
    Screen& screen = program.screen;
    Key key = runModal(
        screen,
        Box{10,
            20,
            {cp437(" ┌───────────────────────────────────────┐ "),
             cp437(" │ Do you want to print the WAD info to: │ "),
             cp437(" │                                       │ "),
             cp437(" │        1. Printer                     │ "),
             cp437(" │                                       │ "),
             cp437(" │        2. Disk file (WADINFO.TXT)     │ "),
             cp437(" │                                       │ "),
             cp437(" └───────────────────────────────────────┘ ")}},
        [](const Key& k) { return k == "1" || k == "!" || k == "2" || k == "@" || k == KEY_ESC; });
    if (key == KEY_ESC) return Next::Stay;
    const bool toPrinter = key == "1" || key == "!";

    // Every slot the list shows an add-on in, duplicates too. The catalogue keeps FILLER for
    // the blanks of its notes: a blank found in a printed record is stored as FILLER.
    std::string report = buildReport(program.state.catalogue);
    for (Record& record : program.state.catalogue) {
        if (!record.isFree()) record.storeNoteBlanksAsFiller();
    }
    try {
        if (toPrinter) {
            if (!report.empty()) program.services.print(report);
        } else {
            writeFileKeepingIdentity(dosNameForWriting(REPORT_FILE), report);
        }
    } catch (const SystemError& error) {
        showErrorBox(screen, error);
    }
    return Next::Stay;
}

}  // namespace mj
