#include "wad/addon.h"

#include <algorithm>

#include "files/dos_name.h"
#include "files/folder_listing.h"
#include "system/ascii.h"
#include "system/signals.h"

namespace mj {

std::string AddonFile::dosBase() const {
    return std::string(Addon::baseOf(dosName));
}

Addon::Addon(std::string realName, std::string dosName)
    : file_{std::move(realName), std::move(dosName)} {}

Addon::Addon(const Addon& other)
    : file_(other.file_),
      extras_(other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr) {}

Addon& Addon::operator=(const Addon& other) {
    if (this != &other) *this = Addon(other);
    return *this;
}

Addon::~Addon() = default;

Addon::Extras& Addon::extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

const std::vector<AddonFile>& Addon::travelling() const {
    static const std::vector<AddonFile> none;
    return extras_ ? extras_->travelling : none;
}

std::string Addon::dosFileName(std::string_view base) {
    std::string name(base);
    name += WAD_SUFFIX;
    return name;
}

bool Addon::hasWadSuffix(std::string_view fileName) {
    return fileName.size() > WAD_SUFFIX.size() && endsWithIgnoringAsciiCase(fileName, WAD_SUFFIX);
}

std::string_view Addon::baseOf(std::string_view fileName) {
    if (!endsWithIgnoringAsciiCase(fileName, WAD_SUFFIX)) return fileName;
    return fileName.substr(0, fileName.size() - WAD_SUFFIX.size());
}

bool Addon::isDosFileName(std::string_view fileName) {
    return hasWadSuffix(fileName) && isDosBaseName(asciiUpper(baseOf(fileName)));
}

bool Addon::isPatchName(std::string_view fileName) {
    for (std::string_view suffix : PATCH_SUFFIXES) {
        if (fileName.size() > suffix.size() && endsWithIgnoringAsciiCase(fileName, suffix)) {
            return true;
        }
    }
    return false;
}

namespace {

// The DOS name of a patch of the add-on of DOS base name `base`: the base and the patch's
// suffix, in upper case.
std::string patchDosName(std::string_view base, std::string_view patchName) {
    std::string name(base);
    const std::size_t dot = patchName.rfind('.');
    name += asciiUpper(patchName.substr(dot));
    return name;
}

}  // namespace

void Addon::setDosBase(std::string_view base) {
    file_.dosName = dosFileName(base);
    if (!extras_) return;
    for (AddonFile& file : extras_->travelling) {
        if (isPatchName(file.realName)) file.dosName = patchDosName(base, file.realName);
    }
}

void Addon::addTravelling(AddonFile file) {
    if (hasDosName() && isPatchName(file.realName)) {
        file.dosName = patchDosName(dosBase(), file.realName);
    }
    extras().travelling.push_back(std::move(file));
}

std::vector<AddonFile> Addon::patches() const {
    std::vector<AddonFile> found;
    for (const AddonFile& file : travelling()) {
        if (isPatchName(file.realName)) found.push_back(file);
    }
    return found;
}

std::optional<AddonFile> Addon::patchLike(std::string_view patchName) const {
    const std::string_view suffix =
        patchName.substr(std::min(patchName.rfind('.'), patchName.size()));
    for (const AddonFile& patch : patches()) {
        if (endsWithIgnoringAsciiCase(patch.realName, suffix)) return patch;
    }
    return std::nullopt;
}

std::string Addon::dosNameOfPatchedAddon(std::string_view patchName) {
    std::string name(patchName.substr(0, patchName.rfind('.')));
    name += WAD_SUFFIX;
    return name;
}

void Addons::catalogue(std::size_t at, std::string_view base) {
    addons_[at].setDosBase(base);
    catalogued_.emplace(std::string(base), at);
}

const Addon* Addons::catalogued(std::string_view base) const {
    auto found = catalogued_.find(std::string(base));
    return found != catalogued_.end() ? &addons_[found->second] : nullptr;
}

const Addon* Addons::withOwnDosName(std::string_view dosName) const {
    if (!ownDosNames_) {
        ownDosNames_.emplace();
        for (std::size_t at = 0; at < addons_.size(); ++at) {
            if (addons_[at].hasDosName()) ownDosNames_->emplace(addons_[at].dosName(), at);
        }
    }
    auto found = ownDosNames_->find(asciiUpper(dosName));
    return found != ownDosNames_->end() ? &addons_[found->second] : nullptr;
}

std::string_view Addon::shortNameSource(std::string_view realName) {
    std::size_t slash = realName.rfind('/');
    return baseOf(slash == std::string_view::npos ? realName : realName.substr(slash + 1));
}

bool Addons::holdsRealName(std::string_view realName) const {
    return withRealName(realName) != nullptr;
}

const Addon* Addons::withRealName(std::string_view realName) const {
    if (!realNames_) {
        realNames_.emplace();
        for (std::size_t at = 0; at < addons_.size(); ++at) {
            realNames_->emplace(addons_[at].realName(), at);
        }
    }
    auto found = realNames_->find(std::string(realName));
    return found != realNames_->end() ? &addons_[found->second] : nullptr;
}

namespace {

// The folder's patch files (*.DEH, *.BEX in any case) by their names in upper case, each name's
// entries in listing order: one pass over the listing, so that a folder of many add-ons and
// few patches asks a small table, not the whole listing, for each add-on's.
using PatchNames = std::unordered_map<std::string, std::vector<std::size_t>>;

PatchNames patchNamesOf(const FolderListing& listing) {
    PatchNames names;
    const std::vector<FolderListing::Entry>& entries = listing.entries();
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const std::string& name = entries[at].name;
        for (std::string_view suffix : PATCH_SUFFIXES) {
            // Most names are of other files: the suffix's first letter tells most of them.
            if (name.size() <= suffix.size() ||
                asciiUpper(name[name.size() - suffix.size() + 1]) != suffix[1] ||
                !endsWithIgnoringAsciiCase(name, suffix)) {
                continue;
            }
            names[asciiUpper(name)].push_back(at);
        }
    }
    return names;
}

// The patch of the add-on file `realName` in the listing, as listAddons takes it.
std::optional<std::string> patchOf(const FolderListing& listing, const PatchNames& patches,
                                   std::string_view realName) {
    if (patches.empty()) return std::nullopt;
    const std::string_view base = Addon::baseOf(realName);
    for (std::string_view suffix : PATCH_SUFFIXES) {
        std::string wanted(base);
        wanted += suffix;
        auto found = patches.find(asciiUpper(wanted));
        if (found == patches.end()) continue;
        std::optional<std::string> taken;
        for (std::size_t at : found->second) {
            const FolderListing::Entry& entry = listing.entries()[at];
            if (!listing.isRegularFile(entry)) continue;
            if (entry.name.compare(0, base.size(), base) == 0) {
                return entry.name;  // the add-on's own base, as its file spells it
            }
            if (!taken) taken = entry.name;
        }
        if (taken) return taken;
    }
    return std::nullopt;
}

}  // namespace

