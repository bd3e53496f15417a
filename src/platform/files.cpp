#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "platform/system_error.h"

namespace mj {
namespace {

WriteStep faultStep = WriteStep::None;
int faultErrno = 0;

// The injected errno if this step is the one to fail, else 0.
int injectedFault(WriteStep step) {
    if (faultStep != step) return 0;
    faultStep = WriteStep::None;
    return faultErrno;
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

InputFile::InputFile(std::string path, bool writable) : path_(std::move(path)) {
    int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path_.c_str(), flags);
    if (fd < 0) throw SystemError(errno, path_);
    handle_ = FileHandle(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw SystemError(errno, path_);
    if (S_ISDIR(info.st_mode)) throw SystemError(EISDIR, path_);
    if (!S_ISREG(info.st_mode)) throw SystemError(EINVAL, path_);
    size_ = static_cast<std::uint64_t>(info.st_size);
    // O_NONBLOCK only kept the open from hanging on a FIFO; a regular file reads as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

std::string readFileStart(const std::string& path, std::size_t count) {
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (handle.get() < 0) throw SystemError(errno, path);
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t got =
            ::pread(handle.get(), bytes.data() + done, count - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == ESPIPE)) break;  // a FIFO or socket
        if (got < 0) throw SystemError(errno, path);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::size_t InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got =
            ::pread(handle_.get(), buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path_);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t InputFile::readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const {
    iovec part{buffer, count};
    for (;;) {
        ssize_t got = ::preadv2(handle_.get(), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;  // EAGAIN: not in memory; or RWF_NOWAIT not known here
    }
}

std::optional<std::uint64_t> InputFile::nextData(std::uint64_t offset) const {
    off_t found = ::lseek(handle_.get(), static_cast<off_t>(offset), SEEK_DATA);
    if (found >= 0) return static_cast<std::uint64_t>(found);
    if (errno == ENXIO) return std::nullopt;  // only a hole, or nothing, from here on
    // SEEK_DATA not known here: the file is all data.
    return offset < size_ ? std::optional<std::uint64_t>(offset) : std::nullopt;
}

std::uint64_t InputFile::nextHole(std::uint64_t offset) const {
    off_t found = ::lseek(handle_.get(), static_cast<off_t>(offset), SEEK_HOLE);
    if (found >= 0) return static_cast<std::uint64_t>(found);
    return size_;  // past the end, or SEEK_HOLE not known here: no hole below the size
}

void InputFile::willRead(std::uint64_t offset, std::uint64_t count) const {
    ::posix_fadvise(handle_.get(), static_cast<off_t>(offset), static_cast<off_t>(count),
                    POSIX_FADV_WILLNEED);
}

void InOutFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (int fault = injectedFault(WriteStep::InPlace)) throw SystemError(fault, path());
    written_ = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::pwrite(fd(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path());
        }
        done += static_cast<std::size_t>(put);
    }
}

void InOutFile::flush() {
    if (int fault = injectedFault(WriteStep::InPlaceFlush)) throw SystemError(fault, path());
    if (::fsync(fd()) != 0) throw SystemError(errno, path());
    // A file just changed keeps no set-id bit (root's writes do not clear them).
    struct stat info {};
    if (written_ && ::fstat(fd(), &info) == 0 && (info.st_mode & (S_ISUID | S_ISGID)) != 0) {
        ::fchmod(fd(), info.st_mode & 0777);
    }
}

namespace {

// Throws the injected errno if this step is the one to fail.
void failIfInjected(WriteStep step, const std::string& path) {
    if (int fault = injectedFault(step)) throw SystemError(fault, path);
}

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

std::string directoryOf(const std::string& path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    return directory.empty() ? "." : directory;
}

void flushDirectory(const std::string& path) {
    int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // some file systems cannot flush a directory; the rename stands anyway
        ::close(fd);
    }
}

// The whole content of an open file, read from the start.
std::string readWhole(int fd, std::uint64_t size, const std::string& path) {
    std::string content;
    try {
        content.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw SystemError(ENOMEM, path);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t got =
            ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        if (got == 0) break;  // the file shrank meanwhile: keep what there is
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return content;
}

void writeAllAt(int fd, std::string_view bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        done += static_cast<std::size_t>(put);
    }
}

// New content through a temporary file renamed over `path`. `old` is the file being replaced,
// or nothing for a new file. Returns false, having changed nothing, when the directory does not
// let this user create the temporary file.
bool replaceAtomically(const std::string& path, const struct stat* old, std::string_view bytes) {
    const std::string temporary = temporaryFileName(path);
    failIfInjected(WriteStep::Open, path);
    ::unlink(temporary.c_str());  // one a killed save left behind
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // EEXIST: something that cannot be removed (a directory) holds the temporary name.
        if (old != nullptr && (errno == EACCES || errno == EPERM || errno == EEXIST)) return false;
        if (old == nullptr && errno == EEXIST) return false;
        throw SystemError(errno, path);
    }
    FileHandle handle(fd);
    struct Cleanup {
        const std::string& name;
        bool armed = true;
        ~Cleanup() {
            if (armed) ::unlink(name.c_str());
        }
    } cleanup{temporary};

    failIfInjected(WriteStep::Identity, path);
    mode_t mode = old != nullptr ? (old->st_mode & 0777) : (0666 & ~currentUmask());
    if (old != nullptr && (old->st_uid != geteuid() || old->st_gid != getegid())) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) throw SystemError(errno, path);
    }
    if (::fchmod(fd, mode) != 0) throw SystemError(errno, path);

