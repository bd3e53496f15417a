// The words `mapjumper --play` runs from a batch file: those Execute writes and a few harmless
// play options, so that a W.BAT of whatever origin can start the game and nothing else (no
// option that makes the game write or read a file it names).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

// Whether a file name after -FILE (as the game will get it, "./" left off) is an add-on of the
// folder.
using IsAddonName = std::function<bool(std::string_view name)>;

// Why `arguments` (the program first, as readBatchCommand gives them) may not be run: the
// first word that is not one of the allowed table, or not followed by what it takes, named in
// double quotes. Nothing when every word may be run. A file name after -DEH must be the patch
// of an add-on of the folder (`isPatch`, asked as `isAddon` is).
std::optional<std::string> refusedPlayWord(const std::vector<std::string>& arguments,
                                           const IsAddonName& isAddon, const IsAddonName& isPatch);

// Where in `arguments` (the program first) the add-on file names stand: the words after a
// -FILE (in any case) up to the next word that begins with '-'.
std::vector<std::size_t> addonFileWords(const std::vector<std::string>& arguments);

// The play options taken besides those Execute writes, for the help and the messages.
std::string harmlessPlayOptions();

}  // namespace mj
