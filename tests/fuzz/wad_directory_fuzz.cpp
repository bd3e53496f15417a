// The WAD directory reader agrees with a directory taken apart entry by entry:
// - the header's rules and its "is this offset a lump name" answer, for a header of the
//   input's first 12 bytes and a file size and offset from its next 16;
// - the entries it visits, the lumps it finds, the level markers it names and the levels
//   DirectoryLevels takes from them, for a file of
//   the input's bytes with a hole of up to 192 KiB put in, so that large directories with
//   sparse parts are walked too. Entries of zero bytes are left out of the comparison: the
//   reader passes over those in holes unread.
// The sanitizers check that the reader never reads outside its buffers.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/input_file.h"
#include "wad/addon_levels.h"
#include "wad/wad_directory.h"

namespace {

struct Entry {
    std::uint32_t offset, size;
    std::string field;
    std::uint64_t at;  // where the entry stands in the file
    bool operator==(const Entry&) const = default;
};

std::int32_t number(std::string_view bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);  // the fuzzed machines are little-endian
    return value;
}

bool validHeader(std::string_view bytes, std::uint64_t fileSize) {
    if (bytes.size() < 12) return false;
    std::string_view kind = bytes.substr(0, 4);
    std::int32_t count = number(bytes, 4);
    std::int32_t start = number(bytes, 8);
    return (kind == "IWAD" || kind == "PWAD") && count >= 0 && start >= 12 &&
           static_cast<std::uint64_t>(start) + 16ull * static_cast<std::uint64_t>(count) <=
               fileSize;
}

void checkHeader(const std::uint8_t* data) {
    std::string_view header(reinterpret_cast<const char*>(data), 12);
    std::uint64_t fileSize = 0;
    std::uint64_t offset = 0;
    std::memcpy(&fileSize, data + 12, 8);
    std::memcpy(&offset, data + 20, 8);
    fileSize %= (1ull << 40);
    offset %= (1ull << 40);
    auto parsed = mj::WadHeader::parse(header, fileSize);
    if (parsed.has_value() != validHeader(header, fileSize)) std::abort();
    bool expected = false;
    if (parsed) {
        std::int32_t count = number(header, 4);
        std::int32_t start = number(header, 8);
        // The entry whose name would start at the offset, and whether it is one of them.
        std::int64_t entry = (static_cast<std::int64_t>(offset) - start - 8) / 16;
        expected = entry >= 0 && entry < count &&
                   static_cast<std::uint64_t>(start + 16 * entry + 8) == offset;
    }
    if (parsed && parsed->isNameAt(offset) != expected) std::abort();
}

bool isMarker(const std::string& name) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto is = [&](std::size_t k, char c) { return name[k] == c || name[k] == c + ('a' - 'A'); };
    if (name.size() == 4) return is(0, 'E') && digit(name[1]) && is(2, 'M') && digit(name[3]);
    return name.size() == 5 && is(0, 'M') && is(1, 'A') && is(2, 'P') && digit(name[3]) &&
           digit(name[4]);
}

