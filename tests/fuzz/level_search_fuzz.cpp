// The block search for level names gives exactly what testing one window at a time gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "wad/level_search.h"

namespace {

std::optional<std::size_t> oneWindowAtATime(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    for (std::size_t o = bytes.size() - 4;; --o) {
        if (bytes[o] == 'E' && bytes[o + 2] == 'M') return o;
        if (o == 0) return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto expected = oneWindowAtATime(bytes);
    if (mj::lastLevelWindow(bytes) != expected) std::abort();
    if (mj::lastLevelWindowPortable(bytes) != expected) std::abort();
    return 0;
}
