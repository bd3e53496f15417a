#include "wad/level_name.h"

#include <cerrno>

#include "files/dos_directory.h"
#include "files/write.h"
#include "system/system_error.h"
#include "wad/level_search.h"
#include "wad/wad_directory.h"

namespace mj {
namespace {

std::string existingFile(const std::string& fileName) {
    auto name = resolveDosName(fileName);
    if (!name) throw SystemError(ENOENT, fileName);
    return *name;
}

// The four bytes at `at` as a catalogue tag: a line-end byte becomes "?".
std::string tagAt(const InputFile& file, std::uint64_t at) {
    std::string tag(LEVEL_TAG_WIDTH, '?');
    file.readAt(at, tag.data(), LEVEL_TAG_WIDTH);
    for (char& c : tag) {
        if (c == '\n' || c == '\r') c = '?';
    }
    return tag;
}

// Whether the name at `at` is a lump name of the file's directory.
bool inLumpDirectory(const InputFile& file, std::uint64_t at) {
    return WadDirectory(file).isNameAt(at);
}

}  // namespace

std::string detectLevelTag(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    auto at = findLevelName(file);
    if (!at) return UNKNOWN_TAG;
    return tagAt(file, *at);
}

std::optional<FoundLevelName> findLevelNameOf(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    auto at = findLevelName(file);
    if (!at) return std::nullopt;
    return FoundLevelName{tagAt(file, *at), inLumpDirectory(file, *at)};
}

std::size_t levelCountOf(const std::string& fileName) {
    InputFile file(existingFile(fileName));
    return WadDirectory(file).levelMarkers().size();
}

LevelRewrite rewriteLevelName(const std::string& fileName, const std::string& oldTag,
                              const std::string& newTag) {
    InOutFile file(existingFile(fileName));
    auto at = findLevelName(file);
    if (!at || !inLumpDirectory(file, *at)) return LevelRewrite::NotInDirectory;
    std::string found(LEVEL_TAG_WIDTH, '\0');
    found.resize(file.readAt(*at, found.data(), found.size()));
    if (found != oldTag || file.currentSize() != file.size()) return LevelRewrite::Changed;
    file.writeAt(*at, newTag);
    try {
        file.flush();
    } catch (const SystemError&) {
        return LevelRewrite::WrittenNotFlushed;
    }
    return LevelRewrite::Written;
}

}  // namespace mj
