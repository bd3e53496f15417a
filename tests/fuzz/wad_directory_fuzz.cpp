// The WAD-directory check of the change command never reads outside the header it is given and
// agrees with the directory computed entry by entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "wad/lump_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12 + 16) return 0;
    std::string_view header(reinterpret_cast<const char*>(data), 12);
    std::uint64_t fileSize = 0;
    std::uint64_t offset = 0;
    std::memcpy(&fileSize, data + 12, 8);
    std::memcpy(&offset, data + 20, 8);
    fileSize %= (1ull << 40);
    offset %= (1ull << 40);
    bool answer = mj::isLumpNameInDirectory(header, fileSize, offset);

    bool expected = false;
    std::string_view kind = header.substr(0, 4);
    std::int32_t count = 0;
    std::int32_t start = 0;
    std::memcpy(&count, data + 4, 4);
    std::memcpy(&start, data + 8, 4);
    if ((kind == "IWAD" || kind == "PWAD") && count > 0 && start >= 12 &&
        static_cast<std::uint64_t>(start) + 16ull * static_cast<std::uint64_t>(count) <= fileSize) {
        // The entry whose name would start at the offset, and whether it is one of them.
        std::int64_t entry = (static_cast<std::int64_t>(offset) - start - 8) / 16;
        expected = entry >= 0 && entry < count &&
                   static_cast<std::uint64_t>(start + 16 * entry + 8) == offset;
    }
    if (answer != expected) std::abort();
    return 0;
}