    failIfInjected(WriteStep::Write, path);
    writeAllAt(fd, bytes, path);
    failIfInjected(WriteStep::Flush, path);
    if (::fsync(fd) != 0) throw SystemError(errno, path);
    if (::close(handle.release()) != 0) throw SystemError(errno, path);
    failIfInjected(WriteStep::Rename, path);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw SystemError(errno, path);
    cleanup.armed = false;
    flushDirectory(path);
    return true;
}

// New content written over the old in the same file, which keeps its inode, links, owner and
// mode. The old content is kept in memory first and put back when any step fails.
void overwriteInPlace(const std::string& path, const struct stat& expected,
                      std::string_view bytes) {
    failIfInjected(WriteStep::OverwriteOpen, path);
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw SystemError(errno == ELOOP ? EACCES : errno, path);
    FileHandle handle(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw SystemError(errno, path);
    // The name must still be the file that was checked.
    if (info.st_dev != expected.st_dev || info.st_ino != expected.st_ino || !S_ISREG(info.st_mode))
        throw SystemError(EACCES, path);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    failIfInjected(WriteStep::OverwriteRead, path);
    const std::string oldContent = readWhole(fd, static_cast<std::uint64_t>(info.st_size), path);
    try {
        failIfInjected(WriteStep::OverwriteWrite, path);
        writeAllAt(fd, bytes, path);
        failIfInjected(WriteStep::OverwriteFlush, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        failIfInjected(WriteStep::OverwriteTruncate, path);
        if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) throw SystemError(errno, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
    } catch (const SystemError&) {
        // Put the old content back; it fitted before, so this needs no new space.
        try {
            writeAllAt(fd, oldContent, path);
        } catch (const SystemError&) {
        }
        if (::ftruncate(fd, static_cast<off_t>(oldContent.size())) == 0) ::fsync(fd);
        throw;
    }
    // Root's write keeps set-id bits; a file just rewritten must not keep them.
    if ((info.st_mode & (S_ISUID | S_ISGID)) != 0) ::fchmod(fd, info.st_mode & 0777);
}

}  // namespace

std::string InputFile::readAll() const {
    return readWhole(fd(), size_, path_);
}

std::string temporaryFileName(const std::string& path) {
    std::filesystem::path target(path);
    // Built by appending: g++ 12 misreports "." + name as overlapping copies (-Wrestrict).
    return (target.parent_path() /
            std::string(".").append(target.filename().string()).append(".mjtmp"))
        .string();
}

void removeStaleTemporary(const std::string& path) {
    ::unlink(temporaryFileName(path).c_str());
}

namespace {

// A new file written under its own name, for when the temporary name is blocked: there is no
// old content to lose, and a failure removes what was begun.
void createDirectly(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666 & ~currentUmask());
    if (fd < 0) throw SystemError(errno, path);
    FileHandle handle(fd);
    try {
        writeAllAt(fd, bytes, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
    } catch (const SystemError&) {
        ::unlink(path.c_str());
        throw;
    }
}

// The file that writing `path` changes, checked against the rules that keep a file's
// identity: `path` itself, or the target of a link the user may write through. Throws
// SystemError (EACCES for a file that may not be written) naming `path`.
struct WriteTarget {
    std::string path;
    struct stat info;
};
WriteTarget checkedWriteTarget(const std::string& path, const struct stat& entry) {
    const uid_t user = geteuid();
    std::string target = path;
    struct stat info = entry;
    if (S_ISLNK(entry.st_mode)) {
        if (::stat(path.c_str(), &info) != 0) {
            throw SystemError(errno == ENOENT ? ENOENT : EACCES, path);
        }
        bool followable = S_ISREG(info.st_mode) && user != 0 && info.st_uid == user &&
                          info.st_nlink == 1 && (info.st_mode & (S_ISUID | S_ISGID)) == 0;
        if (!followable) throw SystemError(EACCES, path);
        std::error_code error;
        target = std::filesystem::canonical(path, error).string();
        if (error) throw SystemError(error.value(), path);
        struct stat resolved {};
        if (::lstat(target.c_str(), &resolved) != 0 || resolved.st_dev != info.st_dev ||
            resolved.st_ino != info.st_ino)
            throw SystemError(EACCES, path);
    }
    if (S_ISDIR(info.st_mode)) throw SystemError(EISDIR, path);
    if (!S_ISREG(info.st_mode)) throw SystemError(EINVAL, path);
    if ((info.st_mode & 0222) == 0) throw SystemError(EACCES, path);
    if (user != 0 && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw SystemError(errno, path);
    }
    return WriteTarget{target, info};
}

}  // namespace

void checkWritable(const std::string& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) throw SystemError(errno, path);
    checkedWriteTarget(path, entry);
}

