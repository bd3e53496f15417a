// One add-on as the program knows it: its file (the real name the folder holds, and the short
// DOS name the catalogue and W.BAT use), the files that travel with it, its game and its
// levels; and the add-ons a folder's listing holds. This file is the only one that adds or
// cuts a ".WAD" or maps a short name to a real one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "system/ascii.h"
#include "wad/game.h"
#include "wad/level.h"

namespace mj {

class FolderListing;

// The suffix of an add-on's file, as DOS names it.
inline constexpr std::string_view WAD_SUFFIX = ".WAD";

// The suffixes of the patches that travel with an add-on of the same base name: DeHackEd's and
// BEX's, in the order one is taken when both are there.
inline constexpr std::string_view PATCH_SUFFIXES[] = {".DEH", ".BEX"};

// A file the game is given: the name it has in the folder, which the game opens, and the DOS
// name the catalogue and W.BAT know it by ("ALPHA.WAD" for alpha.wad, "MYFIRS~1.WAD" for
// "my first level.wad"); empty while it has none.
struct AddonFile {
    std::string realName;
    std::string dosName;

    // The DOS name without its ".WAD": the record's name ("ALPHA", "MYFIRS~1").
    std::string dosBase() const;

    friend bool operator==(const AddonFile&, const AddonFile&) = default;
};

// What an add-on's lump directory says of its levels, read once.
struct AddonLevels {
    // Every level marker (E1M1, MAP07), each once, in directory order.
    std::vector<Level> markers;
    // The lowest of them; nothing when the directory names no level.
    std::optional<Level> first;
    // The tag the add-on is catalogued under: a DOOM II add-on's lowest map (MP07), else what
    // the search from the end finds, or "????"; empty while it has not been searched for (a
    // known add-on whose directory still holds its record's level is not searched).
    std::string tag;
    // The game it is played on: DOOM II for an add-on whose directory names maps and no
    // episode's mission.
    Game game = Game::Doom;
};

class Addon {
  public:
    // The add-on of the folder's file `realName`, with the DOS name it has as it is (empty when
    // it needs a short name).
    explicit Addon(std::string realName, std::string dosName = {});
    Addon(const Addon& other);
    Addon& operator=(const Addon& other);
    Addon(Addon&&) noexcept = default;
    Addon& operator=(Addon&&) noexcept = default;
    ~Addon();

    // The file name of a DOS base name: "ALPHA" -> "ALPHA.WAD".
    static std::string dosFileName(std::string_view base);
    // A file name without its ".wad" (in any case); the name itself when it has none.
    static std::string_view baseOf(std::string_view fileName);
    // Whether a name ends in ".wad", in any case, after at least one character.
    static bool hasWadSuffix(std::string_view fileName);
    // Whether a name is NAME.WAD with NAME a DOS base name, in any case: a name the listing
    // gives an add-on as it is.
    static bool isDosFileName(std::string_view fileName);
    // Whether a name ends in ".deh" or ".bex", in any case, after at least one character.
    static bool isPatchName(std::string_view fileName);

    // The name a short name is made from: the file's base name, or a zipped member's
    // ("pack.zip/maps/E2M4.wad" -> "E2M4").
    static std::string_view shortNameSource(std::string_view realName);
    // Whether a real name is that of a member of a zip archive of the folder
    // ("pack.zip/MAP01.wad": a name ending in ".zip", "/", a member's name); the folder's own
    // files have no "/" in their names.
    static bool isArchiveMember(std::string_view realName) {
        const std::size_t slash = realName.find('/');
        return slash != std::string_view::npos && slash > 4 && slash + 1 < realName.size() &&
               endsWithIgnoringAsciiCase(realName.substr(0, slash), ".zip");
    }
    // The archive of such a name ("pack.zip"), and the member's name in it ("MAP01.wad").
    static std::string_view archiveOf(std::string_view realName) {
        return realName.substr(0, realName.find('/'));
    }
    static std::string_view memberOf(std::string_view realName) {
        std::size_t slash = realName.find('/');
        return slash == std::string_view::npos ? std::string_view() : realName.substr(slash + 1);
    }
    // Whether the add-on sits inside a zip archive (isArchiveMember of its real name): it is
    // played from an unpacked copy, and its file cannot be rewritten.
    bool zipped() const { return isArchiveMember(realName()); }

    const AddonFile& file() const { return file_; }
    const std::string& realName() const { return file_.realName; }
    const std::string& dosName() const { return file_.dosName; }
    // The DOS name without ".WAD", empty while there is none.
    std::string dosBase() const { return file_.dosBase(); }
    bool hasDosName() const { return !file_.dosName.empty(); }
    // Gives the add-on the DOS name of base name `base` (its own, or a short one).
    void setDosBase(std::string_view base);

    // The files that go to the game with this one, in the order they are given: its patch
    // (the .deh or .bex of its base name). A patch's DOS name is the add-on's DOS base name and
    // the patch's suffix in upper case ("NIGHTM~1.DEH" beside "NIGHTM~1.WAD"), set with the
    // add-on's.
    const std::vector<AddonFile>& travelling() const;
    void addTravelling(AddonFile file);
    // The patches among them, in their order.
    std::vector<AddonFile> patches() const;
    // Its patch of the suffix `patchName` has (.DEH or .BEX, any case); nothing when it has none.
    std::optional<AddonFile> patchLike(std::string_view patchName) const;
    // The DOS name of the add-on a patch's DOS name goes with: "NIGHTM~1.DEH" -> "NIGHTM~1.WAD".
    static std::string dosNameOfPatchedAddon(std::string_view patchName);

