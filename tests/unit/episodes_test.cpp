// Which IWAD the game command starts, wherever it is, and the episodes the warp box, the change
// box and the random run offer from it and from the add-ons in the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "files/folder_listing.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad/game_iwad.h"
#include "wad_builder.h"

namespace mj {
namespace {

namespace fs = std::filesystem;
using test::writeBytes;

std::string iwad(const std::vector<std::string>& levels) {
    // The level lumps are empty, as only their names matter to these tests; {"E1M1", "E4M1"} makes
    // an IWAD that reaches episode 4.
    std::vector<wadbuild::Lump> lumps = {{"PLAYPAL", "x"}};
    for (const std::string& level : levels) lumps.push_back({level, ""});
    return wadbuild::wadFile(lumps, "IWAD");
}

// Writes a file, making its folder first.
void place(const fs::path& path, const std::string& bytes = "IWAD") {
    // A bare file name has an empty parent path and so no folder to make.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // The search tests keep the default four bytes, so what they find rests on a file's name and
    // place and not on its levels.
    writeBytes(path.string(), bytes);
}

// A ':'-separated list with each entry but the empty ones made absolute under `root`.
std::string absoluteEntries(const fs::path& root, const std::string& list) {
    std::string out;
    std::size_t start = 0;
    // The test is <= so that an empty list still yields its one empty entry and a trailing ':'
    // yields a last one. "nowhere::s1:s2" becomes "/root/nowhere::/root/s1:/root/s2" for a root of
    // "/root".
    while (start <= list.size()) {
        // With no ':' left, find returns npos, which min cuts to the end of the list.
        std::size_t end = std::min(list.find(':', start), list.size());
        std::string entry = list.substr(start, end - start);
        // Asks for the position, not whether out has text: in ":p1" the first entry adds nothing,
        // yet its ':' must be kept before p1.
        if (start > 0) out += ':';
        out += entry.empty() ? entry : (root / entry).string();
        start = end + 1;
    }
    return out;
}

using Variable = std::optional<std::string>;
// An absent value stands for a variable that is not set, an empty string for one that is set to
// nothing. The cases below depend on the difference, so the two must not be merged.
IwadPlaces places(Variable doomWadDir, Variable doomWadPath, Variable sharedFolders,
                  Variable dataHome = {}, Variable home = {}, Variable named = {}) {
    // Filled by position, so this order has to match the fields of IwadPlaces. All six have the
    // same type, and the compiler would accept two of them swapped.
    return {doomWadDir, doomWadPath, sharedFolders, dataHome, home, named};
}

TEST(GameIwadTest, FoundWhereTheGameCommandLooks) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the test's folder; "game/" is the folder
        IwadPlaces places;
        std::optional<std::string> want;  // relative to the test's folder
    };
    // Every case names its shared folders, so none reaches this machine's installed games.
    const std::string none;
    // The place decides before the name does: dir/freedoom1.wad beats path/DOOM.WAD, while inside
    // one folder doom1.wad beats freedoom1.wad. Of two spellings of one name, Doom.Wad wins over
    // doom.wad because 'D' sorts before 'd' in byte order. A name given in MAPJUMPER_IWAD
    // overrides even the folder's own DOOM.WAD, as the s/FreeDoom1.wad case shows.
    const std::vector<Case> cases = {
        {"nothing anywhere", {"game/ALPHA.WAD"}, places({}, {}, none), std::nullopt},
        {"the folder's DOOM.WAD", {"game/DOOM.WAD", "s/DOOM.WAD"}, places({}, {}, "s"), "DOOM.WAD"},
        {"best name first",
         {"game/freedoom1.wad", "game/doom1.wad", "game/zz/DOOM.WAD"},
         places({}, {}, none),
         "doom1.wad"},
        {"any case, first in byte order",
         {"game/doom.wad", "game/Doom.Wad"},
         places({}, {}, none),
         "Doom.Wad"},
        {"a folder named as an IWAD is none",
         {"game/DOOM.WAD/x", "s/freedoom1.wad"},
         places({}, {}, "s"),
         "s/freedoom1.wad"},
        {"other IWADs are not the game's",
         {"game/FREEDOOM2.WAD", "game/TNT.WAD"},
         places({}, {}, none),
         std::nullopt},
        {"only in a shared folder",
         {"s2/freedoom1.wad"},
         places({}, {}, "nowhere::s1:s2"),
         "s2/freedoom1.wad"},
        {"DOOMWADDIR before DOOMWADPATH",
         {"dir/freedoom1.wad", "path/DOOM.WAD"},
         places("dir", "path", none),
         "dir/freedoom1.wad"},
        {"an empty DOOMWADDIR is not the folder",
         {"path/doom1.wad"},
         places("", "path", none),
         "path/doom1.wad"},
        {"DOOMWADPATH in order, an entry naming the file",
         {"p1/OTHER.WAD", "p2/x/freedoom1.wad", "p3/DOOM.WAD"},
         places({}, ":p1/OTHER.WAD:p1:p2/x/freedoom1.wad:p3", none),
         "p2/x/freedoom1.wad"},
        {"DOOMWADPATH before the shared folders",
         {"p/DOOM1.WAD", "s/DOOM.WAD"},
         places({}, "p", "s"),
         "p/DOOM1.WAD"},
        {"the data home when MAPJUMPER_IWAD_FOLDERS is not set",
         {"data/games/doom/freedoom1.wad"},
         places({}, {}, {}, "data", "home"),
         "data/games/doom/freedoom1.wad"},
        {"the home's data folder when XDG_DATA_HOME is empty",
         {"home/.local/share/games/doom/DOOM.WAD"},
         places({}, {}, {}, "", "home"),
         "home/.local/share/games/doom/DOOM.WAD"},
        {"MAPJUMPER_IWAD names the one to take",
         {"game/DOOM.WAD", "s/FreeDoom1.wad"},
         places({}, {}, "s", {}, {}, "freedoom1.WAD"),
         "s/FreeDoom1.wad"},
        {"MAPJUMPER_IWAD of DOOM II leaves DOOM's",
         {"game/doom1.wad"},
         places({}, {}, none, {}, {}, "freedoom2.wad"),
         "doom1.wad"},
        {"MAPJUMPER_IWAD of no game: the game command refuses",
         {"game/DOOM.WAD"},
         places({}, {}, none, {}, {}, "MINE.WAD"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The names are relative to the test's folder, so the files have to be placed before the
        // current folder changes to "game".
        for (const std::string& file : c.files) place(file);
        // Some cases put no file in "game", and the step into it would then fail.
        fs::create_directories("game");
        fs::current_path("game");
        IwadPlaces places = c.places;
        // The field for MAPJUMPER_IWAD is left out because it holds a file name, which must not
        // become a path. Absent values stay absent and empty ones stay empty.
        for (auto* value : {&places.doomWadDir, &places.doomWadPath, &places.sharedFolders,
                            &places.dataHome, &places.home}) {
            if (*value) *value = absoluteEntries(dir.path(), **value);
        }
        std::optional<std::string> want = c.want;
        // A file in the current folder is expected by its bare name, such as "DOOM.WAD"; one found
        // elsewhere is expected by its absolute path.
        if (want && fs::path(*want).has_parent_path()) *want = (dir.path() / *want).string();
        EXPECT_EQ(findGameIwad(places, FolderListing::read()), want);
    }
}

// Sets an environment variable for as long as it lives, then pins it empty again.
class PinnedVariable {
  public:
    PinnedVariable(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~PinnedVariable() {
        // This variable goes back to empty, not to unset: when it is unset the search turns to the
        // data home, where later tests could meet games installed on this machine.
        if (std::string(name_) == "MAPJUMPER_IWAD_FOLDERS") {
            ::setenv(name_, "", 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would reset the variable when it died, while the first object still needed it.
    PinnedVariable(const PinnedVariable&) = delete;
    PinnedVariable& operator=(const PinnedVariable&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the test passes string
    // literals.
    const char* name_;
};

TEST(EpisodesTest, TheGameAndTheAddonsBoundWarpChangeAndRandomRun) {
    const std::string four = iwad({"E1M1", "E4M1"});
    const std::string three = iwad({"E1M1", "E3M9"});
    const std::vector<std::string> sigil = {"E5M1", "E5M2", "E5M3", "E5M4", "E5M5",
                                            "E5M6", "E5M7", "E5M8", "E5M9"};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // "shared/..." is outside
        const char* variable;  // set to the test's "shared" folder, or nullptr
        int episodes;
        int game = 0;  // the game's own episodes, which random choice 2 draws from; 0: the same
    };
    // An add-on raises what the warp and change boxes offer but not the game's own count: E4M2 in
    // BETA.WAD gives 4 and 3. E6M1 raises neither, and E4M1 in OTHER.WAD does not count because
    // that file is not the game's IWAD.
    const std::vector<Case> cases = {
        {"no IWAD", {}, nullptr, 3},
        {"DOOM.WAD with E4M1", {{"DOOM.WAD", four}}, nullptr, 4},
        {"DOOM.WAD without E4M1", {{"DOOM.WAD", three}}, nullptr, 3},
        {"an IWAD that is not a WAD", {{"DOOM.WAD", "IWAD"}}, nullptr, 3},
        {"freedoom1.wad in the folder", {{"freedoom1.wad", four}}, nullptr, 4},
        {"freedoom1.wad only in the shared folder",
         {{"shared/freedoom1.wad", four}},
         "MAPJUMPER_IWAD_FOLDERS",
         4},
        {"the folder's game before the shared one",
         {{"DOOM.WAD", three}, {"shared/freedoom1.wad", four}},
         "MAPJUMPER_IWAD_FOLDERS",
         3},
        {"in DOOMWADDIR", {{"shared/DOOM.WAD", four}}, "DOOMWADDIR", 4},
        {"in DOOMWADPATH", {{"shared/doom.wad", four}}, "DOOMWADPATH", 4},
        {"another game's IWAD", {{"OTHER.WAD", four}}, nullptr, 3},
        {"an add-on of episode 4", {{"BETA.WAD", wadbuild::levelWad({"E4M2"})}}, nullptr, 4, 3},
        {"a nine-level add-on of episode 5",
         {{"SIGIL.WAD", wadbuild::levelWad(sigil)}},
         nullptr,
         5,
         3},
        {"episode 5 on the four-episode game",
         {{"DOOM.WAD", four}, {"SIGIL.WAD", wadbuild::levelWad(sigil)}},
         nullptr,
         5,
         4},
        {"episode 6 is beyond what ports play",
         {{"SIX.WAD", wadbuild::levelWad({"E6M1"})}},
         nullptr,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = std::to_string(c.episodes);
        const int gameEpisodes = c.game ? c.game : c.episodes;
        test::TempDir dir;
        fs::create_directories("shared");
        std::optional<PinnedVariable> variable;
        // Set before the harness is made, so that the start already sees it. Being declared
        // earlier, it is also reset only after the harness is gone.
        if (c.variable) variable.emplace(c.variable, (dir.path() / "shared").string());
        test::Harness h;
        writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M3"}));
        for (const auto& [name, bytes] : c.files) writeBytes(name, bytes);
        writeBytes("MAPJMP.DAT", test::catalogueWith({}));
        h.startMainScreen();
        // Later steps change slot 1 and expect ALPHA there at E1M3, so the test stops here if the
        // slot holds anything else. The twelve characters are four of level and eight of padded
        // name.
        ASSERT_EQ(h.state.record(1).line().substr(0, 12), "E1M3ALPHA   ");
        EXPECT_EQ(h.state.levels.episodes(), c.episodes);

        // The warp box goes round 1 to the top: down from 1, then up back to 1.
        h.runLoop({"w", KEY_DOWN, KEY_ENTER});
        EXPECT_EQ(h.state.warps.level(Game::Doom).episode(), c.episodes);
        EXPECT_EQ(test::screenText(h.screen, 2, 2, 68, 7), " " + top + " - 1 ");
        // Starts from the top episode the step before left as the warp, so one step up has to wrap
        // to 1.
        h.runLoop({"w", KEY_UP, KEY_ENTER});
        EXPECT_EQ(h.state.warps.level(Game::Doom).episode(), 1);

        // Choice 2 starts the game without an add-on: its box names the game's own episodes, as
        // wide as ever, and it draws from all of them and no others.
        h.runLoop({"r"});
        EXPECT_EQ(test::screenText(h.screen, 14, 14, 20, 43),
                  " │        2. Episode 1-" + std::to_string(gameEpisodes) + " Missions 1-9    │ ");
        // Closes the box without a choice, so that each trial below opens its own.
        h.runLoop({KEY_ESC});
        std::set<int> drawn;
        // Enough trials to make a missed episode negligible: if four episodes are drawn evenly,
        // the chance that a given one never comes up is (3/4)^100, about 3 in 10^13.
        for (int trial = 0; trial < 100; ++trial) {
            h.runLoop({"r", "2"});
            // Argument 3 of the launch begins with the episode's digit, as in DOOM -DEVPARM -WARP
            // 2 5, and taking '0' away turns it into a number.
            drawn.insert(h.launches.back()[3][0] - '0');
        }
        // The size, the lowest and the highest together prove the set: four different whole
        // numbers from 1 to 4 can only be 1, 2, 3 and 4.
        EXPECT_EQ(drawn.size(), static_cast<std::size_t>(gameEpisodes));
        EXPECT_EQ(*drawn.begin(), 1);
        EXPECT_EQ(*drawn.rbegin(), gameEpisodes);

        // The change box reaches the top episode: ALPHA, 1 -> the top, written.
        h.runLoop({"c", KEY_DOWN, KEY_ENTER, KEY_ENTER});
        // Only the episode moves: with a top of 5, E1M3 becomes E5M3. Unlike random choice 2, this
        // box counts the episodes of add-ons.
        EXPECT_EQ(h.state.record(1).line().substr(0, 4), "E" + top + "M3");
    }
}

}  // namespace
}  // namespace mj
