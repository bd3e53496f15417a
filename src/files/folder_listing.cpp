#include "files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "files/input_file.h"
#include "system/ascii.h"
#include "system/system_error.h"

namespace mj {
namespace {

// Large enough that a folder of 100,000 names takes a few dozen reads.
constexpr std::size_t READ_BYTES = 256 * 1024;

FolderListing::Type typeOf(unsigned char type) {
    switch (type) {
        case DT_REG:
            return FolderListing::Type::Regular;
        case DT_DIR:
            return FolderListing::Type::Directory;
        case DT_LNK:
            return FolderListing::Type::Link;
        case DT_UNKNOWN:
            return FolderListing::Type::Unknown;
        default:
            return FolderListing::Type::Other;
    }
}

}  // namespace

std::size_t FolderListing::FoldedHash::operator()(std::string_view text) const {
    std::size_t hash = 14695981039346656037ULL;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(asciiUpper(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool FolderListing::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return equalIgnoringAsciiCase(a, b);
}

FolderListing FolderListing::read() {
    FileHandle directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) throw SystemError(errno, ".");
    FolderListing listing;
    std::vector<char> buffer(READ_BYTES);
    for (;;) {
        const ssize_t got = ::getdents64(directory.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, ".");
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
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
    byName_.reserve(entries_.size());
    sharesName_.assign(entries_.size(), false);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        auto same = byName_.find(entries_[at].name);
        if (same != byName_.end()) {
            sharesName_[at] = true;
            sharesName_[same->second] = true;
        }
        byName_.emplace_hint(same, entries_[at].name, at);
    }
}

bool FolderListing::isRegularFile(const Entry& entry) const {
    switch (entry.type) {
        case Type::Regular:
            return true;
        case Type::Link:
        case Type::Unknown: {
            struct stat info {};
            return ::stat(entry.name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        }
        default:
            return false;
    }
}

std::vector<std::size_t> FolderListing::matchesIgnoringCase(std::string_view name) const {
    std::vector<std::size_t> found;
    auto [first, last] = byName_.equal_range(name);
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> FolderListing::resolveDosName(std::string_view dosName) const {
    const std::vector<std::size_t> matches = matchesIgnoringCase(dosName);
    const Entry* exact = nullptr;
    for (std::size_t at : matches) {
        if (entries_[at].name == dosName) exact = &entries_[at];
    }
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
    return resolveDosName(dosName).value_or(std::string(dosName));
}

}  // namespace mj
