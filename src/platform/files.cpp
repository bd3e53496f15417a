#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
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

void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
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

void InputFile::willRead(std::uint64_t offset, std::uint64_t count) const {
    ::posix_fadvise(handle_.get(), static_cast<off_t>(offset), static_cast<off_t>(count),
                    POSIX_FADV_WILLNEED);
}

void InOutFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (int fault = injectedFault(WriteStep::InPlace)) throw SystemError(fault, path());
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
    if (::fsync(fd()) != 0) throw SystemError(errno, path());
}

void writeFileAtomic(const std::string& path, std::string_view bytes) {
    std::filesystem::path target(path);
    std::filesystem::path directory = target.parent_path();
    std::string temporary =
        (directory / std::string(".").append(target.filename().string()).append(".XXXXXX"))
            .string();
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');

    if (int fault = injectedFault(WriteStep::Open)) throw SystemError(fault, path);
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw SystemError(errno, path);
    FileHandle handle(fd);
    struct Cleanup {
        const char* name;
        bool armed = true;
        ~Cleanup() {
            if (armed) ::unlink(name);
        }
    } cleanup{name.data()};

    struct stat old {};
    mode_t mode =
        ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) throw SystemError(errno, path);

    if (int fault = injectedFault(WriteStep::Write)) throw SystemError(fault, path);
    writeAll(fd, bytes, path);
    if (int fault = injectedFault(WriteStep::Flush)) throw SystemError(fault, path);
    if (::fsync(fd) != 0) throw SystemError(errno, path);
    if (::close(handle.release()) != 0) throw SystemError(errno, path);
    if (int fault = injectedFault(WriteStep::Rename)) throw SystemError(fault, path);
    if (::rename(name.data(), path.c_str()) != 0) throw SystemError(errno, path);
    cleanup.armed = false;

    // Make the rename itself durable.
    int dirFd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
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
