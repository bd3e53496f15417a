// The games the program starts and the IWADs it knows them by: one table, one row per mission,
// in the order the IWADs are looked for. Everything that names a game's program (W.BAT's DOOM
// or DOOM2), its IWAD files or its warp reads this table.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

// The game the program plays an add-on on: DOOM (episodes and missions) or DOOM II (maps).
enum class Game { Doom, Doom2 };

// The IWAD's own levels: DOOM's episodes, DOOM II, or one of DOOM II's two other missions.
enum class Mission { Doom, Doom2, Tnt, Plutonia };

// How the game's command line names a level to start on.
struct WarpForm {
    int numbers;           // how many numbers follow -WARP: 2 (episode, mission) or 1 (map)
    int digits;            // the most digits each of them has
    bool developerSwitch;  // whether -DEVPARM goes before -WARP
};

// One row of the table.
struct GameRow {
    Mission mission;
    Game game;
    // The IWAD's file names (upper case; matched in any case), best first. The first
    // `namedGameFiles` are the game's own files by name: the listing leaves them out whatever
    // they hold.
    std::array<std::string_view, 3> iwadNames;
    std::size_t namedGameFiles;
    // Whether the game command takes this IWAD when looking for the game's, or only when
    // MAPJUMPER_IWAD names it.
    bool searched;
    // The program a DOS launch command names (DOOM, DOOM2), which PATH and the packaged
    // game command are looked up by.
    std::string_view commandWord;
    WarpForm warp;
    // The game as messages name it.
    std::string_view description;
    // The game as a box names it, in few letters: "DOOM II", "TNT", "Plutonia".
    std::string_view shortName;
    // The word the game command is told the mission by (MAPJUMPER_MISSION), the one Chocolate
    // Doom's -pack takes: "tnt", "plutonia"; empty for a game's own mission.
    std::string_view missionWord;
    // The single words (upper case) an add-on's text file names the mission by on its Game line.
    std::array<std::string_view, 3> textWords;
};

// The row whose textWords hold `word` (upper case); nothing for a word no row holds.
const GameRow* gameRowOfTextWord(std::string_view word);

// Every IWAD the program knows, in the order the game command looks for them.
extern const std::array<GameRow, 4> GAME_TABLE;

// The first row of `game`: its own mission (DOOM, DOOM II).
const GameRow& gameRow(Game game);
// The row of `mission`.
const GameRow& missionRow(Mission mission);
// The row whose IWAD names hold `fileName` (in any case), and the name's place among them
// (from 0); nothing for a name no row holds.
struct IwadName {
    const GameRow* row;
    std::size_t rank;
};
std::optional<IwadName> iwadNamed(std::string_view fileName);
// Whether `fileName` (any case) is one of the game's own files that the listing leaves out by
// name: DOOM.WAD, DOOM1.WAD.
bool isNamedGameFile(std::string_view fileName);

// The missions' short names in a list: "DOOM II and TNT", "DOOM II, TNT and Plutonia".
std::string missionList(const std::vector<Mission>& missions);

// The program a launch command starts for `game`, as DOS names it: DOOM or DOOM2.
std::string_view gameProgramName(Game game);
// The game whose program a launch command names, in any case as DOS reads it; nothing for a
// word that names none.
std::optional<Game> gameOfCommandWord(std::string_view word);
// The game a launch command's program name starts: DOOM II for DOOM2 (in any case, as DOS reads
// it), else DOOM.
Game gameOfProgram(std::string_view name);
// The program words of the games, in the table's order, each once: "DOOM or DOOM2", for
// messages.
std::string_view gameProgramList();

}  // namespace mj
