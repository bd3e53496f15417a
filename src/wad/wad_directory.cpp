/*
 * Reads the header and directory of a WAD through an open file and answers questions about its
 * lumps. The WadDirectory constructor parses the header once; forEachEntry is the single walk over
 * the entries, and holdsLump and levelMarkers are visitors on it. An invalid header leaves header_
 * empty, and the walk then visits nothing and reports success. readLump takes an entry from that
 * walk and fetches its data. The free functions at the end turn a SystemError into a plain "no".
 */
#include "wad/wad_directory.h"

#include <algorithm>
#include <cstring>

#include "files/input_file.h"
#include "system/ascii.h"
#include "system/signals.h"
#include "system/system_error.h"
#include "wad/level.h"

namespace mj {
namespace {

constexpr std::uint64_t ENTRY = WadHeader::ENTRY_SIZE;
// Entries read at once: 64 KiB, so that even a directory of 100,000 entries takes few reads.
constexpr std::uint64_t BLOCK_ENTRIES = 4096;
// A whole number of entries (4096 * 16 = 65,536 bytes), so no entry is split between two blocks.
constexpr std::uint64_t BLOCK = BLOCK_ENTRIES * ENTRY;

// Works the same on any byte order. Without the cast to unsigned char, a byte of 0x80 or more
// could be negative and fill the higher bits with ones.
std::uint32_t littleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    return value;
}

// The name as a level marker in upper case ("E1M1", "MAP07"), or empty when it is none.
std::string levelMarker(std::string_view name) {
    std::string marker = asciiUpper(name);
    return isLevelMarker(marker) ? marker : std::string();
}

}  // namespace

std::optional<WadHeader> WadHeader::parse(std::string_view firstBytes, std::uint64_t fileSize) {
    if (firstBytes.size() < SIZE) return std::nullopt;
    std::string_view kind = firstBytes.substr(0, 4);
    if (kind != "IWAD" && kind != "PWAD") return std::nullopt;
    // Reading the count as signed makes a stored 0xFFFFFFFF -1, which is refused below instead of
    // passing as a huge directory.
    auto count = static_cast<std::int32_t>(littleEndian32(firstBytes.data() + 4));
    auto offset = static_cast<std::int32_t>(littleEndian32(firstBytes.data() + 8));
    if (count < 0 || offset < static_cast<std::int32_t>(SIZE)) return std::nullopt;
    WadHeader header{std::string(kind), static_cast<std::uint64_t>(count),
                     static_cast<std::uint64_t>(offset)};
    // Both below 2^31, so the end cannot overflow.
    if (header.directoryEnd() > fileSize) return std::nullopt;
    return header;
}

bool WadHeader::isNameAt(std::uint64_t offset) const {
    // Keeps the unsigned subtraction below from wrapping. With the directory at 12 the names start
    // at 20, 36, 52 and so on: for 36, `into` is 16, which is entry 1.
    if (offset < directoryOffset + NAME_AT) return false;
    std::uint64_t into = offset - directoryOffset - NAME_AT;
    return into % ENTRY_SIZE == 0 && into / ENTRY_SIZE < lumpCount;
}

std::string_view LumpEntry::name() const {
    std::string_view all = nameField();
    // find gives npos when all eight bytes are used, and min turns that into the full length. The
    // view points into this entry, so it must not outlive it.
    return all.substr(0, std::min(all.find('\0'), all.size()));
}

bool LumpEntry::isNamed(std::string_view wanted) const {
    return equalIgnoringAsciiCase(name(), wanted);
}

WadDirectory::WadDirectory(const ReadableFile& file) : file_(file) {
    char first[WadHeader::SIZE] = {};
    // A file shorter than a header gives fewer bytes, which parse refuses.
    std::size_t got = file.readAt(0, first, sizeof first);
    header_ = WadHeader::parse(std::string_view(first, got), file.size());
}