namespace {

const std::string& checkedForWriting(const std::string& path) {
    checkWritable(path);
    return path;
}

}  // namespace

InOutFile::InOutFile(std::string path) : InputFile(checkedForWriting(path), true) {}

void writeFileKeepingIdentity(const std::string& path, std::string_view bytes) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT) throw SystemError(errno, path);
        if (!replaceAtomically(path, nullptr, bytes)) createDirectly(path, bytes);
        return;
    }
    const uid_t user = geteuid();
    auto [target, info] = checkedWriteTarget(path, entry);
    bool canCarryIdentity = user == 0 || (info.st_uid == user && inGroup(info.st_gid));
    try {
        if (canCarryIdentity && info.st_nlink == 1 && replaceAtomically(target, &info, bytes))
            return;
        overwriteInPlace(target, info, bytes);
    } catch (const SystemError& error) {
        if (target == path) throw;
        throw SystemError(error.errorNumber(), path);  // the name the user knows
    }
}

std::uint64_t InputFile::currentSize() const {
    struct stat info {};
    if (::fstat(fd(), &info) != 0) throw SystemError(errno, path());
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> danglingLinkTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) return std::nullopt;
    std::string target(4096, '\0');
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
}

void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) throw SystemError(errno, path);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void injectWriteFault(WriteStep step, int errorNumber) {
    faultStep = step;
    faultErrno = errorNumber;
}

}  // namespace mj
