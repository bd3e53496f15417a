#include "catalogue/catalogue_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "files/dos_directory.h"
#include "files/write.h"
#include "system/system_error.h"

namespace mj {
namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;
// A catalogue whose 80 lines are not complete within this many bytes is not read further.
constexpr std::size_t MAX_CATALOGUE_BYTES = 64 * 1024 * 1024;

// Where the line that starts at `start` ends, and where the next one starts; nothing when the
// bytes run out before a line end.
struct LineEnd {
    std::size_t end;
    std::size_t next;
};
std::optional<LineEnd> findLineEnd(std::string_view bytes, std::size_t start) {
    std::size_t at = bytes.find_first_of("\r\n", start);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t next = at + 1;
    if (bytes[at] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
    return LineEnd{at, next};
}

// Adds the line ends in bytes[from...] to `count`: CR LF, LF and CR each end one line.
void countLineEnds(std::string_view bytes, std::size_t from, std::size_t& count) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ++count;
    }
}

// FNV-1a: enough to tell an edited file from the one read; not a defence against anyone who
// may write the folder anyway.
std::uint64_t hashBytes(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

std::optional<CatalogueRecords> parseCatalogue(std::string_view bytes) {
    CatalogueRecords records;
    std::size_t start = 0;
    for (Record& record : records) {
        if (start >= bytes.size()) return std::nullopt;
        auto end = findLineEnd(bytes, start);
        // The last line may lack its line end; it is still a line.
        std::size_t stop = end ? end->end : bytes.size();
        record = Record(std::string(bytes.substr(start, stop - start)));
        start = end ? end->next : bytes.size();
    }
    return records;
}

std::string formatCatalogue(const CatalogueRecords& records) {
    std::string bytes;
    bytes.reserve(SLOT_COUNT * (FREE_RECORD.size() + 2));
    for (const Record& record : records) {
        bytes += record.line();
        bytes += "\r\n";
    }
    return bytes;
}

CatalogueRecords loadCatalogue(CatalogueStamp* stamp, const FolderListing* listing) {
    auto name = listing != nullptr ? listing->resolveDosName(CATALOGUE_FILE)
                                   : resolveDosName(CATALOGUE_FILE);
    if (!name) throw SystemError(DosError::FileNotFound, CATALOGUE_FILE);
    // Taken before the read: a change while reading shows as a change at the next save.
    std::optional<FileStamp> before = fileStamp(*name);
    InputFile file(*name, LinkRule::UsersOwn);
    std::string bytes;
    std::vector<char> chunk(READ_CHUNK);
    std::size_t lines = 0;
    bool whole = false;
    while (bytes.size() < MAX_CATALOGUE_BYTES) {
        std::size_t got = file.readAt(bytes.size(), chunk.data(), chunk.size());
        bytes.append(chunk.data(), got);
        countLineEnds(bytes, bytes.size() - got, lines);
        whole = got < chunk.size();
        if (whole || lines >= SLOT_COUNT) break;
    }
    auto records = parseCatalogue(bytes);
    if (!records) throw SystemError(DosError::InputPastEndOfFile, *name);
    if (stamp != nullptr) {
        *stamp = CatalogueStamp{before, bytes.size(), hashBytes(bytes), whole, file.owner()};
    }
    return std::move(*records);
}

void saveCatalogue(const CatalogueRecords& records, CatalogueStamp* stamp) {
    const std::string name = dosNameForWriting(CATALOGUE_FILE);
    const std::string bytes = formatCatalogue(records);
    writeFileKeepingIdentity(name, bytes);
    if (stamp != nullptr) {
        // A write keeps the owner of the file it replaces.
        struct stat info {};
        const auto owner = ::stat(name.c_str(), &info) == 0 ? info.st_uid : geteuid();
        *stamp = CatalogueStamp{fileStamp(name), bytes.size(), hashBytes(bytes), true,
                                static_cast<std::uint32_t>(owner)};
    }
}

bool stampHoldsRecords(const CatalogueStamp& stamp, const CatalogueRecords& records) {
    const std::string bytes = formatCatalogue(records);
    return stamp.length == bytes.size() && stamp.hash == hashBytes(bytes);
}

bool catalogueChangedSince(const CatalogueStamp& stamp) {
    auto name = resolveDosName(CATALOGUE_FILE);
    if (!name) return true;
    std::optional<FileStamp> now = fileStamp(*name);
    if (!now) return true;
    if (stamp.whole ? now->size != stamp.length : now != stamp.file) return true;
    try {
        InputFile file(*name);
        std::string bytes(static_cast<std::size_t>(stamp.length), '\0');
        if (file.readAt(0, bytes.data(), bytes.size()) != bytes.size()) return true;
        return hashBytes(bytes) != stamp.hash;
    } catch (const SystemError&) {
        return true;  // it cannot be read as it was: not the file this session knows
    }
}

bool createEmptyCatalogue() {
    CatalogueRecords records;
    if (resolveDosName(CATALOGUE_FILE)) return false;
    writeFileKeepingIdentity(CATALOGUE_FILE, formatCatalogue(records));
    return true;
}

}  // namespace mj
