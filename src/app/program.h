// All state of one run of the program, and the context that every command receives.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/slot_layout.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/reconcile.h"
#include "catalogue/record.h"
#include "process/game_launcher.h"
#include "screen/screen.h"
#include "terminal/keys.h"
#include "wad/addon.h"
#include "wad/addon_text.h"
#include "wad/level.h"
#include "wad/zipped_addons.h"

namespace mj {

// The marks of the list's slots: which add-ons Execute puts on the command line. A mark belongs
// to the slot, numbered 1 to 80 as the user sees it.
class SlotMarks {
  public:
    bool isMarked(int slot) const { return marks_.test(at(slot)); }
    void setMarked(int slot, bool marked) { marks_.set(at(slot), marked); }
    bool any() const { return marks_.any(); }
    void clear() { marks_.reset(); }

  private:
    static std::size_t at(int slot) { return static_cast<std::size_t>(slot - 1); }
    std::bitset<SLOT_COUNT> marks_;
};

// The warp of each game: the level W.BAT starts it on, off at the game's first level (E1M1,
// MAP01).
class Warps {
  public:
    // The level the warp box starts from: the warp, or the game's first level when it is off.
    Level level(Game game) const { return levels_[at(game)]; }
    // The level to start on; nothing while the warp is off.
    std::optional<Level> of(Game game) const {
        const Level& level = levels_[at(game)];
        if (level == Level::firstOf(game)) return std::nullopt;
        return level;
    }
    void set(Game game, const Level& level) { levels_[at(game)] = level; }

  private:
    static std::size_t at(Game game) { return game == Game::Doom2 ? 1 : 0; }
    std::array<Level, 2> levels_{Level::firstOf(Game::Doom), Level::firstOf(Game::Doom2)};
};

// The tables and scalars of one run. Slots are numbered 1 to 80 through the accessors.
struct ProgramState {
    // The *.WAD files found other than DOOM.WAD and DOOM1.WAD, in listing order. Holds every
    // one found, also beyond 80, so that known add-ons keep their records whatever their place
    // in the listing; those with a record are found by its name (Addons::catalogued).
    Addons addons;
    // The archives of the folder and the add-ons inside them (in `addons` too, after the
    // folder's own files): what reads a zipped add-on's lump directory or unpacks it to play.
    std::shared_ptr<ZippedAddons> zipped = std::make_shared<ZippedAddons>();
    // What the scan found among the folder's *.WAD names: whether DOOM.WAD or DOOM1.WAD is
    // there, how many are no regular file or are hidden, and their DOS base names that hold a
    // "~" (the form of a short name, which no short name may then take).
    bool gameFileFound = false;
    std::size_t wadsNotFiles = 0;
    std::size_t wadsHidden = 0;
    std::unordered_set<std::string> tildeDosNames;
    CatalogueRecords catalogue;
    SlotMarks marks;
    // The levels the warp and change boxes offer: those of the IWAD the game command starts
    // (findGameIwad), found at start-up, widened to the highest episode of the add-ons in the
    // catalogue up to 5 (an add-on brings its own episode with it). The random run's choice 2,
    // which starts the game without an add-on, draws from the game's own (ofGameAlone).
    GameLevels levels;
    Warps warps;
    // The game whose warp the title line shows from column 68 (DOOM's, off, as drawn at start).
    Game titleWarpGame = Game::Doom;
    int selectedSlot = 1;
    // What this session read of MAPJMP.DAT, or last wrote to it: a save first checks that the
    // file is still that one. Nothing when the catalogue did not come from the file.
    std::optional<CatalogueStamp> catalogueStamp;
    // The folder's text files (*.TXT in any case) by their base name in upper case: where an
    // add-on's NAME.TXT is found. Of names that differ only in case, the first listed.
    std::unordered_map<std::string, std::string> textFiles;
    // The DOOM II add-ons found this session to be made for DOOM II itself, by their record's
    // name: what they say is read once. (TNT and Plutonia are kept in the record.)
    std::unordered_set<std::string> plainDoom2Addons;

