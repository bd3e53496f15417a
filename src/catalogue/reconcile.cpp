#include "catalogue/reconcile.h"

#include <algorithm>
#include <set>

namespace mj {

CatalogueRecords reconcileCatalogue(CatalogueRecords records,
                                    const std::vector<std::string>& diskNames,
                                    const LevelTagReader& levelTagOf) {
    std::set<std::string> onDisk;
    for (const std::string& name : diskNames) onDisk.insert(paddedName(name));
    std::set<std::string> known;
    for (Record& record : records) {
        if (onDisk.count(record.name()) == 0) {
            record = Record();
        } else {
            known.insert(record.name());
        }
    }

    auto freeSlot = records.begin();
    for (const std::string& name : diskNames) {
        if (known.count(paddedName(name)) != 0) continue;
        freeSlot = std::find(freeSlot, records.end(), Record());
        if (freeSlot == records.end()) break;  // no room: left out of this run
        auto tag = levelTagOf(name + ".WAD");
        if (!tag) continue;  // unreadable: left out of this run, tried again at the next
        *freeSlot = Record::forAddon(*tag, name);
        known.insert(paddedName(name));
    }

    std::sort(records.begin(), records.end());
    return records;
}

}  // namespace mj
