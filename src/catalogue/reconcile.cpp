#include "catalogue/reconcile.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "files/dos_name.h"
#include "system/ascii.h"

namespace mj {
namespace {

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// Whether a record's name is one a short name could be: a DOS base name holding a "~".
bool isShortName(std::string_view name) {
    return isDosBaseName(name) && name.find('~') != std::string_view::npos;
}

// The add-ons without a record, in the order of their real names: their ASCII letters in any
// case, then their bytes. The listing's order is the file system's, which the player never
// sees; in this one "map pack 01.wad" takes its slot and its short name (MAPPA~1) before
// "map pack 02.wad".
std::vector<std::size_t> newcomersByName(const Addons& disk, const std::vector<bool>& recorded) {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    for (std::size_t at = 0; at < disk.size(); ++at) {
        if (!recorded[at]) keyed.emplace_back(asciiLower(disk[at].realName()), at);
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return disk[a.second].realName() < disk[b.second].realName();
    });
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const auto& entry : keyed) order.push_back(entry.second);
    return order;
}

}  // namespace

Reconciled reconcileCatalogue(CatalogueRecords records, Addons& disk, const AddonFiles& files) {
    Reconciled out;
    // The records in use by what matches them to a file: the real name they keep, else their
    // name columns. The catalogue is small and the folder may be huge: each file is looked up
    // in these, not the other way round.
    std::unordered_map<std::string, std::vector<std::size_t>> byRealName;
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        if (records[slot].isFree()) continue;
        if (std::optional<std::string> real = records[slot].realFileName()) {
            byRealName[*real].push_back(slot);
        } else {
            byName[records[slot].name()].push_back(slot);
        }
    }
    // The name each file stands under in the catalogue, once it has one.
    std::vector<std::string> names(disk.size());
    std::vector<bool> recorded(disk.size(), false);
    // Whether each file is the game's: asked once, of the files that matter only.
    std::vector<signed char> game(disk.size(), -1);
    auto isGame = [&](std::size_t at) {
        if (game[at] < 0) game[at] = files.isGame(disk[at]) ? 1 : 0;
        return game[at] == 1;
    };
    // Which file each record stands for; NONE for a free record or one whose file is gone.
    std::vector<std::size_t> fileOf(records.size(), NONE);
    // Names with a "~" that files stand under: no new short name may take one.
    std::unordered_set<std::string> tildeNames;

    // Files matched by their real name whose record's name cannot stay: it is no short name
    // (a DOS name with a "~"), or another file stands under it already. Each gets a new one.
    std::vector<std::size_t> renamed;
    // The files matched by their real name, whose every record takes the name the file has.
    std::vector<std::size_t> byReal;
    if (!byRealName.empty()) {
        for (std::size_t at = 0; at < disk.size(); ++at) {
            auto found = byRealName.find(disk[at].realName());
            if (found == byRealName.end() || isGame(at)) continue;
            for (std::size_t slot : found->second) fileOf[slot] = at;
            byReal.push_back(at);
            // W.BAT names the file by this name, and DOS reads it as a file name only when it
            // is one: a name with control bytes or '<', '>', '|' would be a command.
            const std::string name = records[found->second.front()].addonName();
            if (!isShortName(name) || tildeNames.count(dosUpperCase(name)) != 0) {
                renamed.push_back(at);
                continue;
            }
            names[at] = name;
            tildeNames.insert(dosUpperCase(name));
        }
    }
    // The files with a DOS name of their own stand under it, unless a file kept it as its short
    // name (made before this file came).
    for (std::size_t at = 0; at < disk.size(); ++at) {
        const std::string dosBase = disk[at].dosBase();
        if (!names[at].empty() || dosBase.empty() || tildeNames.count(dosBase) != 0) continue;
        names[at] = dosBase;
        if (dosBase.find('~') != std::string::npos) tildeNames.insert(dosBase);
        if (byName.empty()) continue;
        auto found = byName.find(paddedName(dosBase));
        if (found == byName.end() || isGame(at)) continue;
        for (std::size_t slot : found->second) fileOf[slot] = at;
    }
    // A short name always holds a "~", so only such names can be in its way.
    auto taken = [&](std::string_view base) {
        return tildeNames.count(std::string(base)) != 0 ||
               (files.dosNameTaken && files.dosNameTaken(base));
    };
    // Two files never stand under one name: Change, the notes box and --play would reach one
    // file through the other's record.
    for (std::size_t at : renamed) {
        if (!names[at].empty()) continue;  // it stands under its own DOS name now
        names[at] = shortDosName(Addon::shortNameSource(disk[at].realName()), taken);
        tildeNames.insert(names[at]);
    }
    // Records of one file under other names (edited by hand) take the file's name, so that
    // every record reaches its file by the name it shows.
    if (!byReal.empty()) {
        for (std::size_t slot = 0; slot < records.size(); ++slot) {
            const std::size_t at = fileOf[slot];
            if (at != NONE && records[slot].addonName() != names[at]) {
                records[slot].setAddonName(names[at]);
            }
        }
    }
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        Record& record = records[slot];
        if (fileOf[slot] == NONE) {
            record = Record();
            continue;
        }
        recorded[fileOf[slot]] = true;
        if (files.changedLevel) {
            if (auto tag = files.changedLevel(disk[fileOf[slot]], record)) {
                record.setTag(*tag);
            }
        }
        disk[fileOf[slot]].setGame(record.level().game());
    }

    auto freeSlot = records.begin();
    for (std::size_t at : newcomersByName(disk, recorded)) {
        if (freeSlot != records.end()) freeSlot = std::find(freeSlot, records.end(), Record());
        if (freeSlot == records.end()) {  // no room: left out of this run
            out.leftOut.push_back(at);
            continue;
        }
        if (isGame(at)) continue;
        auto tag = files.levelTagOf(disk[at]);
        if (!tag) continue;  // unreadable: left out of this run, tried again at the next
        std::string realName;
        if (names[at].empty()) {
            names[at] = shortDosName(Addon::shortNameSource(disk[at].realName()), taken);
            tildeNames.insert(names[at]);
            realName = disk[at].realName();
        }
        *freeSlot = Record::forAddon(*tag, names[at], realName);
        disk[at].setGame(freeSlot->level().game());
        recorded[at] = true;
    }

    for (std::size_t at = 0; at < disk.size(); ++at) {
        if (game[at] == 1) out.games.push_back(disk[at].realName());
        if (recorded[at]) disk.catalogue(at, names[at]);
    }
    std::sort(records.begin(), records.end());
    out.records = std::move(records);
    return out;
}

}  // namespace mj
