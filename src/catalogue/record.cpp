#include "catalogue/record.h"

#include "files/zip_archive.h"
#include "wad/addon.h"

#include <algorithm>

namespace mj {
namespace {

// Columns 1-4 the level tag, 5-12 the base name padded with blanks, 13-72 the three note
// lines, every blank stored as FILLER. Anything past column 72 is kept as it is.
constexpr std::size_t RECORD_LENGTH = 72;
constexpr std::size_t TAG_AT = 0;
constexpr std::size_t NAME_AT = TAG_AT + LEVEL_TAG_WIDTH;
constexpr std::size_t NAME_WIDTH = 8;
constexpr std::size_t NOTES_AT = NAME_AT + NAME_WIDTH;
constexpr std::size_t NOTES_WIDTH = Record::NOTE_LINES * Record::NOTE_WIDTH;
static_assert(NOTES_AT + NOTES_WIDTH == RECORD_LENGTH);

// The real file name after column 72, and how bytes that would split the line or the quotes
// are written in it.
constexpr char REAL_NAME_QUOTE = '"';
constexpr char REAL_NAME_ESCAPE = '\\';
constexpr const char* HEX = "0123456789ABCDEF";

// The mission after the real name, and the words it is kept as.
constexpr char MISSION_OPEN = '<';
constexpr char MISSION_CLOSE = '>';
struct MissionWord {
    Mission mission;
    std::string_view word;
};
constexpr MissionWord MISSION_WORDS[] = {{Mission::Tnt, "TNT"}, {Mission::Plutonia, "PLUTONIA"}};

std::string missionField(Mission mission) {
    for (const MissionWord& kept : MISSION_WORDS) {
        if (kept.mission == mission) return MISSION_OPEN + std::string(kept.word) + MISSION_CLOSE;
    }
    return {};
}

// The mission field that ends `tail` (the line past column 72), if any.
std::optional<Mission> missionEnding(std::string_view tail) {
    for (const MissionWord& kept : MISSION_WORDS) {
        const std::string field = missionField(kept.mission);
        if (tail.size() >= field.size() && tail.substr(tail.size() - field.size()) == field)
            return kept.mission;
    }
    return std::nullopt;
}

// Takes capital digits only, as HEX writes them; anything else, "a" to "f" included, gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string field(const std::string& line, std::size_t at, std::size_t width) {
    return line.substr(at, width);
}

}  // namespace

Record::Record(std::string line) : line_(std::move(line)) {
    // Only ever lengthens the line, so the columns read below always exist and text past column 72
    // survives.
    if (line_.size() < RECORD_LENGTH) line_.resize(RECORD_LENGTH, FILLER);
}

// Starts from a free slot, so the notes are already all FILLER.
Record Record::forAddon(std::string_view tag, std::string_view baseName,
                        std::string_view realFileName) {
    Record record;
    record.line_.replace(NAME_AT, NAME_WIDTH, paddedName(baseName));
    record.setTag(tag);
    if (!realFileName.empty()) {
        record.line_ += REAL_NAME_QUOTE;
        for (char c : realFileName) {
            // Unsigned, so that bytes from 0x80 up are not taken for control bytes and the shift
            // below gives an index from 0 to 15. A quote, 0x22, becomes \22.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || c == REAL_NAME_QUOTE || c == REAL_NAME_ESCAPE) {
                record.line_ += REAL_NAME_ESCAPE;
                record.line_ += HEX[byte >> 4];
                record.line_ += HEX[byte & 0xF];
            } else {
                record.line_ += c;
            }
        }
        record.line_ += REAL_NAME_QUOTE;
    }
    return record;
}

