// Files of the current directory as raw bytes. Every failure throws SystemError naming the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// A regular file opened for reading only. Opening never creates a file and never blocks on a
// FIFO or device; anything but a regular file is refused.
class InputFile {
  public:
    explicit InputFile(std::string path) : InputFile(std::move(path), false) {}

    const std::string& path() const { return path_; }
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
    InputFile(std::string path, bool writable);
    int fd() const { return handle_.get(); }

  private:
    std::string path_;
    FileHandle handle_;
    std::uint64_t size_ = 0;
};

// A regular file that already exists, opened for reading and writing in place.
// The rules of writeFileKeepingIdentity hold for it too: a file without write bits, or a
// link that may not be written through, is refused with SystemError (EACCES); a set-id bit is
// cleared once the file has been written.
class InOutFile : public InputFile {
  public:
    explicit InOutFile(std::string path);
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Pushes what was written to the disk.
    void flush();

  private:
    bool written_ = false;
};

// Throws SystemError (EACCES) when the rules that keep a file's identity forbid writing
// `path`: no write bit, a link to a file that is not the user's own, a set-id target of a
// link, or no write permission for this user.
void checkWritable(const std::string& path);

// Writes `bytes` as the whole new content of `path`, keeping what makes the file the user's:
// its owner, group and mode, its hard links, a link the user made to it, and write protection.
// - A file with no write bit for anyone (the DOS read-only attribute) is not written, by root
//   either: EACCES. Another user without write permission gets EACCES too.
// - A symbolic link is written through to its target only when that is a regular file owned by
//   the effective user, who is not root, with one link and no set-id bits; any other link is
//   refused with EACCES and nothing is written. A dangling link is not followed (nothing is
//   created through it): ENOENT. Anything but a regular file or such a link: EISDIR for a
//   directory, EINVAL otherwise.
// - When the new file can carry the old one's owner, group and mode (the user is root, or owns
//   the file and is in its group) and the file has one link, the bytes go to a temporary file in
//   the file's directory (see temporaryFileName), which is flushed, given the old owner, group
//   and mode, renamed over the file, and the directory flushed. A failure at any step leaves the
//   old file as it was and removes the temporary file.
// - Otherwise, and when the directory cannot take the temporary file (EACCES, EPERM), the file
//   is written in place: its old content is kept in memory, the new bytes written and flushed
//   and the file cut to their length; a failure at any step puts the old content back.
// - Set-id bits are never carried over. A new file (none existed) gets 0666 less the umask.
void writeFileKeepingIdentity(const std::string& path, std::string_view bytes);

// The temporary file a write of `path` uses: ".NAME.mjtmp" beside it. There is never more than
// one per name; a save removes one left by a killed save before it starts.
std::string temporaryFileName(const std::string& path);

// Removes a temporary file that a killed save of `path` left behind, if there is one. Errors
// are ignored: the next save removes or reports it.
void removeStaleTemporary(const std::string& path);

// The target of a symbolic link that points to nothing (it does not exist); nothing for any
// other name.
std::optional<std::string> danglingLinkTarget(const std::string& path);

// Removes a file; throws SystemError when it cannot.
void removeFile(const std::string& path);

// Up to the first `count` bytes of a file, read with as few system calls as can be (for a
// look at the headers of many files); fewer when the file is shorter. SystemError when it
// cannot be opened or read. It never blocks on a FIFO, which reads as empty.
std::string readFileStart(const std::string& path, std::size_t count);

// Whether a regular file (or a link to one) of exactly this name exists.
bool fileExists(const std::string& path);

// Test seam: makes the next write fail at one step with the given errno. Open, Identity, Write,
// Flush and Rename are the steps of the atomic replace (creating the temporary file, giving it
// the old owner/group/mode, writing, flushing, renaming); the Overwrite steps are those of the
// write in place (opening, reading the old content, writing, flushing, cutting to length);
// InPlace is the next write into an InOutFile, InPlaceFlush its next flush.
enum class WriteStep {
    None,
    Open,
    Identity,
    Write,
    Flush,
    Rename,
    InPlace,
    InPlaceFlush,
    OverwriteOpen,
    OverwriteRead,
    OverwriteWrite,
    OverwriteFlush,
    OverwriteTruncate,
};
void injectWriteFault(WriteStep step, int errorNumber);

}  // namespace mj
