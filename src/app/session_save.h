// Saving this session's catalogue without losing another's: MAPJMP.DAT is written only while it
// is still the file this session read or last wrote, unless the user says otherwise, and a
// catalogue that cannot go there at an ending that cannot ask goes to the side file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/program.h"
#include "catalogue/catalogue_file.h"
#include "files/folder_listing.h"
#include "system/system_error.h"

namespace mj {

// Before a save the user can be asked about. True to go ahead: MAPJMP.DAT is still the file
// this session knows, or it changed and the user pressed Y in the box that says so. False when
// any other key was pressed; `otherKeys` is that key's line (" any other key quits without
// saving.").
bool mayOverwriteCatalogue(Program& program, std::string_view otherKeys);

// Saves the catalogue and remembers the file written. Throws SystemError as saveCatalogue.
void saveSessionCatalogue(Program& program);

// How a save the user can be asked about went: saved; not, the user kept the file another
// program changed; or not, the write failed (`error` says why, and the old file is whole).
struct SessionSave {
    enum class Outcome { Saved, Declined, Failed };
    Outcome outcome = Outcome::Saved;
    std::optional<SystemError> error;
};

// The save, else what the user said: mayOverwriteCatalogue with `otherKeys`, then
// saveSessionCatalogue, its SystemError caught.
SessionSave saveAskingFirst(Program& program, std::string_view otherKeys);

// For an ending that cannot ask (a hang-up, SIGTERM, a vanished terminal): saves the catalogue
// when MAPJMP.DAT is still the file this session knows; when it changed, or the save fails, the
// catalogue goes to the side file instead. Returns the line to print on standard error once the
// terminal is given back (empty when all was saved).
std::string saveWithoutAsking(Program& program);

// At start-up, a box naming the side files kept in the folder listed, if there are any; the
// files are left as they are.
void reportSideCatalogues(Screen& screen, const FolderListing& listing);

// At start-up, a box saying that the folder's lock, held by `holder` (who may not write in the
// folder), was passed by.
void reportPassedLock(Screen& screen, const std::string& holder);

// At start-up, a box naming the catalogue read when other files have its name in another case
// (or are another user's in a sticky folder), and the first of those, which are not used.
void reportOtherCatalogues(Screen& screen, const CatalogueChoice& choice);

}  // namespace mj
