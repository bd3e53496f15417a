// The current directory read once: every name in it, in the order the system delivers them,
// with what the start-up asks of it sorted out as the names are read. One listing answers every
// "what is in the folder" of a start-up, so a folder of 100,000 files is read once, not once
// per question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

class FolderListing {
  public:
    // What the directory says an entry is; Unknown where the file system does not say.
    enum class Type : std::uint8_t { Regular, Directory, Link, Other, Unknown };
    struct Entry {
        std::string name;
        Type type;
    };

    // Reads the current directory in one pass of large reads. SystemError naming "." when it
    // cannot be read. It does not stop for a signal: the endings that save read the folder too
    // (for a free side catalogue name), and a read of 100,000 names takes some 30 ms.
    static FolderListing read();

    FolderListing(FolderListing&&) noexcept = default;
    FolderListing& operator=(FolderListing&&) noexcept = default;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Every entry but "." and "..", in listing order.
    const std::vector<Entry>& entries() const { return entries_; }
    // The entries whose name ends in ".wad" in any case and does not start with a dot (a
    // hidden file), in listing order: what may be an add-on or the game.
    const std::vector<std::size_t>& wadEntries() const { return wads_; }
    // The entries whose name ends in ".zip" in any case after at least one character and does
    // not start with a dot, in listing order: the archives that may hold add-ons.
    const std::vector<std::size_t>& zipEntries() const { return zips_; }
    // The hidden entries whose name ends in ".mjtmp" or ".mjold": what a write of this program
    // may have left beside a file.
    const std::vector<std::size_t>& writerEntries() const { return writers_; }
    // The number of hidden entries whose name ends in ".wad" in any case.
    std::size_t hiddenWads() const { return hiddenWads_; }

    // Whether the entry is a regular file or a link to one. Looks at the file itself only when
    // the directory did not say (a link, or a file system that gives no types).
    bool isRegularFile(const Entry& entry) const;

    // Whether another entry's name equals this one's ignoring the case of ASCII letters.
    bool sharesNameIgnoringCase(std::size_t at) const { return sharesName_[at]; }

    // The indexes of the entries whose name equals `name` ignoring the case of ASCII letters,
    // in listing order.
    std::vector<std::size_t> matchesIgnoringCase(std::string_view name) const;

    // The file that a DOS name means, as resolveDosName (files/dos_directory.h) finds it, from
    // this listing.
    std::optional<std::string> resolveDosName(std::string_view dosName) const;
    // The name to write a DOS-named file under: the entry it resolves to, or the DOS name.
    std::string dosNameForWriting(std::string_view dosName) const;

  private:
    FolderListing() = default;
    void add(std::string_view name, Type type);
    void index();

    // Where the entries named `name` ignoring case would be looked for first, and the part of
    // its hash a slot keeps.
    struct Probe {
        std::size_t slot;
        std::uint32_t hash;
    };
    Probe probeOf(std::string_view name) const;
    // A slot of the table of names: 1 + the index of an entry (0 for none) and its name's hash.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;
    };

    std::vector<Entry> entries_;
    std::vector<std::size_t> wads_;
    std::vector<std::size_t> zips_;
    std::vector<std::size_t> writers_;
    std::size_t hiddenWads_ = 0;
    std::vector<bool> sharesName_;
    // The entries by their names ignoring case, in one table of at least twice as many slots
    // as entries (a power of two), each name in the first free slot from where its hash points:
    // one block of memory, which a folder of 100,000 names fills and looks up faster than a
    // node for each name.
    std::vector<Slot> slots_;
};

}  // namespace mj
