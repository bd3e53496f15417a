/*
 * Decides whether this session's catalogue may replace the one on disk, and where it goes if it
 * may not. The decisions rest on the stamp in ProgramState: it is compared with the file before a
 * save and renewed after a successful one, so the session's own save does not later count as a
 * change by another program. saveAskingFirst puts the question to the user in a box;
 * saveWithoutAsking shows no box, turns to a side file and returns the outcome as text. The report
 * functions at the end only show start-up boxes.
 */
#include "app/session_save.h"

#include "catalogue/catalogue_file.h"
#include "catalogue/side_catalogue.h"
#include "files/write.h"
#include "screen/dialog.h"
#include "system/printable.h"
#include "system/system_error.h"

namespace mj {
namespace {

constexpr int BOX_WIDTH = 72;
constexpr int BOX_TOP = 10;  // over the quit box (rows 10 to 15), which stays up
constexpr int BOX_LEFT = 5;

// The two borders add two rows to the texts: the four texts of the overwrite question make six
// lines, rows 10 to 15, which cover the quit box exactly.
Box wideBox(const std::vector<std::string>& texts) {
    Box box{BOX_TOP, BOX_LEFT, {boxTop(BOX_WIDTH)}};
    for (const std::string& text : texts) box.lines.push_back(boxText(text, BOX_WIDTH));
    box.lines.push_back(boxBottom(BOX_WIDTH));
    return box;
}

// Without a stamp there is nothing to compare with, so the answer is false and the save goes
// ahead. A file that is gone or can no longer be read counts as changed.
bool changedOnDisk(const ProgramState& state) {
    return state.catalogueStamp && catalogueChangedSince(*state.catalogueStamp);
}

// Whether the file holds exactly what a save would write: nothing of this session is lost
// when it is not written.
bool diskHoldsTheSame(const ProgramState& state) {
    // The records are compared with the stamp first, in memory; the file is read only when they
    // match. The comparison is by bytes, so a catalogue read with bare LF line ends differs from
    // its CR LF form even when its records are equal.
    return state.catalogueStamp && stampHoldsRecords(*state.catalogueStamp, state.catalogue) &&
           !catalogueChangedSince(*state.catalogueStamp);
}

// Appends the fate of the side file to `what`. A SystemError becomes part of the text, because the
// callers are already ending the session and have only this line to report with.
std::string sideFileNote(const ProgramState& state, std::string what) {
    try {
        if (auto name = writeSideCatalogue(state.catalogue)) {
            return what + "; this session's catalogue is in " + *name;
        }
        return what +
               "; this session's catalogue is lost: no side file name is free, and "
               "no file could be made in the state folder";
    } catch (const SystemError& error) {
        return what + "; this session's catalogue is lost: " + error.errorName() + ": " +
               error.file();
    }
}

}  // namespace

bool mayOverwriteCatalogue(Program& program, std::string_view otherKeys) {
    if (!changedOnDisk(program.state)) return true;
    Key key = runModal(
        program.screen,
        wideBox({" MAPJMP.DAT was changed by another program since start-up", "",
                 " Y overwrites it with this session's catalogue,", std::string(otherKeys)}));
    return key == "Y" || key == "y";
}

void saveSessionCatalogue(Program& program) {
    CatalogueStamp stamp;
    // Throws before the state is touched, so after a failed save catalogueStamp still describes
    // the file known earlier; diskHoldsTheSame relies on that.
    saveCatalogue(program.state.catalogue, &stamp);
    program.state.catalogueStamp = stamp;
}

SessionSave saveAskingFirst(Program& program, std::string_view otherKeys) {
    if (!mayOverwriteCatalogue(program, otherKeys)) return {SessionSave::Outcome::Declined, {}};
    try {
        saveSessionCatalogue(program);
        // The defaults of SessionSave mean Saved, with no error.
        return {};
    } catch (const SystemError& error) {
        return {SessionSave::Outcome::Failed, error};
    }
}

std::string saveWithoutAsking(Program& program) {
    ProgramState& state = program.state;
    // Checked before any write, so the other program's content stays in place and only the side
    // file is made.
    if (changedOnDisk(state)) {
        return sideFileNote(state,
                            "MAPJMP.DAT was changed by another program since start-up and is "
                            "left as it is");
    }
    try {
        saveSessionCatalogue(program);
        return {};
    } catch (const SystemError& error) {
        // What the failed write left in the file: the old catalogue, or (a failed flush of the
        // folder) the new one, which may not be on the disk.
        const bool oldContent = error.fileState().empty() || error.fileState() == HOLDS_OLD_CONTENT;
        std::string what = oldContent
                               ? std::string("MAPJMP.DAT was not saved (") + error.errorName() +
                                     "); it holds the catalogue as it was"
                               : std::string("MAPJMP.DAT may not be saved (") + error.errorName() +
                                     "); " + error.fileState();
        // With no edits in this session, a failed write loses nothing and no side file is made. If
        // the new content did reach the file, the old stamp no longer matches it, and the side
        // file is written as well.
        if (diskHoldsTheSame(state)) return what + ", which is this session's";
        return sideFileNote(state, std::move(what));
    }
}

void reportSideCatalogues(Screen& screen, const FolderListing& listing) {
    std::vector<std::string> names = sideCatalogues(listing);
    if (names.empty()) return;
    const bool one = names.size() == 1;
    // Only the first name is spelled out: three files give the first name "and 2 more".
    std::string found = one ? " Side catalogue found: " + names.front()
                            : " Side catalogues found: " + names.front() + " and " +
                                  std::to_string(names.size() - 1) + " more";
    runModal(screen,
             wideBox({found,
                      one ? " A session that could not save to MAPJMP.DAT left its catalogue"
                          : " Sessions that could not save to MAPJMP.DAT left their catalogues",
                      one ? " there. It is kept for you to compare with MAPJMP.DAT; the program"
                          : " there. They are kept for you to compare with MAPJMP.DAT; the",
                      one ? " never applies it. Delete it when you are done."
                          : " program never applies them. Delete them when you are done.",
                      "", " Press any key."}));
}

void reportPassedLock(Screen& screen, const std::string& holder) {
    runModal(screen, wideBox({" This folder's lock is held by", " " + holder + ",",
                              " who may not write in it: the lock is passed by, and this",
                              " session goes on.", "", " Press any key."}));
}

void reportOtherCatalogues(Screen& screen, const CatalogueChoice& choice) {
    // With no catalogue chosen there is nothing to name here; loadCatalogue throws in that case.
    if (!choice.name || choice.passedBy.empty()) return;
    // chooseAmong lists other users' entries ahead of the user's own spare ones, so the name shown
    // is another user's whenever there is one.
    const std::string others =
        screenFileName(choice.passedBy.front()) +
        (choice.passedBy.size() == 1 ? ", of the same name, is left as it is."
                                     : " and " + std::to_string(choice.passedBy.size() - 1) +
                                           " more of the same name are left as they are.");
    runModal(screen,
             wideBox({" The catalogue read and saved is " + screenFileName(*choice.name) + ";",
                      " " + others, "", " Press any key."}));
}

}  // namespace mj
