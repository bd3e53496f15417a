#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/system_error.h"

namespace mj {
namespace {

WriteStep faultStep = WriteStep::None;
int faultErrno = 0;
bool faultHolds = false;

// The injected errno if this step is the one to fail, else 0. A hold stops the process here.
int injectedFault(WriteStep step) {
    if (faultStep != step) return 0;
    faultStep = WriteStep::None;
    if (faultHolds) {
        faultHolds = false;
        ::raise(SIGSTOP);
        return 0;
    }
    return faultErrno;
}

// Throws the injected errno if this step is the one to fail.
void failIfInjected(WriteStep step, const std::string& path) {
    if (int fault = injectedFault(step)) throw SystemError(fault, path);
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

constexpr const char* HOLDS_OLD = HOLDS_OLD_CONTENT;
constexpr const char* HOLDS_NEW_NOT_ON_DISK = "the new content may not be on the disk";
constexpr std::size_t COPY_CHUNK = 64 * 1024;
// The most that a write in place keeps in memory when no journal can be made.
constexpr std::uint64_t MEMORY_COPY_LIMIT = 1 << 20;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A link the user may go through under LinkRule::UsersOwn: made by the user or root, to a
// regular file of the user's own (not root's) with one name and no set-id bits.
bool usersOwnLink(const struct stat& link, const struct stat& target) {
    const uid_t user = geteuid();
    return user != 0 && (link.st_uid == user || link.st_uid == 0) && S_ISREG(target.st_mode) &&
           target.st_uid == user && target.st_nlink == 1 &&
           (target.st_mode & (S_ISUID | S_ISGID)) == 0;
}

// Opens `path` with `flags` and checks the descriptor: the name is looked at first; a name that
// is not a link is opened with O_NOFOLLOW and must be the same file in the descriptor; a link
// is opened only as `rule` allows, and its target must be the same file before the open, in the
// descriptor and after the open. `info` gets the descriptor's fstat.
FileHandle openChecked(const std::string& path, int flags, LinkRule rule, struct stat& info) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) throw SystemError(errno, path);
    const bool link = S_ISLNK(entry.st_mode);
    struct stat before = entry;
    if (link) {
        if (::stat(path.c_str(), &before) != 0) throw SystemError(errno, path);
        if (rule == LinkRule::UsersOwn && !usersOwnLink(entry, before)) {
            throw SystemError(EACCES, path);
        }
    }
    if (S_ISDIR(before.st_mode)) throw SystemError(EISDIR, path);
    if (!S_ISREG(before.st_mode)) throw SystemError(EINVAL, path);
    // O_NONBLOCK keeps the open from hanging should a FIFO be swapped in meanwhile.
    int fd =
        ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (fd < 0) throw SystemError(errno == ELOOP ? EACCES : errno, path);
    FileHandle handle(fd);
    if (::fstat(fd, &info) != 0) throw SystemError(errno, path);
    if (!S_ISREG(info.st_mode) || !sameFile(info, before)) throw SystemError(EACCES, path);
    if (link) {
        struct stat after {};
        if (::stat(path.c_str(), &after) != 0 || !sameFile(after, info) ||
            (rule == LinkRule::UsersOwn && !usersOwnLink(entry, info))) {
            throw SystemError(EACCES, path);
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

// Opens an existing file to be written: the checked open, then the write-protection rule.
FileHandle openForWriting(const std::string& path, struct stat& info) {
    FileHandle handle = openChecked(path, O_RDWR, LinkRule::UsersOwn, info);
    if ((info.st_mode & 0222) == 0) throw SystemError(EACCES, path);
    return handle;
}

std::string directoryOf(const std::string& path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    return directory.empty() ? "." : directory;
}

std::string baseNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The name ".NAME.PID.SUFFIX" beside `path`, without the directory.
std::string sideName(const std::string& path, pid_t pid, const char* suffix) {
    return std::string(".")
        .append(baseNameOf(path))
        .append(".")
        .append(std::to_string(pid))
        .append(".")
        .append(suffix);
}

std::string besidePath(const std::string& path, const std::string& name) {
    return (std::filesystem::path(path).parent_path() / name).string();
}

// Flushes a directory. File systems that cannot flush one say EINVAL; that is no failure.
int flushDirectory(int directory) {
    if (::fsync(directory) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
    return errno;
}

// Whether a process of this number runs (and so may be writing). A zombie, which has ended and
// waits for its parent, does not.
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

// Whether process `pid` runs, and is the one that changed its side file last at `changed`
// (seconds since the epoch): a process that started after that has only taken the number of
// a writer that is gone, as after a crash and a restart of the system.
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

// When the entry `name` of `directory` last changed; as late as can be when it cannot be
// looked at, so that its process counts as running.
long long changedAt(int directory, const std::string& name) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::numeric_limits<long long>::max() / 2;
    }
    return static_cast<long long>(info.st_mtime);
}

// Calls `found(name, pid)` for each entry ".NAME.PID.SUFFIX" of `path`'s directory.
template <typename Found>
void forEachSideFile(const std::string& path, const char* suffix, Found found) {
    DIR* directory = ::opendir(directoryOf(path).c_str());
    if (directory == nullptr) return;
    const std::string prefix = std::string(".").append(baseNameOf(path)).append(".");
    const std::string ending = std::string(".").append(suffix);
    std::vector<std::pair<std::string, pid_t>> names;
    while (dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(ending)) continue;
        std::string_view digits = name.substr(prefix.size());
        if (digits.size() <= ending.size()) continue;
        digits.remove_suffix(ending.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        names.emplace_back(std::string(name), static_cast<pid_t>(std::stol(std::string(digits))));
    }
    ::closedir(directory);
    for (const auto& [name, pid] : names) found(name, pid);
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

void writeAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        done += static_cast<std::size_t>(put);
    }
}

// Copies bytes [from, from + count) of `source` to `target` at `to`, a piece at a time; stops
// early at the end of the source. Returns how many were copied. Errors name `path`.
std::uint64_t copyRange(int source, std::uint64_t from, int target, std::uint64_t to,
                        std::uint64_t count, const std::string& path) {
    std::vector<char> piece(COPY_CHUNK);
    std::uint64_t done = 0;
    while (done < count) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(COPY_CHUNK, count - done));
        ssize_t got = ::pread(source, piece.data(), want, static_cast<off_t>(from + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno, path);
        }
        if (got == 0) break;
        writeAllAt(target, std::string_view(piece.data(), static_cast<std::size_t>(got)), to + done,
                   path);
        done += static_cast<std::uint64_t>(got);
    }
    return done;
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

namespace {

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

InputFile::InputFile(std::string path, LinkRule rule) : path_(std::move(path)) {
    struct stat info {};
    handle_ = openChecked(path_, O_RDONLY, rule, info);
    identity_ = identityOf(info);
    size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::InputFile(std::string path, FileHandle handle)
    : path_(std::move(path)), handle_(std::move(handle)) {
    struct stat info {};
    if (::fstat(handle_.get(), &info) != 0) throw SystemError(errno, path_);
    identity_ = identityOf(info);
    size_ = static_cast<std::uint64_t>(info.st_size);
}

std::string readFileStart(const std::string& path, std::size_t count) {
    // Checked as every open is: a device or FIFO swapped in after the listing is never opened.
    struct stat info {};
    FileHandle handle = openChecked(path, O_RDONLY, LinkRule::Follow, info);
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t got =
            ::pread(handle.get(), bytes.data() + done, count - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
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

InOutFile::InOutFile(std::string path) : InOutFile(path, openInOut(path)) {}

InOutFile::InOutFile(std::string path, FileHandle handle)
    : InputFile(std::move(path), std::move(handle)) {}

void InOutFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    try {
        failIfInjected(WriteStep::InPlace, path());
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
    if (written_ && ::fstat(fd(), &info) == 0 && (info.st_mode & (S_ISUID | S_ISGID)) != 0) {
        ::fchmod(fd(), info.st_mode & 0777);
    }
}

namespace {

// The journal's header: a line "MJOLD1 DEVICE INODE LENGTH" padded to a fixed size. It is
// written last, so a journal cut short has none.
constexpr std::size_t JOURNAL_HEADER = 64;

std::string journalHeader(const struct stat& target, std::uint64_t length) {
    char text[JOURNAL_HEADER + 1];
    std::snprintf(text, sizeof text, "MJOLD1 %" PRIu64 " %" PRIu64 " %" PRIu64,
                  static_cast<std::uint64_t>(target.st_dev),
                  static_cast<std::uint64_t>(target.st_ino), length);
    std::string header(text);
    header.resize(JOURNAL_HEADER - 1, ' ');
    return header += '\n';
}

struct JournalHeader {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t length = 0;
};

std::optional<JournalHeader> readJournalHeader(int fd) {
    char text[JOURNAL_HEADER + 1] = {};
    if (::pread(fd, text, JOURNAL_HEADER, 0) != static_cast<ssize_t>(JOURNAL_HEADER)) {
        return std::nullopt;
    }
    JournalHeader header;
    if (std::sscanf(text, "MJOLD1 %" SCNu64 " %" SCNu64 " %" SCNu64, &header.device, &header.inode,
                    &header.length) != 3) {
        return std::nullopt;
    }
    return header;
}

// The old content of a file about to be written in place, kept beside its name until the
// write is done.
struct Journal {
    FileHandle directory;
    std::string name;  // in `directory`
    FileHandle handle;
    std::uint64_t length = 0;

    // Puts the old content back into `target` and flushes it.
    void restoreInto(int target, const std::string& path) const {
        failIfInjected(WriteStep::Restore, path);
        if (copyRange(handle.get(), JOURNAL_HEADER, target, 0, length, path) != length) {
            throw SystemError(EIO, path);
        }
        if (::ftruncate(target, static_cast<off_t>(length)) != 0) throw SystemError(errno, path);
        if (::fsync(target) != 0) throw SystemError(errno, path);
    }
    void remove() const {
        ::unlinkat(directory.get(), name.c_str(), 0);
        flushDirectory(directory.get());
    }
};

// Copies the content of `target` (the file `path` names) into a new journal beside `path` and
// flushes it. Nothing when the directory takes no journal; `refusal` then gets the errno.
std::optional<Journal> createJournal(const std::string& path, int target, const struct stat& info,
                                     int& refusal) {
    Journal journal;
    int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        refusal = errno;
        return std::nullopt;
    }
    journal.directory = FileHandle(directory);
    journal.name = sideName(path, getpid(), "mjold");
    // An existing one is never removed here: it may be a journal kept from an earlier run.
    int fd = ::openat(directory, journal.name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS || errno == EEXIST) {
            refusal = errno;
            return std::nullopt;
        }
        throw SystemError(errno, path);
    }
    journal.handle = FileHandle(fd);
    try {
        failIfInjected(WriteStep::OverwriteRead, path);
        journal.length = copyRange(target, 0, fd, JOURNAL_HEADER, UINT64_MAX, path);
        writeAllAt(fd, journalHeader(info, journal.length), 0, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        if (int error = flushDirectory(directory)) throw SystemError(error, path);
    } catch (const SystemError&) {
        journal.remove();
        throw;
    }
    return journal;
}

// New content written over the old in the same file (open as `fd`), which keeps its inode,
// links, owner, mode and attributes. The old content goes to a journal first (to memory, for a
// small file, where no journal can be made) and is put back when any step fails.
void overwriteInPlace(const std::string& path, int fd, const struct stat& info,
                      std::string_view bytes) {
    failIfInjected(WriteStep::OverwriteOpen, path);
    int refusal = 0;
    std::optional<Journal> journal = createJournal(path, fd, info, refusal);
    std::string memoryCopy;
    if (!journal) {
        if (static_cast<std::uint64_t>(info.st_size) > MEMORY_COPY_LIMIT) {
            throw SystemError(refusal, path);
        }
        failIfInjected(WriteStep::OverwriteRead, path);
        memoryCopy = readWhole(fd, static_cast<std::uint64_t>(info.st_size), path);
    }
    try {
        failIfInjected(WriteStep::OverwriteWrite, path);
        writeAllAt(fd, bytes, 0, path);
        failIfInjected(WriteStep::OverwriteFlush, path);
        if (faultStep == WriteStep::Restore) throw SystemError(faultErrno, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        failIfInjected(WriteStep::OverwriteTruncate, path);
        if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) throw SystemError(errno, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
    } catch (SystemError& error) {
        try {
            if (journal) {
                journal->restoreInto(fd, path);
                journal->remove();
            } else {
                failIfInjected(WriteStep::Restore, path);
                writeAllAt(fd, memoryCopy, 0, path);
                if (::ftruncate(fd, static_cast<off_t>(memoryCopy.size())) != 0 ||
                    ::fsync(fd) != 0) {
                    throw SystemError(errno, path);
                }
            }
            error.setFileState(HOLDS_OLD);
        } catch (const SystemError&) {
            error.setFileState(journal ? "its old content is kept in " + journal->name +
                                             " and is put back at the next start"
                                       : "part of it may be new");
        }
        throw;
    }
    injectedFault(WriteStep::Finish);
    if (journal) journal->remove();
    // Root's write keeps set-id bits; a file just rewritten must not keep them.
    if ((info.st_mode & (S_ISUID | S_ISGID)) != 0) ::fchmod(fd, info.st_mode & 0777);
}

// The names of the extended attributes of an open file (the ACL among them); nothing when
// they cannot be listed.
std::optional<std::vector<std::string>> attributeNames(int fd) {
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, list.data(), list.size());
        if (size < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (size < 0) return std::nullopt;
        list.resize(static_cast<std::size_t>(size));
        std::vector<std::string> names;
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return names;
    }
}

std::optional<std::string> attributeValue(int fd, const std::string& name) {
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (size < 0 && errno == ERANGE) continue;
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        return value;
    }
}

// Gives `target` exactly the extended attributes of `source`, the ACL
// (system.posix_acl_access) among them. False when that cannot be done.
bool copyAttributes(int source, int target) {
    auto old = attributeNames(source);
    auto fresh = attributeNames(target);
    if (!old || !fresh) return false;
    for (const std::string& name : *fresh) {  // inherited from the directory's default ACL
        if (std::find(old->begin(), old->end(), name) == old->end() &&
            ::fremovexattr(target, name.c_str()) != 0) {
            return false;
        }
    }
    for (const std::string& name : *old) {
        auto value = attributeValue(source, name);
        if (!value) return false;
        if (::fsetxattr(target, name.c_str(), value->data(), value->size(), 0) != 0) {
            auto now = attributeValue(target, name);  // a label the system gave it already
            if (!now || *now != *value) return false;
        }
    }
    return true;
}

// Removes what a killed save left under `name` in `directory`: a file, or a directory of
// files (a temporary directory and the file in it). Nothing inside is followed.
void removeLeftover(int directory, const std::string& name) {
    if (::unlinkat(directory, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) {
        return;
    }
    int inner = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return;
    DIR* listing = ::fdopendir(inner);
    if (listing == nullptr) {
        ::close(inner);
        return;
    }
    std::vector<std::string> entries;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..") entries.emplace_back(entryName);
    }
    for (const std::string& entry : entries) ::unlinkat(::dirfd(listing), entry.c_str(), 0);
    ::closedir(listing);
    ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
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

// Makes the private directory. Returns 0, or the errno that says the folder does not let this
// user make it.
int makePrivateDirectory(PrivateDirectory& directory, const std::string& path) {
    const char* name = directory.name.c_str();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdirat(directory.parent, name, 0700) == 0) break;
        int error = errno;
        if (error != EEXIST || attempt == 1) {
            if (error == EACCES || error == EPERM || error == EEXIST || error == EROFS) {
                return error;
            }
            throw SystemError(error, path);
        }
        removeLeftover(directory.parent, directory.name);  // a killed save's, of this number
    }
    int fd = ::openat(directory.parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return EEXIST;  // swapped for something else at once
    directory.handle = FileHandle(fd);
    if (::fstat(fd, &directory.info) != 0 || directory.info.st_uid != geteuid()) {
        directory.handle = FileHandle();
        return EEXIST;
    }
    // A default ACL of the folder may have given it entries for others: take them away.
    ::fremovexattr(fd, "system.posix_acl_access");
    ::fremovexattr(fd, "system.posix_acl_default");
    if (::fchmod(fd, 0700) != 0) throw SystemError(errno, path);
    return 0;
}

// New content through a temporary file of this process renamed over `path`. `old` is the
// file being replaced (open as `oldFd`), or nothing for a new file. Returns the new file,
// open; nothing, having changed nothing, when the directory does not let this user create the
// temporary file or the old file's attributes cannot be carried over.
std::optional<FileHandle> replaceAtomically(const std::string& path, const struct stat* old,
                                            int oldFd, std::string_view bytes) {
    int directoryFd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) {
        if (old != nullptr && (errno == EACCES || errno == EPERM)) return std::nullopt;
        throw SystemError(errno, path);
    }
    FileHandle directory(directoryFd);
    const std::string base = baseNameOf(path);
    try {
        failIfInjected(WriteStep::Open, path);
        PrivateDirectory inside{directoryFd, sideName(path, getpid(), "mjtmp"), FileHandle()};
        if (int refusal = makePrivateDirectory(inside, path)) {
            // EEXIST: something that cannot be removed holds the name.
            if (old == nullptr && refusal != EEXIST) throw SystemError(refusal, path);
            return std::nullopt;
        }
        const int insideFd = inside.handle.get();
        int fd = ::openat(insideFd, base.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

std::string temporaryFileName(const std::string& path) {
    return besidePath(path, sideName(path, getpid(), "mjtmp"));
}

std::string journalFileName(const std::string& path) {
    return besidePath(path, sideName(path, getpid(), "mjold"));
}

void removeStaleTemporary(const std::string& path) {
    int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    FileHandle handle(directory);
    forEachSideFile(path, "mjtmp", [&](const std::string& name, pid_t pid) {
        if (!processAlive(pid, changedAt(directory, name))) removeLeftover(directory, name);
    });
}

std::vector<Recovery> recoverInterruptedWrites(const std::string& path) {
    std::vector<Recovery> recoveries;
    forEachSideFile(path, "mjold", [&](const std::string& name, pid_t pid) {
        const std::string journalPath = besidePath(path, name);
        if (processAlive(pid, changedAt(AT_FDCWD, journalPath))) return;  // a write in progress
        Recovery recovery{path, name, false};
        FileHandle journal(
            ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (journal.get() < 0 || ::fstat(journal.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || info.st_nlink != 1) {
            recoveries.push_back(recovery);  // not one of this user's journals: never applied
            return;
        }
        auto header = readJournalHeader(journal.get());
        if (!header ||
            static_cast<std::uint64_t>(info.st_size) != JOURNAL_HEADER + header->length) {
            // Cut short while it was being made: the file itself was not touched yet.
            struct stat named {};
            if (::lstat(journalPath.c_str(), &named) == 0 && sameFile(named, info)) {
                ::unlink(journalPath.c_str());
            }
            return;
        }
        try {
            struct stat target {};
            FileHandle file = openForWriting(path, target);
            if (static_cast<std::uint64_t>(target.st_dev) == header->device &&
                static_cast<std::uint64_t>(target.st_ino) == header->inode) {
                Journal kept{FileHandle(), name, std::move(journal), header->length};
                kept.restoreInto(file.get(), path);
                ::unlink(journalPath.c_str());
                recovery.restored = true;
            }
        } catch (const SystemError&) {
            // The file cannot be written now: the journal is kept, and reported.
        }
        recoveries.push_back(recovery);
    });
    return recoveries;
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
    faultHolds = false;
}

void holdWriteAt(WriteStep step) {
    faultStep = step;
    faultHolds = true;
}

}  // namespace mj
