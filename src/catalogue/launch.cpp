#include "catalogue/launch.h"

#include "system/game.h"

namespace mj {

void LaunchCommand::extendArgument(std::string_view part) {
    if (!argumentOpen_) {
        arguments_.emplace_back();
        argumentOpen_ = true;
    }
    arguments_.back() += part;
}

void LaunchCommand::add(std::string_view words) {
    text_ += words;
    for (char c : words) {
        if (c == ' ') {
            argumentOpen_ = false;
        } else {
            extendArgument(std::string_view(&c, 1));
        }
    }
}

void LaunchCommand::addFileName(std::string_view dosName, std::string_view realName) {
    // A word that begins with '@' names a response file and one with '-' an option: such a
    // name is given as a path in the current directory, which opens the same file.
    if (!argumentOpen_ && !dosName.empty() && (dosName.front() == '@' || dosName.front() == '-')) {
        text_ += ".\\";
        extendArgument("./");
    }
    text_ += dosName;
    extendArgument(realName);
}

namespace {

constexpr std::string_view FILES = "-FILE ";

// The words that start the game on `level`, without a blank at either end. DOOM II warps to
// a map without the developer's switch.
std::string warpWords(const Level& level) {
    if (level.isMap()) return "-WARP " + level.warpArguments();
    return "-DEVPARM -WARP " + level.warpArguments();
}

void addProgram(LaunchCommand& command, Game game) {
    command.add(gameProgramName(game));
    command.add(" ");
}

}  // namespace

LaunchCommand buildLaunchCommand(const std::optional<Level>& warp,
                                 const std::vector<std::string>& markedNames,
                                 const std::string& selectedFileName, Game game) {
    LaunchCommand command;
    addProgram(command, game);
    if (warp) command.add(warpWords(*warp) + " ");
    command.add(FILES);
    if (markedNames.empty()) {
        command.addFileName(selectedFileName);
        return command;
    }
    int added = 0;
    for (const std::string& name : markedNames) {
        if (added++ == MAX_LAUNCH_FILES) break;
        command.addFileName(name);
        command.add(".WAD ");
    }
    return command;
}

LaunchCommand buildRandomLaunchCommand(const std::optional<LaunchFile>& addon,
                                       const std::optional<Level>& warp, int skill, Game game) {
    LaunchCommand command;
    addProgram(command, game);
    if (addon) {
        command.add(FILES);
        command.addFileName(addon->dosName, addon->realName);
        if (warp) command.add(" ");
    }
    if (warp) command.add(warpWords(*warp));
    command.add(" -SKILL " + std::to_string(skill));
    return command;
}

}  // namespace mj
