#include "files/dos_directory.h"

#include <sys/stat.h>

#include <unordered_map>

#include "system/signals.h"

namespace mj {
namespace {

bool isRegularFile(const char* name) {
    struct stat info {};
    return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

WadListing listWadFiles(const FolderListing& listing) {
    WadListing found;
    found.hidden = listing.hiddenWads();
    // DOS name -> the file that has it, for names that differ from another only in case.
    std::unordered_map<std::string, std::size_t> byDosName;
    found.files.reserve(listing.wadEntries().size());
    std::size_t seen = 0;
    for (std::size_t at : listing.wadEntries()) {
        if (++seen % 1024 == 0) endIfSignalled();  // a huge folder takes a while
        const FolderListing::Entry& entry = listing.entries()[at];
        if (!listing.isRegularFile(entry)) {
            ++found.notRegular;
            continue;
        }
        WadFile file{entry.name, {}};
        const std::string_view name = entry.name;
        if (isDosBaseName(name.substr(0, name.size() - 4))) {
            std::string dosName = dosUpperCase(name);
            if (!listing.sharesNameIgnoringCase(at)) {
                file.dosName = std::move(dosName);  // the only file of this DOS name
            } else if (auto [known, added] = byDosName.try_emplace(dosName, found.files.size());
                       added) {
                file.dosName = std::move(dosName);
            } else if (file.fileName == dosName) {
                // The upper-case name wins over one of another case listed before it, which
                // then needs a short name.
                found.files[known->second].dosName.clear();
                known->second = found.files.size();
                file.dosName = std::move(dosName);
            }
        }
        found.files.push_back(std::move(file));
    }
    return found;
}

std::optional<std::string> resolveDosName(const std::string& dosName) {
    if (isRegularFile(dosName.c_str())) return dosName;
    return FolderListing::read().resolveDosName(dosName);
}

std::string dosNameForWriting(const std::string& dosName) {
    return resolveDosName(dosName).value_or(dosName);
}

}  // namespace mj
