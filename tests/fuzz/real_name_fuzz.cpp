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

bool namesAFileOfTheFolder(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const mj::Record record = mj::Record::forAddon("E1M1", "NAME~1", bytes);
    if (record.line().find_first_of("\r\n") != std::string::npos) std::abort();
    const auto real = record.realFileName();
    if (namesAFileOfTheFolder(bytes) ? real != bytes : real.has_value()) std::abort();
    if (record.addonName() != "NAME~1" || record.tag() != "E1M1") std::abort();

    // The bytes as what follows column 72 of a line of the catalogue.
    const mj::Record read(std::string(72, 'x') + bytes);
    if (auto name = read.realFileName(); name && !namesAFileOfTheFolder(*name)) std::abort();
    return 0;
}
