// The names the start-up gives the add-ons of any catalogue and listing: every file stands
// under a DOS name no other file has, every record of a file under that name, and the same
// listing read again with the records made keeps every name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/reconcile.h"
#include "files/dos_name.h"

namespace {

std::vector<std::string> split(std::string_view text, char at) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t end = text.find(at);
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

}  // namespace

// Up to the first NUL: catalogue lines, one a line feed; after it: the folder's *.wad files,
// each a base name, NUL-separated.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split0 = bytes.find('\0');
    mj::CatalogueRecords records;
    std::size_t slot = 0;
    for (std::string& line : split(bytes.substr(0, split0), '\n')) {
        if (slot < records.size()) records[slot++] = mj::Record(std::move(line));
    }
    std::vector<mj::DiskAddon> disk;
    std::set<std::string> fileNames;
    std::set<std::string> dosNames;
    if (split0 != std::string_view::npos) {
        for (const std::string& base : split(bytes.substr(split0 + 1), '\0')) {
            if (base.find('/') != std::string::npos) continue;
            std::string name = base + ".wad";
            if (!fileNames.insert(name).second) continue;
            // As the listing gives them: a DOS name to the first file of each, in any case.
            std::string dosBase;
            if (mj::isDosBaseName(base) && dosNames.insert(mj::dosUpperCase(base)).second) {
                dosBase = mj::dosUpperCase(base);
            }
            disk.push_back({name, dosBase});
        }
    }
    mj::AddonFiles files;
    files.isGame = [](const std::string&) { return false; };
    files.levelTagOf = [](const std::string&) { return std::string("E1M1"); };

    const mj::Reconciled first = mj::reconcileCatalogue(records, disk, files);
    std::map<std::string, std::string> fileOfName;  // DOS name in upper case -> file
    for (const auto& [name, file] : first.fileNames) {
        if (!mj::isDosBaseName(name)) std::abort();
        auto [known, added] = fileOfName.emplace(mj::dosUpperCase(name), file);
        if (!added && known->second != file) std::abort();  // two files, one name
    }
    for (const mj::Record& record : first.records) {
        if (record.isFree()) continue;
        if (first.fileNames.count(record.addonName()) == 0) std::abort();
        if (auto real = record.realFileName();
            real && *real != first.fileNames.at(record.addonName())) {
            std::abort();
        }
    }
    const mj::Reconciled again = mj::reconcileCatalogue(first.records, disk, files);
    if (again.records != first.records || again.fileNames != first.fileNames) std::abort();
    return 0;
}
