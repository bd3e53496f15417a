// The catalogue file "MAPJMP.DAT": 80 records, each ended by CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record.h"
#include "files/file_stamp.h"
#include "files/folder_listing.h"

namespace mj {

inline constexpr const char* CATALOGUE_FILE = "MAPJMP.DAT";

// Which file of the folder is the catalogue, by one rule for the lock, every read, every save
// and the journals. Of the names that are MAPJMP.DAT in any case, the regular files (links to
// them included) count, less those of another user in a sticky folder of a third (as /tmp):
// anyone may make a file there, so another user's is not this user's catalogue, however it
// is spelled. Of those that count, MAPJMP.DAT itself is the catalogue, else the first listed.
struct CatalogueChoice {
    // The catalogue; nothing when none is here. Where no regular file has the name, the name
    // that something else has (a link to nothing, a folder), so that opening it says what it
    // is.
    std::optional<std::string> name;
    // The other regular files of the name, and anything of another user's of the name in a
    // sticky folder: not used.
    std::vector<std::string> passedBy;
    // The owner of the first of them that is another user's in a sticky folder, when no file
    // is the catalogue.
    std::optional<std::uint32_t> foreignOwner;
};
CatalogueChoice chooseCatalogue(const FolderListing& listing);
// The name the catalogue is read and written under: the one chosen, else MAPJMP.DAT. Reads
// the folder when no listing is given.
std::string catalogueFileName(const FolderListing* listing = nullptr);
// The name of the file the folder's lock guards (FolderLock::take): the catalogue's, or an
// empty name, which no file has, where the only files of its name are another user's in a
// sticky folder: that user changes no catalogue of this one's by changing their own.
std::string guardedCatalogueName(const CatalogueChoice& choice);
// The choice in the current folder, from one read of it; in one that cannot be listed,
// MAPJMP.DAT as it is.
CatalogueChoice chooseCatalogueHere();

// The first 80 lines of the bytes (ended by CR LF, LF or CR), each padded with FILLER to 72
// characters; nothing when there are fewer than 80 lines.
std::optional<CatalogueRecords> parseCatalogue(std::string_view bytes);

// The file's bytes: each record as held, followed by CR LF.
std::string formatCatalogue(const CatalogueRecords& records);

// What a session knows of the catalogue file it read or last wrote: the length and a hash of
// the bytes it read from the start (all it wrote, after a save), whether that was the whole
// file, and the file's stamp then.
struct CatalogueStamp {
    std::optional<FileStamp> file;
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    bool whole = false;
    // The user who owns the file that was read.
    std::uint32_t owner = 0;
};

// Reads the catalogue (chooseCatalogue), no further than its 80th line. Throws SystemError:
// "File not found" when it is missing, "Input past end of file" when it is short, "Permission
// denied" naming another user's file when that is the only one of its name. `stamp`, when given,
// gets what tells this version of the file from a later one. `listing`, when given, is the folder
// as the start-up read it, where the file's name is looked up.
CatalogueRecords loadCatalogue(CatalogueStamp* stamp = nullptr,
                               const FolderListing* listing = nullptr);

// Replaces "MAPJMP.DAT" whole with the records; a failure leaves the old file intact. `stamp`,
// when given, becomes that of the file written.
void saveCatalogue(const CatalogueRecords& records, CatalogueStamp* stamp = nullptr);

// Whether the stamp is of a file that holds exactly these records, as a save writes them.
bool stampHoldsRecords(const CatalogueStamp& stamp, const CatalogueRecords& records);

// Whether "MAPJMP.DAT" no longer holds what the stamp knows: it is gone, or its bytes differ.
// The same bytes in another file (a restore, a sync, a touch) are no change, as nothing would
// be lost by writing over them. Of a file that was not read whole (a catalogue of megabytes)
// the unread rest is taken as unchanged only while the stamp of the file is the same.
bool catalogueChangedSince(const CatalogueStamp& stamp);

// Writes an empty catalogue (80 free records). False, writing nothing, when one exists (in
// any case of its name); a failed write throws SystemError.
bool createEmptyCatalogue();

}  // namespace mj
