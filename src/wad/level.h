// A level of the game and the set of levels a game has. An add-on names the level it replaces
// by a four-byte tag, "E", the episode digit, "M", the mission digit (E1M3); this file is the
// only one that takes such a tag apart or puts one together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Whether a lump name, in upper case, is a level's marker in a game's lump directory: "E1M1"
// to "E9M9" (episodes and missions) or "MAP01" to "MAP99" (maps).
bool isLevelMarker(std::string_view name);

class Level {
  public:
    Level() = default;
    static Level episodeMission(int episode, int mission) { return Level(episode, mission, true); }
    // The level a tag names. Each digit counts as its value and anything else as 0, as the
    // change box shows it: "????" is episode 0, mission 0, and "E5M0" episode 5, mission 0.
    static Level fromTag(std::string_view tag);

    int episode() const { return episode_; }
    int mission() const { return mission_; }
    // Whether the tag's numbers were both digits; a tag without them ("????") names no level
    // to warp to.
    bool numbered() const { return numbered_; }

    // "E1M3".
    std::string tag() const;
    // What follows "-WARP" on the game's command line: "1 3".
    std::string warpArguments() const;
    // The level as the title line shows the warp: " 1 - 3 ".
    std::string label() const;

    friend bool operator==(const Level&, const Level&) = default;

  private:
    Level(int episode, int mission, bool numbered)
        : episode_(episode), mission_(mission), numbered_(numbered) {}

    int episode_ = 1;
    int mission_ = 1;
    bool numbered_ = true;
};

// The levels a game has: episodes 1-3 (or 1-4), missions 1-9 each.
class GameLevels {
  public:
    GameLevels() = default;
    // The levels of the game whose IWAD holds the lumps `holdsLump` says it holds: a fourth
    // episode when it holds E4M1 (The Ultimate DOOM, Freedoom: Phase 1).
    template <typename HoldsLump>
    static GameLevels ofGame(HoldsLump holdsLump) {
        return GameLevels(holdsLump(std::string_view("E4M1")) ? 4 : DEFAULT_EPISODES);
    }

    int episodes() const { return episodes_; }
    int missions() const { return MISSIONS; }
    bool contains(const Level& level) const;

    // These levels and those of a second game in the folder.
    GameLevels with(const GameLevels& other) const;
    // These levels, with the episode of `level` when it is one a game can have although this
    // one has not (an add-on for DOOM's fourth episode in a folder of the 3-episode game).
    GameLevels including(const Level& level) const;

  private:
    static constexpr int DEFAULT_EPISODES = 3;
    static constexpr int MOST_EPISODES = 4;
    static constexpr int MISSIONS = 9;
    explicit GameLevels(int episodes) : episodes_(episodes) {}

    int episodes_ = DEFAULT_EPISODES;
};

}  // namespace mj
