#include "commands/launch_command.h"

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

void LaunchCommand::addFileName(std::string_view name) {
    // A word that begins with '@' names a response file and one with '-' an option: such a
    // name is given as a path in the current directory, which opens the same file.
    if (!argumentOpen_ && !name.empty() && (name.front() == '@' || name.front() == '-')) {
        text_ += ".\\";
        extendArgument("./");
    }
    text_ += name;
    extendArgument(name);
}

}  // namespace mj
