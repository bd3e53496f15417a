#include "wad/recorded_level.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "files/dos_directory.h"
#include "files/input_file.h"
#include "system/signals.h"
#include "system/system_error.h"
#include "wad/level_name.h"

namespace mj {
namespace {

constexpr std::size_t HEADER_LENGTH = 12;
constexpr std::size_t ENTRY_LENGTH = 16;
constexpr std::size_t NAME_AT = 8;
constexpr std::size_t ENTRIES_PER_READ = 1024;  // 16 KiB

std::uint32_t littleEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    }
    return value;
}

struct DirectoryNames {
    bool holdsTag = false;
    bool holdsLevelName = false;
};

// What the lump directory's names hold, read in pieces from its end, where the last level's
// marker (the one a record's tag was read from) most often stands; nothing found when the
// header or the directory is not a valid one inside the file.
DirectoryNames readDirectoryNames(const InputFile& file, std::string_view tag) {
    DirectoryNames found;
    std::string header(HEADER_LENGTH, '\0');
    if (file.readAt(0, header.data(), header.size()) != HEADER_LENGTH) return found;
    std::string_view kind(header.data(), 4);
    if (kind != "IWAD" && kind != "PWAD") return found;
    auto count = static_cast<std::int32_t>(littleEndian(header, 4));
    auto start = static_cast<std::int32_t>(littleEndian(header, 8));
    if (count <= 0 || start < static_cast<std::int32_t>(HEADER_LENGTH)) return found;
    auto first = static_cast<std::uint64_t>(start);
    std::uint64_t left = static_cast<std::uint64_t>(count);  // entries not yet read
    if (first + ENTRY_LENGTH * left > file.size()) return found;
    std::string entries;
    while (left > 0) {
        endIfSignalled();
        std::uint64_t now = std::min<std::uint64_t>(left, ENTRIES_PER_READ);
        left -= now;
        entries.resize(now * ENTRY_LENGTH);
        std::uint64_t at = first + left * ENTRY_LENGTH;
        if (file.readAt(at, entries.data(), entries.size()) != entries.size()) return {};
        for (std::size_t entry = 0; entry < now; ++entry) {
            std::string_view name(entries.data() + entry * ENTRY_LENGTH + NAME_AT, 4);
            if (name == tag) return {true, true};
            if (name[0] == 'E' && name[2] == 'M') found.holdsLevelName = true;
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> levelTagIfChanged(const std::string& fileName,
                                             const std::string& recordedTag) {
    if (recordedTag.size() != 4 || recordedTag.find('?') != std::string::npos) return {};
    auto name = resolveDosName(fileName);
    if (!name) throw SystemError(ENOENT, fileName);
    DirectoryNames names = readDirectoryNames(InputFile(*name), recordedTag);
    if (names.holdsTag || !names.holdsLevelName) return {};
    std::string now = detectLevelTag(fileName);
    if (now == recordedTag || now == UNKNOWN_TAG) return {};
    return now;
}

}  // namespace mj
