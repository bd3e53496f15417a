// The lump directory of a WAD file: its 12-byte header and its 16-byte entries. Every look at
// a WAD's header or directory goes through this file, so that one set of rules decides what a
// valid directory is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

class ReadableFile;

// The header: "IWAD" (the game's own data) or "PWAD" (an add-on), then the lump count and the
// directory's offset, both signed 32-bit little-endian numbers, as the engines read them.
struct WadHeader {
    static constexpr std::size_t SIZE = 12;
    static constexpr std::uint64_t ENTRY_SIZE = 16;
    static constexpr std::uint64_t NAME_AT = 8;  // the name's place in an entry

    std::string identification;  // "IWAD" or "PWAD"
    std::uint64_t lumpCount = 0;
    std::uint64_t directoryOffset = 0;

    // The header in a file's first bytes, for a file of `fileSize` bytes. Nothing when they are
    // not a WAD header, when the count or the offset is negative, when the directory starts
    // inside the header, or when it does not end inside the file.
    static std::optional<WadHeader> parse(std::string_view firstBytes, std::uint64_t fileSize);

    std::uint64_t directoryEnd() const { return directoryOffset + ENTRY_SIZE * lumpCount; }
    // Whether `offset` is where the name of one of the directory's entries starts.
    bool isNameAt(std::uint64_t offset) const;
};

// One entry of the directory, as stored.
struct LumpEntry {
    std::uint32_t offset = 0;  // where the lump's data starts
    std::uint32_t size = 0;
    std::array<char, 8> field{};  // the name, padded with NUL bytes
    std::uint64_t at = 0;         // where the entry stands in the file

    // Where the entry's name field stands in the file.
    std::uint64_t nameAt() const { return at + WadHeader::NAME_AT; }

    // All eight bytes of the name field.
    std::string_view nameField() const { return {field.data(), field.size()}; }
    // The name: the field up to its first NUL byte.
    std::string_view name() const;
    // Whether the lump is named `name`, ignoring case as the engines do.
    bool isNamed(std::string_view name) const;
};

// The directory of one open file. A file whose header is no valid one (WadHeader::parse) has
// a directory with no entries.
class WadDirectory {
  public:
    // Reads the header; the file must outlive the directory. Throws SystemError when the file
    // cannot be read.
    explicit WadDirectory(const ReadableFile& file);

    const std::optional<WadHeader>& header() const { return header_; }
    bool isNameAt(std::uint64_t offset) const { return header_ && header_->isNameAt(offset); }

    enum class Visit { Next, Stop };
    // Calls `visit` for the entries in the order the directory holds them, until it returns
    // Stop. The directory is read in blocks of thousands of entries; where a large directory
    // has holes (a sparse file), they are passed over unread, so the entries in them (all
    // zero bytes: no name) are not visited. Checks between blocks whether the session is to
    // end (endIfSignalled, which throws SessionEnd). False when the file ended before the
    // directory did (it shrank since it was opened); the entries visited until then stand.
    // Throws SystemError when a read fails.
    bool forEachEntry(const std::function<Visit(const LumpEntry&)>& visit) const;

    // Whether an entry is named `name` (1 to 8 characters, ignoring case). False when the file
    // ended before the directory did.
    bool holdsLump(std::string_view name) const;

    // The level markers the directory names, each once, in upper case and in the order the
    // directory holds them: "E" digit "M" digit (E1M1) and "MAP" two digits (MAP07), whole
    // names compared ignoring case. Their number is the number of levels the file holds.
    std::vector<std::string> levelMarkers() const;

    // Reads up to `count` bytes of the lump of `entry`, from `at` bytes into it: fewer where
    // the lump, or the file, ends first (a lump the header claims past the file's end has only
    // what the file holds). Throws SystemError when a read fails.
    std::size_t readLump(const LumpEntry& entry, std::uint64_t at, char* buffer,
                         std::size_t count) const;

  private:
    const ReadableFile& file_;
    std::optional<WadHeader> header_;
};

// Whether the file's first four bytes are "IWAD": the game's own data, not an add-on. Its
// directory is not looked at. A file that cannot be read is not.
bool isIwadFile(const std::string& path);
// The same for a file already open.
bool isIwadFile(const ReadableFile& file);

// Whether the lump directory of the WAD file holds a lump named `name` (WadDirectory::
// holdsLump). A file that cannot be read, or whose header or directory does not fit in it,
// holds none. Throws SessionEnd as WadDirectory::forEachEntry does.
bool wadHasLump(const std::string& path, std::string_view name);

}  // namespace mj
