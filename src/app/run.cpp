#include "app/run.h"

#include "app/main_screen.h"
#include "app/session_save.h"
#include "catalogue/batch.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/reconcile.h"
#include "catalogue/report.h"
#include "files/dos_directory.h"
#include "files/recovery.h"
#include "screen/dialog.h"
#include "system/system_error.h"
#include "wad/level_name.h"
#include "wad/recorded_level.h"
#include "wad/wad_directory.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mj {
namespace {

void showLoadingBox(Screen& screen) {
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    screen.moveCursor(10, 20);
    screen.writeLine(cp437(" ┌──────────────────────────────┐ "));
    screen.moveCursor(11, 20);
    screen.writeLine(cp437(" │  Loading WAD Directory . . . │ "));
    screen.moveCursor(12, 20);
    screen.writeLine(cp437(" └──────────────────────────────┘ "));
    screen.present();
}

RunOutcome endWithoutWads(Screen& screen) {
    screen.setColour(7, 0);
    screen.clearScreen();
    screen.writeLine();
    screen.writeLine("   No WAD files found! ");
    screen.writeLine();
    return RunOutcome::NoWads;
}

bool isGameFile(const std::string& name) {
    return name == "DOOM.WAD" || name == "DOOM1.WAD";
}

// Removes what killed saves of the files this program writes may have left.
void removeStaleTemporaries() {
    for (const char* name : {CATALOGUE_FILE, BATCH_FILE, RESPONSE_FILE, REPORT_FILE}) {
        removeStaleTemporary(dosNameForWriting(name));
    }
}

// Puts back the old content of files whose write in place a kill or a crash cut short, before
// anything reads them. Returns what was found, to be shown once the screen is up.
std::vector<Recovery> recoverFolder() {
    std::vector<Recovery> found;
    for (const char* name : {CATALOGUE_FILE, BATCH_FILE, RESPONSE_FILE, REPORT_FILE}) {
        for (Recovery& recovery : recoverInterruptedWrites(dosNameForWriting(name))) {
            found.push_back(std::move(recovery));
        }
    }
    return found;
}

// One box per file put back, and one per file for the journals kept (named when there is one,
// counted when there are more, so that planted files cannot bury the user in boxes).
void showRecoveries(Screen& screen, const std::vector<Recovery>& recoveries) {
    std::map<std::string, std::vector<const Recovery*>> kept;
    for (const Recovery& recovery : recoveries) {
        if (recovery.restored) {
            showMessageBox(screen, "Undid a write cut short:", recovery.file);
        } else {
            kept[recovery.file].push_back(&recovery);
        }
    }
    for (const auto& [file, journals] : kept) {
        const Recovery& first = *journals.front();
        if (journals.size() == 1) {
            showMessageBox(screen, "Journal kept, not applied:", first.journal, first.reason + ".");
        } else {
            showMessageBox(screen, "Journal kept, not applied:",
                           std::to_string(journals.size()).append(" beside ").append(file),
                           "The first: " + first.reason + ".");
        }
    }
}

enum class Save { Saved, Failed, GiveUp };

// The end of the run: the quit box goes with the rest, and the terminal is left blank in its
// ordinary colours.
void clearAtEnd(Program& program) {
    if (program.underQuitBox) program.underQuitBox->keep();
    program.underQuitBox.reset();
    program.screen.setColour(7, 0);
    program.screen.clearScreen();
}

// Saves the catalogue after a confirmed quit. When MAPJMP.DAT changed behind this session's
// back, the box asks first: Y overwrites it, any other key quits without saving. When the save
// fails the old file is still whole: the box says why and offers to quit without saving (Y);
// any other key goes back to the main screen, from where the user may quit again.
Save saveAfterQuit(Program& program, std::string& fileState) {
    if (!mayOverwriteCatalogue(program, " any other key quits without saving.")) {
        return Save::GiveUp;
    }
    try {
        saveSessionCatalogue(program);
        return Save::Saved;
    } catch (const SystemError& error) {
        fileState = error.fileState();
        program.underQuitBox.reset();  // puts back the main screen as it was under the quit box
        return askAfterError(program.screen, error, " Y quits without saving,") ? Save::GiveUp
                                                                                : Save::Failed;
    }
}

// A record whose add-on holds another level than the record names (a change of level whose
// catalogue save was cut off) takes the level the file holds. A file that cannot be read now
// keeps its record as it is.
void followChangedLevels(ProgramState& state) {
    for (Record& record : state.catalogue) {
        if (record.isFree()) continue;
        auto file = state.diskFileNames.find(record.addonName());
        if (file == state.diskFileNames.end()) continue;
        try {
            if (auto tag = levelTagIfChanged(file->second, record.tag())) record.setTag(*tag);
        } catch (const SystemError&) {
        }
    }
}

}  // namespace

