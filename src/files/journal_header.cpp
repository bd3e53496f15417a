/*
 * Turns a journal header into a fixed-size line of text and back. Reading takes the numbers off
 * the front in the order writing put them, and gives up at the first deviation.
 */
#include "files/journal_header.h"

#include <charconv>
#include <limits>

namespace mj {
namespace {

// Reads a number of decimal digits at the start of `text`, and the one blank before it.
bool readNumber(std::string_view& text, std::uint64_t& value) {
    // The digit test refuses a second blank or a sign; on success `text` starts right after the
    // last digit, where the next call expects its blank.
    if (text.size() < 2 || text[0] != ' ' || text[1] < '0' || text[1] > '9') return false;
    const char* start = text.data() + 1;
    auto [end, error] = std::from_chars(start, text.data() + text.size(), value);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

}  // namespace

std::string JournalHeader::format() const {
    std::string text = newLength ? "MJOLD2" : "MJOLD1";
    for (std::uint64_t number : {device, inode, length}) text += ' ' + std::to_string(number);
    if (newLength) text += ' ' + std::to_string(*newLength);
    // Four numbers of at most 20 digits end by byte 6 + 4 * 21 = 90, so at SIZE this pads and
    // never cuts.
    text.resize(size - 1, ' ');
    return text += '\n';
}

std::optional<JournalHeader> JournalHeader::parse(std::string_view text) {
    JournalHeader header;
    const bool current = text.size() >= SIZE && text.substr(0, 6) == "MJOLD2";
    if (!current && !(text.size() >= FIRST_SIZE && text.substr(0, 6) == "MJOLD1")) {
        return std::nullopt;
    }
    header.size = current ? SIZE : FIRST_SIZE;
    if (text[header.size - 1] != '\n') return std::nullopt;
    std::string_view rest = text.substr(6, header.size - 7);
    if (!readNumber(rest, header.device) || !readNumber(rest, header.inode) ||
        !readNumber(rest, header.length)) {
        return std::nullopt;
    }
    if (current) {
        std::uint64_t newLength = 0;
        if (!readNumber(rest, newLength)) return std::nullopt;
        header.newLength = newLength;
    }
    if (rest.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
    constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
    // Subtracts because the sum itself could wrap; the first test must pass before the second can
    // subtract `length` without wrapping.
    if (header.length > MOST - header.size ||
        header.newLength.value_or(0) > MOST - header.size - header.length) {
        return std::nullopt;
    }
    return header;
}

}  // namespace mj
