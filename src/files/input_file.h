// Files of the current directory, opened and read as raw bytes. Every failure throws SystemError
// naming the file.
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

// Bytes that readers of a file's content look at by offset: a file opened for reading, or a
// picture of one kept in memory (an archive member's kept ranges, `ByteImage`). The WAD
// readers take this, so that they read a file and a member alike.
class ReadableFile {
  public:
    virtual ~ReadableFile() = default;
    // The name errors give: a file name, or an archive's name and a member's.
    virtual const std::string& path() const = 0;
    virtual std::uint64_t size() const = 0;
    // The size the bytes have now (another program may have changed a file since it was
    // opened).
    virtual std::uint64_t currentSize() const = 0;
    // Reads up to `count` bytes at `offset`; fewer only at the end.
    virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const = 0;
    // Reads up to `count` bytes at `offset` as far as they are in memory already (the page
    // cache), without waiting for the disk: fewer, or none, where the rest is not. Where the
    // system cannot tell, nothing is read.
    virtual std::size_t readCachedAt(std::uint64_t offset, char* buffer,
                                     std::size_t count) const = 0;
    // The first offset at or after `offset` that holds data rather than a hole (SEEK_DATA);
    // nothing when only a hole or the end follows. Where holes cannot be told apart, every
    // offset below the size holds data.
    virtual std::optional<std::uint64_t> nextData(std::uint64_t offset) const = 0;
    // The first offset at or after `offset` where a hole starts; the end counts as one. Where
    // holes cannot be told apart, that is the size.
    virtual std::uint64_t nextHole(std::uint64_t offset) const = 0;
    // Whether the bytes may hold holes: when not, nextData and nextHole need not be asked, which
    // some file systems (tmpfs) answer only by walking every page up to the next hole.
    virtual bool mayHoldHoles() const = 0;

  protected:
    ReadableFile() = default;
    ReadableFile(const ReadableFile&) = default;
    ReadableFile(ReadableFile&&) = default;
    ReadableFile& operator=(const ReadableFile&) = default;
    ReadableFile& operator=(ReadableFile&&) = default;
};

// A regular file opened for reading only. Opening never creates a file and never blocks on a
// FIFO or device; anything but a regular file is refused.
class InputFile : public ReadableFile {
  public:
    explicit InputFile(std::string path, LinkRule rule = LinkRule::Follow);
    InputFile(InputFile&&) noexcept = default;
    InputFile& operator=(InputFile&&) noexcept = default;

    const std::string& path() const override { return path_; }
    FileIdentity identity() const { return identity_; }
    // The user who owns the file that was opened.
    std::uint32_t owner() const { return owner_; }
    std::uint64_t size() const override { return size_; }
    std::uint64_t currentSize() const override;
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const override;
    // The whole content (what there is, should the file have shrunk). SystemError (ENOMEM)
    // when it does not fit in memory.
    std::string readAll() const;
    // Tells the system that the file's first and last `count` bytes will be read soon, so that
    // it reads them from the disk meanwhile (a hint: nothing is read here).
    void willReadEnds(std::uint64_t count) const;
    std::size_t readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const override;
    std::optional<std::uint64_t> nextData(std::uint64_t offset) const override;
    std::uint64_t nextHole(std::uint64_t offset) const override;
    // Whether the file had fewer bytes allocated than its size when it was opened (sparse, or
    // compressed): a file with all its bytes allocated has no hole.
    bool mayHoldHoles() const override { return allocated_ < size_; }
    // The descriptor, for a reader that hands the file to a library (the zip reader); it stays
    // the file's.
    int descriptor() const { return handle_.get(); }

  protected:
    InputFile(std::string path, FileHandle handle);
    int fd() const { return handle_.get(); }

  private:
    std::string path_;
    FileHandle handle_;
    FileIdentity identity_;
    std::uint32_t owner_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t allocated_ = 0;
};

// The target of a symbolic link that points to nothing (it does not exist); nothing for any
// other name.
std::optional<std::string> danglingLinkTarget(const std::string& path);

// Up to the first `count` bytes of a file, read with as few system calls as can be (for a
// look at the headers of many files); fewer when the file is shorter. SystemError when it
// cannot be opened or read, or is not a regular file (a FIFO or device is never opened).
std::string readFileStart(const std::string& path, std::size_t count);

// Whether a regular file (or a link to one) of exactly this name exists.
bool fileExists(const std::string& path);

}  // namespace mj
