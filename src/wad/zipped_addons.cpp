/*
 * Finds the .wad and patch members of a folder's zip archives and answers questions about them by
 * real name. `list` fills the tables of archives, members and add-ons; later lookups turn a real
 * name into a Place, an index into the archives and one into that archive's members. An image is
 * looked for in memory, then in the user's cache, then read from the archive and kept in both. The
 * calls that read an archive share `open_`, so one object serves one thread at a time;
 * `readImages` gives its threads archives of their own instead.
 */
#include "wad/zipped_addons.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "files/folder_listing.h"
#include "system/ascii.h"
#include "system/signals.h"
#include "wad/addon_text.h"
#include "wad/wad_image.h"

namespace mj {

namespace {

// Counts the calling thread, which works too: at most three helpers are started.
constexpr std::size_t MOST_READING_THREADS = 4;

// The member's name without its ending, in upper case, folder included: what a patch shares
// with its add-on ("MAPS/E2M4" for "maps/e2m4.wad" and "maps/E2M4.DEH").
std::string patchKey(std::string_view name) {
    // Only the last dot counts, so "maps/a.b.wad" gives "MAPS/A.B"; with no dot the whole name is
    // the key.
    std::size_t dot = name.rfind('.');
    return asciiUpper(name.substr(0, dot));
}

}  // namespace

// The ending alone is no patch name: ".deh" has four characters and fails the size test.
bool isPatchName(std::string_view name) {
    return name.size() > 4 &&
           (endsWithIgnoringAsciiCase(name, ".deh") || endsWithIgnoringAsciiCase(name, ".bex"));
}

ZippedAddons ZippedAddons::list(const FolderListing& listing, std::optional<ZipCache> cache) {
    ZippedAddons found;
    found.cache_ = std::move(cache);
    for (std::size_t at : listing.zipEntries()) {
        endIfSignalled();
        const FolderListing::Entry& entry = listing.entries()[at];
        if (!listing.isRegularFile(entry)) continue;
        std::unique_ptr<ZipArchive> archive;
        try {
            archive = std::make_unique<ZipArchive>(ZipArchive::open(entry.name));
        } catch (const SystemError& error) {
            found.problems_.push_back(error);
            continue;
        }
        // The index this archive will have once it is pushed below. An archive that fails to open
        // is skipped before this, so the indexes kept in `members_` stay in step with `archives_`.
        const std::size_t archiveAt = found.archives_.size();
        // A key can hold several members: "maps/E2M4.DEH" and "maps/e2m4.bex" both stand under
        // "MAPS/E2M4" and both travel with "maps/e2m4.wad".
        std::unordered_map<std::string, std::vector<std::size_t>> patches;
        std::vector<std::size_t> wads;
        for (std::size_t m = 0; m < archive->members().size(); ++m) {
            const ZipMember& member = archive->members()[m];
            if (member.directory) continue;
            const bool wad = Addon::hasWadSuffix(member.baseName());
            const bool patch = isPatchName(member.baseName());
            if (!wad && !patch) continue;
            // A faulty member is reported but never enters `members_`, so `holds` denies it and no
            // add-on takes it along as a patch.
            if (member.fault != MemberFault::None) {
                found.problems_.push_back(
                    SystemError(DosError::PathFileAccessError, archive->memberPath(member))
                        .setDetail(std::string(memberFaultText(member.fault))));
                continue;
            }
            found.members_.emplace(archive->memberPath(member), Place{archiveAt, m});
            if (wad) wads.push_back(m);
            if (patch) patches[patchKey(member.name)].push_back(m);
        }
        // A second pass, because a patch may stand after its .wad in the archive; only now are all
        // the patches known.
        for (std::size_t m : wads) {
            const ZipMember& member = archive->members()[m];
            Addon addon(archive->memberPath(member));
            if (auto with = patches.find(patchKey(member.name)); with != patches.end()) {
                for (std::size_t p : with->second) {
                    addon.addTravelling({archive->memberPath(archive->members()[p]), ""});
                }
            }
            found.addons_.push_back(std::move(addon));
        }
        // Only the handle is let go. The member list is still read afterwards, as
        // `rememberedImage` does without opening the archive again.
        archive->close();
        found.archives_.push_back(std::move(archive));
    }
    return found;
}

bool ZippedAddons::holds(std::string_view realName) const {
    return members_.count(std::string(realName)) != 0;
}

// Searches the add-ons one by one. A patch is a listed member but no add-on, so this can give null
// where `holds` is true.
const Addon* ZippedAddons::addon(std::string_view realName) const {
    for (const Addon& addon : addons_) {
        if (addon.realName() == realName) return &addon;
    }
    return nullptr;
}

const ZippedAddons::Place& ZippedAddons::placeOf(std::string_view realName) const {
    auto found = members_.find(std::string(realName));
    if (found == members_.end()) throw SystemError(ENOENT, std::string(realName));
    return found->second;
}

bool ZippedAddons::isPwadImage(const ByteImage& image) {
    char first[4] = {};
    // A member shorter than four bytes fails the count and is no PWAD. The length is given to the
    // view because `first` has no closing NUL.
    return image.readAt(0, first, sizeof first) == sizeof first &&
           std::string_view(first, 4) == "PWAD";
}

std::optional<ByteImage> ZippedAddons::rememberedImage(const Place& place,
                                                       const std::string& name) const {
    if (!cache_) return std::nullopt;
    const ZipArchive& archive = *archives_[place.archive];
    const ZipMember& member = archive.members()[place.member];
    std::optional<std::string> facts = cache_->remembered(archive, member);
    if (!facts) return std::nullopt;
    std::optional<ByteImage> image = ByteImage::parse(name, *facts);
    // Remembered facts that parse but speak of another size count as nothing remembered, so the
    // caller reads the member again.
    if (image && image->size() != member.size) image.reset();
    return image;
}

ByteImage ZippedAddons::readImage(const ZipArchive& archive, const ZipMember& member,
                                  const std::string& name) const {
    ZipMemberStream stream = archive.openMember(member);
    ByteImage image = readWadImage(name, member.size, [&](char* buffer, std::size_t count) {
        return stream.read(buffer, count);
    });
    // Reached only when the whole member was read: an error in `readWadImage` leaves before this,
    // so a partial image is never remembered.
    if (cache_) cache_->remember(archive, member, image.serialize());
    return image;
}

// The reference stays good while further images are added, since an unordered_map does not move
// its elements when it grows. A failed read stores nothing, so the next call tries again.
const ByteImage& ZippedAddons::image(std::string_view realName) {
    const std::string name(realName);
    if (auto known = images_.find(name); known != images_.end()) return known->second;
    const Place& place = placeOf(realName);
    std::optional<ByteImage> image = rememberedImage(place, name);
    if (!image) {
        ZipArchive& archive = opened(place.archive);
        image = readImage(archive, archive.members()[place.member], name);
    }
    return images_.emplace(name, std::move(*image)).first->second;
}

// Names that are not listed or already have an image are passed over, and the cache is tried here
// on the calling thread; only what is left goes to the threads.
void ZippedAddons::readImages(const std::vector<std::string>& realNames) {
    // The members to read, by archive: each thread takes a whole archive, opened on its own.
    std::map<std::size_t, std::vector<std::pair<std::size_t, std::string>>> byArchive;
    for (const std::string& name : realNames) {
        auto found = members_.find(name);
        if (found == members_.end() || images_.count(name) != 0) continue;
        if (std::optional<ByteImage> image = rememberedImage(found->second, name)) {
            images_.emplace(name, std::move(*image));
            continue;
        }
        byArchive[found->second.archive].emplace_back(found->second.member, name);
    }
    if (byArchive.empty()) return;
    // The threads open the archives by path themselves, so the shared one is let go first and does
    // not add to the open descriptors.
    closeArchives();
    std::vector<std::size_t> order;
    for (const auto& [archive, members] : byArchive) order.push_back(archive);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::exception_ptr ending;
    auto work = [&] {
        // The atomic step hands each index to one thread only, so no two threads read the same
        // archive.
        for (std::size_t at; (at = next++) < order.size();) {
            try {
                // A copy of the archive of its own: libzip's handles are not shared.
                ZipArchive archive = ZipArchive::open(archives_[order[at]]->path());
                // The member indexes were taken when the archive was listed. If the file has
                // changed since, they could point at other members or past the end, so the whole
                // archive is left alone.
                if (!(archive.stamp() == archives_[order[at]]->stamp())) continue;
                for (const auto& [member, name] : byArchive.at(order[at])) {
                    try {
                        ByteImage image = readImage(archive, archive.members()[member], name);
                        // The lock covers only the map, so that reading runs in parallel.
                        // `readImage` also writes to the shared cache outside it, so `remember`
                        // has to bear calls from several threads.
                        std::lock_guard<std::mutex> hold(lock);
                        images_.emplace(name, std::move(image));
                    } catch (const SystemError&) {
                        // Read again, and reported, when the update asks for it.
                    }
                }
            } catch (const SystemError&) {
            } catch (...) {
                // An exception leaving a helper's function would end the program, so the first one
                // is kept for the calling thread. Moving `next` to the end stops the others from
                // taking another archive; those they are in are finished.
                std::lock_guard<std::mutex> hold(lock);
                if (!ending) ending = std::current_exception();
                next = order.size();
            }
        }
    };
    // hardware_concurrency may give 0 when it is unknown, hence the 1. Nine archives on eight
    // processors give min(9, 4, 8) = 4 threads, two archives give 2.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
        {order.size(), MOST_READING_THREADS, std::max(1U, std::thread::hardware_concurrency())}));
    {
        // The jthreads join at the end of this block, so `ending` and `images_` are read after it
        // without the lock.
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
    }
    if (ending) std::rethrow_exception(ending);
}