namespace {

// The real file name a quoted, escaped tail holds; nothing when it is no such tail.
std::optional<std::string> quotedName(std::string_view tail) {
    if (tail.size() < 3 || tail.front() != REAL_NAME_QUOTE || tail.back() != REAL_NAME_QUOTE) {
        return std::nullopt;
    }
    std::string name;
    for (std::size_t at = 1; at + 1 < tail.size(); ++at) {
        const char c = tail[at];
        if (c == REAL_NAME_QUOTE) return std::nullopt;
        if (c != REAL_NAME_ESCAPE) {
            name += c;
            continue;
        }
        if (at + 3 >= tail.size()) return std::nullopt;
        const int high = hexValue(tail[at + 1]);
        const int low = hexValue(tail[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        at += 2;
    }
    // A file name of the folder holds no NUL, is neither it nor its parent, and holds a slash
    // only as the name of a file inside a zip archive of the folder ("pack.zip/MAP01.wad"), one
    // that stays inside its archive (a folder of it, "pack.zip/maps/", is no file).
    if (name.find('\0') != std::string::npos || name == "." || name == "..") return std::nullopt;
    if (name.find('/') != std::string::npos &&
        (!Addon::isArchiveMember(name) || nameFault(Addon::memberOf(name)) != MemberFault::None ||
         name.back() == '/' || name.find("//") != std::string::npos)) {
        return std::nullopt;
    }
    return name;
}

// The line past column 72 as this record writes it: the quoted real name or nothing, then the
// mission field or nothing.
struct Tail {
    std::string_view realName;  // the quoted name as stored, empty when there is none
    std::optional<Mission> mission;
};
std::optional<Tail> parseTail(std::string_view tail) {
    Tail parts;
    parts.mission = missionEnding(tail);
    if (parts.mission) tail.remove_suffix(missionField(*parts.mission).size());
    if (!tail.empty() && !quotedName(tail)) return std::nullopt;
    parts.realName = tail;
    return parts;
}

}  // namespace

std::optional<std::string> Record::realFileName() const {
    if (line_.size() <= RECORD_LENGTH) return std::nullopt;
    std::optional<Tail> tail = parseTail(std::string_view(line_).substr(RECORD_LENGTH));
    if (!tail || tail->realName.empty()) return std::nullopt;
    return quotedName(tail->realName);
}

std::optional<Mission> Record::mission() const {
    if (line_.size() <= RECORD_LENGTH) return std::nullopt;
    std::optional<Tail> tail = parseTail(std::string_view(line_).substr(RECORD_LENGTH));
    return tail ? tail->mission : std::nullopt;
}

void Record::setMission(std::optional<Mission> mission) {
    const std::string_view line(line_);
    std::optional<Tail> tail = parseTail(line.substr(std::min(line.size(), RECORD_LENGTH)));
    if (!tail) return;
    std::string kept = line_.substr(0, RECORD_LENGTH) + std::string(tail->realName);
    if (mission) kept += missionField(*mission);
    line_ = std::move(kept);
}

bool Record::isFree() const {
    return tag() == std::string(LEVEL_TAG_WIDTH, FILLER);
}
bool Record::refusesMark() const {
    return line_[TAG_AT] == FILLER;
}
bool Record::nameShowsFiller() const {
    return line_[NAME_AT + 1] == FILLER;
}

std::string Record::tag() const {
    return field(line_, TAG_AT, LEVEL_TAG_WIDTH);
}
// The tag must have at least four characters: a longer one is cut, but a shorter one would shorten
// the line and shift every later column.
void Record::setTag(std::string_view tag) {
    line_.replace(TAG_AT, LEVEL_TAG_WIDTH, tag.substr(0, LEVEL_TAG_WIDTH));
}

std::string Record::name() const {
    return field(line_, NAME_AT, NAME_WIDTH);
}
void Record::setAddonName(std::string_view baseName) {
    line_.replace(NAME_AT, NAME_WIDTH, paddedName(baseName));
}
std::string Record::addonName() const {
    std::string name = this->name();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

Record::NoteLines Record::noteLines() const {
    std::string text = notes();
    NoteLines lines;
    for (std::size_t i = 0; i < NOTE_LINES; ++i) lines[i] = text.substr(i * NOTE_WIDTH, NOTE_WIDTH);
    return lines;
}
void Record::setNoteLines(const NoteLines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Cut or padded to exactly 20 characters, so the three lines make the 60 that the replace
        // below needs.
        std::string padded = line.substr(0, NOTE_WIDTH);
        padded.resize(NOTE_WIDTH, ' ');
        text += padded;
    }
    line_.replace(NOTES_AT, NOTES_WIDTH, text);
    storeNoteBlanksAsFiller();
}

std::string Record::notes() const {
    std::string text = field(line_, NOTES_AT, NOTES_WIDTH);
    std::replace(text.begin(), text.end(), FILLER, ' ');
    return text;
}
void Record::storeNoteBlanksAsFiller() {
    std::replace(line_.begin() + NOTES_AT, line_.begin() + NOTES_AT + NOTES_WIDTH, ' ', FILLER);
}

std::string paddedName(std::string_view name) {
    std::string padded(name.substr(0, NAME_WIDTH));
    padded.resize(NAME_WIDTH, ' ');
    return padded;
}

}  // namespace mj
