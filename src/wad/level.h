// A level of the game and the set of levels a game has. An add-on names the level it replaces
// by a four-byte tag: "E", the episode digit, "M", the mission digit (E1M3) for DOOM, and "MP"
// and two digits of the map (MP07 for MAP07) for DOOM II. This file is the only one that takes
// such a tag apart or puts one together.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "wad/game.h"

namespace mj {

// The width of a level tag, in a lump name and in a catalogue record.
inline constexpr std::size_t LEVEL_TAG_WIDTH = 4;

// The tag of an add-on whose bytes hold no level name.
inline constexpr const char* UNKNOWN_TAG = "????";

// The bytes that make four bytes a level name: the first and the third of the window. The
// level search looks for these.
inline constexpr char TAG_EPISODE_MARK = 'E';
inline constexpr char TAG_MISSION_MARK = 'M';

// Whether a name (a lump name, four bytes or more) starts as a level name does.
constexpr bool isLevelName(std::string_view name) {
    return name.size() >= LEVEL_TAG_WIDTH && name[0] == TAG_EPISODE_MARK &&
           name[2] == TAG_MISSION_MARK;
}

// The first two characters of a DOOM II map's tag ("MP07"): never "E?M?" nor "????", and above
// "E" and "?", so the records of DOOM II add-ons sort after those of DOOM add-ons.
inline constexpr std::string_view MAP_TAG_MARK = "MP";
// DOOM II's maps run from MAP01; a lump directory can name them up to MAP99.
inline constexpr int MOST_MAPS = 99;

// The tag four bytes of a file make in the catalogue (at most LEVEL_TAG_WIDTH are taken): a
// line-end byte (10 or 13), which would split the catalogue's line, and each byte missing from
// `bytes` are "?".
std::string tagOfBytes(std::string_view bytes);
// Whether a tag is four bytes as a search found them whole: none is "?" (a line-end byte, or
// the "????" of no level).
bool isWholeTag(std::string_view tag);

// Whether a lump name, in upper case, is a level's marker in a game's lump directory: "E1M1"
// to "E9M9" (episodes and missions) or "MAP01" to "MAP99" (maps).
bool isLevelMarker(std::string_view name);

// DOOM II has 32 maps; the warp and change boxes offer them (more when an add-on has more).
inline constexpr int DOOM2_MAPS = 32;

class Level {
  public:
    Level() = default;
    static Level episodeMission(int episode, int mission) { return Level(episode, mission, true); }
    // DOOM II's map `map` (1 to 99).
    static Level ofMap(int map);
    // The level `game` starts on by itself: E1M1, or MAP01.
    static Level firstOf(Game game) { return game == Game::Doom2 ? ofMap(1) : Level(); }
    // The level a tag names. "MP" and two digits 01-99 is that map of DOOM II. Else each digit
    // counts as its value and anything else as 0, as the change box shows it: "????" is
    // episode 0, mission 0, and "E5M0" episode 5, mission 0.
    static Level fromTag(std::string_view tag);
    // The level a lump directory's marker names (upper case): E1M3 or MAP07; nothing for any
    // other name, MAP00 included.
    static std::optional<Level> fromMarker(std::string_view marker);

    // Whether this is a map of DOOM II rather than an episode's mission of DOOM.
    bool isMap() const { return map_ != 0; }
    Game game() const { return isMap() ? Game::Doom2 : Game::Doom; }
    int map() const { return map_; }
    int episode() const { return episode_; }
    int mission() const { return mission_; }
    // Whether the tag's numbers were both digits; a tag without them ("????") names no level
    // to warp to.
    bool numbered() const { return numbered_; }

    // "E1M3", or "MP07" for a map.
    std::string tag() const;
    // The map's lump name, "MAP07"; for an episode's mission, its tag.
    std::string markerName() const;
    // What follows "-WARP" on the game's command line: "1 3", or "7" for a map.
    std::string warpArguments() const;
    // The level as the title line shows the warp: " 1 - 3 ", or " MAP07 " (both 7 cells).
    std::string label() const;

    friend bool operator==(const Level&, const Level&) = default;

  private:
    Level(int episode, int mission, bool numbered)
        : episode_(episode), mission_(mission), numbered_(numbered) {}

    int episode_ = 1;
    int mission_ = 1;
    bool numbered_ = true;
    int map_ = 0;  // 0: an episode's mission
};

// The levels a game has: episodes 1-3 (or 1-4), missions 1-9 each; and those the boxes offer,
// which an add-on of a higher episode widens (up to 1-5).
class GameLevels {
  public:
    GameLevels() = default;
    // The levels of the game whose IWAD holds the lumps `holdsLump` says it holds: a fourth
    // episode when it holds E4M1 (The Ultimate DOOM, Freedoom: Phase 1).
    template <typename HoldsLump>
    static GameLevels ofGame(HoldsLump holdsLump) {
        return GameLevels(holdsLump(std::string_view("E4M1")) ? 4 : DEFAULT_EPISODES);
    }

    // The episodes offered: the game's, or as far as an add-on widened them.
    int episodes() const { return episodes_; }
    int missions() const { return MISSIONS; }
    bool contains(const Level& level) const;

    // These levels, reaching the episode of `level` when it is one the ports play although this
    // game has not: an add-on for DOOM's fourth episode in a folder of the 3-episode game, or
    // a fifth episode (E5M1-E5M9) of an add-on. A higher episode (6-9) widens nothing.
    GameLevels including(const Level& level) const;
    // The game's own levels, without what add-ons widened: what the game plays by itself.
    GameLevels ofGameAlone() const { return GameLevels(gameEpisodes_); }

  private:
    static constexpr int DEFAULT_EPISODES = 3;
    static constexpr int MOST_EPISODES = 5;
    static constexpr int MISSIONS = 9;
    explicit GameLevels(int episodes) : episodes_(episodes), gameEpisodes_(episodes) {}

    int episodes_ = DEFAULT_EPISODES;
    int gameEpisodes_ = DEFAULT_EPISODES;
};

}  // namespace mj
