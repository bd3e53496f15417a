#include "app/run.h"

#include "app/main_screen.h"
#include "app/session_save.h"
#include "catalogue/batch.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/reconcile.h"
#include "catalogue/report.h"
#include "files/dos_directory.h"
#include "files/input_file.h"
#include "files/open_ahead.h"
#include "files/recovery.h"
#include "screen/dialog.h"
#include "system/ascii.h"
#include "system/printable.h"
#include "system/system_error.h"
#include "wad/game_iwad.h"
#include "wad/level_name.h"
#include "wad/recorded_level.h"
#include "wad/wad_directory.h"

#include <algorithm>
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

// The end of a start-up with no add-on to list: "   No WAD files found! " when the folder holds
// no *.WAD name at all, else what it holds.
RunOutcome endWithoutWads(Screen& screen, const std::string& found = {}) {
    screen.setColour(7, 0);
    screen.clearScreen();
    screen.writeLine();
    screen.writeLine(found.empty() ? std::string("   No WAD files found! ")
                                   : "   No add-on WAD files here (" + found + ") ");
    screen.writeLine();
    return RunOutcome::NoWads;
}

void addCount(std::string& text, std::size_t count, const char* one, const char* more) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + (count == 1 ? one : more);
}

// What the folder's *.WAD names are when none of them is an add-on the list can show: the
// game's files other than DOOM.WAD and DOOM1.WAD, those that could not be read, those that are
// no regular file and the hidden ones. Empty when there is nothing of these.
std::string whatTheFolderHolds(const ProgramState& state, std::size_t games,
                               std::size_t unreadable) {
    std::string text;
    addCount(text, games, "IWAD", "IWADs");
    addCount(text, unreadable, "unreadable", "unreadable");
    addCount(text, state.wadsNotFiles, "not a file", "not files");
    addCount(text, state.wadsHidden, "hidden", "hidden");
    return text;
}

// An IWAD of DOOM's by a name the game command looks for (FREEDOOM1.WAD); the start-up goes on
// with it as it does with DOOM.WAD, even when no add-on is there.
bool isGameIwadName(const std::string& fileName) {
    std::optional<IwadName> named = iwadNamed(fileName);
    return named && named->row->game == Game::Doom;
}

// A file named as the boxes show it: its DOS name, else its real name as the screen can show
// it.
std::string shownName(const Addon& addon) {
    return addon.hasDosName() ? addon.dosName() : screenFileName(addon.realName());
}

// The names of the files this program writes, as their writes name them: the catalogue as
// chooseCatalogue finds it, the others by their DOS names.
std::vector<std::string> writtenFiles(const FolderListing& listing) {
    std::vector<std::string> names = {catalogueFileName(&listing)};
    for (const char* name : {BATCH_FILE, RESPONSE_FILE, REPORT_FILE}) {
        names.push_back(listing.dosNameForWriting(name));
    }
    return names;
}

// Removes what killed saves of the files this program writes may have left.
void removeStaleTemporaries(const FolderListing& listing) {
    for (const std::string& name : writtenFiles(listing)) removeStaleTemporary(name, &listing);
}

