// What the program does with an archive's entries, for an archive of the input's bytes:
// - a member the reader lets through has a name that stays inside the archive (no absolute
//   name, no "." or ".." step, no backslash or control byte) and is a plain file, within the
//   size limits;
// - a member streams its bytes or fails with SystemError, never more bytes than its entry says;
// - the image of a PWAD member read once from its start answers the lump directory and the
//   level search as the whole member does;
// - an unpacked copy lands inside the cache, holds the member's bytes, and nothing else of the
//   folder changes.
// The sanitizers check what libzip and our code read and write.
#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_image.h"
#include "files/zip_archive.h"
#include "files/zip_cache.h"
#include "system/system_error.h"
#include "wad/level_search.h"
#include "wad/wad_directory.h"
#include "wad/wad_image.h"
#include "wad/zipped_addons.h"

namespace {

constexpr std::uint64_t MOST_READ = 4u << 20;  // members read whole, to keep runs fast
constexpr std::size_t MOST_UNPACKED = 4;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "zip_entries_fuzz: %s\n", what);
        std::abort();
    }
}

// An independent reading of a name that stays inside the archive: steps between slashes, none
// empty (but a directory's last), ".", ".." or a drive; no backslash or control byte.
bool safeName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    }
    std::vector<std::string_view> steps;
    for (std::size_t start = 0;;) {
        std::size_t slash = name.find('/', start);
        steps.push_back(
            name.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (steps.back().empty() && steps.size() > 1) steps.pop_back();  // a directory
    for (std::string_view step : steps) {
        if (step.empty() || step == "." || step == "..") return false;
    }
    return !(steps.front().size() >= 2 && steps.front()[1] == ':');
}

std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    while (const dirent* entry = ::readdir(folder)) names.emplace_back(entry->d_name);
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> entriesOf(const mj::ReadableFile& file) {
    std::vector<std::string> seen;
    mj::WadDirectory(file).forEachEntry([&](const mj::LumpEntry& entry) {
        seen.push_back(std::string(entry.nameField()) + std::to_string(entry.offset) + "+" +
                       std::to_string(entry.size));
        return mj::WadDirectory::Visit::Next;
    });
    return seen;
}

std::string readWhole(const mj::ZipArchive& archive, const mj::ZipMember& member) {
    mj::ZipMemberStream stream = archive.openMember(member);
    std::string bytes;
    char block[8192];
    while (std::size_t got = stream.read(block, sizeof block)) {
        bytes.append(block, got);
        check(bytes.size() <= member.size, "a member gave more bytes than its entry says");
    }
    check(bytes.size() == member.size, "a member ended before its entry's size");
    return bytes;
}

void checkImage(const mj::ZipArchive& archive, const mj::ZipMember& member,
                const std::string& whole) {
    mj::ZipMemberStream stream = archive.openMember(member);
    mj::ByteImage image = mj::readWadImage(
        archive.memberPath(member), member.size,
        [&](char* buffer, std::size_t count) { return stream.read(buffer, count); });
    if (whole.substr(0, 4) != "PWAD") return;
    mj::ByteImage full(archive.memberPath(member), whole.size());
    full.keep(0, whole);
    check(entriesOf(image) == entriesOf(full), "the image's directory differs from the member's");
    check(mj::findLevelName(image) == mj::findLevelName(full),
          "the image's level name differs from the member's");
    check(mj::ByteImage::parse(image.path(), image.serialize()) == image,
          "a stored image reads back as another");
}

struct Place {
    Place() {
        char pattern[] = "/tmp/zip_entries_fuzz.XXXXXX";
        // The folder is named absolutely: libFuzzer writes its findings relative to the
        // current one, which stays as it is.
        folder = ::mkdtemp(pattern);
        archive = folder + "/fuzz.zip";
        cache = mj::ZipCache::openAt(folder + "/cache");
        check(cache.has_value(), "no cache");
    }
    std::string folder;
    std::string archive;
    std::optional<mj::ZipCache> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Place place;
    {
        FILE* out = std::fopen(place.archive.c_str(), "wb");
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    const std::vector<std::string> before = folderNames(place.folder);
    try {
        mj::ZipArchive archive = mj::ZipArchive::open(place.archive);
        std::size_t unpacked = 0;
        for (const mj::ZipMember& member : archive.members()) {
            if (member.fault == mj::MemberFault::None) {
                check(safeName(member.name), "a name that leaves the archive was let through");
                check(member.size <= archive.limits().memberSize, "a member over the limit");
            }
            if (member.fault != mj::MemberFault::None || member.directory ||
                member.size > MOST_READ) {
                continue;
            }
            std::string whole;
            try {
                whole = readWhole(archive, member);
            } catch (const mj::SystemError&) {
                // A member that does not read whole (its CRC, its size) gives no image of a
                // PWAD either.
                bool imaged = false;
                try {
                    mj::ZipMemberStream stream = archive.openMember(member);
                    mj::ByteImage image = mj::readWadImage(archive.memberPath(member), member.size,
                                                           [&](char* buffer, std::size_t count) {
                                                               return stream.read(buffer, count);
                                                           });
                    imaged = mj::ZippedAddons::isPwadImage(image);
                } catch (const mj::SystemError&) {
                }
                check(!imaged, "an image was made of a member that does not read whole");
                continue;
            }
            try {
                checkImage(archive, member, whole);
            } catch (const mj::SystemError&) {
                check(false, "a member that reads whole gave no image");
            }
            if (unpacked++ < MOST_UNPACKED) {
                try {
                    std::string copy = place.cache->unpack(archive, member);
                    check(copy.rfind(place.cache->folder() + "/", 0) == 0 &&
                              copy.find("/../") == std::string::npos,
                          "a copy outside the cache");
                    FILE* in = std::fopen(copy.c_str(), "rb");
                    std::string bytes(whole.size() + 1, '\0');
                    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
                    std::fclose(in);
                    check(bytes == whole, "a copy holds other bytes than the member");
                } catch (const mj::SystemError&) {
                }
            }
        }
    } catch (const mj::SystemError&) {
    }
    check(folderNames(place.folder) == before, "the folder changed");
    return 0;
}
