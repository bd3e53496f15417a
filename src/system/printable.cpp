/*
 * Text is walked left to right, with printable characters copied and the rest written as ASCII
 * escapes. Bytes from 0x80 up pass only as part of a sequence that utf8Length accepts; lower ones
 * get a short escape, a hex escape or a plain copy. For the screen, the result is then converted
 * to code page 437.
 */
#include "system/printable.h"

#include <cstdint>

#include "system/cp437.h"

namespace mj {
namespace {

void appendHex(std::string& out, unsigned char byte) {
    constexpr const char* DIGITS = "0123456789abcdef";
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 15];
}

// The length of the UTF-8 sequence at `at` (2 to 4) when it is a whole, shortest one of a code
// point that is no C1 control and no surrogate; 0 otherwise.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    unsigned char lead = byte(0);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The bounds test must come before the loop reads the following bytes.
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    constexpr std::uint32_t SMALLEST[] = {0, 0, 0xA0, 0x800, 0x10000};  // 0x80-0x9F: C1
    // C2 85 decodes to 0x85, below 0xA0, so it is refused and comes out as \xc2\x85.
    if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            if (std::size_t length = utf8Length(text, at)) {
                out.append(text.substr(at, length));
                at += length;
            } else {
                // Only one byte is used up, so a bad lead does not swallow valid text: C2 41 gives
                // \xc2A.
                appendHex(out, byte);
                ++at;
            }
            continue;
        }
        ++at;
        switch (byte) {
            case '\\':
                // Doubled so that a real backslash followed by n differs from an escaped newline.
                out += "\\\\";
                continue;
            case '\a':
                out += "\\a";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\v':
                out += "\\v";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case 0x1B:
                out += "\\e";
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            appendHex(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string screenFileName(std::string_view name) {
    // Escaping comes first because it expects UTF-8: a lone code page byte such as 0x82 would turn
    // into \x82.
    return utf8ToCp437(escapeControls(name));
}

}  // namespace mj