// Puts back the old content of files whose write in place a kill or a crash cut short, before
// anything reads them. Returns what was found, to be shown once the screen is up.
std::vector<Recovery> recoverFolder(const FolderListing& listing) {
    std::vector<Recovery> found;
    for (const std::string& name : writtenFiles(listing)) {
        for (Recovery& recovery : recoverInterruptedWrites(name, &listing)) {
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
    SessionSave save = saveAskingFirst(program, " any other key quits without saving.");
    switch (save.outcome) {
        case SessionSave::Outcome::Saved:
            return Save::Saved;
        case SessionSave::Outcome::Declined:
            return Save::GiveUp;
        case SessionSave::Outcome::Failed:
            break;
    }
    fileState = save.error->fileState();
    program.underQuitBox.reset();  // puts back the main screen as it was under the quit box
    return askAfterError(program.screen, *save.error, " Y quits without saving,") ? Save::GiveUp
                                                                                  : Save::Failed;
}

}  // namespace

bool scanDirectory(ProgramState& state, const FolderListing& listing) {
    AddonListing found = listAddons(listing);
    // The copies and what was kept of archives that are gone go first; then the folder's
    // archives are listed, each as far as its central directory.
    std::optional<ZipCache> cache = ZipCache::open(!listing.zipEntries().empty());
    if (cache) cache->sweep();
    state.zipped = std::make_shared<ZippedAddons>(ZippedAddons::list(listing, std::move(cache)));
    for (const Addon& addon : state.zipped->addons()) found.addons.add(addon);
    // The game's levels are those of the IWAD the game command starts.
    state.levels = levelsOfIwad(findGameIwad(IwadPlaces::fromEnvironment(), listing));
    state.gameFileFound = !found.gameFiles.empty();
    state.wadsNotFiles = found.notRegular;
    state.wadsHidden = found.hidden;
    state.tildeDosNames = std::move(found.tildeDosNames);
    const bool anyFile = found.anyFile();
    state.addons = std::move(found.addons);
    // Other IWADs among them (DOOM2.WAD, FREEDOOM1.WAD, TNT.WAD, ...) are found by the update,
    // which looks only at the files that matter.
    // The text files an add-on may have beside it (NAME.TXT), by name: read only when an
    // add-on's mission or title is asked for.
    constexpr std::string_view TEXT_SUFFIX = ".TXT";
    state.textFiles.clear();
    for (const FolderListing::Entry& entry : listing.entries()) {
        const std::string& name = entry.name;
        if (name.size() <= TEXT_SUFFIX.size() || name[0] == '.' ||
            !endsWithIgnoringAsciiCase(name, TEXT_SUFFIX))
            continue;
        state.textFiles.emplace(
            asciiUpper(std::string_view(name).substr(0, name.size() - TEXT_SUFFIX.size())), name);
    }
    return anyFile;
}

UpdateNotices updateCatalogue(ProgramState& state, Screen& screen) {
    screen.moveCursor(11, 20);
    screen.setColour(BOX_FOREGROUND, BOX_BACKGROUND);
    screen.writeLine(cp437(" │  Updating WAD Database . . . │ "));
    screen.present();  // seen before the level searches, which may take a while
    return reconcileWithFolder(state);
}

UpdateNotices reconcileWithFolder(ProgramState& state) {
    UpdateNotices notices;
    AddonFiles files;
    // Any IWAD (DOOM2.WAD, FREEDOOM1.WAD, TNT.WAD, ...) is a game too, not an add-on.
    ZippedAddons& zipped = *state.zipped;
    notices.refused = zipped.problems();
    // The members the update reads (those with a record; new ones too when every add-on gets
    // a slot, so that none left out is read) are read several archives at once.
    {
        std::set<std::string> recorded;
        for (const Record& record : state.catalogue) {
            if (auto real = record.realFileName()) recorded.insert(*real);
        }
        const bool allFit = state.addons.size() <= static_cast<std::size_t>(SLOT_COUNT);
        std::vector<std::string> toRead;
        for (const Addon& addon : zipped.addons()) {
            if (allFit || recorded.count(addon.realName()) != 0) toRead.push_back(addon.realName());
        }
        zipped.readImages(toRead);
    }
    // The add-on file the game check opened last, kept for the level search of a new add-on,
    // which comes right after it: each new add-on is opened once.
    struct Opened {
        std::string realName;
        InputFile file;
    };
    std::optional<Opened> lastOpened;
    // The files of new add-ons that are looked inside in any case, opened several at once
    // beforehand (a cold disk then reads them side by side), by real name.
    std::map<std::string, InputFile> openedAhead;
    files.willLookInside = [&](const std::vector<const Addon*>& addons) {
        std::vector<std::string> names;
        for (const Addon* addon : addons) {
            if (!addon->zipped()) names.push_back(addon->realName());
        }
        openedAhead = openAhead(names);
    };
    files.isGame = [&](const Addon& addon) {
        lastOpened.reset();
        if (!addon.zipped()) {
            if (auto ahead = openedAhead.find(addon.realName()); ahead != openedAhead.end()) {
                lastOpened.emplace(Opened{addon.realName(), std::move(ahead->second)});
                openedAhead.erase(ahead);
                return isIwadFile(lastOpened->file);
            }
            try {
                lastOpened.emplace(Opened{addon.realName(), InputFile(addon.realName())});
            } catch (const SystemError&) {
                return false;  // not a game; the level search says what is wrong
            }
            return isIwadFile(lastOpened->file);
        }
        // Only a PWAD inside an archive is an add-on; one that cannot be read is said so by
        // the level search.
        try {
            return !zipped.isPwad(addon.realName());
        } catch (const SystemError&) {
            return false;
        }
    };
    files.levelTagOf = [&](Addon& addon) -> std::optional<std::string> {
        try {
            if (addon.zipped()) return detectLevelTag(addon, zipped.image(addon.realName()));
            if (lastOpened && lastOpened->realName == addon.realName()) {
                const Opened opened = std::move(*lastOpened);
                lastOpened.reset();
                return detectLevelTag(addon, opened.file);
            }
            return detectLevelTag(addon);
        } catch (const SystemError& error) {
            if (addon.zipped() && !error.detail().empty()) {
                notices.refused.push_back(error);
            } else {
                notices.unreadable.emplace_back(error.error(), shownName(addon));
            }
            return std::nullopt;
        }
    };
    // A record whose add-on holds another level than the record names (a change of level
    // whose catalogue save was cut off) takes the level the file holds. A file that cannot be
    // read now keeps its record as it is.
    files.changedLevel = [&](Addon& addon, const Record& record) -> std::optional<std::string> {
        try {
            if (addon.zipped()) {
                return levelTagIfChanged(addon, zipped.image(addon.realName()), record.tag());
            }
            return levelTagIfChanged(addon, record.tag());
        } catch (const SystemError&) {
            return std::nullopt;
        }
    };
    files.dosNameTaken = [&](std::string_view base) {
        return state.tildeDosNames.count(std::string(base)) != 0;
    };
    Reconciled reconciled = reconcileCatalogue(std::move(state.catalogue), state.addons, files);
    zipped.closeArchives();
    state.catalogue = std::move(reconciled.records);
    // An add-on of a higher episode than the game's (E5M1 and on) widens the boxes to it.
    for (const Record& record : state.catalogue) {
        if (!record.isFree()) state.levels = state.levels.including(record.level());
    }
    // By their real names, which the player knows them by (a left-out add-on has no short name).
    notices.leftOutCount = reconciled.leftOutCount;
    if (reconciled.firstLeftOut)
        notices.firstLeftOut = state.addons[*reconciled.firstLeftOut].realName();
    notices.games = std::move(reconciled.games);
    return notices;
}

void showUpdateNotices(Screen& screen, const UpdateNotices& notices) {
    // An archive or member refused: what it is and why, the first of them and how many more.
    if (!notices.refused.empty()) {
        const SystemError& first = notices.refused.front();
        std::size_t more = notices.refused.size() - 1;
        showMessageBox(
            screen, "Zip refused:", screenFileName(first.file()),
            screenFileName(first.detail()) +
                (more == 0 ? std::string() : "; and " + std::to_string(more) + " more refused"));
    }
    if (!notices.unreadable.empty()) {
        const SystemError& first = notices.unreadable.front();
        std::size_t more = notices.unreadable.size() - 1;
        showMessageBox(
            screen, first.errorName(),
            more == 0 ? first.file() : first.file() + " and " + std::to_string(more) + " more");
    }
    if (notices.leftOutCount != 0) {
        std::size_t count = notices.leftOutCount;
        const std::string first = screenFileName(notices.firstLeftOut);
        // A name too long for the line goes on the lines below it, whole.
        const bool fits =
            first.size() <= MESSAGE_LINE_WIDTH - std::string_view("left out, first ").size();
        const std::string title = count == 1
                                      ? std::string("Catalogue full: 1 add-on")
                                      : "Catalogue full: " + std::to_string(count) + " add-ons";
        const std::string lead = count == 1 ? "left out:" : "left out, first";
        if (fits) {
            showMessageBox(screen, title, lead + " " + first);
        } else {
            showMessageBox(screen, title, lead + (count == 1 ? "" : ":"), first);
        }
    }
}

RunOutcome runProgram(Screen& screen, Services& services, bool firstRun, std::string* unsavedState,
                      const std::string& lockHolder, std::optional<FolderListing> given) {
    Program program(screen, services);
    ProgramState& state = program.state;
    // The one read of the folder that answers every question of the start-up about it.
    const FolderListing listing = given ? std::move(*given) : FolderListing::read();
    const std::vector<Recovery> recoveries = recoverFolder(listing);
    CatalogueStamp stamp;
    state.catalogue = loadCatalogue(&stamp, &listing);
    state.catalogueStamp = stamp;
    drawMainFrame(screen);
    UpdateNotices notices;
    {
        SavedScreen emptyFrame = screen.saveScreen();
        showLoadingBox(screen);
        if (!scanDirectory(state, listing)) {
            emptyFrame.keep();
            return endWithoutWads(screen, whatTheFolderHolds(state, 0, 0));
        }
        notices = updateCatalogue(state, screen);
        const std::vector<std::string>& games = notices.games;
        // Nothing to list and no game to play: say what the *.WAD files are instead.
        const bool listed = std::any_of(state.catalogue.begin(), state.catalogue.end(),
                                        [](const Record& record) { return !record.isFree(); });
        if (!listed && notices.leftOutCount == 0 && !state.gameFileFound &&
            std::none_of(games.begin(), games.end(), isGameIwadName)) {
            emptyFrame.keep();
            return endWithoutWads(
                screen, whatTheFolderHolds(state, games.size(), notices.unreadable.size()));
        }
    }

    removeStaleTemporaries(listing);
    showRecoveries(screen, recoveries);
    try {
        showList(program);
        if (firstRun && !lockHolder.empty()) reportPassedLock(screen, lockHolder);
        if (firstRun) reportOtherCatalogues(screen, chooseCatalogue(listing));
        if (firstRun) reportSideCatalogues(screen, listing);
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
