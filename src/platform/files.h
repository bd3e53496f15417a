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
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const;
    // Reads up to `count` bytes at `offset` as far as they are in memory already (the page
    // cache), without waiting for the disk: fewer, or none, where the rest is not. Where the
    // system cannot tell, nothing is read.
    std::size_t readCachedAt(std::uint64_t offset, char* buffer, std::size_t count) const;
    // The first offset at or after `offset` that holds data rather than a hole (SEEK_DATA);
    // nothing when only a hole or the end of the file follows. Where the file system cannot
    // tell holes apart, every offset below the size holds data.
    std::optional<std::uint64_t> nextData(std::uint64_t offset) const;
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
class InOutFile : public InputFile {
  public:
    explicit InOutFile(std::string path) : InputFile(std::move(path), true) {}
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Pushes what was written to the disk.
    void flush();
};

// Replaces `path` whole with `bytes`: written to a temporary file in the same directory,
// flushed to disk and renamed over the old one, so a failure at any point leaves the old file
// as it was. An existing file keeps its permissions.
void writeFileAtomic(const std::string& path, std::string_view bytes);

// Whether a regular file (or a link to one) of exactly this name exists.
bool fileExists(const std::string& path);

// Test seam: makes the next atomic write fail at one step with the given errno (InPlace: the
// next write into an InOutFile).
enum class WriteStep { None, Open, Write, Flush, Rename, InPlace };
void injectWriteFault(WriteStep step, int errorNumber);

}  // namespace mj
