#include "catalogue/catalogue_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/dos_directory.h"
#include "files/write.h"
#include "system/system_error.h"
#include "system/users.h"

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

namespace {

// The choice among `names`, the entries of the name in listing order. Another user's entry in
// a sticky folder is passed by whatever it is (a FIFO, a link to nothing), so that it is never
// the file a lock guards.
CatalogueChoice chooseAmong(const std::vector<std::string>& names) {
    CatalogueChoice choice;
    struct stat folder {};
    const bool sticky = ::stat(".", &folder) == 0 && (folder.st_mode & S_ISVTX) != 0;
    const auto foreign = [&](uid_t owner) {
        return sticky && owner != geteuid() && owner != 0 && owner != folder.st_uid;
    };
    std::vector<std::string> counted;
    for (const std::string& name : names) {
        struct stat entry {};
        struct stat file {};
        if (::lstat(name.c_str(), &entry) != 0) continue;
        const bool reached = ::stat(name.c_str(), &file) == 0;
        if (foreign(entry.st_uid) || (reached && foreign(file.st_uid))) {
            if (!choice.foreignOwner)
                choice.foreignOwner = foreign(entry.st_uid) ? entry.st_uid : file.st_uid;
            choice.passedBy.push_back(name);
        } else if (reached && S_ISREG(file.st_mode)) {
            counted.push_back(name);
        }
    }
    if (counted.empty()) return choice;
    choice.foreignOwner.reset();
    auto exact = std::find(counted.begin(), counted.end(), CATALOGUE_FILE);
    choice.name = exact != counted.end() ? *exact : counted.front();
    for (const std::string& name : counted) {
        if (name != *choice.name) choice.passedBy.push_back(name);
    }
    return choice;
}

}  // namespace

CatalogueChoice chooseCatalogue(const FolderListing& listing) {
    std::vector<std::string> names;
    for (std::size_t at : listing.matchesIgnoringCase(CATALOGUE_FILE)) {
        names.push_back(listing.entries()[at].name);
    }
    CatalogueChoice choice = chooseAmong(names);
    if (!choice.name && choice.passedBy.empty()) {
        choice.name = listing.resolveDosName(CATALOGUE_FILE);
    }
    return choice;
}

CatalogueChoice chooseCatalogueHere() {
    try {
        return chooseCatalogue(FolderListing::read());
    } catch (const SystemError&) {
        CatalogueChoice choice = chooseAmong({CATALOGUE_FILE});
        if (!choice.name && choice.passedBy.empty() && fileExists(CATALOGUE_FILE)) {
            choice.name = CATALOGUE_FILE;
        }
        return choice;
    }
}

std::string catalogueFileName(const FolderListing* listing) {
    if (listing != nullptr) return chooseCatalogue(*listing).name.value_or(CATALOGUE_FILE);
    return chooseCatalogueHere().name.value_or(CATALOGUE_FILE);
}

std::string guardedCatalogueName(const CatalogueChoice& choice) {
    if (!choice.name && choice.foreignOwner) return {};
    return choice.name.value_or(CATALOGUE_FILE);
}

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
    const CatalogueChoice choice =
        listing != nullptr ? chooseCatalogue(*listing) : chooseCatalogueHere();
    const std::optional<std::string>& name = choice.name;
    if (!name && choice.foreignOwner) {
        SystemError error(EACCES, choice.passedBy.front());
        error.setFileState("it is " + describeUser(*choice.foreignOwner) +
                           "'s, made in a sticky folder where anyone may make files: not "
                           "your catalogue");
        throw error;
    }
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
    const std::string name = catalogueFileName();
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
    auto name = chooseCatalogueHere().name;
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
    // Another user's file of the name counts too: nothing is written over it.
    const CatalogueChoice choice = chooseCatalogueHere();
    if (choice.name || !choice.passedBy.empty()) return false;
    writeFileKeepingIdentity(CATALOGUE_FILE, formatCatalogue(records));
    return true;
}

}  // namespace mj
