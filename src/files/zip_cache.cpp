/*
 * Stores unpacked ZIP members, and text that callers derived from them, on disk between runs. An
 * archive's path is hashed to a folder name, and the ARCHIVE record inside that folder says which
 * path and which version of the file it belongs to. Writers go through archiveFolder, which makes,
 * empties or renews the folder, while remembered uses existingArchiveFolder, which changes
 * nothing. New content is written under a temporary name and then renamed, so a final name does
 * not show a half-written file. The hash only picks a name: the stored path, or the stored head of
 * a facts file, decides whether the content is the one wanted.
 */
#include "files/zip_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/file_internal.h"
#include "system/system_error.h"

namespace mj {

namespace {

constexpr std::string_view ARCHIVE_FILE = "ARCHIVE";
constexpr std::string_view ARCHIVE_MAGIC = "MJZIP2";
constexpr std::string_view FACTS_MAGIC = "MJFACTS1";
constexpr std::size_t MOST_RECORD = 1 << 16;   // an ARCHIVE file: a path and two numbers
constexpr std::size_t MOST_FACTS = 64u << 20;  // what a member's reading keeps, at most
// Bounds the memory used to check or unpack a member of whatever size, and keeps each length given
// to zlib's crc32 well within uInt.
constexpr std::size_t COPY_BLOCK = 1 << 20;
constexpr int MOST_NAMESAKES = 16;  // archive paths whose names collide, tried in turn

// 64-bit FNV-1a. Its results become names on disk, so changing the constants or the step order
// would leave existing folders and facts unfound under their old names.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Zero-padded to 16 digits, so names have one length: 255 gives 00000000000000ff. The array's 17th
// place is for the terminating null.
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A folder below `parent`, made (0700) where `make` says and it is missing, used only when it
// is a directory of this user's that no other user may open.
FileHandle ownSubfolder(int parent, const std::string& name, bool make) {
    // EEXIST is no failure here, since the folder may be from an earlier run or another process.
    // Whether it may be used is decided below, on what is actually opened.
    if (make && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return {};
    FileHandle handle(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // Owner and mode are read from the open descriptor, not from the name, so they belong to the
    // folder that is returned even if the name is changed meanwhile. The mask 077 covers group and
    // others: 0700 passes, while 0750 leaves 050 and is refused.
    if (handle.get() < 0 || ::fstat(handle.get(), &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return handle;
}

// The content of a regular file of this user's below `folder`, up to `most` bytes; nothing
// when it is missing, a link, someone else's or larger.
std::optional<std::string> readOwnFile(int folder, const std::string& name, std::size_t most) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the S_ISREG
    // test then turns it away.
    FileHandle handle(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (handle.get() < 0 || ::fstat(handle.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || static_cast<std::uint64_t>(info.st_size) > most) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    try {
        // The string is cut to what was really read, in case the file became shorter after fstat.
        bytes.resize(readAllAt(handle.get(), 0, bytes.data(), bytes.size(), name));
    } catch (const SystemError&) {
        return std::nullopt;
    }
    return bytes;
}

// Writes `bytes` under `name` below `folder`: a temporary of this process first, renamed over
// the name once written. False, having left nothing, when it fails.
bool replaceOwnFile(int folder, const std::string& name, std::string_view bytes) {
    // The process id keeps two sessions writing the same name apart, as in .ARCHIVE.1234.part.
    // With O_EXCL, a temporary already there makes the call fail instead of being written into.
    const std::string temporary = "." + name + "." + std::to_string(::getpid()) + ".part";
    FileHandle handle(::openat(folder, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (handle.get() < 0) return false;
    try {
        writeAllAt(handle.get(), bytes, 0, temporary);
    } catch (const SystemError&) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // Both names are in one folder, so the rename replaces the old file in one step: a reader
    // opens either the old content or the new, whole.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// Removes what `folder` holds: files, and folders `depth` levels down. Links are removed as
// links; nothing is followed.
void emptyFolder(int folder, int depth);

bool removeFolder(int parent, const std::string& name, int depth) {
    FileHandle handle = ownSubfolder(parent, name, false);
    if (handle.get() < 0) return false;
    emptyFolder(handle.get(), depth);
    // Only an empty folder can be removed this way, so anything emptyFolder could not delete shows
    // up here as false.
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// The names are gathered before the caller acts on them, so entries are not deleted while the
// folder is still being read. An empty result can also mean that the folder could not be read.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so a duplicate is handed over and the caller's
    // stays open. The two share one read position, hence the rewind before reading.
    int copy = ::dup(folder);
    if (copy < 0) return names;
    DIR* directory = ::fdopendir(copy);
    if (directory == nullptr) {
        ::close(copy);
        return names;
    }
    ::rewinddir(directory);
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

void emptyFolder(int folder, int depth) {
    for (const std::string& name : namesIn(folder)) {
        // Each entry is first tried as a file. EISDIR (Linux) or EPERM (POSIX) suggests a folder,
        // entered only while depth lasts: from 2, the member folders are emptied with 1 and their
        // own subfolders with 0. Failures are passed over.
        if (::unlinkat(folder, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM) &&
            depth > 0) {
            removeFolder(folder, name, depth - 1);
        }
    }
}

// The version of an archive a folder of the cache is for: the file (device and inode), its
// size and its modification time. Another version at the same path finds the folder emptied.
struct Version {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    // Equality takes in all five fields, so a file replaced by one of the same size and time still
    // differs by its inode.
    bool operator==(const Version&) const = default;
};

Version versionOf(const FileStamp& stamp) {
    return {stamp.device, stamp.inode, stamp.size, stamp.modifiedSeconds,
            stamp.modifiedNanoseconds};
}

struct ArchiveRecord {
    std::string path;
    Version version;
};

// The path comes last, with its length before it, so it may hold spaces or line breaks. Path
// /a.zip with version 1, 2, 300, 4, 5 gives "MJZIP2 1 2 300 4 5 6", a line break, then /a.zip.
std::string archiveRecordText(const std::string& path, const Version& version) {
    return std::string(ARCHIVE_MAGIC) + " " + std::to_string(version.device) + " " +
           std::to_string(version.inode) + " " + std::to_string(version.size) + " " +
           std::to_string(version.seconds) + " " + std::to_string(version.nanoseconds) + " " +
           std::to_string(path.size()) + "\n" + path;
}

std::optional<ArchiveRecord> parseArchiveRecord(std::string_view text) {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long size = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    unsigned long long length = 0;
    std::size_t line = text.find('\n');
    if (line == std::string_view::npos || text.substr(0, ARCHIVE_MAGIC.size()) != ARCHIVE_MAGIC) {
        return std::nullopt;
    }
    std::string head(text.substr(0, line));
    // The magic is spelled out again in this format and must change together with ARCHIVE_MAGIC.
    // The length has to match the bytes after the first line exactly, so a cut-off or lengthened
    // record counts as none.
    if (std::sscanf(head.c_str(), "MJZIP2 %llu %llu %llu %lld %lld %llu", &device, &inode, &size,
                    &seconds, &nanoseconds, &length) != 6 ||
        length != text.size() - line - 1) {
        return std::nullopt;
    }
    return ArchiveRecord{std::string(text.substr(line + 1)),
                         {device, inode, size, seconds, nanoseconds}};
}

// The CRC and sizes are part of the hashed text, so a member whose content changes gets another
// file name. Two members that still share a name are told apart by factsHead.
std::string factsName(const ZipMember& member) {
    return "f" + hex(fnv1a(member.name + "/" + std::to_string(member.crc) + "/" +
                           std::to_string(member.size) + "/" + std::to_string(member.packedSize)));
}

// Stands before the facts in the file and is compared byte for byte when they are read. A member
// A.WAD with CRC 7, size 100 and packed size 60 gives "MJFACTS1 7 100 60 5", a line break, then
// A.WAD, with the facts following at once.
std::string factsHead(const ZipMember& member) {
    return std::string(FACTS_MAGIC) + " " + std::to_string(member.crc) + " " +
           std::to_string(member.size) + " " + std::to_string(member.packedSize) + " " +
           std::to_string(member.name.size()) + "\n" + member.name;
}

// The CRC-32 of an open file's first `size` bytes; nothing when it holds fewer.
std::optional<std::uint32_t> crcOf(int fd, std::uint64_t size, const std::string& name) {
    std::vector<char> block(COPY_BLOCK);
    uLong crc = crc32(0L, Z_NULL, 0);
    // A size of 2.5 MiB is read as 1, 1 and 0.5 MiB, the CRC being carried from block to block.
    // For size 0 nothing is read and the result is 0, zlib's CRC of no bytes. A SystemError from
    // reading is left to the caller.
    for (std::uint64_t at = 0; at < size;) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
        std::size_t got = readAllAt(fd, at, block.data(), want, name);
        if (got < want) return std::nullopt;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
        at += got;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

// Works on the text alone: in /games, a.zip becomes /games/a.zip, but links and ".." parts stay as
// they are. Two spellings of one file therefore get two cache folders.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::vector<char> here(4096);
    while (::getcwd(here.data(), here.size()) == nullptr) {
        if (errno != ERANGE) throw SystemError(errno, ".");
        // ERANGE means only that the buffer is too short, so it grows from 4096 to 8192 and so on;
        // another error is thrown.
        here.resize(here.size() * 2);
    }
    std::string folder(here.data());
    return folder == "/" ? "/" + path : folder + "/" + path;
}

std::optional<ZipCache> ZipCache::open(bool make) {
    if (!make) {
        // Nothing of the way is made: only a cache there is is looked at.
        const char* set = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        // A relative XDG_CACHE_HOME is ignored, as if unset, and HOME is tried next.
        if (set != nullptr && set[0] == '/') return openAt(set, false);
        if (home != nullptr && home[0] == '/') return openAt(std::string(home) + "/.cache", false);
        return std::nullopt;
    }
    std::optional<std::string> base = userBaseFolder("XDG_CACHE_HOME", ".cache");
    if (!base) return std::nullopt;
    return openAt(*base);
}

std::optional<ZipCache> ZipCache::openAt(const std::string& folder, bool make) {
    const std::string own = folder + "/mapjumper";
    if (!make) {
        struct stat info {};
        // Returning here when there is no zip folder keeps the creating steps below from making
        // one. When there is one, its parents exist too and the same checks are run on it.
        if (::lstat((own + "/zip").c_str(), &info) != 0) return std::nullopt;
    }
    ::mkdir(folder.c_str(), 0700);
    FileHandle program = ownDirectory(own);
    if (program.get() < 0) return std::nullopt;
    // The copies are the user's own: no one else may even list them.
    if (::mkdirat(program.get(), "zip", 0700) != 0 && errno != EEXIST) return std::nullopt;
    FileHandle zip(::openat(program.get(), "zip", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (zip.get() < 0 || ::fstat(zip.get(), &info) != 0 || info.st_uid != geteuid()) {
        return std::nullopt;
    }
    // A folder of this user's with wider rights is narrowed, not refused as ownSubfolder would do:
    // 0755 leaves 055 under the mask and is set to 0700.
    if ((info.st_mode & 077) != 0 && ::fchmod(zip.get(), 0700) != 0) return std::nullopt;
    return ZipCache(own + "/zip", std::move(zip));
}

// Tries the same names in the same order as archiveFolder: the bare hash, then hash-1 up to
// hash-15. The two loops must stay alike, or what one stores the other will not find.
FileHandle ZipCache::existingArchiveFolder(const ZipArchive& archive) const {
    const std::string path = absolutePath(archive.path());
    const std::string first = hex(fnv1a(path));
    for (int n = 0; n < MOST_NAMESAKES; ++n) {
        const std::string name = n == 0 ? first : first + "-" + std::to_string(n);
        FileHandle folder = ownSubfolder(handle_.get(), name, false);
        if (folder.get() < 0) return {};
        std::optional<std::string> text =
            readOwnFile(folder.get(), std::string(ARCHIVE_FILE), MOST_RECORD);
        std::optional<ArchiveRecord> record = text ? parseArchiveRecord(*text) : std::nullopt;
        if (!record) return {};
        if (record->path != path) continue;
        // A folder of another version is a miss and is left as it is; archiveFolder empties it
        // when something is next stored.
        return record->version == versionOf(archive.stamp()) ? std::move(folder) : FileHandle();
    }
    return {};
}

FileHandle ZipCache::archiveFolder(const ZipArchive& archive, std::string& name) const {
    const std::string path = absolutePath(archive.path());
    const std::string first = hex(fnv1a(path));
    const std::string recordText = archiveRecordText(path, versionOf(archive.stamp()));
    for (int n = 0; n < MOST_NAMESAKES; ++n) {
        name = n == 0 ? first : first + "-" + std::to_string(n);
        FileHandle folder = ownSubfolder(handle_.get(), name, true);
        if (folder.get() < 0) return {};
        std::optional<std::string> text =
            readOwnFile(folder.get(), std::string(ARCHIVE_FILE), MOST_RECORD);
        std::optional<ArchiveRecord> record = text ? parseArchiveRecord(*text) : std::nullopt;
        if (record && record->path != path) continue;  // another archive's, of the same hash
        if (!record || !(record->version == versionOf(archive.stamp()))) {
            // New, half made, or made for another version of the archive at this path.
            emptyFolder(folder.get(), 2);
            if (!replaceOwnFile(folder.get(), std::string(ARCHIVE_FILE), recordText)) return {};
        }
        return folder;
    }
    return {};
}

std::optional<std::string> ZipCache::remembered(const ZipArchive& archive,
                                                const ZipMember& member) const {
    FileHandle folder = existingArchiveFolder(archive);
    if (folder.get() < 0) return std::nullopt;
    std::optional<std::string> text = readOwnFile(folder.get(), factsName(member), MOST_FACTS);
    const std::string head = factsHead(member);
    // A text shorter than the head compares unequal, so a cut-off file is a miss. Facts that were
    // stored empty come back as an empty string, not as nothing.
    if (!text || text->compare(0, head.size(), head) != 0) return std::nullopt;
    return text->substr(head.size());
}

bool ZipCache::remember(const ZipArchive& archive, const ZipMember& member,
                        std::string_view facts) const {
    if (facts.size() > MOST_FACTS) return false;
    std::string name;
    FileHandle folder = archiveFolder(archive, name);
    if (folder.get() < 0) return false;
    return replaceOwnFile(folder.get(), factsName(member), factsHead(member) + std::string(facts));
}

std::string ZipCache::unpack(const ZipArchive& archive, const ZipMember& member) const {
    const std::string memberPath = archive.memberPath(member);
    const std::string base(member.baseName());
    // The base name becomes a file name in the cache, so names that cannot stand for a file are
    // refused before any folder is made.
    if (base.empty() || base == "." || base == ".." || member.directory) {
        throw SystemError(DosError::BadFileName, memberPath);
    }
    std::string name;
    FileHandle folder = archiveFolder(archive, name);
    if (folder.get() < 0) {
        throw SystemError(DosError::PathFileAccessError, path_)
            .setDetail("the cache folder is not this user's own, or cannot be written");
    }
    // One folder for each member, so that the copy keeps the member's own name (the games
    // tell a WAD by its ending) while members of one name in two folders never meet.
    const std::string slot = "m" + std::to_string(member.index);
    FileHandle inside = ownSubfolder(folder.get(), slot, true);
    const std::string copyPath = path_ + "/" + name + "/" + slot + "/" + base;
    if (inside.get() < 0) {
        throw SystemError(DosError::PathFileAccessError, copyPath)
            .setDetail("the cache folder is not this user's own, or cannot be written");
    }
    {
        FileHandle copy(::openat(inside.get(), base.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        // The tests run from cheap to dear: the whole copy is read for its CRC only once type,
        // owner and size fit. A copy that ends early gives no CRC, which never equals the
        // member's.
        if (copy.get() >= 0 && ::fstat(copy.get(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid() && static_cast<std::uint64_t>(info.st_size) == member.size &&
            crcOf(copy.get(), member.size, copyPath) == member.crc) {
            archive.checkUnchanged();
            return copyPath;
        }
    }
    // Clears a copy that failed the tests and any temporaries left beside it. Depth 0 leaves
    // folders alone.
    emptyFolder(inside.get(), 0);
    const std::string temporary = "." + base + "." + std::to_string(::getpid()) + ".part";
    FileHandle out(::openat(inside.get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) throw SystemError(errno, copyPath);
    // Whatever is thrown from here on, the temporary is removed and the exception passed on
    // unchanged.
    try {
        ZipMemberStream stream = archive.openMember(member);
        std::vector<char> block(COPY_BLOCK);
        uLong crc = crc32(0L, Z_NULL, 0);
        std::uint64_t at = 0;
        while (std::size_t got = stream.read(block.data(), block.size())) {
            writeAllAt(out.get(), std::string_view(block.data(), got), at, copyPath);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
            at += got;
        }
        // The CRC is taken from the bytes as they are unpacked, and both tests come before the
        // rename, so a damaged member never gets the final name.
        if (at != member.size || static_cast<std::uint32_t>(crc) != member.crc) {
            throw SystemError(DosError::PathFileAccessError, memberPath)
                .setDetail("its unpacked bytes are not those its entry says");
        }
        if (::renameat(inside.get(), temporary.c_str(), inside.get(), base.c_str()) != 0) {
            throw SystemError(errno, copyPath);
        }
    } catch (...) {
        ::unlinkat(inside.get(), temporary.c_str(), 0);
        throw;
    }
    return copyPath;
}

std::size_t ZipCache::sweep() const {
    std::size_t removed = 0;
    for (const std::string& name : namesIn(handle_.get())) {
        if (name.front() == '.') continue;
        FileHandle folder = ownSubfolder(handle_.get(), name, false);
        if (folder.get() < 0) continue;
        std::optional<std::string> text =
            readOwnFile(folder.get(), std::string(ARCHIVE_FILE), MOST_RECORD);
        std::optional<ArchiveRecord> record = text ? parseArchiveRecord(*text) : std::nullopt;
        if (!record) continue;  // being made by another session
        bool gone = false;
        // Without a stamp, errno decides below, so no other call may come between fileStamp and
        // that test. Only a missing path counts as gone; a refused permission, for one, keeps the
        // folder.
        if (std::optional<FileStamp> now = fileStamp(record->path)) {
            struct stat info {};
            gone = ::stat(record->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                   !(versionOf(*now) == record->version);
        } else {
            gone = errno == ENOENT || errno == ENOTDIR;  // an unreadable folder is not gone
        }
        folder = FileHandle();
        // Depth 2 matches the layout: archive folder, member folders, copies. A folder that could
        // not be fully removed is not counted.
        if (gone && removeFolder(handle_.get(), name, 2)) ++removed;
    }
    return removed;
}

}  // namespace mj
