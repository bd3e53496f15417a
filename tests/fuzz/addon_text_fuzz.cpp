// Any bytes read as an add-on's text file: the title holds no more than its limit and, as the
// screen shows it, no control byte; the games are named once each, and the mission is one of
// them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wad/addon_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const mj::AddonText text = mj::parseAddonText(bytes);
    if (text.title.size() > mj::TITLE_LIMIT) std::abort();
    for (char c : text.shownTitle()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) std::abort();
    }
    for (auto game = text.games.begin(); game != text.games.end(); ++game) {
        if (std::find(game + 1, text.games.end(), *game) != text.games.end()) std::abort();
    }
    if (auto mission = text.doom2Mission()) {
        if (std::find(text.games.begin(), text.games.end(), *mission) == text.games.end())
            std::abort();
    }
    return 0;
}
