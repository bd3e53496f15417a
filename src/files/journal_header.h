// The header of a write's journal: which file it is of, and how long the old and the new
// content it holds are. The header is the only part of a journal read as text, and a journal
// left in a folder others may write can hold anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mj {

struct JournalHeader {
    // A line "MJOLD2 DEVICE INODE OLD-LENGTH NEW-LENGTH" padded with blanks to this size,
    // followed by the old content and then the new content the write puts over it. Journals
    // of earlier versions have a shorter one, "MJOLD1 DEVICE INODE LENGTH", and the old
    // content only.
    static constexpr std::size_t SIZE = 128;
    static constexpr std::size_t FIRST_SIZE = 64;

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t length = 0;                // of the old content
    std::optional<std::uint64_t> newLength;  // nothing in an earlier version's journal
    std::size_t size = SIZE;                 // of the header itself

    // The header and both contents; never more than the largest 64-bit number, as parse
    // refuses lengths that would add up past it.
    std::uint64_t journalSize() const { return size + length + newLength.value_or(0); }
    // The header's bytes, SIZE of them ending in a line feed.
    std::string format() const;
    // The header at the start of `text` (the first SIZE bytes of a journal, fewer when it is
    // shorter): its numbers decimal digits only, each one blank apart, then blanks up to the
    // line feed that ends it. Nothing for anything else, and for lengths whose sum with the header
    // does not fit in 64 bits.
    static std::optional<JournalHeader> parse(std::string_view text);
};

}  // namespace mj
