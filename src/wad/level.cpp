/*
 * Reads level tags and marker names into Level values and writes those back as tags, lump names,
 * warp arguments and labels. A map has its number in map_ and 0 for episode and mission; an
 * episode's mission has 0 in map_, and the writing methods branch on that. GameLevels tests
 * episodes from 1 up, so a map is never among its levels and never widens them.
 */
#include "wad/level.h"

#include <algorithm>

namespace mj {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char digit(int value) {
    // Right for 0 to 9 only: a map of 100 would make its tens digit ':'.
    return static_cast<char>('0' + value);
}

}  // namespace

bool isLevelMarker(std::string_view name) {
    bool episodeMission =
        name.size() == LEVEL_TAG_WIDTH && isLevelName(name) && isDigit(name[1]) && isDigit(name[3]);
    bool map =
        name.size() == 5 && name.substr(0, 3) == "MAP" && isDigit(name[3]) && isDigit(name[4]);
    return episodeMission || map;
}

Level Level::ofMap(int map) {
    Level level(0, 0, true);
    level.map_ = map;
    return level;
}

Level Level::fromTag(std::string_view tag) {
    if (tag.size() >= LEVEL_TAG_WIDTH && tag.substr(0, 2) == MAP_TAG_MARK && isDigit(tag[2]) &&
        isDigit(tag[3])) {
        int map = (tag[2] - '0') * 10 + (tag[3] - '0');
        // MP00 falls through to the digit reading, where 'P' is no digit: episode 0, mission 0,
        // not numbered.
        if (map >= 1) return ofMap(map);
    }
    char episode = tag.size() > 1 ? tag[1] : '\0';
    char mission = tag.size() > 3 ? tag[3] : '\0';
    return Level(isDigit(episode) ? episode - '0' : 0, isDigit(mission) ? mission - '0' : 0,
                 isDigit(episode) && isDigit(mission));
}

std::optional<Level> Level::fromMarker(std::string_view marker) {
    if (!isLevelMarker(marker)) return std::nullopt;
    if (marker.size() == LEVEL_TAG_WIDTH) return episodeMission(marker[1] - '0', marker[3] - '0');
    int map = (marker[3] - '0') * 10 + (marker[4] - '0');
    // MAP00 has a marker's shape, but 0 in map_ would make it an episode's mission.
    if (map < 1) return std::nullopt;
    return ofMap(map);
}

std::string Level::tag() const {
    if (isMap()) return std::string(MAP_TAG_MARK) + digit(map_ / 10) + digit(map_ % 10);
    return {TAG_EPISODE_MARK, digit(episode_), TAG_MISSION_MARK, digit(mission_)};
}

std::string Level::markerName() const {
    if (isMap()) return std::string("MAP") + digit(map_ / 10) + digit(map_ % 10);
    return tag();
}

std::string Level::warpArguments() const {
    if (isMap()) return std::to_string(map_);
    return {digit(episode_), ' ', digit(mission_)};
}

std::string Level::label() const {
    if (isMap()) return " " + markerName() + " ";
    return " " + std::to_string(episode_) + " - " + std::to_string(mission_) + " ";
}

std::string tagOfBytes(std::string_view bytes) {
    std::string tag(LEVEL_TAG_WIDTH, '?');
    for (std::size_t i = 0; i < tag.size() && i < bytes.size(); ++i) {
        // A skipped byte keeps the '?' already there: "E1", a line feed and "3" give "E1?3".
        if (bytes[i] != '\n' && bytes[i] != '\r') tag[i] = bytes[i];
    }
    return tag;
}

bool isWholeTag(std::string_view tag) {
    return tag.size() == LEVEL_TAG_WIDTH && tag.find('?') == std::string_view::npos;
}

bool GameLevels::contains(const Level& level) const {
    return level.episode() >= 1 && level.episode() <= episodes_ && level.mission() >= 1 &&
           level.mission() <= MISSIONS;
}

GameLevels GameLevels::including(const Level& level) const {
    bool known = level.episode() > episodes_ && level.episode() <= MOST_EPISODES;
    GameLevels widened = *this;
    // gameEpisodes_ keeps the game's own count for ofGameAlone. From 3 episodes, E5M1 gives 5, so
    // episode 4 is offered too.
    if (known) widened.episodes_ = level.episode();
    return widened;
}

}  // namespace mj
