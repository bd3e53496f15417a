// The command line that starts DOOM (or DOOM II), built piece by piece both as the text a DOS
// command line holds (W.BAT's second line) and as the argument vector the game is started with. The
// launch words of Execute and of the random run are both put together here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wad/addon.h"
#include "wad/level.h"

namespace mj {

class LaunchCommand {
  public:
    // A piece of command-line words: its blanks separate arguments.
    void add(std::string_view words);
    // A file name: it joins the argument being built whatever characters it holds, so a name
    // can never become more than one argument. A name that would begin a word with '@' or '-'
    // is given as ".\NAME" in the text and "./NAME" in the arguments, so that it is never
    // taken for a response file or an option.
    void addFileName(std::string_view name) { addFileName(name, name); }
    // The same with the file's real name in the arguments (on a file system that tells case
    // apart, "Alpha.wad" for the DOS name "ALPHA.WAD" in the text).
    void addFileName(std::string_view dosName, std::string_view realName);

    const std::string& text() const { return text_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

  private:
    void extendArgument(std::string_view part);

    std::string text_;
    std::vector<std::string> arguments_;
    bool argumentOpen_ = false;
};

// The options of the launch words, as DOOM reads them (in any case).
inline constexpr std::string_view FILE_OPTION = "-FILE";
inline constexpr std::string_view WARP_OPTION = "-WARP";
inline constexpr std::string_view DEVELOPER_OPTION = "-DEVPARM";
inline constexpr std::string_view SKILL_OPTION = "-SKILL";
// Followed by the patches (.deh, .bex) that travel with the add-ons.
inline constexpr std::string_view PATCH_OPTION = "-DEH";

// At most this many add-ons go on the command line of W.BAT.
inline constexpr int MAX_LAUNCH_FILES = 9;

// The launch command of Execute: "DOOM ", the warp words when there is a warp, "-FILE " and
// the marked add-ons (their DOS names in slot order, each followed by a blank; at most 9 are
// taken), or, when none is marked, the selected add-on's DOS name; then, when these add-ons
// have patches, "-DEH " and the patches' DOS names, in the same order and form. For DOOM II:
// "DOOM2 ", "-WARP " and the map's number with a blank when there is a warp, then the same.
// W.BAT is DOS's: its text and its arguments both hold the DOS names.
LaunchCommand buildLaunchCommand(const std::optional<Level>& warp, const std::vector<Addon>& marked,
                                 const Addon& selected, Game game);

// The launch command of a random run: "DOOM", then the add-on's file when there is one (its DOS
// name in the text, its real name in the arguments) and "-DEH" with its patches (likewise),
// then the warp words when there is a level
// to warp to, then the skill. A map to warp to starts DOOM II: "DOOM2 -FILE NAME.WAD -WARP 7
// -SKILL 3".
LaunchCommand buildRandomLaunchCommand(const std::optional<Addon>& addon,
                                       const std::optional<Level>& warp, int skill, Game game);

}  // namespace mj
