// The write in place: the old content kept in a journal beside the name until the new content
// is on the disk, and the journals of cut-short writes put back at the next start.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/file_internal.h"
#include "files/input_file.h"
#include "files/journal_header.h"
#include "files/recovery.h"
#include "files/write_faults.h"
#include "system/system_error.h"

namespace mj {

namespace {

// The most that a write in place keeps in memory when no journal can be made.
constexpr std::uint64_t MEMORY_COPY_LIMIT = 1 << 20;

std::string journalHeader(const struct stat& target, std::uint64_t oldLength,
                          std::uint64_t newLength) {
    JournalHeader header;
    header.device = static_cast<std::uint64_t>(target.st_dev);
    header.inode = static_cast<std::uint64_t>(target.st_ino);
    header.length = oldLength;
    header.newLength = newLength;
    return header.format();
}

std::optional<JournalHeader> readJournalHeader(int fd) {
    char text[JournalHeader::SIZE] = {};
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got < 0) return std::nullopt;
    return JournalHeader::parse(std::string_view(text, static_cast<std::size_t>(got)));
}

// Whether `now` is what a write of `newer` over `old`, cut short, can have left: the old
// content, the new, or new bytes over a prefix of the old (the file cut to the new length
// last). Anything else was changed after the write.
bool leftByCutWrite(std::string_view now, std::string_view old, std::string_view newer) {
    if (now == old || now == newer) return true;
    std::size_t prefix = 0;  // how far `now` begins as the new content
    while (prefix < now.size() && prefix < newer.size() && now[prefix] == newer[prefix]) ++prefix;
    if (now.size() == old.size()) {
        // The first `written` bytes are new, the rest old: the old from the last difference on.
        std::size_t fromOld = now.size();
        while (fromOld > 0 && now[fromOld - 1] == old[fromOld - 1]) --fromOld;
        return fromOld <= prefix;
    }
    // Written past the old end, not yet cut: a prefix of the new content.
    return now.size() > old.size() && prefix == now.size();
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
        if (copyRange(handle.get(), JournalHeader::SIZE, target, 0, length, path) != length) {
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
                                     std::string_view bytes, int& refusal) {
    Journal journal;
    journal.directory = openDirectoryOf(path);
    const int directory = journal.directory.get();
    if (directory < 0) {
        refusal = errno;
        return std::nullopt;
    }
    journal.name = writerFileName(path, getpid(), "mjold");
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
        journal.length = copyRange(target, 0, fd, JournalHeader::SIZE, UINT64_MAX, path);
        writeAllAt(fd, bytes, JournalHeader::SIZE + journal.length, path);
        writeAllAt(fd, journalHeader(info, journal.length, bytes.size()), 0, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        if (int error = flushDirectory(directory)) throw SystemError(error, path);
    } catch (const SystemError&) {
        journal.remove();
        throw;
    }
    return journal;
}

}  // namespace

void overwriteInPlace(const std::string& path, int fd, const struct stat& info,
                      std::string_view bytes) {
    failIfInjected(WriteStep::OverwriteOpen, path);
    int refusal = 0;
    std::optional<Journal> journal = createJournal(path, fd, info, bytes, refusal);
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
        if (auto fault = armedFault(WriteStep::Restore)) throw SystemError(*fault, path);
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

std::vector<Recovery> recoverInterruptedWrites(const std::string& path,
                                               const FolderListing* listing) {
    std::vector<Recovery> recoveries;
    const auto recover = [&](const std::string& name, pid_t pid) {
        const std::string journalPath = besidePath(path, name);
        if (processAlive(pid, changedAt(AT_FDCWD, journalPath))) return;  // a write in progress
        Recovery recovery{path, name, false, {}};
        const auto keep = [&](std::string why) {
            recovery.reason = std::move(why);
            recoveries.push_back(recovery);
        };
        FileHandle journal(
            ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (journal.get() < 0 || ::fstat(journal.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || info.st_nlink != 1) {
            return keep("it is not a journal of this user's");  // never applied
        }
        auto header = readJournalHeader(journal.get());
        if (!header || static_cast<std::uint64_t>(info.st_size) != header->journalSize()) {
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
            if (static_cast<std::uint64_t>(target.st_dev) != header->device ||
                static_cast<std::uint64_t>(target.st_ino) != header->inode) {
                return keep(path + " is another file now");
            }
            const std::string now =
                readWhole(file.get(), static_cast<std::uint64_t>(target.st_size), path);
            const std::string saved = readWhole(journal.get(), header->journalSize(), path);
            const std::string_view old =
                std::string_view(saved).substr(header->size, header->length);
            if (now == old) {
                // The cut write had changed nothing yet: there is nothing to put back.
                ::unlink(journalPath.c_str());
                return;
            }
            if (!header->newLength) {
                return keep("it does not say what the write was putting in " + path);
            }
            if (!leftByCutWrite(now, old,
                                std::string_view(saved).substr(header->size + header->length))) {
                return keep(path + " was changed after the write was cut short");
            }
            Journal kept{FileHandle(), name, std::move(journal), header->length};
            kept.restoreInto(file.get(), path);
            ::unlink(journalPath.c_str());
            recovery.restored = true;
        } catch (const SystemError& error) {
            return keep(path + " cannot be written now: " + error.errorName());
        }
        recoveries.push_back(recovery);
    };
    forEachWriterFile(path, "mjold", recover, listing);
    return recoveries;
}

}  // namespace mj
