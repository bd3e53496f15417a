// The write of a whole file: the atomic replace through a private temporary directory, else
// the write in place; and WrittenFile, the file a write left under its name.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_internal.h"
#include "files/write.h"
#include "files/write_faults.h"
#include "system/system_error.h"

namespace mj {

namespace {

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

constexpr const char* HOLDS_NEW_NOT_ON_DISK = "the new content may not be on the disk";

bool inGroup(gid_t group) {
    if (getegid() == group) return true;
    int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = ::getgroups(count, groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    }
    return false;
}

// A directory of this process beside the file, that no other user may change: its own, mode
// 0700, without an ACL. The temporary file is made in it, so that nobody can put another file
// under the temporary name before the rename.
struct PrivateDirectory {
    int parent;
    std::string name;
    FileHandle handle;
    struct stat info {};
    ~PrivateDirectory() {
        struct stat now {};
        if (handle.get() >= 0 && ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(now, info))
            ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
};

// How many names a write tries for its private directory: ".NAME.PID.mjtmp", then
// ".NAME.PID-1.mjtmp" and on, when a name is taken by something else.
constexpr int PRIVATE_NAME_ATTEMPTS = 8;

// Whether the directory open as `fd` is the one this process has just made: a directory of this
// user, with no access for others, empty, and (where the file system tells) born no earlier
// than `before`. Anything else was put under the name between the making and the opening.
bool isJustMade(int fd, const struct timespec& before, struct stat& info) {
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        return false;
    }
    struct statx born {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 &&
        (born.stx_mask & STATX_BTIME) != 0 && (born.stx_btime.tv_sec < before.tv_sec - 1)) {
        return false;
    }
    int listingFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0) return false;
    DIR* listing = ::fdopendir(listingFd);
    if (listing == nullptr) {
        ::close(listingFd);
        return false;
    }
    bool empty = true;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") empty = false;
    }
    ::closedir(listing);
    return empty;
}

