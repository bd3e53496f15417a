/*
 * Turns the raw bytes at the front of the terminal input into one key at a time, together with the
 * number of bytes it used up. decodeKey sorts by the first byte: ESC goes to the escape decoders,
 * bytes from 0x80 up to the UTF-8 decoder, and the rest stand for themselves. No result means the
 * bytes may be the start of something longer; the caller then waits and asks again, with `final`
 * set once nothing more came, which forces an answer. An empty key with a length above 0 means
 * input to drop.
 */
#include "terminal/key_decoder.h"

#include <algorithm>

#include "system/cp437.h"
#include "terminal/keys.h"

namespace mj {
namespace {

constexpr char ESC = 27;
// Bounds how far an unfinished "ESC [" sequence is followed before its ESC is taken as a plain
// key.
constexpr std::size_t LONGEST_SEQUENCE = 32;

// Scan codes of the final byte of "ESC [ ... X" and "ESC O X".
char scanOfFinal(char final) {
    switch (final) {
        case 'A':
            return scan::UP;
        case 'B':
            return scan::DOWN;
        case 'C':
            return scan::RIGHT;
        case 'D':
            return scan::LEFT;
        case 'H':
            return scan::HOME;
        case 'F':
            return scan::END;
        case 'P':
            return scan::function(1);
        case 'Q':
            return scan::function(2);
        case 'R':
            return scan::function(3);
        case 'S':
            return scan::function(4);
        case 'Z':
            return scan::SHIFT_TAB;
        default:
            return 0;
    }
}

// Scan codes of "ESC [ n ~".
char scanOfTilde(int n) {
    // The numbers skip 16 and 22, so F6 is 17 and F11 is 23; 1 and 7 both mean Home, 4 and 8 both
    // End.
    switch (n) {
        case 1:
        case 7:
            return scan::HOME;
        case 2:
            return scan::INSERT;
        case 3:
            return scan::DELETE;
        case 4:
        case 8:
            return scan::END;
        case 5:
            return scan::PAGE_UP;
        case 6:
            return scan::PAGE_DOWN;
        case 11:
            return scan::function(1);
        case 12:
            return scan::function(2);
        case 13:
            return scan::function(3);
        case 14:
            return scan::function(4);
        case 15:
            return scan::function(5);
        case 17:
            return scan::function(6);
        case 18:
            return scan::function(7);
        case 19:
            return scan::function(8);
        case 20:
            return scan::function(9);
        case 21:
            return scan::function(10);
        case 23:
            return scan::function(11);
        case 24:
            return scan::function(12);
        default:
            return 0;
    }
}

// An unknown sequence still reports its full length, so its bytes are dropped together and don't
// turn up as typed characters.
DecodedKey keyOrNothing(char scanCode, std::size_t length) {
    return {scanCode != 0 ? scanKey(scanCode) : Key{}, length};
}

// "ESC [": parameters, then a final byte.
std::optional<DecodedKey> decodeCsi(std::string_view bytes, bool final) {
    std::size_t i = 2;
    if (i < bytes.size() && bytes[i] == '[') {  // Linux console F1-F5: ESC [ [ A..E
        if (i + 1 >= bytes.size())
            return final ? std::optional(DecodedKey{Key(1, ESC), 1}) : std::nullopt;
        char f = bytes[i + 1];
        return keyOrNothing(f >= 'A' && f <= 'E' ? scan::function(1 + (f - 'A')) : 0, 4);
    }
    // Stays -1 when no digit comes, which scanOfTilde maps to no key. Only the first parameter
    // counts: "ESC [ 1 5 ; 5 ~" gives 15, so F5, and the modifier after the semicolon is ignored.
    int firstParameter = -1;
    bool inFirst = true;
    for (; i < bytes.size() && i < LONGEST_SEQUENCE; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= '0' && c <= '9') {
            if (inFirst)
                firstParameter = (firstParameter < 0 ? 0 : firstParameter) * 10 + (c - '0');
            // Without the cap, a long run of digits would overflow the int.
            if (firstParameter > 9999) firstParameter = 9999;
            continue;
        }
        if (c == ';' || c == ':') {
            inFirst = false;
            continue;
        }
        if (c >= 0x20 && c <= 0x3F) continue;  // other parameter and intermediate bytes
        if (c >= 0x40 && c <= 0x7E) {
            if (c == '~') return keyOrNothing(scanOfTilde(firstParameter), i + 1);
            return keyOrNothing(scanOfFinal(static_cast<char>(c)), i + 1);
        }
        // Only the ESC is used up; the bytes after it are decoded afresh by the next calls.
        return DecodedKey{Key(1, ESC), 1};  // not a sequence after all
    }
    // At the length limit the answer comes even without `final`, so an endless sequence can't keep
    // the caller waiting.
    if (i >= LONGEST_SEQUENCE || final) return DecodedKey{Key(1, ESC), 1};
    return std::nullopt;
}

// "ESC O X": cursor and function keys in application mode, and the keypad.
DecodedKey decodeSs3(char c) {
    // Keypad digits: 'p' is 0 and 'y' is 9, so 'r' gives '2'.
    if (c >= 'p' && c <= 'y') return {Key(1, static_cast<char>('0' + (c - 'p'))), 3};
    switch (c) {
        case 'M':
            return {Key(1, '\r'), 3};
        case 'j':
            return {Key(1, '*'), 3};
        case 'k':
            return {Key(1, '+'), 3};
        case 'm':
            return {Key(1, '-'), 3};
        case 'n':
            return {Key(1, '.'), 3};
        case 'o':
            return {Key(1, '/'), 3};
        default:
            return keyOrNothing(scanOfFinal(c), 3);
    }
}

std::optional<DecodedKey> decodeUtf8(std::string_view bytes, bool final) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte leads begin at 0xC2.
    std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF8) return DecodedKey{Key{}, 1};  // not a lead byte
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size()) return final ? std::optional(DecodedKey{Key{}, k}) : std::nullopt;
        auto next = static_cast<unsigned char>(bytes[k]);
        // Drops just the k bytes before the one that doesn't fit, which may itself start a key.
        if ((next & 0xC0) != 0x80) return DecodedKey{Key{}, k};
        c = (c << 6) | (next & 0x3F);
    }
    auto code = unicodeToCp437(c);
    // A code below 0x20 would pass for a control key, such as 27 for Escape, so it is dropped like
    // a character CP437 lacks.
    if (!code || *code < 0x20) return DecodedKey{Key{}, length};
    return DecodedKey{Key(1, static_cast<char>(*code)), length};
}

