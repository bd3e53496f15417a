#include "files/folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/new_file.h"

namespace mj {
namespace {

// Whether a line of /proc/locks, or the part after "lock:" of a line of fdinfo, is a flock on
// the file (device, inode): "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953274 0 EOF", the device's
// major and minor numbers in hexadecimal. Lines of waiters ("1: -> FLOCK ...") do not match.
// `pid` gets the process the kernel names.
bool isFlockOn(const char* line, dev_t device, ino_t inode, long& pid) {
    char kind[16] = {};
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    unsigned long long number = 0;
    return std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &deviceMajor,
                       &deviceMinor, &number) == 5 &&
           std::string_view(kind) == "FLOCK" && deviceMajor == major(device) &&
           deviceMinor == minor(device) && number == inode;
}

// The process /proc/locks names for the flock on the file: the one that took it, which may
// have ended since and left the lock to a child.
std::optional<long> lockTaker(dev_t device, ino_t inode) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return std::nullopt;
    std::optional<long> found;
    char line[256];
    while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
        long pid = 0;
        if (isFlockOn(line, device, inode, pid) && pid > 0) found = pid;
    }
    std::fclose(locks);
    return found;
}

// Whether any descriptor of process `pid` holds the flock, as its fdinfo says; nothing when
// its descriptors cannot be looked at (another user's process, for all but root).
std::optional<bool> holdsLock(long pid, dev_t device, ino_t inode) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return std::nullopt;
    bool found = false;
    while (dirent* entry = ::readdir(listing)) {
        if (found || entry->d_name[0] == '.') continue;
        std::FILE* info = std::fopen((folder + "/" + entry->d_name).c_str(), "re");
        if (info == nullptr) continue;
        char line[256];
        while (!found && std::fgets(line, sizeof line, info) != nullptr) {
            long taker = 0;
            found =
                std::strncmp(line, "lock:", 5) == 0 && isFlockOn(line + 5, device, inode, taker);
        }
        std::fclose(info);
    }
    ::closedir(listing);
    return found;
}

// The running processes whose descriptors hold the flock, among those that can be looked at.
std::vector<long> processesHolding(dev_t device, ino_t inode) {
    std::vector<long> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = ::readdir(proc)) {
        std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const long pid = std::stol(std::string(name));
        if (holdsLock(pid, device, inode).value_or(false)) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// Whether process `pid` runs (a zombie does not).
bool running(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (stat == nullptr) return true;
    char line[512] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    const char* end = std::strrchr(line, ')');
    return got == 0 || end == nullptr || (end[1] != '\0' && end[2] != 'Z' && end[2] != 'X');
}

// The credentials of a process, from /proc/PID/status.
struct Credentials {
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> groups;
};

std::optional<Credentials> credentialsOf(long pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (status == nullptr) return std::nullopt;
    Credentials found;
    int fields = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned real = 0;
        unsigned effective = 0;
        if (std::sscanf(line, "Uid: %u %u", &real, &effective) == 2) {
            found.user = effective;
            ++fields;
        } else if (std::sscanf(line, "Gid: %u %u", &real, &effective) == 2) {
            found.group = effective;
            ++fields;
        } else if (std::strncmp(line, "Groups:", 7) == 0) {
            const char* rest = line + 7;
            int used = 0;
            unsigned group = 0;
            while (std::sscanf(rest, "%u%n", &group, &used) == 1) {
                found.groups.push_back(group);
                rest += used;
            }
        }
    }
    std::fclose(status);
    if (fields != 2) return std::nullopt;
    return found;
}

std::string userNameOf(uid_t user) {
    if (const passwd* entry = ::getpwuid(user)) return entry->pw_name;
    return std::to_string(user);
}

// Whether process `pid` runs this program: its executable is ours, or is named mapjumper;
// where it cannot be looked at (another user's), its command name says so.
bool isMapjumper(long pid, const std::string& command) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(exe.c_str(), target, sizeof target - 1);
    if (length < 0) return command == "mapjumper";
    struct stat theirs {};
    struct stat ours {};
    if (::stat(exe.c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &ours) == 0 &&
        theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) {
        return true;
    }
    std::string_view path(target, static_cast<std::size_t>(length));
    if (path.ends_with(" (deleted)")) path.remove_suffix(std::string_view(" (deleted)").size());
    return path.substr(path.rfind('/') + 1) == "mapjumper";
}

