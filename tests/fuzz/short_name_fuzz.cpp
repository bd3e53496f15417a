// The names the start-up gives the add-ons of any catalogue and listing: every file stands
// under a DOS name no other file has, every record of a file under that name, and the same
// listing read again with the records made keeps every name.
#include <algorithm>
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
#include "system/ascii.h"
#include "wad/addon.h"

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
    std::vector<mj::Addon> disk;
    std::set<std::string> fileNames;
    std::set<std::string> dosNames;
    if (split0 != std::string_view::npos) {
        for (const std::string& base : split(bytes.substr(split0 + 1), '\0')) {
            if (base.find('/') != std::string::npos) continue;
            std::string name = base + ".wad";
            if (!fileNames.insert(name).second) continue;
            // As the listing gives them: a DOS name to the first file of each, in any case.
            std::string dosName;
            if (mj::isDosBaseName(base) && dosNames.insert(mj::asciiUpper(base)).second) {
                dosName = mj::Addon::dosFileName(mj::asciiUpper(base));
            }
            disk.emplace_back(name, dosName);
        }
    }
    mj::AddonFiles files;
    files.isGame = [](const mj::Addon&) { return false; };
    files.levelTagOf = [](mj::Addon&) { return std::string("E1M1"); };

    mj::Addons firstDisk(disk);
    const mj::Reconciled first = mj::reconcileCatalogue(records, firstDisk, files);
    std::map<std::string, std::string> fileOfName;  // DOS name in upper case -> file
    for (const mj::Record& record : first.records) {
        if (record.isFree()) continue;
        const std::string name = record.addonName();
        if (!mj::isDosBaseName(name)) std::abort();
        const mj::Addon* addon = firstDisk.catalogued(name);
        if (addon == nullptr) std::abort();  // a record that reaches no file
        if (auto real = record.realFileName(); real && *real != addon->realName()) std::abort();
        auto [known, added] = fileOfName.emplace(mj::asciiUpper(name), addon->realName());
        if (!added && known->second != addon->realName()) std::abort();  // two files, one name
    }
    // The files without a record are those left out for want of a slot (every file here can
    // be read and none is the game's), the first of them the lowest by name: ASCII letters in
    // any case, then bytes.
    std::set<std::string> catalogued;
    for (const auto& [name, file] : fileOfName) catalogued.insert(file);
    const auto before = [](const std::string& a, const std::string& b) {
        const std::string lowerA = mj::asciiLower(a);
        const std::string lowerB = mj::asciiLower(b);
        return lowerA != lowerB ? lowerA < lowerB : a < b;
    };
    std::vector<std::string> leftOut;
    for (const mj::Addon& addon : disk) {
        if (catalogued.count(addon.realName()) == 0) leftOut.push_back(addon.realName());
    }
    if (leftOut.size() != first.leftOutCount) std::abort();
    if (!leftOut.empty()) {
        if (!first.firstLeftOut) std::abort();
        const std::string lowest = *std::min_element(leftOut.begin(), leftOut.end(), before);
        if (firstDisk[*first.firstLeftOut].realName() != lowest) std::abort();
    }
    mj::Addons againDisk(disk);
    const mj::Reconciled again = mj::reconcileCatalogue(first.records, againDisk, files);
    if (again.records != first.records) std::abort();
    return 0;
}