    // The game it is played on: that of its levels once read, else what its record said.
    Game game() const {
        if (levels() != nullptr) return levels()->game;
        return extras_ ? extras_->game : Game::Doom;
    }
    void setGame(Game game) { extras().game = game; }
    // The IWAD's levels it is made for: its game's own (DOOM, DOOM II) unless it is known to be
    // made for another mission of that game (TNT, Plutonia).
    Mission mission() const {
        return extras_ && extras_->mission ? *extras_->mission : gameRow(game()).mission;
    }
    void setMission(Mission mission) { extras().mission = mission; }

    // Its levels, once its lump directory has been read (readAddonLevels); nothing before.
    const AddonLevels* levels() const {
        return extras_ && extras_->levels ? &*extras_->levels : nullptr;
    }
    void setLevels(AddonLevels levels) { extras().levels = std::move(levels); }

  private:
    // What few of a folder's add-ons have: a game other than DOOM's, files that travel with
    // them, a mission other than their game's, levels read. Kept apart and made when first set, so
    // that each add-on of a folder of 100,000 is small; a copy of the add-on copies them.
    struct Extras {
        Game game = Game::Doom;  // what its record said, while its levels are not read
        std::vector<AddonFile> travelling;
        std::optional<Mission> mission;
        std::optional<AddonLevels> levels;
    };
    Extras& extras();

    AddonFile file_;
    std::unique_ptr<Extras> extras_;
};

// The add-ons of a folder, in listing order, and the ones the catalogue holds, by the name
// their record stands under.
class Addons {
  public:
    Addons() = default;
    explicit Addons(std::vector<Addon> addons) : addons_(std::move(addons)) {}

    std::size_t size() const { return addons_.size(); }
    bool empty() const { return addons_.empty(); }
    Addon& operator[](std::size_t at) { return addons_[at]; }
    const Addon& operator[](std::size_t at) const { return addons_[at]; }
    std::vector<Addon>::const_iterator begin() const { return addons_.begin(); }
    std::vector<Addon>::const_iterator end() const { return addons_.end(); }
    void reserve(std::size_t count) { addons_.reserve(count); }
    void add(Addon addon) { emplace(std::move(addon)); }
    // Makes the add-on in place from Addon's arguments.
    template <typename... Arguments>
    Addon& emplace(Arguments&&... arguments) {
        ownDosNames_.reset();
        realNames_.reset();
        return addons_.emplace_back(std::forward<Arguments>(arguments)...);
    }

    // Puts add-on `at` in the catalogue under the base name `base` (its record's name), which
    // becomes its DOS name.
    void catalogue(std::size_t at, std::string_view base);
    // The catalogued add-on whose record stands under `base` ("ALPHA", "MYFIRS~1"); nothing
    // when the catalogue holds none of this listing under it.
    const Addon* catalogued(std::string_view base) const;
    // The add-on whose own DOS name is `dosName` ("ALPHA.WAD", in any case), by the listing;
    // a short name is the catalogue's, not the listing's, and is not found here.
    const Addon* withOwnDosName(std::string_view dosName) const;
    // Whether a file of this real name is among them.
    bool holdsRealName(std::string_view realName) const;
    // The add-on whose file has this real name; nothing when none has.
    const Addon* withRealName(std::string_view realName) const;

  private:
    std::vector<Addon> addons_;
    std::unordered_map<std::string, std::size_t> catalogued_;
    // The own DOS names, made the first time they are asked for.
    mutable std::optional<std::unordered_map<std::string, std::size_t>> ownDosNames_;
    mutable std::optional<std::unordered_map<std::string, std::size_t>> realNames_;
};

// What the listing of a folder's *.WAD names found.
struct AddonListing {
    // The regular files (links to regular files included) whose name ends in ".wad" in any
    // case, hidden ones and the game's own files by name (DOOM.WAD, DOOM1.WAD) excepted, in
    // listing order. Of names that are the same DOS name in different cases, the one in upper
    // case has it, else the first listed; the others need a short name, as do names that are
    // no DOS name.
    Addons addons;
    // The game's own files by name that the folder holds.
    Addons gameFiles;
    // The other *.WAD names: directories, devices, links to nothing, hidden files.
    std::size_t notRegular = 0;
    std::size_t hidden = 0;
    // The DOS base names of *.WAD entries of any kind that hold a "~" (the form of a short
    // name), in upper case: no new short name may take one.
    std::unordered_set<std::string> tildeDosNames;

    bool anyFile() const { return !addons.empty() || !gameFiles.empty(); }
};

// The add-ons of a listing, each with the patch of its base name that the folder holds (a
// regular file, the suffix and the base in any case: the .deh before the .bex, of several
// names that differ in case the one whose base is the add-on's own, else the first listed),
// looking at a file only where the directory does not say what it is. Linear in the number of
// names. Throws SessionEnd once SIGHUP or SIGTERM has arrived (endIfSignalled).
AddonListing listAddons(const FolderListing& listing);

}  // namespace mj
