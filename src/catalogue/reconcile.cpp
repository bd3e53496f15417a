#include "catalogue/reconcile.h"

#include <algorithm>
#include <unordered_set>

#include "files/dos_name.h"

namespace mj {
namespace {

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// The base of a file name: the name without its ".wad".
std::string_view baseOf(std::string_view fileName) {
    return fileName.substr(0, fileName.size() - 4);
}

}  // namespace

Reconciled reconcileCatalogue(CatalogueRecords records, const std::vector<DiskAddon>& disk,
                              const AddonFiles& files) {
    Reconciled out;
    std::unordered_map<std::string_view, std::size_t> byFileName;
    for (std::size_t at = 0; at < disk.size(); ++at) byFileName.emplace(disk[at].fileName, at);
    // The name each file stands under in the catalogue, once it has one.
    std::vector<std::string> names(disk.size());
    std::vector<bool> recorded(disk.size(), false);
    // Whether each file is the game's: asked once, of the files that matter only.
    std::vector<signed char> game(disk.size(), -1);
    auto isGame = [&](std::size_t at) {
        if (game[at] < 0) game[at] = files.isGame(disk[at].fileName) ? 1 : 0;
        return game[at] == 1;
    };
    std::unordered_set<std::string> shortNamesKept;

    // Which file each record stands for; NONE for a free record or one whose file is gone.
    std::vector<std::size_t> fileOf(records.size(), NONE);
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        const Record& record = records[slot];
        if (record.isFree()) continue;
        std::optional<std::string> real = record.realFileName();
        if (!real) continue;
        auto found = byFileName.find(*real);
        if (found == byFileName.end() || isGame(found->second)) continue;
        fileOf[slot] = found->second;
        if (names[found->second].empty()) {
            names[found->second] = record.addonName();
            shortNamesKept.insert(record.addonName());
        }
    }
    // The files with a DOS name of their own stand under it, unless a file kept it as its short
    // name (made before this file came).
    std::unordered_map<std::string, std::size_t> byDosName;
    for (std::size_t at = 0; at < disk.size(); ++at) {
        if (!names[at].empty() || disk[at].dosBase.empty()) continue;
        if (shortNamesKept.count(disk[at].dosBase) != 0) continue;
        names[at] = disk[at].dosBase;
        byDosName.emplace(paddedName(disk[at].dosBase), at);
    }
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        Record& record = records[slot];
        if (record.isFree() || fileOf[slot] != NONE || record.realFileName()) continue;
        auto found = byDosName.find(record.name());
        if (found != byDosName.end() && !isGame(found->second)) fileOf[slot] = found->second;
    }
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        Record& record = records[slot];
        if (fileOf[slot] == NONE) {
            record = Record();
            continue;
        }
        const std::string& fileName = disk[fileOf[slot]].fileName;
        recorded[fileOf[slot]] = true;
        if (files.changedLevel) {
            if (auto tag = files.changedLevel(fileName, record)) record.setTag(*tag);
        }
    }

    auto taken = [&](std::string_view base) {
        return byDosName.count(paddedName(base)) != 0 ||
               shortNamesKept.count(std::string(base)) != 0 ||
               (files.dosNameTaken && files.dosNameTaken(base));
    };
    auto freeSlot = records.begin();
    for (std::size_t at = 0; at < disk.size(); ++at) {
        if (recorded[at]) continue;
        if (freeSlot != records.end()) freeSlot = std::find(freeSlot, records.end(), Record());
        if (freeSlot == records.end()) {  // no room: left out of this run
            out.leftOut.push_back(disk[at].fileName);
            continue;
        }
        if (isGame(at)) continue;
        auto tag = files.levelTagOf(disk[at].fileName);
        if (!tag) continue;  // unreadable: left out of this run, tried again at the next
        std::string realName;
        if (names[at].empty()) {
            names[at] = shortDosName(baseOf(disk[at].fileName), taken);
            shortNamesKept.insert(names[at]);
            realName = disk[at].fileName;
        }
        *freeSlot = Record::forAddon(*tag, names[at], realName);
        recorded[at] = true;
    }

    for (std::size_t at = 0; at < disk.size(); ++at) {
        if (game[at] == 1) out.games.push_back(disk[at].fileName);
        if (recorded[at]) out.fileNames.emplace(names[at], disk[at].fileName);
    }
    std::sort(records.begin(), records.end());
    out.records = std::move(records);
    return out;
}

}  // namespace mj
