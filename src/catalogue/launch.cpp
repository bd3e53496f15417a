#include "catalogue/launch.h"

#include "wad/game.h"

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

// The words that start the game on `level`, without a blank at either end: DOOM's warp goes
// with the developer's switch, DOOM II's to a map without it.
std::string warpWords(const Level& level) {
    std::string words;
    if (gameRow(level.game()).warp.developerSwitch) {
        words += DEVELOPER_OPTION;
        words += ' ';
    }
    words += WARP_OPTION;
    words += ' ';
    return words + level.warpArguments();
}

void addFileOption(LaunchCommand& command) {
    command.add(FILE_OPTION);
    command.add(" ");
}

// "-DEH " and the patches' DOS names, a blank between each two; in the arguments their real
// names when `realNames`.
void addPatches(LaunchCommand& command, const std::vector<AddonFile>& patches,
                bool realNames = false) {
    command.add(PATCH_OPTION);
    for (const AddonFile& patch : patches) {
        command.add(" ");
        command.addFileName(patch.dosName, realNames ? patch.realName : patch.dosName);
    }
}

void addProgram(LaunchCommand& command, Game game) {
    command.add(gameProgramName(game));
    command.add(" ");
}

}  // namespace

LaunchCommand buildLaunchCommand(const std::optional<Level>& warp, const std::vector<Addon>& marked,
                                 const Addon& selected, Game game) {
    LaunchCommand command;
    addProgram(command, game);
    if (warp) command.add(warpWords(*warp) + " ");
    addFileOption(command);
    if (marked.empty()) {
        command.addFileName(selected.dosName());
        std::vector<AddonFile> patches = selected.patches();
        if (patches.empty()) return command;
        command.add(" ");
        addPatches(command, patches);
        return command;
    }
    std::vector<AddonFile> patches;
    int added = 0;
    for (const Addon& addon : marked) {
        if (added++ == MAX_LAUNCH_FILES) break;
        command.addFileName(addon.dosName());
        command.add(" ");
        for (AddonFile& patch : addon.patches()) patches.push_back(std::move(patch));
    }
    if (!patches.empty()) {
        addPatches(command, patches);
        command.add(" ");
    }
    return command;
}

LaunchCommand buildRandomLaunchCommand(const std::optional<Addon>& addon,
                                       const std::optional<Level>& warp, int skill, Game game) {
    LaunchCommand command;
    addProgram(command, game);
    if (addon) {
        addFileOption(command);
        command.addFileName(addon->dosName(), addon->realName());
        if (std::vector<AddonFile> patches = addon->patches(); !patches.empty()) {
            command.add(" ");
            addPatches(command, patches, true);
        }
        if (warp) command.add(" ");
    }
    if (warp) command.add(warpWords(*warp));
    command.add(" ");
    command.add(SKILL_OPTION);
    command.add(" " + std::to_string(skill));
    return command;
}

}  // namespace mj