bool scanDirectory(ProgramState& state) {
    std::vector<WadFile> files = listWadDirectory();
    state.diskWads.clear();
    state.diskFileNames.clear();
    state.levels = GameLevels();
    for (WadFile& file : files) {
        if (isGameFile(file.dosName)) {
            state.levels = state.levels.with(GameLevels::ofGame(
                [&](std::string_view lump) { return wadHasLump(file.fileName, lump); }));
            continue;
        }
        // Any other IWAD (DOOM2.WAD, FREEDOOM1.WAD, TNT.WAD, ...) is a game too, not an add-on.
        if (isIwadFile(file.fileName)) continue;
        std::string base = file.dosName.substr(0, file.dosName.size() - 4);
        state.diskWads.push_back(base);
        state.diskFileNames[base] = std::move(file.fileName);
    }
    state.diskWadCount = static_cast<int>(state.diskWads.size());
    return !files.empty();
}

UpdateNotices updateCatalogue(ProgramState& state, Screen& screen) {
    UpdateNotices notices;
    screen.moveCursor(11, 20);
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    screen.writeLine(cp437(" │  Updating WAD Database . . . │ "));
    screen.present();  // seen before the level searches, which may take a while
    // The level search opens the file the listing accepted, by its real name.
    auto levelTagOf = [&](const std::string& fileName) -> std::optional<std::string> {
        std::string base = fileName.substr(0, fileName.size() - 4);
        auto file = state.diskFileNames.find(base);
        try {
            return detectLevelTag(file != state.diskFileNames.end() ? file->second : fileName);
        } catch (const SystemError& error) {
            // Named as the list shows it, whatever the case of the file's own name.
            notices.unreadable.emplace_back(error.error(), fileName);
            return std::nullopt;
        }
    };
    followChangedLevels(state);
    state.catalogue = reconcileCatalogue(std::move(state.catalogue), state.diskWads, levelTagOf);

    std::set<std::string> catalogued;
    for (const Record& record : state.catalogue) catalogued.insert(record.name());
    std::set<std::string> unreadable;
    for (const SystemError& error : notices.unreadable) unreadable.insert(error.file());
    for (const std::string& name : state.diskWads) {
        if (catalogued.count(paddedName(name)) == 0 && unreadable.count(name + ".WAD") == 0) {
            notices.leftOut.push_back(name);
        }
    }
    return notices;
}

void showUpdateNotices(Screen& screen, const UpdateNotices& notices) {
    if (!notices.unreadable.empty()) {
        const SystemError& first = notices.unreadable.front();
        std::size_t more = notices.unreadable.size() - 1;
        showMessageBox(
            screen, first.errorName(),
            more == 0 ? first.file() : first.file() + " and " + std::to_string(more) + " more");
    }
    if (!notices.leftOut.empty()) {
        std::size_t count = notices.leftOut.size();
        std::string first = notices.leftOut.front() + ".WAD";
        if (count == 1) {
            showMessageBox(screen, "Catalogue full: 1 add-on", "left out: " + first);
        } else {
            showMessageBox(screen, "Catalogue full: " + std::to_string(count) + " add-ons",
                           "left out, first " + first);
        }
    }
}

RunOutcome runProgram(Screen& screen, Services& services, bool firstRun, std::string* unsavedState,
                      const std::string& lockHolder) {
    Program program(screen, services);
    ProgramState& state = program.state;
    const std::vector<Recovery> recoveries = recoverFolder();
    CatalogueStamp stamp;
    state.catalogue = loadCatalogue(&stamp);
    state.catalogueStamp = stamp;
    drawMainFrame(screen);
    UpdateNotices notices;
    {
        SavedScreen emptyFrame = screen.saveScreen();
        showLoadingBox(screen);
        if (!scanDirectory(state)) {
            emptyFrame.keep();
            return endWithoutWads(screen);
        }
        notices = updateCatalogue(state, screen);
    }

    removeStaleTemporaries();
    showRecoveries(screen, recoveries);
    try {
        showList(program);
        if (firstRun && !lockHolder.empty()) reportPassedLock(screen, lockHolder);
        if (firstRun) reportSideCatalogues(screen);
        showUpdateNotices(screen, notices);
        Next next = commandLoop(program);
        for (;;) {
            if (next == Next::Restart) return RunOutcome::Restart;
            std::string fileState;
            Save saved = saveAfterQuit(program, fileState);
            if (saved == Save::Saved) break;
            if (saved == Save::GiveUp) {
                if (unsavedState != nullptr) *unsavedState = fileState;
                clearAtEnd(program);
                return RunOutcome::QuitUnsaved;
            }
            next = commandLoop(program);
        }
    } catch (const SessionEnd& end) {
        // A hang-up, SIGTERM, a vanished terminal, Q on the too-small request: nobody can be
        // asked, so the catalogue is saved, or goes to the side file where it may not be.
        throw EndedSession(end, saveWithoutAsking(program));
    }
    clearAtEnd(program);
    return RunOutcome::Quit;
}

}  // namespace mj
