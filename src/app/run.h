// One run of the program from start to end: read the catalogue, list the add-ons and bring
// the catalogue in line with them, run the main screen, save on quit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "files/folder_listing.h"
#include "system/system_error.h"
#include "terminal/terminal.h"

namespace mj {

// Lists the *.WAD files other than the game's own DOOM.WAD and DOOM1.WAD into `addons`
// (listAddons), and finds the game's levels from the IWAD the game command starts
// (findGameIwad). False when the listing held no *.WAD file at all.
bool scanDirectory(ProgramState& state, const FolderListing& listing);

// What the update leaves for the user to know once the main screen shows: the add-ons whose
// files could not be read (each error names its file), and the add-ons left out because the
// catalogue had no free slot for them, both in listing order; and the files found to be the
// game's (IWADs), which the start-up asks about when nothing else is there.
struct UpdateNotices {
    std::vector<SystemError> unreadable;
    // Archives and archive members refused (hostile or broken), each with the reason in its
    // detail.
    std::vector<SystemError> refused;
    // How many add-ons were left out for want of a free slot, and the real name of the first
    // of them in name order; a box shows it, as the screen shows names (screenFileName), and
    // how many.
    std::size_t leftOutCount = 0;
    std::string firstLeftOut;
    std::vector<std::string> games;  // real names
};

// Brings the catalogue in line with the add-ons found and widens the game's levels to the
// episode of any add-on of a higher one (GameLevels::including). A new add-on whose file cannot
// be read gets no record in this run; the next start-up tries it again. Files are looked inside
// (is it the game's, which level does it hold) only when they have a record or take a free
// slot. Draws nothing.
UpdateNotices reconcileWithFolder(ProgramState& state);

// The loading box's progress line, shown, then reconcileWithFolder.
UpdateNotices updateCatalogue(ProgramState& state, Screen& screen);

// The boxes of the notices, one after the other, each closed by a key.
void showUpdateNotices(Screen& screen, const UpdateNotices& notices);

// How a session that ended without a question leaves runProgram: the SessionEnd, with the line
// to print on standard error once the terminal is given back (empty when all was saved).
class EndedSession : public SessionEnd {
  public:
    EndedSession(const SessionEnd& end, std::string note)
        : SessionEnd(end), note_(std::move(note)) {}
    const std::string& note() const { return note_; }

  private:
    std::string note_;
};

// Runs the program once on a fresh state. Throws SystemError when the start-up fails (the
// catalogue missing or short); nothing is written then. Throws EndedSession when the session
// ends without a question. The first run of a process (`firstRun`) names the side files kept
// in the folder; a restart does not again. After RunOutcome::QuitUnsaved, `unsavedState` (when
// given) gets what the failed save said the catalogue holds (SystemError::fileState).
// `lockHolder`, when not empty, names the holder of the folder's lock, passed by because it
// may not write in the folder; the first run says so in a box. `listing`, when given, is the
// folder as read once the lock was held, which the run takes instead of reading it again.
RunOutcome runProgram(Screen& screen, Services& services, bool firstRun = true,
                      std::string* unsavedState = nullptr, const std::string& lockHolder = {},
                      std::optional<FolderListing> listing = std::nullopt);

}  // namespace mj
