/*
 * Looks up games, missions, IWAD names and command words by scanning one constant table from its
 * first row, and builds the lists that messages show from the same rows. The first match wins, so
 * row order matters: TNT and Plutonia share DOOM II's game and command word, and DOOM II's row
 * must stay ahead of theirs. Rows are handed out by reference or pointer into the table, which
 * lasts as long as the program.
 */
#include "wad/game.h"

#include <string>

#include "system/ascii.h"

namespace mj {

// clang-format off
const std::array<GameRow, 4> GAME_TABLE = {{
    // mission         game         IWAD names, best first                     named  searched
    //                 command  warp                   description
    //                 short name  mission word  words of a text file's Game line
    {Mission::Doom,     Game::Doom,  {"DOOM.WAD", "DOOM1.WAD", "FREEDOOM1.WAD"}, 2,     true,
                       "DOOM",  WarpForm{2, 1, true},  "DOOM",
                       "DOOM",     "",           {"DOOM", "DOOM1", "UDOOM"}},
    {Mission::Doom2,    Game::Doom2, {"DOOM2.WAD", "FREEDOOM2.WAD"},             0,     true,
                       "DOOM2", WarpForm{1, 2, false}, "DOOM II",
                       "DOOM II",  "",           {"DOOM2", "DOOMII"}},
    {Mission::Tnt,      Game::Doom2, {"TNT.WAD"},                                0,     false,
                       "DOOM2", WarpForm{1, 2, false}, "TNT: Evilution",
                       "TNT",      "tnt",        {"TNT", "EVILUTION"}},
    {Mission::Plutonia, Game::Doom2, {"PLUTONIA.WAD"},                           0,     false,
                       "DOOM2", WarpForm{1, 2, false}, "The Plutonia Experiment",
                       "Plutonia", "plutonia",   {"PLUTONIA"}},
}};
// clang-format on

const GameRow& gameRow(Game game) {
    for (const GameRow& row : GAME_TABLE) {
        // Three rows carry Game::Doom2; stopping at the first gives DOOM II's own mission.
        if (row.game == game) return row;
    }
    return GAME_TABLE.front();
}

const GameRow& missionRow(Mission mission) {
    for (const GameRow& row : GAME_TABLE) {
        if (row.mission == mission) return row;
    }
    return GAME_TABLE.front();
}

std::optional<IwadName> iwadNamed(std::string_view fileName) {
    for (const GameRow& row : GAME_TABLE) {
        for (std::size_t rank = 0; rank < row.iwadNames.size(); ++rank) {
            const std::string_view name = row.iwadNames[rank];
            // A row with fewer than three names has empty slots, which an empty file name would
            // otherwise match.
            if (!name.empty() && equalIgnoringAsciiCase(name, fileName))
                return IwadName{&row, rank};
        }
    }
    return std::nullopt;
}

const GameRow* gameRowOfTextWord(std::string_view word) {
    for (const GameRow& row : GAME_TABLE) {
        for (std::string_view known : row.textWords) {
            if (!known.empty() && known == word) return &row;
        }
    }
    return nullptr;
}

bool isNamedGameFile(std::string_view fileName) {
    // Asked of every *.WAD name of a folder: only the few names that are such files are tried.
    for (const GameRow& row : GAME_TABLE) {
        // namedGameFiles must not exceed the names filled in, as empty slots are not skipped here.
        // DOOM's 2 covers DOOM.WAD and DOOM1.WAD but not FREEDOOM1.WAD; a 0 passes over the row.
        for (std::size_t rank = 0; rank < row.namedGameFiles; ++rank) {
            if (equalIgnoringAsciiCase(row.iwadNames[rank], fileName)) return true;
        }
    }
    return false;
}

std::string missionList(const std::vector<Mission>& missions) {
    std::string text;
    for (std::size_t at = 0; at < missions.size(); ++at) {
        // With three missions, at 1 puts a comma and at 2, the last, puts " and "; an empty list
        // gives an empty text.
        if (at > 0) text += at + 1 == missions.size() ? " and " : ", ";
        text += missionRow(missions[at]).shortName;
    }
    return text;
}

std::string_view gameProgramName(Game game) {
    return gameRow(game).commandWord;
}

std::optional<Game> gameOfCommandWord(std::string_view word) {
    for (const GameRow& row : GAME_TABLE) {
        if (equalIgnoringAsciiCase(row.commandWord, word)) return row.game;
    }
    return std::nullopt;
}

Game gameOfProgram(std::string_view name) {
    return gameOfCommandWord(name).value_or(Game::Doom);
}

std::string_view gameProgramList() {
    // Built on the first call and kept, so the returned view stays valid.
    static const std::string list = [] {
        std::string text;
        std::string_view last;
        for (const GameRow& row : GAME_TABLE) {
            // Only the previous word is compared, so rows sharing a command word must stand
            // together: DOOM2's three rows add it once.
            if (row.commandWord == last) continue;
            if (!text.empty()) text += " or ";
            text += row.commandWord;
            last = row.commandWord;
        }
        return text;
    }();
    return list;
}

}  // namespace mj