bool WadDirectory::forEachEntry(const std::function<Visit(const LumpEntry&)>& visit) const {
    if (!header_) return true;
    const std::uint64_t start = header_->directoryOffset;
    const std::uint64_t end = header_->directoryEnd();
    // Never larger than the directory; with no entries it is empty and the loop does not run.
    std::vector<char> block(static_cast<std::size_t>(std::min(BLOCK, end - start)));
    std::uint64_t at = start;
    std::uint64_t dataEnd = start;  // [at, dataEnd) is known to hold data, not a hole
    while (at < end) {
        endIfSignalled();
        // A directory of more than one block may be sparse: find where its data goes on.
        if (at >= dataEnd && end - at > BLOCK) {
            std::optional<std::uint64_t> data = file_.nextData(at);
            if (!data || *data >= end) return true;  // only a hole is left
            // Data can begin inside an entry, so go back to that entry's start: with the directory
            // at 12 and data at 4096, (4096 - 12) / 16 is 255, and 12 + 255 * 16 = 4092.
            at = std::max(at, start + (*data - start) / ENTRY * ENTRY);
            dataEnd = file_.nextHole(*data);
        }
        // Not limited by dataEnd, so a block may run on into a hole, and a visitor can still meet
        // entries of zero bytes.
        std::size_t bytes = static_cast<std::size_t>(std::min(BLOCK, end - at));
        // On a short read none of this block's entries are visited, not even those that arrived
        // whole.
        if (file_.readAt(at, block.data(), bytes) != bytes) return false;
        for (std::size_t e = 0; e < bytes; e += ENTRY) {
            const char* raw = block.data() + e;
            // Lives for one visit only: a visitor that keeps the entry or its name has to copy it.
            LumpEntry entry;
            entry.offset = littleEndian32(raw);
            entry.size = littleEndian32(raw + 4);
            entry.at = at + e;
            std::memcpy(entry.field.data(), raw + WadHeader::NAME_AT, entry.field.size());
            if (visit(entry) == Visit::Stop) return true;
        }
        at += bytes;
    }
    return true;
}

bool WadDirectory::holdsLump(std::string_view name) const {
    // An empty name would match entries without a name, and a longer one cannot fit the field.
    if (name.empty() || name.size() > 8) return false;
    bool found = false;
    forEachEntry([&](const LumpEntry& entry) {
        // Stopping at the first match matters, since the next entry would overwrite `found`.
        found = entry.isNamed(name);
        return found ? Visit::Stop : Visit::Next;
    });
    return found;
}

std::vector<std::string> WadDirectory::levelMarkers() const {
    std::vector<std::string> markers;
    // The walk's result is not looked at: if the file ends early, the markers found until then are
    // returned.
    forEachEntry([&](const LumpEntry& entry) {
        std::string marker = levelMarker(entry.name());
        if (!marker.empty() && std::find(markers.begin(), markers.end(), marker) == markers.end())
            markers.push_back(std::move(marker));
        return Visit::Next;
    });
    return markers;
}

std::size_t WadDirectory::readLump(const LumpEntry& entry, std::uint64_t at, char* buffer,
                                   std::size_t count) const {
    // Also keeps the subtraction below from wrapping. For a lump of 100 bytes, `at` 90 and `count`
    // 64, 10 bytes are left and 10 are asked for.
    if (at >= entry.size) return 0;
    const std::uint64_t left = entry.size - at;
    const std::uint64_t wanted = std::min<std::uint64_t>(count, left);
    // The offset is widened to 64 bits first, so that adding `at` cannot wrap at 4 GiB.
    return file_.readAt(std::uint64_t{entry.offset} + at, buffer, static_cast<std::size_t>(wanted));
}

bool isIwadFile(const std::string& path) {
    try {
        return readFileStart(path, 4) == "IWAD";
    } catch (const SystemError&) {
        return false;
    }
}

bool isIwadFile(const ReadableFile& file) {
    try {
        char start[4];
        // The length is tested first because `start` is not initialised: after a short read part
        // of it holds no file data.
        return file.readAt(0, start, sizeof start) == sizeof start &&
               std::string_view(start, sizeof start) == "IWAD";
    } catch (const SystemError&) {
        return false;
    }
}

bool wadHasLump(const std::string& path, std::string_view name) {
    try {
        // The directory keeps a reference to the file, so the file is a named object that outlives
        // it.
        InputFile file(path);
        return WadDirectory(file).holdsLump(name);
    } catch (const SystemError&) {
        return false;
    }
}

}  // namespace mj
