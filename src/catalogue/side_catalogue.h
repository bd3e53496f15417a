// The side file: where a session's catalogue goes when it ends without being able to ask and
// cannot, or must not, replace MAPJMP.DAT (the file changed behind its back, or the save
// failed). "MAPJMP.NEW" beside the catalogue, a DOS name like every other file of the folder,
// in the manner of the ".new" files that package tools leave beside a changed configuration:
// the catalogue that was not put in place, kept for the user to compare and never applied by
// the program. A second such ending while one is kept takes "MAPJMP.N01" to "MAPJMP.N99", so no
// side file is ever written over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/record.h"
#include "files/folder_listing.h"

namespace mj {

inline constexpr const char* SIDE_CATALOGUE_FILE = "MAPJMP.NEW";

// Writes the records, as MAPJMP.DAT would hold them, to the first side file name that nothing
// holds, and returns that name. When all are taken, they go to a new file of this user's state
// folder (see writeNewStateFile), whose path is returned; nothing when that fails too.
// SystemError when a side file cannot be written.
std::optional<std::string> writeSideCatalogue(const CatalogueRecords& records);

// The side files of the folder listed (their names as on disk), in the order they were taken:
// regular files of this user's own only; anything else under their names is not one.
std::vector<std::string> sideCatalogues(const FolderListing& listing);

}  // namespace mj