// Makes the private directory under the first free name of this process and opens it. Returns
// 0, or the errno that says the folder does not let this user make it (EEXIST when every name
// is taken). Nothing found under a name is ever removed or changed: it is another object.
int makePrivateDirectory(PrivateDirectory& directory, const std::string& path) {
    const std::string first = writerFileName(path, getpid(), "mjtmp");
    const std::string stem = first.substr(0, first.size() - std::string_view(".mjtmp").size());
    for (int attempt = 0; attempt < PRIVATE_NAME_ATTEMPTS; ++attempt) {
        const std::string name =
            attempt == 0 ? first : stem + "-" + std::to_string(attempt) + ".mjtmp";
        struct timespec before {};
        ::clock_gettime(CLOCK_REALTIME, &before);
        if (::mkdirat(directory.parent, name.c_str(), 0700) != 0) {
            const int error = errno;
            if (error == EEXIST) continue;
            if (error == EACCES || error == EPERM || error == EROFS) return error;
            throw SystemError(error, path);
        }
        int fd = ::openat(directory.parent, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // swapped for something else at once: left as it is
        FileHandle handle(fd);
        struct stat info {};
        if (!isJustMade(fd, before, info)) continue;
        directory.name = name;
        directory.handle = std::move(handle);
        directory.info = info;
        // A default ACL of the folder may have given it entries for others: take them away.
        ::fremovexattr(fd, "system.posix_acl_access");
        ::fremovexattr(fd, "system.posix_acl_default");
        if (::fchmod(fd, 0700) != 0) throw SystemError(errno, path);
        return 0;
    }
    return EEXIST;
}

// New content through a temporary file of this process renamed over `path`. `old` is the
// file being replaced (open as `oldFd`), or nothing for a new file. Returns the new file,
// open; nothing, having changed nothing, when the directory does not let this user create the
// temporary file or the old file's attributes cannot be carried over.
std::optional<FileHandle> replaceAtomically(const std::string& path, const struct stat* old,
                                            int oldFd, std::string_view bytes) {
    FileHandle directory = openDirectoryOf(path);
    const int directoryFd = directory.get();
    if (directoryFd < 0) {
        if (old != nullptr && (errno == EACCES || errno == EPERM)) return std::nullopt;
        throw SystemError(errno, path);
    }
    const std::string base = lastComponentOf(path);
    try {
        failIfInjected(WriteStep::Open, path);
        PrivateDirectory inside{directoryFd, {}, FileHandle()};
        if (int refusal = makePrivateDirectory(inside, path)) {
            // EEXIST: other objects hold every name this process may use.
            if (old == nullptr && refusal != EEXIST) throw SystemError(refusal, path);
            return std::nullopt;
        }
        const int insideFd = inside.handle.get();
        int fd = ::openat(insideFd, base.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // ENOENT: another user who may write in the folder renamed a directory over the empty
        // one just made, which removed it. Nothing has changed: the write goes another way.
        if (fd < 0 && errno == ENOENT) return std::nullopt;
        if (fd < 0) throw SystemError(errno, path);
        FileHandle handle(fd);
        struct stat created {};
        if (::fstat(fd, &created) != 0) throw SystemError(errno, path);
        struct Cleanup {
            int directory;
            const std::string& name;
            bool armed = true;
            ~Cleanup() {
                if (armed) ::unlinkat(directory, name.c_str(), 0);
            }
        } cleanup{insideFd, base};

        failIfInjected(WriteStep::Identity, path);
        const mode_t mode = old != nullptr ? (old->st_mode & 0777) : (0666 & ~currentUmask());
        if (old != nullptr && (old->st_uid != geteuid() || old->st_gid != getegid())) {
            if (::fchown(fd, old->st_uid, old->st_gid) != 0) throw SystemError(errno, path);
        }
        if (old != nullptr &&
            (injectedFault(WriteStep::Attributes) != 0 || !copyAttributes(oldFd, fd))) {
            return std::nullopt;
        }
        if (::fchmod(fd, mode) != 0) throw SystemError(errno, path);
        struct stat given {};
        if (::fstat(fd, &given) != 0) throw SystemError(errno, path);
        if ((given.st_mode & 07777) != mode) return std::nullopt;  // never a wider mode

        failIfInjected(WriteStep::Write, path);
        writeAllAt(fd, bytes, 0, path);
        failIfInjected(WriteStep::Flush, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        failIfInjected(WriteStep::Rename, path);
        // Only the file this process created goes over the name.
        struct stat now {};
        if (::fstatat(insideFd, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(now, created)) {
            throw SystemError(EACCES, path);
        }
        if (::renameat(insideFd, base.c_str(), directoryFd, base.c_str()) != 0) {
            throw SystemError(errno, path);
        }
        cleanup.armed = false;
        int flushError = injectedFault(WriteStep::Directory);
        if (flushError == 0) flushError = flushDirectory(directoryFd);
        if (flushError != 0) {
            throw std::move(SystemError(flushError, path).setFileState(HOLDS_NEW_NOT_ON_DISK));
        }
        return handle;
    } catch (SystemError& error) {
        if (old != nullptr && error.fileState().empty()) error.setFileState(HOLDS_OLD);
        throw;
    }
}

// A new file written under its own name, for when the temporary name is blocked: there is no
// old content to lose, and a failure removes what was begun.
FileHandle createDirectly(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666 & ~currentUmask());
    if (fd < 0) throw SystemError(errno, path);
    FileHandle handle(fd);
    try {
        writeAllAt(fd, bytes, 0, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
    } catch (const SystemError&) {
        ::unlink(path.c_str());
        throw;
    }
    return handle;
}

}  // namespace

WrittenFile writeFileKeepingIdentity(const std::string& path, std::string_view bytes) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT) throw SystemError(errno, path);
        if (auto created = replaceAtomically(path, nullptr, -1, bytes)) {
            return WrittenFile(path, std::move(*created), std::nullopt);
        }
        return WrittenFile(path, createDirectly(path, bytes), std::nullopt);
    }
    try {
        struct stat info {};
        FileHandle target = openForWriting(path, info);
        const uid_t user = geteuid();
        // A link's target, or a file with more names, is written in place: a new file would be
        // neither.
        bool canCarryIdentity = !S_ISLNK(entry.st_mode) && info.st_nlink == 1 &&
                                (user == 0 || (info.st_uid == user && inGroup(info.st_gid)));
        if (canCarryIdentity) {
            if (auto replaced = replaceAtomically(path, &info, target.get(), bytes)) {
                return WrittenFile(path, std::move(*replaced), identityOf(info));
            }
        }
        overwriteInPlace(path, target.get(), info, bytes);
        return WrittenFile(path, std::move(target), identityOf(info));
    } catch (SystemError& error) {
        if (error.fileState().empty()) error.setFileState(HOLDS_OLD);
        throw;
    }
}

WrittenFile::WrittenFile(std::string path, FileHandle handle, std::optional<FileIdentity> replaced)
    : path_(std::move(path)), handle_(std::move(handle)), replaced_(replaced) {}

void WrittenFile::rewrite(std::string_view bytes) {
    struct stat info {};
    try {
        if (::fstat(handle_.get(), &info) != 0) throw SystemError(errno, path_);
        overwriteInPlace(path_, handle_.get(), info, bytes);
    } catch (SystemError& error) {
        if (error.fileState().empty()) error.setFileState(HOLDS_OLD);
        throw;
    }
}

void WrittenFile::removeName() {
    struct stat mine {};
    struct stat named {};
    if (::fstat(handle_.get(), &mine) != 0) throw SystemError(errno, path_);
    if (::lstat(path_.c_str(), &named) != 0 || !sameFile(mine, named)) return;
    if (::unlink(path_.c_str()) != 0) throw SystemError(errno, path_);
}

}  // namespace mj
