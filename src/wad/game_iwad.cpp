#include "wad/game_iwad.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <vector>

#include "files/folder_listing.h"
#include "system/ascii.h"
#include "wad/game.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

namespace fs = std::filesystem;

// The game whose levels the boxes offer: DOOM's, whose IWADs are ranked in the table's order.
constexpr Game GAME = Game::Doom;
constexpr int NO_RANK = static_cast<int>(std::tuple_size_v<decltype(GameRow::iwadNames)>) + 1;

// The place of a name among DOOM's IWAD names (DOOM.WAD 1, DOOM1.WAD 2, FREEDOOM1.WAD 3), in
// any case; NO_RANK for other names.
int rankOfName(std::string_view name) {
    std::optional<IwadName> named = iwadNamed(name);
    if (!named || named->row->game != GAME) return NO_RANK;
    return static_cast<int>(named->rank) + 1;
}

// The names a search takes: DOOM's, or the one MAPJUMPER_IWAD names (in upper case).
struct IwadNames {
    std::string named;
    int rank(std::string_view name) const {
        if (!named.empty() && !equalIgnoringAsciiCase(name, named)) return NO_RANK;
        return rankOfName(name);
    }
};

// The error_code overload does not throw, so a missing path or one that cannot be examined is
// simply not a regular file.
bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);  // follows links
}

// The IWAD of the current folder, from its listing: its name.
std::optional<std::string> iwadHere(const IwadNames& names, const FolderListing& here) {
    for (std::string_view candidate : gameRow(GAME).iwadNames) {
        if (candidate.empty() || names.rank(candidate) == NO_RANK) continue;
        std::optional<std::string> first;
        for (std::size_t at : here.matchesIgnoringCase(candidate)) {
            const FolderListing::Entry& entry = here.entries()[at];
            if ((!first || entry.name < *first) && here.isRegularFile(entry)) first = entry.name;
        }
        if (first) return first;
    }
    return std::nullopt;
}

// The IWAD of another folder, as a path beginning with the folder.
std::optional<std::string> iwadInFolder(const IwadNames& names, const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    int best = NO_RANK;
    std::string bestName;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        int rank = names.rank(name);
        // Skips names that cannot improve on the best so far, before the file system is asked
        // about them. If doom1.wad (rank 2) comes first, Doom.wad (rank 1) replaces it, and a
        // later doom.wad is skipped because it has the same rank and sorts after Doom.wad.
        if (rank == NO_RANK || (rank == best && name >= bestName) || rank > best) continue;
        // Tested before best changes, so that a folder called DOOM.WAD does not hide a DOOM1.WAD
        // file beside it.
        if (!isRegularFile(it->path())) continue;
        best = rank;
        bestName = name;
    }
    if (best == NO_RANK) return std::nullopt;
    return (fs::path(folder) / bestName).string();
}

// Splits at ':' and drops empty entries: "a::b:" gives "a" and "b", and an empty list gives none.
// The start moves one past each end, so after the last entry it exceeds the size and the loop
// stops.
std::vector<std::string> entriesOf(const std::string& list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Keeps unset apart from set but empty, a difference findGameIwad relies on for the shared
// folders.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

IwadPlaces IwadPlaces::fromEnvironment() {
    // The values are matched to the fields by position and all have one type, so a changed order
    // would still compile; keep it the same as in the struct.
    return IwadPlaces{environmentValue("DOOMWADDIR"),
                      environmentValue("DOOMWADPATH"),
                      environmentValue("MAPJUMPER_IWAD_FOLDERS"),
                      environmentValue("XDG_DATA_HOME"),
                      environmentValue("HOME"),
                      environmentValue("MAPJUMPER_IWAD")};
}

std::optional<std::string> findGameIwad(const IwadPlaces& places, const FolderListing& here) {
    IwadNames names;
    if (places.namedIwad && !places.namedIwad->empty()) {
        std::string named = asciiUpper(*places.namedIwad);
        if (rankOfName(named) != NO_RANK) {
            names.named = named;
        } else if (!iwadNamed(named)) {
            // A name of no game's IWAD: the game command refuses to start.
            return std::nullopt;
        }
    }
    if (auto found = iwadHere(names, here)) return found;
    if (places.doomWadDir && !places.doomWadDir->empty()) {
        if (auto found = iwadInFolder(names, *places.doomWadDir)) return found;
    }
    for (const std::string& entry : entriesOf(places.doomWadPath.value_or(""))) {
        if (isRegularFile(entry)) {
            if (names.rank(fs::path(entry).filename().string()) != NO_RANK) return entry;
        } else if (auto found = iwadInFolder(names, entry)) {
            return found;
        }
    }
    std::string shared;
    if (places.sharedFolders) {
        shared = *places.sharedFolders;
    } else {
        std::string dataHome = places.dataHome.value_or("");
        if (dataHome.empty()) {
            std::string home = places.home.value_or("");
            dataHome = (home.empty() ? std::string("/nonexistent") : home) + "/.local/share";
        }
        // The user's own data folder only: the system's shared folders (/usr/share/games/doom,
        // /usr/local/share/games/doom), where packages put IWADs, are not asked, so that a
        // folder with no game of its own offers the three episodes whatever the machine has
        // installed. The game command still plays from them.
        shared = dataHome + "/games/doom";
    }
    for (const std::string& folder : entriesOf(shared)) {
        if (auto found = iwadInFolder(names, folder)) return found;
    }
    return std::nullopt;
}

GameLevels levelsOfIwad(const std::optional<std::string>& iwad) {
    if (!iwad) return GameLevels();
    // The lambda holds iwad by reference, which is fine because ofGame calls it before returning
    // and does not keep it.
    return GameLevels::ofGame([&](std::string_view lump) { return wadHasLump(*iwad, lump); });
}

}  // namespace mj