std::string upper(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// A file that the reader opens by name, rewritten for each input and removed at the end.
struct FuzzFile {
    std::string path;
    ~FuzzFile() { ::unlink(path.c_str()); }
};

const std::string& filePath() {
    static const FuzzFile file{[] {
        // In memory where the system has a folder for that: the file is rewritten each run.
        const char* folder = std::getenv("TMPDIR");
        if (!folder || !*folder) folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string name = std::string(folder) + "/wadfuzzXXXXXX";
        int fd = ::mkstemp(name.data());
        if (fd < 0) std::abort();
        ::close(fd);
        return name;
    }()};
    return file.path;
}

void writeFile(std::string_view bytes, std::size_t holeAt, std::size_t hole) {
    int fd = ::open(filePath().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) std::abort();
    std::string_view before = bytes.substr(0, holeAt);
    std::string_view after = bytes.substr(holeAt);
    if (::pwrite(fd, before.data(), before.size(), 0) != static_cast<ssize_t>(before.size()) ||
        ::pwrite(fd, after.data(), after.size(), static_cast<off_t>(holeAt + hole)) !=
            static_cast<ssize_t>(after.size()) ||
        ::ftruncate(fd, static_cast<off_t>(bytes.size() + hole)) != 0) {
        std::abort();
    }
    ::close(fd);
}

void checkWalk(std::string_view input) {
    // The hole: its length in 64 KiB steps from byte 12, its place from bytes 13 and 14.
    std::size_t hole = (static_cast<unsigned char>(input[12]) % 4) * 65536;
    std::size_t holeAt = (static_cast<unsigned char>(input[13]) |
                          static_cast<std::size_t>(static_cast<unsigned char>(input[14])) << 8) %
                         (input.size() + 1);
    writeFile(input, holeAt, hole);
    std::string bytes(input.substr(0, holeAt));
    bytes.append(hole, '\0');
    bytes.append(input.substr(holeAt));

    std::vector<Entry> expected;
    std::vector<std::string> markers;
    if (validHeader(bytes, bytes.size())) {
        auto count = static_cast<std::uint64_t>(number(bytes, 4));
        auto start = static_cast<std::uint64_t>(number(bytes, 8));
        for (std::uint64_t e = 0; e < count; ++e) {
            std::string_view raw(bytes.data() + start + 16 * e, 16);
            if (raw.find_first_not_of('\0') == std::string_view::npos) continue;
            Entry entry{static_cast<std::uint32_t>(number(raw, 0)),
                        static_cast<std::uint32_t>(number(raw, 4)), std::string(raw.substr(8)),
                        start + 16 * e};
            expected.push_back(entry);
            std::string name = entry.field.substr(0, entry.field.find('\0'));
            bool seen = false;
            for (const std::string& marker : markers) seen = seen || marker == upper(name);
            if (isMarker(name) && !seen) markers.push_back(upper(name));
        }
    }

    mj::InputFile file(filePath());
    mj::WadDirectory directory(file);
    std::vector<Entry> visited;
    bool whole = directory.forEachEntry([&](const mj::LumpEntry& entry) {
        std::string field(entry.nameField());
        if (entry.offset != 0 || entry.size != 0 || field != std::string(8, '\0'))
            visited.push_back({entry.offset, entry.size, field, entry.at});
        return mj::WadDirectory::Visit::Next;
    });
    if (!whole || visited != expected) std::abort();
    if (directory.levelMarkers() != markers) std::abort();
    // The levels one walk finds are those markers that name a level; a directory read whole
    // that names none is "????".
    mj::DirectoryLevels levels = mj::DirectoryLevels::of(directory);
    if (levels.read != validHeader(bytes, bytes.size())) std::abort();
    std::vector<std::string> named;
    for (const std::string& marker : markers) {
        if (auto level = mj::Level::fromMarker(marker)) named.push_back(level->markerName());
    }
    std::vector<std::string> found;
    for (const mj::Level& level : levels.levels) found.push_back(level.markerName());
    if (found != named) std::abort();
    if (mj::levellessTag(levels).has_value() != (levels.read && named.empty())) std::abort();
    mj::DirectoryLevels first = mj::DirectoryLevels::firstOf(directory);
    if (first.read != levels.read ||
        first.levels.size() != std::min<std::size_t>(named.size(), 1) ||
        (!named.empty() && first.levels.front().markerName() != named.front())) {
        std::abort();
    }
    // A lump the directory holds is found by its name in any case (the first few are tried,
    // each search being a walk); one it lacks is not.
    for (std::size_t e = 0; e < expected.size() && e < 4; ++e) {
        std::string name = expected[e].field.substr(0, expected[e].field.find('\0'));
        if (!name.empty() && !directory.holdsLump(name)) std::abort();
    }
    bool holdsLevel = false;
    for (const Entry& entry : expected) {
        holdsLevel = holdsLevel || ::strncasecmp(entry.field.c_str(), "e1m1", 5) == 0;
    }
    if (directory.holdsLump("E1M1") != holdsLevel) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12 + 16) return 0;
    checkHeader(data);
    checkWalk(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
