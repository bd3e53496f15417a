// Any W.BAT and response file, read as --play reads them: reading never fails, and a command
// the table lets through holds only its words, each add-on a name of this folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/batch.h"
#include "catalogue/play_words.h"

namespace {

// Changes ASCII letters only, whatever the locale.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// An option that the tested table comes to allow must be added here too, or the target aborts on
// it.
bool isOption(const std::string& word) {
    for (const char* known : {"-DEVPARM", "-WARP", "-SKILL", "-FILE", "-FAST", "-RESPAWN",
                              "-NOMONSTERS", "-NOMUSIC", "-NOSFX", "-NOSOUND"}) {
        if (upper(word) == known) return true;
    }
    return false;
}

}  // namespace

// The bytes up to the first 0xFF are the batch file, the rest the response file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Without a 0xFF all the bytes are the batch file and the response is empty. "AB\xFFCD" gives
    // "AB" and "CD"; any later 0xFF belongs to the response.
    const std::size_t split = bytes.find('\xFF');
    const std::string_view batch = bytes.substr(0, split);
    const std::string response(split == std::string_view::npos ? "" : bytes.substr(split + 1));
    int responses = 0;
    const mj::BatchCommand command = mj::readBatchCommand(
        batch,
        [&](const std::string& name) -> std::optional<std::string> {
            if (name.empty() || ++responses > 1) std::abort();  // DOOM reads one
            return response;
        },
        [](const std::string& name) {
            if (name.empty()) std::abort();
            return name;
        });
    // A reported problem is a proper answer for any input; without one there must be at least a
    // program word.
    if (!command.problem.empty()) return 0;
    if (command.arguments.empty()) std::abort();
    for (const std::string& word : command.arguments) {
        // The length 4 keeps the NUL in the set, where a plain literal would end before it. Ruling
        // out empty words also makes `front` below valid.
        if (word.empty() ||
            word.find_first_of(std::string_view(" \t\n\0", 4)) != std::string::npos) {
            std::abort();
        }
    }
    auto isAddon = [](std::string_view name) {
        return name.size() > 4 && upper(name.substr(name.size() - 4)) == ".WAD";
    };
    if (mj::refusedPlayWord(command.arguments, isAddon)) return 0;
    const std::string program = upper(command.arguments.front());
    if (program != "DOOM" && program != "DOOM2") std::abort();
    bool files = false;
    for (std::size_t i = 1; i < command.arguments.size(); ++i) {
        const std::string& word = command.arguments[i];
        if (word.front() == '-') {
            if (!isOption(word)) std::abort();
            // Each option sets this anew: in "DOOM -FILE A.WAD -WARP 1 2", A.WAD is checked as an
            // add-on, 1 and 2 as numbers.
            files = upper(word) == "-FILE";
            continue;
        }
        if (!files) {
            if (word.find_first_not_of("0123456789") != std::string::npos) std::abort();
            continue;
        }
        std::string_view name = word;
        // One leading "./" is allowed: "./A.WAD" is checked as "A.WAD", while "./X/A.WAD" still
        // holds a slash and aborts.
        if (name.substr(0, 2) == "./") name.remove_prefix(2);
        if (name.find('/') != std::string_view::npos || !isAddon(name)) std::abort();
    }
    return 0;
}
