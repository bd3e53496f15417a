// Files of the current directory as raw bytes. Every failure throws SystemError naming the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

// An open file descriptor, closed when it goes out of scope.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// What makes a file that file, whatever its names: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Which symbolic links an open goes through. Every open first looks at the name (lstat) and
// then checks the descriptor it got (fstat): a name that is not a link is opened with
// O_NOFOLLOW and must still be the file that was looked at; a link is opened only where the
// rule allows it, and its target's device and inode must be the same before the open, in the
// descriptor and after the open. Any difference is refused with EACCES.
enum class LinkRule {
    Follow,    // any link to a regular file (the add-ons a listing offers)
    UsersOwn,  // only a link the user or root made, to a regular file owned by the effective
               // user (never root), with one link and no set-id bits
};

// A regular file opened for reading only. Opening never creates a file and never blocks on a
// FIFO or device; anything but a regular file is refused.
class InputFile {
  public:
    explicit InputFile(std::string path, LinkRule rule = LinkRule::Follow);

    const std::string& path() const { return path_; }
    FileIdentity identity() const { return identity_; }
    // The user who owns the file that was opened.
    std::uint32_t owner() const { return owner_; }
    std::uint64_t size() const { return size_; }
    // The size the file has now (another program may have changed it since it was opened).
    std::uint64_t currentSize() const;
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const;
    // The whole content (what there is, should the file have shrunk). SystemError (ENOMEM)
    // when it does not fit in memory.
    std::string readAll() const;
    // Reads up to `count` bytes at `offset` as far as they are in memory already (the page
    // cache), without waiting for the disk: fewer, or none, where the rest is not. Where the
    // system cannot tell, nothing is read.
    std::size_t readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const;
    // The first offset at or after `offset` that holds data rather than a hole (SEEK_DATA);
    // nothing when only a hole or the end of the file follows. Where the file system cannot
    // tell holes apart, every offset below the size holds data.
    std::optional<std::uint64_t> nextData(std::uint64_t offset) const;
    // The first offset at or after `offset` where a hole starts; the end of the file counts as
    // one. Where the file system cannot tell holes apart, that is the size.
    std::uint64_t nextHole(std::uint64_t offset) const;
    // Tells the system that bytes [offset, offset + count) are to be read soon, so that it
    // starts reading them from the disk; it may ignore the advice.
    void willRead(std::uint64_t offset, std::uint64_t count) const;

  protected:
    InputFile(std::string path, FileHandle handle);
    int fd() const { return handle_.get(); }

  private:
    std::string path_;
    FileHandle handle_;
    FileIdentity identity_;
    std::uint32_t owner_ = 0;
    std::uint64_t size_ = 0;
};

// A regular file that already exists, opened once for reading and writing in place; every
// read and write goes through that one descriptor. The rules of writeFileKeepingIdentity
// hold for it too: a file without write bits, or a link that may not be written through
// (LinkRule::UsersOwn), is refused with SystemError (EACCES); a set-id bit is cleared once the
// file has been written.
class InOutFile : public InputFile {
  public:
    explicit InOutFile(std::string path);
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Pushes what was written to the disk.
    void flush();

  private:
    InOutFile(std::string path, FileHandle handle);
    bool written_ = false;
};

// The file a write left under its name, still open: a later write back (W.RSP's old content
// after W.BAT failed) goes into this very file, by its descriptor, whatever the name holds by
// then.
class WrittenFile {
  public:
    WrittenFile(std::string path, FileHandle handle, std::optional<FileIdentity> replaced);
    const std::string& path() const { return path_; }
    // The file whose content the write replaced (the one that was opened and checked, now gone
    // or written over); nothing when the file was new.
    const std::optional<FileIdentity>& replaced() const { return replaced_; }
    // Writes `bytes` as the whole content of this file, in place, with a journal as
    // writeFileKeepingIdentity does.
    void rewrite(std::string_view bytes);
    // Removes the name, if it still holds this file.
    void removeName();

  private:
    std::string path_;
    FileHandle handle_;
    std::optional<FileIdentity> replaced_;
};

// SystemError::fileState of a failed write that left the file as it was.
inline constexpr const char* HOLDS_OLD_CONTENT = "it holds its old content";

