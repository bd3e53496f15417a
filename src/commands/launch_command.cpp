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
    text_ += name;
    extendArgument(name);
}

}  // namespace mj
