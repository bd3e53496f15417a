// The add-ons inside the folder's zip archives: each .wad member that is a PWAD, under the real
// name "pack.zip/MAP01.wad" (archive, "/", the member's name in it), with a .deh or .bex member
// of the same base name in the same folder of the archive travelling with it. An archive is
// opened as far as its central directory and let go; a member is read only when its add-on
// is asked about (is it a PWAD, which levels), once, and what that read kept is remembered in
// the user's cache, so that an archive whose entries are unchanged is not unpacked again. At
// most one archive is open at a time, so a folder of thousands holds no more descriptors.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/byte_image.h"
#include "files/zip_archive.h"
#include "files/zip_cache.h"
#include "system/system_error.h"
#include "wad/addon.h"

namespace mj {

class FolderListing;

// Whether a member's name ends in ".deh" or ".bex" (any case): a patch.
bool isPatchName(std::string_view name);

class ZippedAddons {
  public:
    ZippedAddons() = default;
    ZippedAddons(ZippedAddons&&) noexcept = default;
    ZippedAddons& operator=(ZippedAddons&&) noexcept = default;

    // Opens the central directory of each regular *.zip of the listing. An archive that
    // cannot be read, and each .wad, .deh or .bex member it refuses, is a problem (a
    // SystemError naming it, with the reason in its detail); the other members are listed.
    // Throws SessionEnd between archives once the session is to end.
    static ZippedAddons list(const FolderListing& listing, std::optional<ZipCache> cache);

    // The add-ons, archive by archive in listing order, members in the archive's order.
    const std::vector<Addon>& addons() const { return addons_; }
    const std::vector<SystemError>& problems() const { return problems_; }
    // Whether the real name is one of the listed members (a .wad or a travelling patch).
    bool holds(std::string_view realName) const;
    // The add-on of a .wad member's real name; nothing for any other name.
    const Addon* addon(std::string_view realName) const;

    // What the WAD readers need of the .wad member (its header, lump directory and level
    // name), read once. SystemError naming the member when it cannot be read.
    const ByteImage& image(std::string_view realName);
    // Reads the images of these .wad members that the cache does not hold yet, several
    // archives at once (up to 4 threads, one archive open in each), so that a first start-up
    // with many archives takes the time of one member in each thread. A member that cannot be
    // read is left for `image` to report. Throws SessionEnd once the session is to end.
    void readImages(const std::vector<std::string>& realNames);
    // Whether the member's first bytes are "PWAD": an add-on, not the game's data or anything
    // else.
    bool isPwad(std::string_view realName) { return isPwadImage(image(realName)); }
    static bool isPwadImage(const ByteImage& image);

    // The path of an unpacked copy of the member, in the user's cache, for the game.
    // SystemError naming the member when it cannot be had (no cache, a full disk, an archive
    // changed since it was listed).
    std::string unpack(std::string_view realName);

    // Lets go of the archive still open (at most one is, the one last read).
    void closeArchives();

    // The first ADDON_TEXT_LIMIT bytes of the .wad member's text file: the member of the same
    // folder of the archive named as it is with ".txt" for ".wad", in any case (MAP01.TXT for
    // MAP01.WAD). Empty when the archive holds none, or it cannot be read.
    std::string textOf(std::string_view realName);

    // The cache; nothing where this user has none.
    const std::optional<ZipCache>& cache() const { return cache_; }

  private:
    struct Place {
        std::size_t archive;
        std::size_t member;
    };
    const Place& placeOf(std::string_view realName) const;
    // The archive, opened again where needed; the one open before is let go.
    ZipArchive& opened(std::size_t archive);

    std::vector<std::unique_ptr<ZipArchive>> archives_;
    std::unordered_map<std::string, Place> members_;
    std::unordered_map<std::string, ByteImage> images_;
    // What the cache holds of a member, or reading it once: the image `image` and
    // `readImages` keep.
    std::optional<ByteImage> rememberedImage(const Place& place, const std::string& name) const;
    ByteImage readImage(const ZipArchive& archive, const ZipMember& member,
                        const std::string& name) const;
    std::vector<Addon> addons_;
    std::vector<SystemError> problems_;
    std::optional<ZipCache> cache_;
    std::optional<std::size_t> open_;  // the archive that is open
};

}  // namespace mj
