#include "files/new_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "files/file_internal.h"
#include "system/system_error.h"

namespace mj {
namespace {

void flushFolderOf(const std::string& path) {
    FileHandle handle = openDirectoryOf(path);
    // Not every file system flushes a folder; the file itself is on the disk already.
    if (handle.get() >= 0) flushDirectory(handle.get());
}

}  // namespace

bool writeNewFile(const std::string& path, std::string_view bytes) {
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw SystemError(errno, path);
    }
    FileHandle handle(fd);
    try {
        writeAllAt(fd, bytes, 0, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        if (::close(handle.release()) != 0) throw SystemError(errno, path);
    } catch (const SystemError&) {
        ::unlink(path.c_str());
        throw;
    }
    flushFolderOf(path);
    return true;
}

bool isOwnRegularFile(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid()) {
        return false;
    }
    FileHandle handle(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    return handle.get() >= 0 && ::fstat(handle.get(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == geteuid() && sameFile(info, named);
}

FileHandle ownDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FileHandle();
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (handle.get() < 0 || ::fstat(handle.get(), &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & 022) != 0) {
        return FileHandle();
    }
    return handle;
}

namespace {

// The user's home folder: HOME when it is absolute, else the password database's.
std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    const passwd* entry = ::getpwuid(geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::string(entry->pw_dir);
}

// Makes, where missing, each folder of `path` below `home` ("~/.local", then "~/.local/state").
void makeFoldersBelow(const std::string& home, const std::string& path) {
    for (std::size_t slash = home.size() + 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

// The program's folder in the state folder `base`, `base` made where missing; `path` gets its
// name.
FileHandle stateFolderIn(const std::string& base, std::string& path) {
    ::mkdir(base.c_str(), 0700);
    path = base + "/mapjumper";
    return ownDirectory(path);
}

}  // namespace

std::optional<std::string> userBaseFolder(const char* variable, const char* underHome) {
    if (const char* set = std::getenv(variable); set != nullptr && set[0] == '/') {
        ::mkdir(set, 0700);
        return std::string(set);
    }
    std::optional<std::string> home = homeFolder();
    if (!home) return std::nullopt;
    const std::string path = *home + "/" + underHome;
    makeFoldersBelow(*home, path);
    return path;
}

namespace {

// This user's state folder for the program, its parents made where missing; `path` gets its
// name. Where $XDG_STATE_HOME/mapjumper is not a folder of this user's own (another user made
// it, or may change it), the one under the home folder is used, so that the locks among this
// user's sessions are never dropped for want of a folder.
FileHandle stateFolder(std::string& path) {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        FileHandle folder = stateFolderIn(state, path);
        if (folder.get() >= 0) return folder;
    }
    std::optional<std::string> home = homeFolder();
    if (!home) return FileHandle();
    const std::string base = *home + "/.local/state";
    makeFoldersBelow(*home, base);
    return stateFolderIn(base, path);
}

}  // namespace

StateFileLock StateFileLock::take(const std::string& name, Result& result, FileHandle* busyFile) {
    StateFileLock lock;
    std::string where;
    lock.folder_ = stateFolder(where);
    result = Result::NoFolder;
    if (lock.folder_.get() < 0) return lock;
    for (int attempt = 0; attempt < 10; ++attempt) {
        FileHandle file(::openat(lock.folder_.get(), name.c_str(),
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || info.st_nlink > 1) {
            return lock;
        }
        int locked;
        do {
            locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno != EWOULDBLOCK) return lock;
            result = Result::Busy;
            if (busyFile) *busyFile = std::move(file);
            return lock;
        }
        // Locked; but the holder before may have removed the name in between: then this is
        // a file nobody else will find, and the lock is taken again on the name's new file.
        struct stat named {};
        if (::fstatat(lock.folder_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
            lock.file_ = std::move(file);
            lock.name_ = name;
            result = Result::Held;
            return lock;
        }
    }
    return lock;
}

StateFileLock::~StateFileLock() {
    // Removed while still held: a session that opens it meanwhile finds it gone once it holds
    // the lock, and takes it again on a new file.
    if (file_.get() >= 0 && folder_.get() >= 0) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

std::optional<std::string> writeNewStateFile(const std::string& stem, const std::string& suffix,
                                             std::string_view bytes) {
    std::string where;
    FileHandle folder = stateFolder(where);
    if (folder.get() < 0) return std::nullopt;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string name = stem + "-" + stamp + "-" + std::to_string(getpid());
        if (attempt > 0) {
            name += '-';
            name += std::to_string(attempt);
        }
        name += suffix;
        int fd = ::openat(folder.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        FileHandle handle(fd);
        try {
            writeAllAt(fd, bytes, 0, where + "/" + name);
            if (::fsync(fd) != 0) throw SystemError(errno, name);
        } catch (const SystemError&) {
            ::unlinkat(folder.get(), name.c_str(), 0);
            return std::nullopt;
        }
        flushDirectory(folder.get());
        return where + "/" + name;
    }
    return std::nullopt;
}

}  // namespace mj
