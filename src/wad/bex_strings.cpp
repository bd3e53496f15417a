#include "wad/bex_strings.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mj {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view leftTrimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return result;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && upperCase(text.substr(0, start.size())) == start;
}

// "\n" (or "\N") as a line break, the way the engines store a patch's text.
std::string withLineBreaks(std::string_view text) {
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() &&
            (text[at + 1] == 'n' || text[at + 1] == 'N')) {
            result += '\n';
            ++at;
        } else {
            result += text[at];
        }
    }
    return result;
}

// The lines of a text: ended by LF, with a CR before it (or any CRs at the end) left out.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (at_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(at_, end - at_);
        at_ = end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

BexLevelNames BexLevelNames::read(std::string_view text) {
    BexLevelNames names;
    Lines lines(text);
    std::string_view line;
    bool inStrings = false;
    std::string key;
    std::string held;  // the text of a line that ended in "\", and what continued it
    bool holding = false;
    while (lines.next(line)) {
        if (!inStrings) {
            inStrings = startsWithIgnoringCase(line, "[STRINGS]");
            continue;
        }
        if (!line.empty() && line.front() == '#') continue;
        if (line.empty() && !holding) {
            inStrings = false;
            continue;
        }
        std::string_view part;
        if (holding) {
            part = leftTrimmed(line);
        } else {
            auto equals = line.find('=');
            if (equals == std::string_view::npos) continue;
            part = trimmed(line.substr(equals + 1));
            if (part.empty()) continue;
            key = upperCase(trimmed(line.substr(0, equals)));
        }
        // What is held starts without blanks; only its end needs them taken off, and only
        // there, so that a patch of many continued lines is read in one pass.
        held += part;
        while (!held.empty() && isBlank(held.back())) held.pop_back();
        if (!held.empty() && held.back() == '\\') {
            held.pop_back();
            holding = true;
            continue;
        }
        holding = false;
        if (!held.empty()) names.names_[key] = withLineBreaks(held);
        held.clear();
    }
    return names;
}

std::optional<std::string> BexLevelNames::nameOf(const Level& level) const {
    auto find = [&](const std::string& key) -> std::optional<std::string> {
        auto found = names_.find(key);
        if (found == names_.end()) return std::nullopt;
        return found->second;
    };
    if (!level.isMap()) return find("HUSTR_" + level.markerName());
    const std::string number = std::to_string(level.map());
    for (const char* series : {"HUSTR_", "THUSTR_", "PHUSTR_"})
        if (auto name = find(series + number)) return name;
    return std::nullopt;
}

void BexLevelNames::takeOver(const BexLevelNames& later) {
    for (const auto& [key, name] : later.names_) names_[key] = name;
}

}  // namespace mj
