#include "wad/level.h"

#include <algorithm>

namespace mj {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char digit(int value) {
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

Level Level::fromTag(std::string_view tag) {
    char episode = tag.size() > 1 ? tag[1] : '\0';
    char mission = tag.size() > 3 ? tag[3] : '\0';
    return Level(isDigit(episode) ? episode - '0' : 0, isDigit(mission) ? mission - '0' : 0,
                 isDigit(episode) && isDigit(mission));
}

std::string Level::tag() const {
    return {TAG_EPISODE_MARK, digit(episode_), TAG_MISSION_MARK, digit(mission_)};
}

std::string Level::warpArguments() const {
    return {digit(episode_), ' ', digit(mission_)};
}

std::string Level::label() const {
    std::string text = " ";
    text += std::to_string(episode_);
    text += " - ";
    text += std::to_string(mission_);
    text += ' ';
    return text;
}

bool GameLevels::contains(const Level& level) const {
    return level.episode() >= 1 && level.episode() <= episodes_ && level.mission() >= 1 &&
           level.mission() <= MISSIONS;
}

GameLevels GameLevels::with(const GameLevels& other) const {
    return GameLevels(std::max(episodes_, other.episodes_));
}

GameLevels GameLevels::including(const Level& level) const {
    bool known = level.episode() > episodes_ && level.episode() <= MOST_EPISODES;
    return known ? GameLevels(level.episode()) : *this;
}

}  // namespace mj
