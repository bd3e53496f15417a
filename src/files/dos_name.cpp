#include "files/dos_name.h"

#include "system/ascii.h"

namespace mj {
namespace {

constexpr std::size_t BASE_WIDTH = 8;

bool isAllowed(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // Bytes above 0x7F match neither the ranges nor this list, whether char is signed or not.
    return std::string_view("_-~!#@(){}").find(c) != std::string_view::npos;
}

// The length of the UTF-8 character that starts at `at`, or 0 when the bytes there are not one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;  // what the first continuation byte may be
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lowest = 0xA0;   // no overlong forms
        if (lead == 0xED) highest = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as invalid, and the loop below cannot read
    // past the end.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xBF)) return 0;
    }
    return length;
}

// The name as DOS can hold it, of any length.
std::string dosForm(std::string_view name) {
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const char c = name[at];
        if (c == ' ' || c == '.') {
            ++at;
        } else if (isAllowed(c)) {
            out += asciiUpper(c);
            ++at;
        } else {
            out += '_';
            const std::size_t length = utf8Length(name, at);
            at += length == 0 ? 1 : length;
        }
    }
    return out;
}

}  // namespace

// Whether DOS takes the base name for one of its devices, whatever the extension: CON.WAD is
// the console, and a DOOM that opens it waits for the keyboard.
bool isDeviceName(std::string_view name) {
    // Asked of every name of a folder: no copy, and most names are longer than any device's.
    if (name.size() == 3) {
        for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
            if (equalIgnoringAsciiCase(name, device)) return true;
        }
        return false;
    }
    return name.size() == 4 &&
           (equalIgnoringAsciiCase(name.substr(0, 3), "COM") ||
            equalIgnoringAsciiCase(name.substr(0, 3), "LPT")) &&
           name[3] >= '1' && name[3] <= '9';
}

bool isDosBaseName(std::string_view name) {
    if (name.empty() || name.size() > BASE_WIDTH) return false;
    for (char c : name) {
        if (!isAllowed(c)) return false;
    }
    return !isDeviceName(name);
}

std::string shortDosName(std::string_view baseName,
                         const std::function<bool(std::string_view)>& taken) {
    std::string stem = dosForm(baseName);
    // A name of blanks and dots alone leaves no stem; it becomes "_~1".
    if (stem.empty()) stem = "_";
    for (unsigned long number = 1;; ++number) {
        const std::string suffix = "~" + std::to_string(number);
        if (suffix.size() >= BASE_WIDTH) break;
        // MYFIRSTLEVEL becomes MYFIRS~1, and with 10 MYFIR~10. The stem is pure ASCII by now, so
        // the cut cannot split a character.
        std::string name = stem.substr(0, BASE_WIDTH - suffix.size()) + suffix;
        if (!taken(name)) return name;
    }
    return {};  // only when a million names are taken
}

}  // namespace mj
