/*
 * Opens files by name in such a way that the descriptor is known to be the regular file the name
 * led to, then reads, writes and measures through that descriptor rather than the name.
 * openChecked is the gate for opening by path, and the FileHandle it returns closes the
 * descriptor. readAllAt and writeAllAt hide short transfers and interruptions, and the whole-file,
 * ranged and copying operations build on them. An InputFile keeps the size seen when it was made,
 * so a later change shows only through currentSize.
 */
#include "files/input_file.h"
#include "files/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <vector>

#include "files/file_internal.h"
#include "system/system_error.h"

namespace mj {

namespace {

constexpr std::size_t COPY_CHUNK = 64 * 1024;

// A link the user may go through under LinkRule::UsersOwn: made by the user or root, to a
// regular file of the user's own (not root's) with one name and no set-id bits.
bool usersOwnLink(const struct stat& link, const struct stat& target) {
    // Root gets false whatever the link, so under LinkRule::UsersOwn root goes through no link at
    // all.
    const uid_t user = geteuid();
    return user != 0 && (link.st_uid == user || link.st_uid == 0) && S_ISREG(target.st_mode) &&
           target.st_uid == user && target.st_nlink == 1 &&
           (target.st_mode & (S_ISUID | S_ISGID)) == 0;
}

}  // namespace

FileHandle::~FileHandle() {
    // A negative descriptor stands for an empty handle, as after a failed open.
    if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a move onto itself would close the very descriptor it is to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    // Inode numbers are unique only within one device, so both must agree.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileHandle openChecked(const std::string& path, int flags, LinkRule rule, struct stat& info) {
    struct stat entry {};
    // lstat looks at the name itself, so a link is noticed here instead of being followed.
    if (::lstat(path.c_str(), &entry) != 0) throw SystemError(errno, path);
    const bool link = S_ISLNK(entry.st_mode);
    struct stat before = entry;
    if (link) {
        if (::stat(path.c_str(), &before) != 0) throw SystemError(errno, path);
        if (rule == LinkRule::UsersOwn && !usersOwnLink(entry, before)) {
            throw SystemError(EACCES, path);
        }
    }
    // The type is settled before the open, since merely opening a device can have effects.
    if (S_ISDIR(before.st_mode)) throw SystemError(EISDIR, path);
    if (!S_ISREG(before.st_mode)) throw SystemError(EINVAL, path);
    // O_NONBLOCK keeps the open from hanging should a FIFO be swapped in meanwhile.
    int fd =
        ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    // A name that was no link at the lstat but is one now fails with ELOOP because of O_NOFOLLOW;
    // it is reported as EACCES, like the other refusals of a name that changed.
    if (fd < 0) throw SystemError(errno == ELOOP ? EACCES : errno, path);
    // From here the handle owns the descriptor, so the throws below close it.
    FileHandle handle(fd);
    if (::fstat(fd, &info) != 0) throw SystemError(errno, path);
    if (!S_ISREG(info.st_mode) || !sameFile(info, before)) throw SystemError(EACCES, path);
    // O_NOFOLLOW cannot guard a link, which may be pointed elsewhere around the open, so its
    // target is looked at once more. The rule is applied again to the descriptor's own stat, as
    // owner, mode or link count may have changed since the first look.
    if (link) {
        struct stat after {};
        if (::stat(path.c_str(), &after) != 0 || !sameFile(after, info) ||
            (rule == LinkRule::UsersOwn && !usersOwnLink(entry, info))) {
            throw SystemError(EACCES, path);
        }
    }
    // The status flags the caller asked for, without the O_NONBLOCK added above: one call, as
    // what the descriptor holds besides is known.
    ::fcntl(fd, F_SETFL, flags & (O_APPEND | O_ASYNC | O_DIRECT | O_NOATIME));
    return handle;
}

FileHandle openForWriting(const std::string& path, struct stat& info) {
    FileHandle handle = openChecked(path, O_RDWR, LinkRule::UsersOwn, info);
    // One write bit of the three is enough: 0644 passes, 0444 is refused. Root needs this test,
    // since the open itself can succeed for root whatever the mode.
    if ((info.st_mode & 0222) == 0) throw SystemError(EACCES, path);
    return handle;
}

std::size_t readAllAt(int fd, std::uint64_t offset, char* buffer, std::size_t count,
                      const std::string& path) {
    std::size_t done = 0;
    while (done < count) {
        // pread takes its own offset and leaves the file position alone. If 100 bytes are wanted
        // and 60 come, the next round asks for 40 at offset + 60.
        ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::string readWhole(int fd, std::uint64_t size, const std::string& path) {
    std::string content;
    try {
        // The size is only what an earlier look gave: bytes the file gained since are not read.
        // Running out of memory becomes a SystemError naming the file.
        content.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw SystemError(ENOMEM, path);
    }
    // Fewer bytes when the file shrank meanwhile: keep what there is.
    content.resize(readAllAt(fd, 0, content.data(), content.size(), path));
    return content;
}

void writeAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A short write is no error: the loop goes on behind the bytes already taken.
        ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        done += static_cast<std::size_t>(put);
    }
}

std::uint64_t copyRange(int source, std::uint64_t from, int target, std::uint64_t to,
                        std::uint64_t count, const std::string& path) {
    std::vector<char> piece(COPY_CHUNK);
    std::uint64_t done = 0;
    while (done < count) {
        // The last piece is cut to what is left: 150000 bytes go as 65536, 65536 and 18928.
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(COPY_CHUNK, count - done));
        std::size_t got = readAllAt(source, from + done, piece.data(), want, path);
        if (got == 0) break;
        writeAllAt(target, std::string_view(piece.data(), got), to + done, path);
        done += got;
    }
    return done;
}

