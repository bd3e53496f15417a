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
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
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

bool memberOf(const Credentials& who, gid_t group) {
    return who.group == group ||
           std::find(who.groups.begin(), who.groups.end(), group) != who.groups.end();
}

// Whether the POSIX access ACL of the open file `fd` (owned as `info` says) lets a user of
// these credentials write it, by the system's own order of entries: the owner's, a named
// user's, the groups' (any of them that matches), the others'; named users and groups within
// the mask. Nothing when the file has no such ACL; true when it cannot be read or is of a
// form not known here, which may give more than its mode bits show.
std::optional<bool> aclLetsWrite(int fd, const struct stat& info, const Credentials& who) {
    std::array<unsigned char, 4096> buffer{};
    const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", buffer.data(), buffer.size());
    if (size < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return std::nullopt;
        return true;
    }
    const auto field = [&](std::size_t at, std::size_t bytes) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{buffer[at + i]} << (8 * i);
        return value;
    };
    constexpr std::size_t HEADER = 4, ENTRY = 8;
    const auto length = static_cast<std::size_t>(size);
    if (length < HEADER || (length - HEADER) % ENTRY != 0 || field(0, 4) != 2) return true;
    enum : std::uint32_t {
        USER_OBJ = 1,
        USER = 2,
        GROUP_OBJ = 4,
        GROUP = 8,
        MASK = 16,
        OTHER = 32
    };
    constexpr std::uint32_t WRITE = 2;
    std::optional<std::uint32_t> mask, named, other;
    bool groupMatched = false, groupWrites = false;
    std::uint32_t ownerPerm = 0;
    for (std::size_t at = HEADER; at < length; at += ENTRY) {
        const std::uint32_t tag = field(at, 2), perm = field(at + 2, 2), id = field(at + 4, 4);
        switch (tag) {
            case USER_OBJ:
                ownerPerm = perm;
                break;
            case USER:
                if (id == who.user) named = perm;
                break;
            case GROUP_OBJ:
            case GROUP:
                if (memberOf(who, tag == GROUP_OBJ ? info.st_gid : static_cast<gid_t>(id))) {
                    groupMatched = true;
                    if ((perm & WRITE) != 0) groupWrites = true;
                }
                break;
            case MASK:
                mask = perm;
                break;
            case OTHER:
                other = perm;
                break;
            default:
                return true;
        }
    }
    const std::uint32_t masked = mask.value_or(~0u);
    if (who.user == info.st_uid) return (ownerPerm & WRITE) != 0;
    if (named) return (*named & masked & WRITE) != 0;
    if (groupMatched) return groupWrites && (masked & WRITE) != 0;
    return (other.value_or(0) & WRITE) != 0;
}

// Whether a user of these credentials may make and remove files in the folder (or, its owner,
// give itself the right to): by its ACL where it has one, else by its mode bits.
bool mayWriteIn(int folder, const struct stat& info, const Credentials& who) {
    if (who.user == 0) return true;
    if (who.user == info.st_uid) return true;  // its owner may give itself the right
    if (std::optional<bool> byAcl = aclLetsWrite(folder, info, who)) return *byAcl;
    return (info.st_mode & (memberOf(who, info.st_gid) ? S_IWGRP : S_IWOTH)) != 0;
}

// Whether a user of these credentials may change the file `name` of the folder, by its mode
// bits, and always where an ACL may give more than they show. A name that holds nothing yet
// or cannot be looked at is no file of anyone's to change.
bool mayWriteFile(int folder, const char* name, const Credentials& who) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (who.user == info.st_uid) return true;
    if (S_ISLNK(info.st_mode)) return false;
    FileHandle file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return true;  // cannot be looked at: it may let them
    if (std::optional<bool> byAcl = aclLetsWrite(file.get(), info, who)) return *byAcl;
    return (info.st_mode & (memberOf(who, info.st_gid) ? S_IWGRP : S_IWOTH)) != 0;
}

