/*
 * Reads the title and the games from the text that comes with an add-on. parseAddonText cuts the
 * bytes to the part that counts, decides once whether they are UTF-8, and then goes through the
 * lines until it has met a title line and a game line. The title is turned into code page 437, and
 * the game line into a list of missions, from which AddonText::doom2Mission later picks one or
 * none. A file that cannot be read gives nothing instead of an error.
 */
#include "wad/addon_text.h"

#include <algorithm>

#include "files/input_file.h"
#include "system/ascii.h"
#include "system/cp437.h"
#include "system/system_error.h"

namespace mj {
namespace {

constexpr char END_OF_FILE = 26;  // DOS's end of a text file (Ctrl-Z)

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isWordCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Whether the bytes are UTF-8: every sequence whole, shortest and below U+110000, and no
// surrogate.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Leads 0x80 to 0xC1 get length 0: they are continuation bytes, or could only begin an
        // overlong two-byte form, which is why length 2 needs no check further down.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > text.size()) return false;
        // The mask keeps the lead's own bits of the character: for length 3 it is 0x0F, so 0xE2
        // gives 2.
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The title in code page 437, a tab as a blank, cut to TITLE_LIMIT characters without cutting
// a character.
std::string titleOf(std::string_view value, bool utf8) {
    std::string title;
    for (std::size_t i = 0; i < value.size() && title.size() < TITLE_LIMIT;) {
        const auto byte = static_cast<unsigned char>(value[i]);
        std::size_t length = 1;
        // The lead alone gives the length here because isUtf8 has already passed the whole text,
        // so the sequence is known to be complete.
        if (utf8 && byte >= 0x80) length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (byte == '\t') {
            title += ' ';
        } else if (length > 1) {
            title += utf8ToCp437(value.substr(i, length));
        } else {
            title += value[i];
        }
        i += length;
    }
    // Trimmed again because the cut at TITLE_LIMIT can leave a blank at the end.
    return std::string(trimmed(title));
}

// The games a Game line's value names, each once, in the order named.
std::vector<Mission> gamesNamed(std::string_view value) {
    // Anything but an ASCII letter or digit ends a word, so "Doom II/TNT" becomes DOOM, II, TNT.
    std::vector<std::string> words;
    std::string word;
    for (char c : value) {
        if (isWordCharacter(c)) {
            word += asciiUpper(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    std::vector<Mission> games;
    bool finalDoom = false;
    auto add = [&](Mission mission) {
        if (std::find(games.begin(), games.end(), mission) == games.end()) games.push_back(mission);
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
        // The DOOM of "Final Doom" is skipped along with FINAL, or the next round would take it
        // for a game of its own.
        if (w == "FINALDOOM" || (w == "FINAL" && next == "DOOM")) {
            finalDoom = true;
            if (w == "FINAL") ++i;
        } else if (w == "DOOM" && (next == "2" || next == "II")) {
            add(Mission::Doom2);
            ++i;
        } else if (const GameRow* row = gameRowOfTextWord(w)) {
            add(row->mission);
            // "DOOM 1", "DOOM I": the number belongs to the name.
            if (row->mission == Mission::Doom && (next == "1" || next == "I")) ++i;
        }
    }
    const bool missionNamed = std::find_if(games.begin(), games.end(), [](Mission m) {
                                  return m == Mission::Tnt || m == Mission::Plutonia;
                              }) != games.end();
    // "Final Doom" alone stands for both its missions, while "Final Doom (TNT)" adds only TNT.
    // With both in the list doom2Mission cannot choose between them, and the maps' textures get to
    // decide.
    if (finalDoom && !missionNamed) {
        add(Mission::Tnt);
        add(Mission::Plutonia);
    }
    return games;
}

}  // namespace

std::string AddonText::shownTitle() const {
    static constexpr const char* HEX = "0123456789ABCDEF";
    std::string shown;
    for (char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += std::string("\\x") + HEX[byte >> 4] + HEX[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::optional<Mission> AddonText::doom2Mission() const {
    auto named = [&](Mission mission) {
        return std::find(games.begin(), games.end(), mission) != games.end();
    };
    const bool tnt = named(Mission::Tnt);
    const bool plutonia = named(Mission::Plutonia);
    // One of the two named without the other wins even beside DOOM II: "TNT, Doom 2" gives TNT.
    // Both together cancel out, leaving DOOM II if it is named and nothing otherwise.
    if (tnt != plutonia) return tnt ? Mission::Tnt : Mission::Plutonia;
    if (named(Mission::Doom2)) return Mission::Doom2;
    return std::nullopt;
}

AddonText parseAddonText(std::string_view bytes) {
    bytes = bytes.substr(0, ADDON_TEXT_LIMIT);
    // find gives npos, the largest size, for a byte that is absent, so min takes whichever end
    // comes first and keeps everything when there is neither.
    bytes = bytes.substr(0, std::min(bytes.find('\0'), bytes.find(END_OF_FILE)));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const bool utf8 = isUtf8(bytes);

    AddonText text;
    bool titleSeen = false;
    bool gameSeen = false;
    std::size_t at = 0;
    // The first line of each key counts, even with an empty value; later ones are ignored.
    while (at < bytes.size() && !(titleSeen && gameSeen)) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(at, end - at);
        // A CR LF pair is stepped over as one line end. On a last line without one, end is the
        // size, and at moves past it, which ends the loop.
        at = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);

        // Only the first colon divides the line, so "Title: Alpha: Part 2" keeps "Alpha: Part 2"
        // as its value.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key(trimmed(line.substr(0, colon)));
        key = asciiUpper(key);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (key == "TITLE" && !titleSeen) {
            titleSeen = true;
            text.title = titleOf(value, utf8);
        } else if ((key == "GAME" || key == "GAMES") && !gameSeen) {
            gameSeen = true;
            text.games = gamesNamed(value);
        }
    }
    return text;
}

std::optional<AddonText> readAddonText(const std::string& path) {
    try {
        return parseAddonText(readFileStart(path, ADDON_TEXT_LIMIT));
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

}  // namespace mj
