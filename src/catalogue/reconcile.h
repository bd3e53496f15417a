// Bringing the catalogue in line with the add-on files on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/record.h"
#include "wad/addon.h"

namespace mj {

// The level tag of an add-on; nothing when its file cannot be read.
using LevelTagReader = std::function<std::optional<std::string>(Addon& addon)>;

// What the update asks of the files; each is asked only of a file that has a record or takes
// a free slot, so that files left out are never opened.
struct AddonFiles {
    // Whether the file is the game's (an IWAD), not an add-on.
    std::function<bool(const Addon& addon)> isGame;
    // The level tag of a file new to the catalogue.
    LevelTagReader levelTagOf;
    // The tag a known record should now hold, when its file holds another level than the
    // record names (a change of level whose catalogue save was cut off); nothing to keep it.
    std::function<std::optional<std::string>(Addon& addon, const Record& record)> changedLevel;
    // Whether a DOS base name is another *.WAD file's in the folder (the game's, or one that
    // is no regular file), so that no short name is made of it.
    std::function<bool(std::string_view base)> dosNameTaken;
    // Told, before the files new to the catalogue are looked inside, of those among them that
    // are looked inside whatever they hold (as many as there are free slots), in the order
    // they are: they may be opened meanwhile, several at once.
    std::function<void(const std::vector<const Addon*>& addons)> willLookInside;
};

struct Reconciled {
    CatalogueRecords records;
    // The files left out for want of a free slot: how many, and the first of them by real name
    // (an index into the files on disk); not looked inside, so a game's file among them counts
    // too.
    std::size_t leftOutCount = 0;
    std::optional<std::size_t> firstLeftOut;
    // The files found to be the game's, in listing order.
    std::vector<std::string> games;
};

// The records of the add-ons on disk (in listing order, any number). A record is matched to
// its file by the real name it keeps after column 72, else by its name in columns 5 to 12,
// which then is the file's DOS name. Records whose file is gone (or is the game's) become free;
// each file without a record, in the order of the real names (ASCII letters in any case, then
// bytes), gets one in the first free slot, while free slots last, with the
// tag `levelTagOf` reads (a file that cannot be read gets none), under its DOS name, or, for a
// file without one, under a new short name (NAME~1) that no other *.WAD file of the folder
// has, the real name kept in the record. A known add-on keeps its record (and so its short
// name and notes) whatever its place in the listing and whatever other files come and go.
// Then the records are sorted. Each add-on that has a record is entered in `disk` under the
// name its record stands under (Addons::catalogue).
Reconciled reconcileCatalogue(CatalogueRecords records, Addons& disk, const AddonFiles& files);

}  // namespace mj