// An escape sequence at the start of `bytes` (ESC [ or ESC O); a lone ESC when there is none.
std::optional<DecodedKey> decodeSequence(std::string_view bytes, bool final) {
    // A lone ESC may be the Escape key or the first byte of a sequence; only `final` settles it.
    if (bytes.size() == 1) return final ? std::optional(DecodedKey{Key(1, ESC), 1}) : std::nullopt;
    if (bytes[1] == '[') return decodeCsi(bytes, final);
    if (bytes[1] == 'O') {
        if (bytes.size() == 2) {
            return final ? std::optional(DecodedKey{Key(1, ESC), 1}) : std::nullopt;
        }
        return decodeSs3(bytes[2]);
    }
    return DecodedKey{Key(1, ESC), 1};
}

std::optional<DecodedKey> decodeEscape(std::string_view bytes, bool final) {
    if (bytes.size() == 1 || bytes[1] == '[' || bytes[1] == 'O') {
        return decodeSequence(bytes, final);
    }
    if (bytes[1] == ESC) {
        // ESC before an escape sequence is Alt with that key; before anything else, two ESCs.
        auto inner = decodeSequence(bytes.substr(1), final);
        if (!inner) return std::nullopt;
        // Longer than 1 means a real sequence followed: ESC ESC [ A is dropped as 4 bytes.
        if (inner->length > 1) return DecodedKey{Key{}, 1 + inner->length};
        // Uses up the first ESC alone; the second is decoded by the next call.
        return DecodedKey{Key(1, ESC), 1};
    }
    // Alt with a key: ESC and the key's bytes, taken together and ignored.
    if (static_cast<unsigned char>(bytes[1]) >= 0x80) {
        auto inner = decodeUtf8(bytes.substr(1), final);
        if (!inner) return std::nullopt;
        return DecodedKey{Key{}, 1 + inner->length};
    }
    return DecodedKey{Key{}, 2};
}

}  // namespace

// Empty input gives length 0, so a caller that loops must have bytes first or it makes no
// progress.
std::optional<DecodedKey> decodeKey(std::string_view bytes, bool final) {
    if (bytes.empty()) return DecodedKey{Key{}, 0};
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first == ESC) return decodeEscape(bytes, final);
    if (first == 127) return DecodedKey{Key(1, '\b'), 1};  // the Backspace key of most terminals
    if (first == '\n') return DecodedKey{KEY_ENTER, 1};    // keypad Enter in tmux, and Ctrl-J
    if (first >= 0x80) return decodeUtf8(bytes, final);
    return DecodedKey{Key(1, static_cast<char>(first)), 1};
}

// Anything but plain digits, such as "-5" or "25ms", gives the default, while "0" is accepted as
// no delay.
int escapeDelayMs(const char* escdelay) {
    constexpr int DEFAULT_MS = 25;
    constexpr long MAX_MS = 10000;
    if (escdelay == nullptr || *escdelay == '\0') return DEFAULT_MS;
    long value = 0;
    for (const char* c = escdelay; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return DEFAULT_MS;
        // Capping at each step keeps a long number from overflowing: "99999" ends as 10000.
        value = std::min(MAX_MS, value * 10 + (*c - '0'));
    }
    return static_cast<int>(value);
}

// The key must be exactly this one byte; "\x03" is what Ctrl-C sends when the terminal doesn't
// turn it into a signal.
bool leavesTooSmallRequest(const Key& key) {
    return key == "q" || key == "Q" || key == "\x03";
}

}  // namespace mj
