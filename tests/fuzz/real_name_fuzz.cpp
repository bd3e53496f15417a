// A record's real file name: any name of the folder comes back from its record byte for byte
// and keeps the record one line; whatever a line holds past column 72, the name read from it
// is one of the folder, never a path that leads out of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/record.h"

namespace {

// A name of the folder, or of a member of one of its archives: no NUL, not absolute, and no
// step that is empty, the folder itself or its parent.
bool staysInTheFolder(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos || name.front() == '/') return false;
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = name.find('/', from);
        const std::string_view step =
            std::string_view(name).substr(from, slash == std::string::npos ? slash : slash - from);
        if (step.empty() || step == "." || step == "..") return false;
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

// A plain file name of the folder, which always comes back from its record.
bool namesAFileOfTheFolder(const std::string& name) {
    return staysInTheFolder(name) && name.find('/') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const mj::Record record = mj::Record::forAddon("E1M1", "NAME~1", bytes);
    if (record.line().find_first_of("\r\n") != std::string::npos) std::abort();
    const auto real = record.realFileName();
    if (namesAFileOfTheFolder(bytes) ? real != bytes
                                     : real && (real != bytes || !staysInTheFolder(*real)))
        std::abort();
    if (record.addonName() != "NAME~1" || record.tag() != "E1M1") std::abort();

    // The bytes as what follows column 72 of a line of the catalogue.
    const mj::Record read(std::string(72, 'x') + bytes);
    if (auto name = read.realFileName(); name && !staysInTheFolder(*name)) std::abort();
    return 0;
}
