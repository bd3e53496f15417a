#include "catalogue/launch.h"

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

LaunchCommand buildLaunchCommand(int warpEpisode, int warpMission,
                                 const std::vector<std::string>& markedNames,
                                 const std::string& selectedFileName) {
    LaunchCommand command;
    command.add("DOOM ");
    if (warpEpisode != 1 || warpMission != 1) {
        command.add("-DEVPARM -WARP ");
        command.add(std::string(1, static_cast<char>('0' + warpEpisode)) + " ");
        command.add(std::string(1, static_cast<char>('0' + warpMission)) + " ");
    }
    command.add("-FILE ");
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

}  // namespace mj