// Whether a holder of these credentials could be a session that changes `guarded` in the
// folder: one that may write in the folder, and, where the folder is sticky, so that nobody
// but a file's owner may replace it there, its owner, root, or one who may write the file.
bool mayChangeIn(int folder, const struct stat& info, const Credentials& who, const char* guarded) {
    if (!mayWriteIn(folder, info, who)) return false;
    if ((info.st_mode & S_ISVTX) == 0 || guarded == nullptr || who.user == 0 ||
        who.user == info.st_uid) {
        return true;
    }
    return mayWriteFile(folder, guarded, who);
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

// Sessions of this user keep to one per folder also where the folder's own lock is passed by:
// each of them, whichever way it runs, locks a file of the folder's device and inode in the
// user's own state folder as well. Busy, with the holder in `holder`, when another session of
// this user holds that; NoFolder when no state folder (or lock file in it) can be had.
StateFileLock::Result lockAmongOwnSessions(const struct stat& folder, StateFileLock& lock,
                                           LockHolder& holder) {
    StateFileLock::Result result;
    FileHandle busy;
    lock = StateFileLock::take(
        "folder-" + std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino) + ".lock",
        result, &busy);
    struct stat busyInfo {};
    if (result != StateFileLock::Result::Busy) return result;
    if (::fstat(busy.get(), &busyInfo) == 0) {
        std::optional<Credentials> ours;
        holder = holderOf(busyInfo.st_dev, busyInfo.st_ino, ours);
    }
    return result;
}

}  // namespace

FolderLock FolderLock::take(const std::string& folder, const char* guarded) {
    if (guarded == nullptr) return take(folder, std::function<std::string()>());
    return take(folder, [name = std::string(guarded)] { return name; });
}

FolderLock FolderLock::take(const std::string& folder,
                            const std::function<std::string()>& guardedName) {
    FolderLock lock;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return lock;
    FileHandle handle(fd);
    struct stat info {};
    if (lockNow(fd)) {
        // A session of this user that passed by a lock since let go holds only the other one.
        // Without a state folder, no session of this user can have passed a lock by (below).
        if (::fstat(fd, &info) == 0 &&
            lockAmongOwnSessions(info, lock.ownSessions_, lock.holder_) ==
                StateFileLock::Result::Busy) {
            lock.state_ = State::Busy;
            return lock;
        }
        lock.state_ = State::Held;
        lock.handle_ = std::move(handle);
        return lock;
    }
    if (errno != EWOULDBLOCK) return lock;
    lock.state_ = State::Busy;
    if (::fstat(fd, &info) != 0) return lock;
    std::optional<Credentials> credentials;
    lock.holder_ = holderOf(info.st_dev, info.st_ino, credentials);
    if (credentials) {
        if (credentials->user != geteuid()) {
            const std::optional<std::string> guarded =
                guardedName ? std::optional(guardedName()) : std::nullopt;
            if (!mayChangeIn(fd, info, *credentials, guarded ? guarded->c_str() : nullptr)) {
                lock.state_ = State::PassedBy;
            }
        }
    } else if (const std::optional<long> taker = lockTaker(info.st_dev, info.st_ino);
               !taker || !running(*taker)) {
        // The process that took the lock has ended and left it to another that cannot be
        // looked at: not one of this user's or root's, which can. A session never hands its
        // lock on (its descriptor is closed on exec, and it starts programs only so), so the
        // holder is no session: obeying it would let anyone who can open the folder keep
        // everyone out of it.
        lock.state_ = State::PassedBy;
    } else if (geteuid() != 0 && info.st_uid == geteuid() && (info.st_mode & 022) == 0 &&
               ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) < 0) {
        // The taker runs but cannot be looked at (a /proc that hides other users' processes):
        // nobody else but root may write in this user's folder, so it is no session here.
        lock.state_ = State::PassedBy;
    }
    if (lock.state_ != State::PassedBy) return lock;
    // A lock is passed by only while this user's sessions keep to one per folder by the lock
    // of the state folder: never silently without it.
    LockHolder holder = lock.holder_;
    switch (lockAmongOwnSessions(info, lock.ownSessions_, lock.holder_)) {
        case StateFileLock::Result::Held:
            break;
        case StateFileLock::Result::Busy:
            lock.state_ = State::Busy;
            break;
        case StateFileLock::Result::NoFolder:
            lock.state_ = State::Busy;
            lock.holder_ = holder;
            lock.noStateFolder_ = true;
            break;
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
    if (lock.noStateFolder()) {
        return catalogueName + "'s folder is locked by " + describeHolder(holder) +
               ", who may not write in it; the lock is not passed by, as no state folder of "
               "yours ($XDG_STATE_HOME/mapjumper or ~/.local/state/mapjumper, a folder of your "
               "own that nobody else may change) can keep your own sessions to one";
    }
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