// Whether a user of these credentials may make and remove files in the folder (or, its owner,
// give itself the right to): by its mode bits, and always where an ACL may give more than they
// show.
bool mayWriteIn(int folder, const struct stat& info, const Credentials& who) {
    if (who.user == 0) return true;
    if (::fgetxattr(folder, "system.posix_acl_access", nullptr, 0) >= 0) return true;
    if (who.user == info.st_uid) return true;  // its owner may give itself the right
    const bool member = who.group == info.st_gid || std::find(who.groups.begin(), who.groups.end(),
                                                              info.st_gid) != who.groups.end();
    return (info.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

}  // namespace

namespace {

// Who holds the flock on the file (device, inode): the process that took it, if it still holds
// it; else one that holds it now; else the one that took it, when it runs and its descriptors
// cannot be looked at. `credentials` gets its user's, when known.
LockHolder holderOf(dev_t device, ino_t inode, std::optional<Credentials>& credentials) {
    const std::optional<long> taker = lockTaker(device, inode);
    const std::vector<long> holders = processesHolding(device, inode);
    std::optional<long> pid;
    if (taker && std::find(holders.begin(), holders.end(), *taker) != holders.end()) {
        pid = taker;
    } else if (!holders.empty()) {
        pid = holders.front();
    } else if (taker && running(*taker) && !holdsLock(*taker, device, inode)) {
        pid = taker;
    }
    LockHolder holder;
    if (pid) credentials = credentialsOf(*pid);
    if (!credentials) return holder;
    holder.process = pid;
    holder.user = credentials->user;
    holder.userName = userNameOf(credentials->user);
    std::FILE* comm = std::fopen(("/proc/" + std::to_string(*pid) + "/comm").c_str(), "re");
    if (comm != nullptr) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, comm) != nullptr) {
            holder.command = name;
            if (!holder.command.empty() && holder.command.back() == '\n') holder.command.pop_back();
        }
        std::fclose(comm);
    }
    holder.mapjumper = isMapjumper(*pid, holder.command);
    return holder;
}

bool lockNow(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

FolderLock FolderLock::take(const std::string& folder) {
    FolderLock lock;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return lock;
    FileHandle handle(fd);
    if (lockNow(fd)) {
        lock.state_ = State::Held;
        lock.handle_ = std::move(handle);
        return lock;
    }
    if (errno != EWOULDBLOCK) return lock;
    lock.state_ = State::Busy;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return lock;
    std::optional<Credentials> credentials;
    lock.holder_ = holderOf(info.st_dev, info.st_ino, credentials);
    if (credentials) {
        if (credentials->user != geteuid() && !mayWriteIn(fd, info, *credentials)) {
            lock.state_ = State::PassedBy;
        }
    } else if (geteuid() != 0 && info.st_uid == geteuid() && (info.st_mode & 022) == 0 &&
               ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) < 0) {
        // No process of this user holds it (all of them can be looked at), and nobody else
        // but root may write in this user's folder: the holder cannot be a session here.
        lock.state_ = State::PassedBy;
    }
    if (lock.state_ != State::PassedBy) return lock;
    // Sessions of this user that pass the lock by still keep to one per folder: they lock a
    // file of the folder's device and inode in the user's own state folder instead.
    FileHandle second = openStateFile("folder-" + std::to_string(info.st_dev) + "-" +
                                      std::to_string(info.st_ino) + ".lock");
    struct stat secondInfo {};
    if (second.get() < 0 || lockNow(second.get())) {
        lock.handle_ = std::move(second);
    } else if (errno == EWOULDBLOCK && ::fstat(second.get(), &secondInfo) == 0) {
        std::optional<Credentials> ours;
        lock.state_ = State::Busy;
        lock.holder_ = holderOf(secondInfo.st_dev, secondInfo.st_ino, ours);
    }
    return lock;
}

std::string describeHolder(const LockHolder& holder) {
    std::string text;
    if (holder.process) {
        text = "process " + std::to_string(*holder.process);
        if (!holder.command.empty()) text += " (" + holder.command + ")";
        if (holder.user) text += " of user " + holder.userName;
    } else {
        text = "a process of another user";
    }
    return text;
}

std::string folderBusyMessage(const FolderLock& lock, const std::string& catalogueName) {
    const LockHolder& holder = lock.holder();
    if (!holder.process) {
        if (lock.state() == FolderLock::State::Unavailable) {
            return catalogueName + " is in use by another Mapjumper";
        }
        return catalogueName + "'s folder is locked by a process that cannot be named";
    }
    if (holder.mapjumper) {
        return catalogueName + " is in use by another Mapjumper (process " +
               std::to_string(*holder.process) + " of user " + holder.userName + ")";
    }
    return catalogueName + "'s folder is locked by " + describeHolder(holder) +
           ", which is not a Mapjumper";
}

}  // namespace mj
