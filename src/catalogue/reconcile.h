// Bringing the catalogue in line with the add-on files on disk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/record.h"

namespace mj {

// The level tag of an add-on, given its file name ("NAME.WAD"); nothing when the file cannot
// be read.
using LevelTagReader = std::function<std::optional<std::string>(const std::string& fileName)>;

// The records of the add-ons named (base names, in listing order, any number): records of
// names that are gone become free; each name without a record gets one in the first free
// slot, with the tag `levelTagOf` reads, while free slots last (the rest are left out, as is
// an add-on whose tag cannot be read); then the records are sorted. A known add-on keeps its
// record (and so its notes) whatever its place in the listing.
CatalogueRecords reconcileCatalogue(CatalogueRecords records,
                                    const std::vector<std::string>& diskNames,
                                    const LevelTagReader& levelTagOf);

}  // namespace mj
