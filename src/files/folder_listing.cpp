#include "files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "files/input_file.h"
#include "system/ascii.h"
#include "system/system_error.h"

namespace mj {
namespace {

// Large enough that a folder of 100,000 names takes a few dozen reads.
constexpr std::size_t READ_BYTES = 256 * 1024;
// The most entries reserved ahead.
constexpr std::size_t MOST_RESERVED = std::size_t{1} << 21;

FolderListing::Type typeOf(unsigned char type) {
    switch (type) {
        case DT_REG:
            return FolderListing::Type::Regular;
        case DT_DIR:
            return FolderListing::Type::Directory;
        case DT_LNK:
            return FolderListing::Type::Link;
        // Kept apart from Other because isRegularFile looks at an Unknown entry itself but refuses
        // an Other one outright.
        case DT_UNKNOWN:
            return FolderListing::Type::Unknown;
        default:
            return FolderListing::Type::Other;
    }
}

}  // namespace

FolderListing::Probe FolderListing::probeOf(std::string_view name) const {
    // Eight bytes at a time, as names in a large folder are many and short.
    std::uint64_t hash = name.size() * 0x9E3779B97F4A7C15ULL;
    for (std::size_t at = 0; at < name.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, name.size() - at));
        hash = (hash ^ asciiUpperWord(word)) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    const std::size_t mask = slots_.size() - 1;
    return {static_cast<std::size_t>(hash) & mask, static_cast<std::uint32_t>(hash >> 32)};
}

FolderListing FolderListing::read() {
    FileHandle directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) throw SystemError(errno, ".");
    FolderListing listing;
    // Room for as many entries as the directory's size suggests (a file system keeps some
    // 16 bytes or more for each name), so that a large folder's entries are not moved as they
    // come; reserved memory that stays unused is never touched.
    struct stat info {};
    if (::fstat(directory.get(), &info) == 0 && info.st_size > 0) {
        listing.entries_.reserve(
            std::min<std::size_t>(static_cast<std::size_t>(info.st_size) / 16, MOST_RESERVED));
    }
    // Not cleared first: the system writes what is read.
    const auto buffer = std::make_unique_for_overwrite<char[]>(READ_BYTES);
    for (;;) {
        const ssize_t got = ::getdents64(directory.get(), buffer.get(), READ_BYTES);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, ".");
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            listing.add(name, typeOf(entry->d_type));
        }
    }
    listing.index();
    return listing;
}

void FolderListing::add(std::string_view name, Type type) {
    const std::size_t at = entries_.size();
    entries_.push_back({std::string(name), type});
    const bool hidden = name.front() == '.';
    if (endsWithIgnoringAsciiCase(name, ".wad")) {
        if (hidden) {
            ++hiddenWads_;
        } else {
            wads_.push_back(at);
        }
    } else if (!hidden && name.size() > 4 && endsWithIgnoringAsciiCase(name, ".zip")) {
        zips_.push_back(at);
    } else if (hidden && (name.ends_with(".mjtmp") || name.ends_with(".mjold"))) {
        writers_.push_back(at);
    }
}

void FolderListing::index() {
    // A slot keeps an entry's index in 32 bits: a folder of more names would not fit in memory.
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw SystemError(EOVERFLOW, ".");
    }
    std::size_t size = 16;
    while (size < 2 * entries_.size()) size *= 2;
    slots_.assign(size, Slot{});
    sharesName_.assign(entries_.size(), false);
    const std::size_t mask = size - 1;
    // The table is larger than the processor's caches for a large folder: the slots of a batch
    // of names are asked for ahead, so that their reads overlap.
    constexpr std::size_t BATCH = 16;
    Probe probes[BATCH];
    for (std::size_t from = 0; from < entries_.size(); from += BATCH) {
        const std::size_t count = std::min(BATCH, entries_.size() - from);
        for (std::size_t i = 0; i < count; ++i) {
            probes[i] = probeOf(entries_[from + i].name);
            __builtin_prefetch(&slots_[probes[i].slot], 1);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = from + i;
            const std::string& name = entries_[at].name;
            std::size_t slot = probes[i].slot;
            for (; slots_[slot].entry != 0; slot = (slot + 1) & mask) {
                const std::size_t other = slots_[slot].entry - 1;
                if (slots_[slot].hash == probes[i].hash &&
                    equalIgnoringAsciiCase(entries_[other].name, name)) {
                    sharesName_[at] = true;
                    sharesName_[other] = true;
                }
            }
            slots_[slot] = {probes[i].hash, static_cast<std::uint32_t>(at + 1)};
        }
    }
}

bool FolderListing::isRegularFile(const Entry& entry) const {
    switch (entry.type) {
        case Type::Regular:
            return true;
        case Type::Link:
        case Type::Unknown: {
            struct stat info {};
            // stat follows links, so a link to a directory or to nothing gives false.
            return ::stat(entry.name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        }
        default:
            return false;
    }
}

std::vector<std::size_t> FolderListing::matchesIgnoringCase(std::string_view name) const {
    std::vector<std::size_t> found;
    if (slots_.empty()) return found;
    const Probe probe = probeOf(name);
    for (std::size_t slot = probe.slot; slots_[slot].entry != 0;
         slot = (slot + 1) & (slots_.size() - 1)) {
        const std::size_t at = slots_[slot].entry - 1;
        if (slots_[slot].hash == probe.hash && equalIgnoringAsciiCase(entries_[at].name, name)) {
            found.push_back(at);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> FolderListing::resolveDosName(std::string_view dosName) const {
    const std::vector<std::size_t> matches = matchesIgnoringCase(dosName);
    const Entry* exact = nullptr;
    for (std::size_t at : matches) {
        if (entries_[at].name == dosName) exact = &entries_[at];
    }
    // With a directory DOOM.WAD and a file doom.wad, asking for DOOM.WAD gets past this line and
    // finds doom.wad; with the directory alone it ends at DOOM.WAD.
    if (exact != nullptr && isRegularFile(*exact)) return exact->name;
    // Among names that match ignoring case, a regular file first, else whatever there is, so
    // that opening it tells what is wrong with it.
    for (std::size_t at : matches) {
        if (isRegularFile(entries_[at])) return entries_[at].name;
    }
    if (exact != nullptr) return exact->name;
    if (!matches.empty()) return entries_[matches.front()].name;
    return std::nullopt;
}

std::string FolderListing::dosNameForWriting(std::string_view dosName) const {
    // Where doom.wad exists, DOOM.WAD is written to it instead of becoming a second file that
    // differs only in case.
    return resolveDosName(dosName).value_or(std::string(dosName));
}

}  // namespace mj
