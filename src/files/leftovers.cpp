// The files a write keeps beside a name (".NAME.PID.mjtmp", ".NAME.PID.mjold"): their names,
// whether the process that made them still runs, and the sweep of those it left.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_internal.h"
#include "files/input_file.h"
#include "files/recovery.h"

namespace mj {

namespace {

// When the system started, in seconds since the epoch; nothing when it does not say.
std::optional<long long> bootTime() {
    std::FILE* stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) return std::nullopt;
    std::optional<long long> found;
    char line[256];
    while (!found && std::fgets(line, sizeof line, stat) != nullptr) {
        long long seconds = 0;
        if (std::sscanf(line, "btime %lld", &seconds) == 1) found = seconds;
    }
    std::fclose(stat);
    return found;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    return directory.empty() ? "." : directory;
}

FileHandle openDirectoryOf(const std::string& path) {
    return FileHandle(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string lastComponentOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string writerFileName(const std::string& path, pid_t pid, const char* suffix) {
    return std::string(".")
        .append(lastComponentOf(path))
        .append(".")
        .append(std::to_string(pid))
        .append(".")
        .append(suffix);
}

std::string besidePath(const std::string& path, const std::string& name) {
    return (std::filesystem::path(path).parent_path() / name).string();
}

bool processAlive(pid_t pid, long long changed) {
    if (pid <= 0 || pid == getpid()) return false;  // this process is not writing at a sweep
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    char name[32];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* stat = std::fopen(name, "re");
    if (stat == nullptr) return true;  // cannot tell: taken as running
    char line[1024] = {};
    std::size_t got = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    const char* end = std::strrchr(line, ')');  // the state follows the name in parentheses
    if (got == 0 || end == nullptr || end[1] == '\0') return true;
    if (end[2] == 'Z' || end[2] == 'X') return false;
    // The fields after the name, from the state (the third): the start time is the 22nd, in
    // clock ticks after the system started.
    unsigned long long ticks = 0;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    std::optional<long long> boot = bootTime();
    if (std::sscanf(end + 2,
                    "%*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                    "%*s %*s %llu",
                    &ticks) != 1 ||
        perSecond <= 0 || !boot) {
        return true;
    }
    // Whole seconds on both sides: a second's leeway each.
    const long long started =
        *boot + static_cast<long long>(ticks / static_cast<unsigned long long>(perSecond));
    return started <= changed + 2;
}

long long changedAt(int directory, const std::string& name) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::numeric_limits<long long>::max() / 2;
    }
    return static_cast<long long>(info.st_mtime);
}

void forEachWriterFile(const std::string& path, const char* suffix,
                       const std::function<void(const std::string& name, pid_t pid)>& found,
                       const FolderListing* listing) {
    // The names of the folder's temporaries and journals, from the listing at hand, else from
    // a read of the folder now.
    std::vector<std::string> candidates;
    if (listing != nullptr && directoryOf(path) == ".") {
        for (std::size_t at : listing->writerEntries()) {
            candidates.push_back(listing->entries()[at].name);
        }
    } else {
        DIR* directory = ::opendir(directoryOf(path).c_str());
        if (directory == nullptr) return;
        while (dirent* entry = ::readdir(directory)) candidates.emplace_back(entry->d_name);
        ::closedir(directory);
    }
    const std::string prefix = std::string(".").append(lastComponentOf(path)).append(".");
    const std::string ending = std::string(".").append(suffix);
    std::vector<std::pair<std::string, pid_t>> names;
    for (const std::string& candidate : candidates) {
        std::string_view name = candidate;
        if (!name.starts_with(prefix) || !name.ends_with(ending)) continue;
        std::string_view digits = name.substr(prefix.size());
        if (digits.size() <= ending.size()) continue;
        digits.remove_suffix(ending.size());
        // "PID", or "PID-N" for a temporary whose first name was taken.
        if (std::size_t dash = digits.find('-'); dash != std::string_view::npos) {
            std::string_view attempt = digits.substr(dash + 1);
            if (attempt.empty() || attempt.size() > 2 ||
                attempt.find_first_not_of("0123456789") != std::string_view::npos) {
                continue;
            }
            digits = digits.substr(0, dash);
        }
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        names.emplace_back(std::string(name), static_cast<pid_t>(std::stol(std::string(digits))));
    }
    for (const auto& [name, pid] : names) found(name, pid);
}

bool removeOwnLeftover(int directory, const std::string& name, const std::string& inside) {
    int fd = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;  // a file, a link, or gone: never ours to remove
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return false;
    }
    struct Closer {
        DIR* listing;
        ~Closer() { ::closedir(listing); }
    } closer{listing};
    struct stat info {};
    // Made by this user with mode 0700: no other user could have put anything in it.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        return false;
    }
    bool holdsFile = false;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (entryName != inside) return false;  // something else: not a temporary of ours
        holdsFile = true;
    }
    if (holdsFile) {
        struct stat file {};
        if (::fstatat(fd, inside.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode)) {
            return false;
        }
        if (::unlinkat(fd, inside.c_str(), 0) != 0) return false;
    }
    // Only the directory just emptied goes, not another one put under its name meanwhile.
    struct stat named {};
    if (::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(named, info)) {
        return false;
    }
    return ::unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string temporaryFileName(const std::string& path) {
    return besidePath(path, writerFileName(path, getpid(), "mjtmp"));
}

std::string journalFileName(const std::string& path) {
    return besidePath(path, writerFileName(path, getpid(), "mjold"));
}

void removeStaleTemporary(const std::string& path, const FolderListing* listing) {
    FileHandle handle = openDirectoryOf(path);
    if (handle.get() < 0) return;
    const int directory = handle.get();
    forEachWriterFile(
        path, "mjtmp",
        [&](const std::string& name, pid_t pid) {
            if (!processAlive(pid, changedAt(directory, name))) {
                removeOwnLeftover(directory, name, lastComponentOf(path));
            }
        },
        listing);
}

}  // namespace mj
