/*
 * Maps a game to its program name and back, with unrecognised or empty names taken as Doom.
 */
#include "system/game.h"

namespace mj {

std::string_view gameProgramName(Game game) {
    return game == Game::Doom2 ? "DOOM2" : "DOOM";
}

Game gameOfProgram(std::string_view name) {
    constexpr std::string_view doom2 = "DOOM2";
    // Equal lengths keep doom2[i] within range below.
    if (name.size() != doom2.size()) return Game::Doom;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != doom2[i]) return Game::Doom;
    }
    return Game::Doom2;
}

}  // namespace mj
