#include "catalogue/reconcile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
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

// The first 16 bytes of a name with its ASCII letters in lower case, as one big-endian
// number: names that differ there compare as their keys do.
struct NameKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::size_t at = 0;
};

NameKey nameKey(std::string_view name, std::size_t at) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), sizeof bytes));
    // Each half read as a big-endian number, so that the first byte counts most.
    const auto bigEndian = [&](std::size_t from) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < 8; ++i) word = word << 8 | bytes[from + i];
        return asciiLowerWord(word);
    };
    return NameKey{bigEndian(0), bigEndian(8), at};
}

// Whether name `a` comes before `b`: by their ASCII letters in any case, then by their bytes,
// each byte as unsigned.
bool nameBefore(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto left = static_cast<unsigned char>(asciiLower(a[i]));
        const auto right = static_cast<unsigned char>(asciiLower(b[i]));
        if (left != right) return left < right;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The add-ons without a record, taken in the order of their real names: their ASCII letters in
// any case, then their bytes. The listing's order is the file system's, which the player never
// sees; in this one "map pack 01.wad" takes its slot and its short name (MAPPA~1) before
// "map pack 02.wad". A folder may hold 100,000 new names, of which the free slots take at most
// 80: each batch of the order is the lowest names after the last one taken, chosen in one pass
// over the files, mostly by a number made of their first bytes; a batch is twice as large as
// the one before, so that taking every name costs little more than sorting them.
class Newcomers {
  public:
    Newcomers(const Addons& disk, const std::vector<bool>& recorded)
        : disk_(disk), recorded_(recorded) {
        left_ = static_cast<std::size_t>(std::count(recorded.begin(), recorded.end(), false));
    }

    // The next add-on by name; nothing once every one has been taken.
    std::optional<std::size_t> next() {
        if (left_ == 0) return std::nullopt;
        if (taken_ == batch_.size()) chooseBatch();
        --left_;
        last_ = batch_[taken_++];
        return last_->at;
    }
    // How many have not been taken.
    std::size_t left() const { return left_; }
    // Up to `count` of the next ones, in their order, without taking them (as far as one batch
    // reaches).
    std::vector<const Addon*> upcoming(std::size_t count) {
        std::vector<const Addon*> found;
        if (left_ == 0) return found;
        if (taken_ == batch_.size()) chooseBatch();
        for (std::size_t at = taken_; at < batch_.size() && found.size() < count; ++at) {
            found.push_back(&disk_[batch_[at].at]);
        }
        return found;
    }

  private:
    void chooseBatch() {
        const std::size_t size =
            std::min(left_, std::max<std::size_t>(FIRST_BATCH, 2 * batch_.size()));
        const auto later = [this](const NameKey& a, const NameKey& b) { return before(a, b); };
        std::vector<NameKey> heap;  // the lowest so far, the highest of them on top
        heap.reserve(size);
        for (std::size_t at = 0; at < disk_.size(); ++at) {
            if (recorded_[at]) continue;
            const NameKey key = nameKey(disk_[at].realName(), at);
            if (last_ && !before(*last_, key)) continue;  // taken already
            if (heap.size() < size) {
                heap.push_back(key);
                std::push_heap(heap.begin(), heap.end(), later);
            } else if (before(key, heap.front())) {
                std::pop_heap(heap.begin(), heap.end(), later);
                heap.back() = key;
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
        std::sort_heap(heap.begin(), heap.end(), later);
        batch_ = std::move(heap);
        taken_ = 0;
    }

    bool before(const NameKey& a, const NameKey& b) const {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return nameBefore(disk_[a.at].realName(), disk_[b.at].realName());
    }

    // More than a catalogue's slots, so that one pass mostly serves a whole update.
    static constexpr std::size_t FIRST_BATCH = 128;

    const Addons& disk_;
    // Whether each file has a record; a newcomer given one was taken, and comes before the last
    // one taken too.
    const std::vector<bool>& recorded_;
    std::size_t left_ = 0;
    std::vector<NameKey> batch_;
    std::size_t taken_ = 0;  // of the batch
    std::optional<NameKey> last_;
};

// One reconciliation, phase by phase: the records indexed, the files matched to them (by the
// real name a record keeps, then by DOS name), a name of its own for each file, the records
// settled (named as their file stands, freed, or their level brought in line with the file),
// the new files given records, and the result.
class Reconciliation {
  public:
    Reconciliation(CatalogueRecords records, Addons& disk, const AddonFiles& files)
        : records_(std::move(records)),
          disk_(disk),
          files_(files),
          named_(disk.size(), Named::No),
          recorded_(disk.size(), false),
          game_(disk.size()),
          fileOf_(records_.size(), NONE) {}

    Reconciled run() {
        indexRecords();
        matchByRealName();
        matchByDosName();
        renameSharedNames();
        nameRecordsAsTheirFiles();
        settleRecords();
        addNewFiles();
        return result();
    }

  private:
    // The records in use by what matches them to a file: the real name they keep, else their
    // name columns. The catalogue is small and the folder may be huge: each file is looked up
    // in these, not the other way round.
    void indexRecords() {
        for (std::size_t slot = 0; slot < records_.size(); ++slot) {
            if (records_[slot].isFree()) continue;
            if (std::optional<std::string> real = records_[slot].realFileName()) {
                byRealName_[*real].push_back(slot);
            } else {
                byName_[records_[slot].name()].push_back(slot);
            }
        }
    }

    // A file whose real name a record keeps stands under that record's short name, when that
    // is one and no other file stands under it; else it is renamed (renameSharedNames).
    void matchByRealName() {
        if (byRealName_.empty()) return;
        for (std::size_t at = 0; at < disk_.size(); ++at) {
            auto found = byRealName_.find(disk_[at].realName());
            if (found == byRealName_.end() || isGame(at)) continue;
            for (std::size_t slot : found->second) fileOf_[slot] = at;
            byReal_.push_back(at);
            // W.BAT names the file by this name, and DOS reads it as a file name only when it
            // is one: a name with control bytes or '<', '>', '|' would be a command.
            const std::string name = records_[found->second.front()].addonName();
            if (!isShortName(name) || tildeNames_.count(asciiUpper(name)) != 0) {
                renamed_.push_back(at);
                continue;
            }
            setName(at, name);
            tildeNames_.insert(asciiUpper(name));
        }
    }

    // The files with a DOS name of their own stand under it, unless a file kept it as its short
    // name (made before this file came).
    void matchByDosName() {
        for (std::size_t at = 0; at < disk_.size(); ++at) {
            if (named_[at] != Named::No || !disk_[at].hasDosName()) continue;
            const std::string_view dosBase = Addon::baseOf(disk_[at].dosName());
            // Only names with a "~" can have been kept as short names.
            if (dosBase.find('~') != std::string_view::npos &&
                !tildeNames_.insert(std::string(dosBase)).second) {
                continue;
            }
            named_[at] = Named::OwnDosName;
            if (byName_.empty()) continue;
            auto found = byName_.find(paddedName(dosBase));
            if (found == byName_.end() || isGame(at)) continue;
            for (std::size_t slot : found->second) fileOf_[slot] = at;
        }
    }

    // Two files never stand under one name: Change, the notes box and --play would reach one
    // file through the other's record. A file matched by real name whose record's name could
    // not stay gets a new short name, unless it stands under its own DOS name now.
    void renameSharedNames() {
        for (std::size_t at : renamed_) {
            if (named_[at] != Named::No) continue;
            setName(at, newShortName(Addon::shortNameSource(disk_[at].realName())));
        }
    }

    // Records of one file under other names (edited by hand) take the file's name, so that
    // every record reaches its file by the name it shows.
    void nameRecordsAsTheirFiles() {
        if (byReal_.empty()) return;
        for (std::size_t slot = 0; slot < records_.size(); ++slot) {
            const std::size_t at = fileOf_[slot];
            if (at != NONE && records_[slot].addonName() != nameOf(at)) {
                records_[slot].setAddonName(nameOf(at));
            }
        }
    }

    // Records whose file is gone (or is the game's) become free; the others keep their file,
    // and take the level it holds when that changed behind the catalogue.
    void settleRecords() {
        for (std::size_t slot = 0; slot < records_.size(); ++slot) {
            Record& record = records_[slot];
            const std::size_t at = fileOf_[slot];
            if (at == NONE) {
                record = Record();
                continue;
            }
            recorded_[at] = true;
            if (files_.changedLevel) {
                if (auto tag = files_.changedLevel(disk_[at], record)) record.setTag(*tag);
            }
            disk_[at].setGame(record.level().game());
        }
    }

    // Each file without a record, in the order of real names (Newcomers), takes the
    // first free slot while free slots last, under its DOS name or a new short name.
    void addNewFiles() {
        auto freeSlot = records_.begin();
        Newcomers newcomers(disk_, recorded_);
        // Each of the first as many newcomers as there are free slots is looked inside: at
        // worst, every one before it took a slot.
        if (files_.willLookInside) {
            const auto free =
                static_cast<std::size_t>(std::count(records_.begin(), records_.end(), Record()));
            files_.willLookInside(newcomers.upcoming(free));
        }
        while (std::optional<std::size_t> next = newcomers.next()) {
            const std::size_t at = *next;
            freeSlot = std::find(freeSlot, records_.end(), Record());
            if (freeSlot == records_.end()) {  // no room: this one and the rest left out
                firstLeftOut_ = at;
                leftOutCount_ = 1 + newcomers.left();
                return;
            }
            if (isGame(at)) continue;
            auto tag = files_.levelTagOf(disk_[at]);
            if (!tag) continue;  // unreadable: left out of this run, tried again at the next
            std::string realName;
            if (named_[at] == Named::No) {
                setName(at, newShortName(Addon::shortNameSource(disk_[at].realName())));
                realName = disk_[at].realName();
            }
            *freeSlot = Record::forAddon(*tag, nameOf(at), realName);
            disk_[at].setGame(freeSlot->level().game());
            recorded_[at] = true;
        }
    }

    // The records sorted, each recorded file entered under its name, the games found.
    Reconciled result() {
        Reconciled out;
        for (std::size_t at = 0; at < disk_.size(); ++at) {
            if (game_[at] == true) out.games.push_back(disk_[at].realName());
            if (recorded_[at]) disk_.catalogue(at, nameOf(at));
        }
        std::sort(records_.begin(), records_.end());
        out.records = std::move(records_);
        out.leftOutCount = leftOutCount_;
        out.firstLeftOut = firstLeftOut_;
        return out;
    }

    std::string nameOf(std::size_t at) const {
        switch (named_[at]) {
            case Named::OwnDosName:
                return disk_[at].dosBase();
            case Named::Kept:
                return keptNames_.at(at);
            case Named::No:
                break;
        }
        return {};
    }
    void setName(std::size_t at, std::string name) {
        named_[at] = Named::Kept;
        keptNames_[at] = std::move(name);
    }

    // Whether a file is the game's: asked once, of the files that matter only.
    bool isGame(std::size_t at) {
        if (!game_[at]) game_[at] = files_.isGame(disk_[at]);
        return *game_[at];
    }

    // A short name made of `source` that no file of the folder stands under or has: a short
    // name always holds a "~", so only such names can be in its way.
    std::string newShortName(std::string_view source) {
        std::string name = shortDosName(source, [&](std::string_view base) {
            return tildeNames_.count(std::string(base)) != 0 ||
                   (files_.dosNameTaken && files_.dosNameTaken(base));
        });
        tildeNames_.insert(name);
        return name;
    }

    CatalogueRecords records_;
    Addons& disk_;
    const AddonFiles& files_;
    std::unordered_map<std::string, std::vector<std::size_t>> byRealName_;
    std::unordered_map<std::string, std::vector<std::size_t>> byName_;
    // The name each file stands under in the catalogue, once it has one: for most, their own
    // DOS name; the others' are kept apart, as a folder may hold 100,000 files.
    enum class Named : std::uint8_t { No, OwnDosName, Kept };
    std::vector<Named> named_;
    std::unordered_map<std::size_t, std::string> keptNames_;
    std::vector<bool> recorded_;
    // Whether each file is the game's, once asked.
    std::vector<std::optional<bool>> game_;
    // Which file each record stands for; NONE for a free record or one whose file is gone.
    std::vector<std::size_t> fileOf_;
    // Names with a "~" that files stand under: no new short name may take one.
    std::unordered_set<std::string> tildeNames_;
    // The files matched by their real name, and those of them whose record's name cannot stay
    // (no short name, or another file's already).
    std::vector<std::size_t> byReal_;
    std::vector<std::size_t> renamed_;
    std::size_t leftOutCount_ = 0;
    std::optional<std::size_t> firstLeftOut_;
};

}  // namespace

Reconciled reconcileCatalogue(CatalogueRecords records, Addons& disk, const AddonFiles& files) {
    return Reconciliation(std::move(records), disk, files).run();
}

}  // namespace mj
