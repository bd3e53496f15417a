// A UMAPINFO lump of any bytes is read without a fault, as a list of maps or as broken, never
// anything between; and the names read survive being written back as a lump of their own:
// that lump, with its texts escaped byte by byte, reads as the same maps, for either game, and
// so does the original with a comment after it. The sanitizers check that the reader never
// reads outside its input. The first byte chooses the game.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wad/bex_strings.h"
#include "wad/umapinfo.h"

namespace {

// A string constant of `text` with every quote, backslash and byte outside printable ASCII
// escaped: three octal digits each, so no digit after one can be taken into it.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string written(const std::vector<mj::UmapinfoMap>& maps) {
    std::string out;
    for (const auto& map : maps) {
        out += "map " + map.level.markerName() + "\n{\n";
        if (map.levelName) out += "  levelname = " + quoted(*map.levelName) + "\n";
        if (map.label)
            out += "  label = " + (map.label->empty() ? "clear" : quoted(*map.label)) + "\n";
        out += "}\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const mj::Game game = data[0] & 1 ? mj::Game::Doom2 : mj::Game::Doom;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto maps = mj::readUmapinfo(text, game);
    (void)mj::BexLevelNames::read(text);
    if (!maps) return 0;
    for (const auto& map : *maps) {
        if (map.level.game() != game) std::abort();  // only the game's own map names
    }
    auto again = mj::readUmapinfo(written(*maps), game);
    if (!again || *again != *maps) std::abort();
    auto commented = mj::readUmapinfo(text + "\n// the end", game);
    if (!commented || *commented != *maps) std::abort();
    return 0;
}
