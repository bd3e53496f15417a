/*
 * Rewrites a launch command line so that words held in zip archives become the names of their
 * unpacked copies, and adds the patches that travel with those add-ons. One pass swaps the words
 * and gathers patches by real name; the patches are unpacked and inserted only after it.
 */
#include "catalogue/zipped_launch.h"

#include <algorithm>
#include <string_view>

#include "catalogue/launch.h"
#include "system/ascii.h"

namespace mj {

namespace {

bool isOption(std::string_view word) {
    return !word.empty() && word.front() == '-';
}

}  // namespace

std::vector<std::string> withUnpackedCopies(const std::vector<std::string>& arguments,
                                            ZippedAddons& zipped) {
    std::vector<std::string> out;
    std::vector<std::string> patches;  // real names of patches to add
    std::size_t afterFiles = 0;        // where a new "-DEH" group goes
    for (const std::string& word : arguments) {
        if (!zipped.holds(word)) {
            out.push_back(word);
            continue;
        }
        if (const Addon* addon = zipped.addon(word)) {
            for (const AddonFile& patch : addon->travelling()) {
                // Compared with the original arguments, since `out` already holds copies' names in
                // place of real ones; `patches` is searched too, so two add-ons sharing a patch
                // add it once.
                const bool given =
                    std::find(arguments.begin(), arguments.end(), patch.realName) !=
                        arguments.end() ||
                    std::find(patches.begin(), patches.end(), patch.realName) != patches.end();
                if (!given) patches.push_back(patch.realName);
            }
        }
        out.push_back(zipped.unpack(word));
        afterFiles = out.size();
    }
    if (patches.empty()) return out;
    std::vector<std::string> copies;
    for (const std::string& patch : patches) copies.push_back(zipped.unpack(patch));
    // Into the group of patches there is (the games take one), else a group of its own.
    auto group = std::find_if(out.begin(), out.end(), [](const std::string& word) {
        return equalIgnoringAsciiCase(word, PATCH_OPTION);
    });
    if (group != out.end()) {
        // Starts past the option itself, which would match at once. With "-DEH a.deh -SKILL 3" the
        // copies land before "-SKILL"; with no later option they go last.
        auto end =
            std::find_if(group + 1, out.end(), [](const std::string& w) { return isOption(w); });
        out.insert(end, copies.begin(), copies.end());
    } else {
        copies.insert(copies.begin(), std::string(PATCH_OPTION));
        // `afterFiles` is at least 1 here, as a patch is gathered only from a word that is then
        // unpacked.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(afterFiles), copies.begin(),
                   copies.end());
    }
    return out;
}

}  // namespace mj