// Writes `bytes` as the whole new content of `path`, keeping what makes the file the user's:
// its owner, group and mode, its ACL and other extended attributes, its hard links, a link the
// user made to it, and write protection. The file is opened once and checked (LinkRule); what
// follows goes through that descriptor and one of the directory.
// - A file with no write bit for anyone (the DOS read-only attribute) is not written, by root
//   either: EACCES. Another user without write permission gets EACCES too.
// - A symbolic link is written through to its target only as LinkRule::UsersOwn allows; any
//   other link is refused with EACCES and nothing is written. A dangling link is not followed
//   (nothing is created through it): ENOENT. Anything but a regular file or such a link:
//   EISDIR for a directory, EINVAL otherwise.
// - When the new file can carry all of the old one's identity (the user is root, or owns the
//   file and is in its group; the file has one name and is not reached through a link; its
//   extended attributes can be copied) the bytes go to a new file, created with O_EXCL in a
//   directory of this process that no other user may change (see temporaryFileName), which is
//   flushed, given the old owner, group, mode and attributes, checked to be still the file this
//   process created, renamed over the file, and the directory flushed. A failure before the
//   rename leaves the old file as it was and removes the temporary file and directory.
// - Otherwise, and when the directory cannot take the temporary file, the file is written in
//   place: the old content is first copied, a piece at a time, to a journal beside the name
//   (see journalFileName) with the file's device, inode and length in its header, and flushed;
//   then the new bytes are written and flushed, the file cut to their length, and the journal
//   removed. A failure puts the old content back from the journal; a kill leaves the journal for
//   recoverInterruptedWrites at the next start. Where no journal can be made (a directory the
//   user may not write), a file of up to 1 MiB is copied to memory instead.
// - Set-id bits are never carried over and the mode is never widened. A new file (none existed)
//   gets 0666 less the umask.
// A failure of a file that existed says in SystemError::fileState what the file holds now:
// mostly its old content; after the rename (the directory could not be flushed), the new
// content that may not be on the disk; where even the journal could not be copied back, that
// the next start puts it back. A new file that failed is not there.
WrittenFile writeFileKeepingIdentity(const std::string& path, std::string_view bytes);

// The temporary directory a write of `path` by this process uses: ".NAME.PID.mjtmp" beside
// it, of this user only (mode 0700, no ACL), holding the new file until it is renamed.
std::string temporaryFileName(const std::string& path);

// The journal a write in place of `path` by this process keeps: ".NAME.PID.mjold" beside it.
std::string journalFileName(const std::string& path);

// Removes the temporaries of writes of `path` that no live process owns (a killed save's).
// Errors are ignored: the next sweep tries again.
void removeStaleTemporary(const std::string& path);

// What recoverInterruptedWrites did with one journal.
struct Recovery {
    std::string file;     // the file written
    std::string journal;  // the journal's name
    bool restored;        // the old content was put back; else the journal was kept
};

// Looks for journals of in-place writes of `path` that were cut short (the writer is no longer
// running). A journal of the effective user whose header matches the file's device and inode
// is copied back into the file and removed; a journal that was never finished (the file was
// not touched yet) is removed silently; any other is kept and reported, never applied.
std::vector<Recovery> recoverInterruptedWrites(const std::string& path);

// The target of a symbolic link that points to nothing (it does not exist); nothing for any
// other name.
std::optional<std::string> danglingLinkTarget(const std::string& path);

// Removes a file; throws SystemError when it cannot.
void removeFile(const std::string& path);

// Up to the first `count` bytes of a file, read with as few system calls as can be (for a
// look at the headers of many files); fewer when the file is shorter. SystemError when it
// cannot be opened or read, or is not a regular file (a FIFO or device is never opened).
std::string readFileStart(const std::string& path, std::size_t count);

// Whether a regular file (or a link to one) of exactly this name exists.
bool fileExists(const std::string& path);

// Test seam: makes the next write fail at one step with the given errno. Open, Identity, Write,
// Flush, Rename and Directory are the steps of the atomic replace (creating the temporary
// file, giving it the old owner/group/mode/attributes, writing, flushing, renaming, flushing
// the directory); the Overwrite steps are those of the write in place (opening, copying the old
// content to the journal, writing, flushing, cutting to length); Restore makes that flush fail
// and then the write that puts the old content back; Attributes makes the copy of the
// extended attributes to the temporary file fail (the errno is not used: the write goes in
// place); InPlace is the next write into an InOutFile and
// InPlaceFlush its next flush; Finish (a point to hold at only) comes
// after a write in place, before its journal is removed.
enum class WriteStep {
    None,
    Open,
    Identity,
    Write,
    Flush,
    Rename,
    Directory,
    InPlace,
    InPlaceFlush,
    OverwriteOpen,
    OverwriteRead,
    OverwriteWrite,
    OverwriteFlush,
    OverwriteTruncate,
    Restore,
    Attributes,
    Finish,
};
void injectWriteFault(WriteStep step, int errorNumber);
// Test seam: makes the next write stop its process (SIGSTOP) where `step` would fail, so that
// a test can kill it at that point.
void holdWriteAt(WriteStep step);

}  // namespace mj