std::string ZippedAddons::textOf(std::string_view realName) {
    // The lookup is inside the try as well, so a name that is not listed gives an empty text, not
    // an error.
    try {
        const Place& place = placeOf(realName);
        const ZipArchive& archive = opened(place.archive);
        const std::string_view wad = archive.members()[place.member].name;
        const std::string wanted = std::string(Addon::baseOf(wad)) + ".txt";
        for (const ZipMember& member : archive.members()) {
            // The first readable match in the archive's order is taken; a faulty one is passed
            // over in favour of a later one.
            if (member.directory || member.fault != MemberFault::None ||
                !equalIgnoringAsciiCase(member.name, wanted))
                continue;
            ZipMemberStream stream = archive.openMember(member);
            std::string bytes(ADDON_TEXT_LIMIT, '\0');
            std::size_t got = 0;
            // One read may give fewer bytes than asked for, so it goes on until the limit or the
            // end; the resize then drops the unused NULs.
            while (got < bytes.size()) {
                const std::size_t more = stream.read(bytes.data() + got, bytes.size() - got);
                if (more == 0) break;
                got += more;
            }
            bytes.resize(got);
            return bytes;
        }
    } catch (const SystemError&) {
        // A text that cannot be read says nothing.
    }
    return {};
}

ZipArchive& ZippedAddons::opened(std::size_t archive) {
    if (open_ && *open_ != archive) archives_[*open_]->close();
    // Cleared before reopening: if `reopen` throws, `open_` must not name an archive that is not
    // open.
    open_.reset();
    archives_[archive]->reopen();
    open_ = archive;
    return *archives_[archive];
}

void ZippedAddons::closeArchives() {
    if (open_) archives_[*open_]->close();
    open_.reset();
}

std::string ZippedAddons::unpack(std::string_view realName) {
    // Looked up before the cache is tested, so an unlisted name is ENOENT even for a user without
    // a cache.
    const Place& place = placeOf(realName);
    if (!cache_) {
        throw SystemError(DosError::PathFileAccessError, std::string(realName))
            .setDetail(
                "there is no cache folder of your own to unpack it into "
                "(XDG_CACHE_HOME or ~/.cache)");
    }
    ZipArchive& archive = opened(place.archive);
    return cache_->unpack(archive, archive.members()[place.member]);
}

}  // namespace mj
