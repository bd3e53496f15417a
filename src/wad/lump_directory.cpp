#include "wad/lump_directory.h"

namespace mj {

bool isLumpNameInDirectory(std::string_view header, std::uint64_t fileSize, std::uint64_t offset) {
    if (header.size() < 12) return false;
    std::string_view kind = header.substr(0, 4);
    if (kind != "IWAD" && kind != "PWAD") return false;
    auto littleEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[at + k]))
                     << (8 * k);
        }
        return static_cast<std::int32_t>(value);
    };
    std::int32_t lumpCount = littleEndian(4);
    std::int32_t directoryOffset = littleEndian(8);
    if (lumpCount <= 0 || directoryOffset < 12) return false;
    constexpr std::uint64_t ENTRY = 16;
    constexpr std::uint64_t NAME_AT = 8;
    auto start = static_cast<std::uint64_t>(directoryOffset);
    auto count = static_cast<std::uint64_t>(lumpCount);
    if (start + ENTRY * count > fileSize) return false;
    if (offset < start + NAME_AT) return false;
    std::uint64_t into = offset - start - NAME_AT;
    return into % ENTRY == 0 && into / ENTRY < count;
}

}  // namespace mj