AddonListing listAddons(const FolderListing& listing) {
    AddonListing found;
    found.hidden = listing.hiddenWads();
    // Every regular *.WAD file goes straight to the add-ons or the game's own files, with its
    // DOS name where it has one: a folder of 100,000 add-ons is not copied on the way.
    found.addons.reserve(listing.wadEntries().size());
    // DOS name -> the file that has it, for names that differ from another only in case: where
    // it went (the game's files or the add-ons) and its place there.
    struct Placed {
        bool game;
        std::size_t at;
    };
    std::unordered_map<std::string, Placed> byDosName;
    std::size_t seen = 0;
    for (std::size_t at : listing.wadEntries()) {
        if (++seen % 1024 == 0) endIfSignalled();  // a huge folder takes a while
        const FolderListing::Entry& entry = listing.entries()[at];
        const std::string_view base = Addon::baseOf(entry.name);
        const bool dosBase = isDosBaseName(base);
        if (dosBase && base.find('~') != std::string_view::npos) {
            found.tildeDosNames.insert(asciiUpper(base));
        }
        if (!listing.isRegularFile(entry)) {
            ++found.notRegular;
            continue;
        }
        const bool game = isNamedGameFile(entry.name);
        Addons& into = game ? found.gameFiles : found.addons;
        std::string dosName;
        if (dosBase) {
            dosName = asciiUpper(entry.name);
            if (listing.sharesNameIgnoringCase(at)) {
                auto [known, added] = byDosName.try_emplace(dosName, Placed{game, into.size()});
                if (!added && entry.name == dosName) {
                    // The upper-case name wins over one of another case listed before it,
                    // which then needs a short name.
                    Addons& other = known->second.game ? found.gameFiles : found.addons;
                    Addon& earlier = other[known->second.at];
                    earlier = Addon(earlier.realName());
                    known->second = Placed{game, into.size()};
                } else if (!added) {
                    dosName.clear();
                }
            }
        }
        into.emplace(entry.name, std::move(dosName));
    }
    // The patches are given once every DOS name is settled, as a patch's DOS name is its
    // add-on's.
    const PatchNames patches = patchNamesOf(listing);
    if (!patches.empty()) {
        for (std::size_t at = 0; at < found.addons.size(); ++at) {
            Addon& addon = found.addons[at];
            if (std::optional<std::string> patch = patchOf(listing, patches, addon.realName())) {
                addon.addTravelling(AddonFile{std::move(*patch), {}});
            }
        }
    }
    return found;
}

}  // namespace mj
