#include "catalogue/side_catalogue.h"

#include "catalogue/catalogue_file.h"
#include "files/dos_directory.h"
#include "files/new_file.h"

namespace mj {
namespace {

constexpr int SIDE_FILE_COUNT = 100;

// MAPJMP.NEW, then MAPJMP.N01 to MAPJMP.N99.
std::string sideName(int index) {
    if (index == 0) return SIDE_CATALOGUE_FILE;
    std::string name = "MAPJMP.N";
    name += static_cast<char>('0' + index / 10);
    name += static_cast<char>('0' + index % 10);
    return name;
}

}  // namespace

std::optional<std::string> writeSideCatalogue(const CatalogueRecords& records) {
    const std::string bytes = formatCatalogue(records);
    const FolderListing listing = FolderListing::read();
    for (int index = 0; index < SIDE_FILE_COUNT; ++index) {
        const std::string name = sideName(index);
        // A name taken in another case (mapjmp.new) counts as taken, as it would on DOS.
        if (listing.resolveDosName(name)) continue;
        // writeNewFile refuses a name made since the listing was read.
        if (writeNewFile(name, bytes)) return name;
    }
    // Every name is taken (perhaps by files of others): a file of this user's own elsewhere.
    return writeNewStateFile("MAPJMP", ".NEW", bytes);
}

std::vector<std::string> sideCatalogues(const FolderListing& listing) {
    std::vector<std::string> found;
    for (int index = 0; index < SIDE_FILE_COUNT; ++index) {
        // Only what a session can have left counts: a file of this user's own.
        auto name = listing.resolveDosName(sideName(index));
        if (name && isOwnRegularFile(*name)) found.push_back(*name);
    }
    return found;
}

}  // namespace mj