    // The add-on of a record, when the listing holds it.
    const Addon* addonOf(const Record& record) const {
        return addons.catalogued(record.addonName());
    }
    // The add-on of a record as it is opened and played: its file by its real name and the DOS
    // name the record gives it, what travels with it, its game. A record the listing does not
    // hold stands for the file of its DOS name.
    Addon addonFor(const Record& record) const;
    // The text file beside an add-on: NAME.TXT for NAME.WAD, in any case (textFiles' choice
    // of the names the folder holds); empty when the folder has none.
    std::string textFileOf(const Addon& addon) const;
    // That text file read (AddonText); for a zipped add-on, its text member in the archive
    // (ZippedAddons::textOf). Nothing when there is none or it cannot be read.
    std::optional<AddonText> textOf(const Addon& addon) const;
    // The mission the add-on of `slot` is played in: its game's own for a DOOM add-on or a free
    // slot; for a DOOM II add-on the one its record keeps, else the one its text file and maps
    // say (doom2MissionOfFile), which the record then keeps when it is TNT or Plutonia. The
    // files are read at most once a session. Throws SessionEnd.
    Mission missionOf(int slot);

    Record& record(int slot) { return catalogue[static_cast<std::size_t>(slot - 1)]; }
    const Record& record(int slot) const { return catalogue[static_cast<std::size_t>(slot - 1)]; }
    // The games of the marked add-ons, each once, DOOM first; of the selected one when none is
    // marked; none on a free slot with nothing marked.
    std::vector<Game> gamesToPlay() const;
    // The game the warp box and the title line's warp are for: that of the add-ons to play, or
    // the selected one's when the marks are of both games; DOOM on a free slot.
    Game warpGame() const;
    // What the title line should show of the warp: warpGame's warp, as its label, or
    // "OFF     " (8 cells, which cover every label).
    std::string warpTitleText() const {
        auto warp = warps.of(warpGame());
        return warp ? warp->label() : "OFF     ";
    }
    // The highest map the warp and change boxes offer: DOOM2_MAPS, or the highest map of the
    // catalogue's DOOM II add-ons when that is higher.
    int mapsOffered() const;
    // Where the selected slot's name stands on the screen.
    int selectedRow() const { return slotRow(selectedSlot); }
    int selectedColumn() const { return slotColumn(selectedSlot); }
};

// The DOOM II mission an add-on's files say (doom2MissionOfFile): its text, else its maps,
// those of a zipped one read from its unpacked copy in the cache. Throws SessionEnd.
Mission doom2MissionOfAddon(const Addon& addon, const std::optional<AddonText>& text,
                            ZippedAddons& zipped);

// What the program needs from the system beyond the screen; tests put fakes here.
struct Services {
    GameRunner runGame;
    std::function<void(std::string_view)> print;
    std::function<std::uint64_t()> clock;
};

// Services that reach the real system: DOOM on PATH, the print spooler, the time of day.
Services systemServices();

// What happens after a command: the main screen goes on, the run ends with a confirmed quit,
// or the program starts over (after a random run).
enum class Next { Stay, Quit, Restart };

// How a run ends: quit (catalogue saved), quit with the catalogue not saved (the save failed
// and the user chose to leave), restart (after a random run), or no add-on files.
enum class RunOutcome { Quit, QuitUnsaved, Restart, NoWads };

// The context handed to every command.
struct Program {
    Program(Screen& screenIn, Services& servicesIn);

    ProgramState state;
    Screen& screen;
    Services& services;
    std::mt19937_64 random;
    // The main screen under a confirmed quit box. The box stays drawn while the catalogue is
    // saved; when the save fails and the user goes back, this puts the main screen back.
    std::optional<SavedScreen> underQuitBox;

    // A whole number from `low` to `high`, each equally likely.
    int draw(int low, int high);
};

}  // namespace mj