int flushDirectory(int directory) {
    // ENOTSUP counts as no failure either. Other errors are returned, not thrown, so the caller
    // must look at the result.
    if (::fsync(directory) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
    return errno;
}

InputFile::InputFile(std::string path, LinkRule rule) : path_(std::move(path)) {
    struct stat info {};
    // `info` describes the open descriptor, so identity, owner and sizes belong to the file being
    // read even if the name has moved on.
    handle_ = openChecked(path_, O_RDONLY, rule, info);
    identity_ = identityOf(info);
    owner_ = static_cast<std::uint32_t>(info.st_uid);
    size_ = static_cast<std::uint64_t>(info.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size; for a file with
    // holes the result can be below size_.
    allocated_ = static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// Takes over a descriptor that is already open; the checks of openChecked are not repeated here.
InputFile::InputFile(std::string path, FileHandle handle)
    : path_(std::move(path)), handle_(std::move(handle)) {
    struct stat info {};
    if (::fstat(handle_.get(), &info) != 0) throw SystemError(errno, path_);
    identity_ = identityOf(info);
    owner_ = static_cast<std::uint32_t>(info.st_uid);
    size_ = static_cast<std::uint64_t>(info.st_size);
    allocated_ = static_cast<std::uint64_t>(info.st_blocks) * 512;
}

std::string readFileStart(const std::string& path, std::size_t count) {
    // Checked as every open is: a device or FIFO swapped in after the listing is never opened.
    struct stat info {};
    FileHandle handle = openChecked(path, O_RDONLY, LinkRule::Follow, info);
    std::string bytes(count, '\0');
    // A file shorter than `count` gives a shorter string, without zero padding.
    bytes.resize(readAllAt(handle.get(), 0, bytes.data(), count, path));
    return bytes;
}

std::size_t InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t count) const {
    return readAllAt(handle_.get(), offset, buffer, count, path_);
}

void InputFile::willReadEnds(std::uint64_t count) const {
    const std::uint64_t head = std::min(count, size_);
    ::posix_fadvise(handle_.get(), 0, static_cast<off_t>(head), POSIX_FADV_WILLNEED);
    if (size_ > head) {
        // The tail starts no earlier than the head ends: with size 50 and count 30 the head is 0
        // to 30 and the tail 30 to 50; with size 100 the tail starts at 70.
        const std::uint64_t from = size_ - std::min(count, size_ - head);
        ::posix_fadvise(handle_.get(), static_cast<off_t>(from), static_cast<off_t>(size_ - from),
                        POSIX_FADV_WILLNEED);
    }
}

std::size_t InputFile::readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const {
    iovec part{buffer, count};
    for (;;) {
        // RWF_NOWAIT gives only what can be had without waiting for the disk. The count may be
        // short, and 0 does not prove the end of the file.
        ssize_t got = ::preadv2(handle_.get(), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;  // EAGAIN: not in memory; or RWF_NOWAIT not known here
    }
}

std::optional<std::uint64_t> InputFile::nextData(std::uint64_t offset) const {
    // lseek moves the file position, which the reads do not depend on, as they pass their own
    // offsets.
    off_t found = ::lseek(handle_.get(), static_cast<off_t>(offset), SEEK_DATA);
    if (found >= 0) return static_cast<std::uint64_t>(found);
    if (errno == ENXIO) return std::nullopt;  // only a hole, or nothing, from here on
    // SEEK_DATA not known here: the file is all data.
    return offset < size_ ? std::optional<std::uint64_t>(offset) : std::nullopt;
}

std::uint64_t InputFile::nextHole(std::uint64_t offset) const {
    // The end of the file counts as a hole, so a file without holes gives its size.
    off_t found = ::lseek(handle_.get(), static_cast<off_t>(offset), SEEK_HOLE);
    if (found >= 0) return static_cast<std::uint64_t>(found);
    return size_;  // past the end, or SEEK_HOLE not known here: no hole below the size
}

std::uint64_t InputFile::currentSize() const {
    struct stat info {};
    if (::fstat(fd(), &info) != 0) throw SystemError(errno, path());
    return static_cast<std::uint64_t>(info.st_size);
}

std::string InputFile::readAll() const {
    return readWhole(fd(), size_, path_);
}

namespace {

FileHandle openInOut(const std::string& path) {
    struct stat info {};
    return openForWriting(path, info);
}

}  // namespace

// `path` is copied, not moved, because openInOut reads the same parameter and the order in which
// arguments are evaluated is not fixed.
InOutFile::InOutFile(std::string path) : InOutFile(path, openInOut(path)) {}

InOutFile::InOutFile(std::string path, FileHandle handle)
    : InputFile(std::move(path), std::move(handle)) {}

void InOutFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    try {
        failIfInjected(WriteStep::InPlace, path());
        // Set before the write, as a write that fails midway may already have changed the file;
        // flush relies on it.
        written_ = true;
        writeAllAt(fd(), bytes, offset, path());
    } catch (SystemError& error) {
        // A pwrite of a few bytes that failed wrote none of them.
        if (bytes.size() <= 8) error.setFileState(HOLDS_OLD);
        throw;
    }
}

void InOutFile::flush() {
    if (int fault = injectedFault(WriteStep::InPlaceFlush)) throw SystemError(fault, path());
    if (::fsync(fd()) != 0) throw SystemError(errno, path());
    // A file just changed keeps no set-id bit (root's writes do not clear them).
    struct stat info {};
    // Clearing the bits is a best effort: a failure of fstat or fchmod does not fail the flush.
    // The mask 0777 drops the sticky bit too.
    if (written_ && ::fstat(fd(), &info) == 0 && (info.st_mode & (S_ISUID | S_ISGID)) != 0) {
        ::fchmod(fd(), info.st_mode & 0777);
    }
}

std::optional<std::string> danglingLinkTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    // Only ENOENT means a missing target; a loop of links or a folder that may not be searched
    // gives nothing.
    if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) return std::nullopt;
    std::string target(4096, '\0');
    // readlink adds no closing zero, so the length it returns sets the string's size; when it
    // fails the result is an empty string, not nothing.
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
}

void removeFile(const std::string& path) {
    // unlink takes away the name: a link goes, its target stays.
    if (::unlink(path.c_str()) != 0) throw SystemError(errno, path);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a regular file counts, while a directory or a dangling link
    // does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace mj
