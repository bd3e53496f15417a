#include "catalogue/play_words.h"

#include <algorithm>

#include "catalogue/launch.h"
#include "system/ascii.h"
#include "wad/game.h"

namespace mj {
namespace {

// What an option takes after it.
enum class Takes {
    Nothing,
    Digit,        // one digit (-SKILL 3)
    WarpNumbers,  // the program's warp numbers
    AddonNames,   // add-on file names, up to the next word that begins with '-'
    PatchNames,   // the add-ons' patches, likewise
};
struct Option {
    std::string_view word;
    Takes takes;
};
constexpr Option OPTIONS[] = {
    // What Execute and the random run write.
    {DEVELOPER_OPTION, Takes::Nothing},
    {WARP_OPTION, Takes::WarpNumbers},
    {SKILL_OPTION, Takes::Digit},
    {FILE_OPTION, Takes::AddonNames},
    {PATCH_OPTION, Takes::PatchNames},
    // Play options that change only how the game plays or sounds.
    {"-FAST", Takes::Nothing},
    {"-RESPAWN", Takes::Nothing},
    {"-NOMONSTERS", Takes::Nothing},
    {"-NOMUSIC", Takes::Nothing},
    {"-NOSFX", Takes::Nothing},
    {"-NOSOUND", Takes::Nothing},
};
constexpr std::size_t FIRST_HARMLESS = 5;

// Checks length and digits only, with no range: for two digits "7", "07" and "32" pass, while "",
// "123" and "-1" fail.
bool isNumber(std::string_view word, int mostDigits) {
    return !word.empty() && word.size() <= static_cast<std::size_t>(mostDigits) &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string quoted(std::string_view word) {
    std::string text = "\"";
    text += word;
    text += '"';
    return text;
}

}  // namespace

std::string harmlessPlayOptions() {
    std::string list;
    for (std::size_t i = FIRST_HARMLESS; i < std::size(OPTIONS); ++i) {
        if (!list.empty()) list += ' ';
        list += OPTIONS[i].word;
    }
    return list;
}

std::vector<std::size_t> addonFileWords(const std::vector<std::string>& arguments) {
    std::vector<std::size_t> found;
    bool files = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].rfind('-', 0) == 0) {
            files = asciiUpper(arguments[i]) == "-FILE";
        } else if (files) {
            found.push_back(i);
        }
    }
    return found;
}

std::optional<std::string> refusedPlayWord(const std::vector<std::string>& arguments,
                                           const IsAddonName& isAddon, const IsAddonName& isPatch) {
    if (arguments.empty()) return "there is no program to run";
    const std::optional<Game> game = gameOfCommandWord(arguments.front());
    if (!game) return quoted(arguments.front()) + " is not a game --play starts";
    // The numbers the game's -WARP takes: episode and mission, or DOOM II's map.
    const WarpForm warpForm = gameRow(*game).warp;

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const Option* option = nullptr;
        for (const Option& known : OPTIONS) {
            if (equalIgnoringAsciiCase(word, known.word)) option = &known;
        }
        if (option == nullptr) {
            return quoted(word) + " is not a launch word --play runs (it runs those Execute " +
                   "writes and " + harmlessPlayOptions() + ")";
        }
        switch (option->takes) {
            case Takes::Nothing:
                break;
            case Takes::Digit:
            case Takes::WarpNumbers: {
                const bool warp = option->takes == Takes::WarpNumbers;
                const int count = warp ? warpForm.numbers : 1;
                const int digits = warp ? warpForm.digits : 1;
                for (int n = 0; n < count; ++n) {
                    if (i + 1 >= arguments.size()) return quoted(word) + " lacks its number";
                    if (!isNumber(arguments[++i], digits)) {
                        return quoted(arguments[i]) + " after " + word + " is not a number of " +
                               (digits == 1 ? "one digit"
                                            : "up to " + std::to_string(digits) + " digits");
                    }
                }
                break;
            }
            case Takes::AddonNames:
            case Takes::PatchNames: {
                const bool patches = option->takes == Takes::PatchNames;
                while (i + 1 < arguments.size() && arguments[i + 1].rfind('-', 0) != 0) {
                    std::string_view file = arguments[++i];
                    if (file.substr(0, 2) == "./") file.remove_prefix(2);
                    // A path is no add-on of the folder, but for a member of one of its
                    // archives ("pack.zip/MAP01.wad"), which is one when the listing holds it.
                    // The same for a patch, which travels with an add-on of the folder or of
                    // one of its archives.
                    const bool path = file.find('/') != std::string_view::npos;
                    if ((path && !Addon::isArchiveMember(file)) ||
                        !(patches ? isPatch(file) : isAddon(file))) {
                        return quoted(arguments[i]) + " after " + word +
                               (patches ? " is not the patch of an add-on of this folder"
                                        : " is not an add-on of this folder");
                    }
                }
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace mj
