/*
 * Turns the text of a UMAPINFO lump into map entries in a single forward pass. Scanner cuts the
 * text into tokens and looks at most one token ahead; Reader pulls those tokens and checks them
 * against the grammar, one map block and one property at a time. Failure is sticky: the reading
 * loops stop once Reader's ok_ is cleared or Scanner's broken_ is set, and read() then gives up
 * the maps gathered so far. mapNameOf answers two separate questions, whether a name is well
 * formed for the game and whether it has a Level, because only the first decides if the lump is
 * refused.
 */
#include "wad/umapinfo.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mj {
namespace {

// End is also what a string without its closing quote yields, so whatever the reader expects next
// fails. Boolean is apart from Identifier, so `true` can be neither a key nor a map name.
enum class Kind { End, Identifier, String, Integer, Float, Boolean, Punctuation };

struct Token {
    Kind kind = Kind::End;
    std::string text;  // an identifier in lower case, a string unescaped, a punctuation mark
};

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isOctal(char c) {
    return c >= '0' && c <= '7';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Takes only what isHex accepts. Setting bit 0x20 turns an upper-case letter into its lower-case
// one: 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 = 11.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}
// ASCII only and independent of the locale: bytes above 127 pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// The text of a string constant between its quotes, its escapes taken as C takes them; a NUL
// byte, raw or escaped, ends it.
std::string unescape(std::string_view raw) {
    std::string text;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        char c = raw[at];
        // A backslash that is the last byte has nothing to escape and is kept as an ordinary
        // character.
        if (c != '\\' || at + 1 == raw.size()) {
            if (c == '\0') break;
            text += c;
            continue;
        }
        char next = raw[++at];
        // The two strings pair up by position: 'n' is at index 3 of FROM, and index 3 of TO is the
        // line feed.
        static constexpr std::string_view FROM = "abfntrv?";
        static constexpr std::string_view TO = "\a\b\f\n\t\r\v?";
        if (auto simple = FROM.find(next); simple != std::string_view::npos) {
            c = TO[simple];
        } else if (next == '\n') {
            continue;  // a line continued
        } else if (next == 'x' || next == 'X') {
            int value = 0;
            // At most two digits are taken, so `\x414` gives 'A' and then a plain '4'. With no
            // digit at all the value stays 0, which ends the text below.
            for (int digits = 0; digits < 2 && at + 1 < raw.size() && isHex(raw[at + 1]); ++digits)
                value = value * 16 + hexValue(raw[++at]);
            c = static_cast<char>(value);
        } else if (isOctal(next)) {
            // The first digit is already in `next`, so up to two more follow: `\101` is 1 * 64 + 0
            // * 8 + 1 = 65, 'A'. A value above 255 keeps its low eight bits in the cast.
            int value = next - '0';
            for (int digits = 0; digits < 2 && at + 1 < raw.size() && isOctal(raw[at + 1]);
                 ++digits)
                value = value * 8 + (raw[++at] - '0');
            c = static_cast<char>(value);
        } else {
            // Any other escaped character stands for itself, which is how `\"` and `\\` get into a
            // text.
            c = next;
        }
        // Catches a NUL that an escape made, such as `\0`; the raw one is caught above.
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// The lump's tokens, one at a time. A string without its closing quote is a syntax error.
class Scanner {
  public:
    // Skipping blanks here and after each token keeps at_ on the start of a token or at the end,
    // so a lump of nothing but blanks and comments is at its end from the start.
    explicit Scanner(std::string_view text) : text_(text) { skipBlanks(); }

    // Does not count a token that was peeked but not taken. Reader::read may rely on it because a
    // good block ends by taking its '}', which leaves no token waiting.
    bool atEnd() const { return at_ >= text_.size(); }
    bool broken() const { return broken_; }

    // The reference is to next_, which the next scan overwrites; use take() for a token that has
    // to last.
    const Token& peek() {
        if (!peeked_) {
            next_ = scan();
            peeked_ = true;
        }
        return next_;
    }
    Token take() {
        peek();
        peeked_ = false;
        return next_;
    }
    bool takeIf(Kind kind) {
        if (peek().kind != kind) return false;
        take();
        return true;
    }
    // Compares the whole mark, so '=' does not match the token "==".
    bool takeIf(char mark) {
        if (peek().kind != Kind::Punctuation || peek().text != std::string_view(&mark, 1))
            return false;
        take();
        return true;
    }

  private:
    // NUL bytes count as blanks. A block comment that is never closed runs to the end of the text
    // without being an error.
    void skipBlanks() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
            if (c == ' ' || c == '\t' || c == '\0' || c == '\r' || c == '\n') {
                ++at_;
            } else if (c == '/' && next == '/') {
                auto end = text_.find_first_of("\r\n", at_);
                at_ = end == std::string_view::npos ? text_.size() : end;
            } else if (c == '/' && next == '*') {
                auto end = text_.find("*/", at_ + 2);
                at_ = end == std::string_view::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    Token scan() {
        Token token;
        // Nothing moves at the end, so scanning again keeps giving End tokens.
        if (atEnd()) return token;
        std::size_t start = at_;
        char c = text_[at_++];
        if (c == '_' || c == '$' || isLetter(c)) {
            // Slashes and backslashes belong to an identifier once it has begun, so `map01//x` is
            // one token; a comment after an identifier needs a blank before it.
            while (at_ < text_.size() &&
                   (text_[at_] == '_' || isLetter(text_[at_]) || isDigit(text_[at_]) ||
                    text_[at_] == '/' || text_[at_] == '\\'))
                ++at_;
            token.kind = Kind::Identifier;
            for (char letter : text_.substr(start, at_ - start)) token.text += lower(letter);
            if (token.text == "true" || token.text == "false") token.kind = Kind::Boolean;
        } else if (isDigit(c) || c == '.') {
            token.kind = scanNumber(c);
            token.text = std::string(text_.substr(start, at_ - start));
        } else if (c == '"') {
            // A backslash steps over the character after it, so `\"` does not close the string.
            // That step can land one past the end of the text, hence the >= below.
            std::size_t end = at_;
            while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
            if (end >= text_.size()) {
                // Moving to the end makes atEnd() true, and broken_ is what tells this apart from
                // a lump that ended well.
                broken_ = true;
                at_ = text_.size();
                return token;
            }
            token.kind = Kind::String;
            token.text = unescape(text_.substr(at_, end - at_));
            at_ = end + 1;
        } else {
            // One mark, or two that make one operator: "==" is not "=".
            token.kind = Kind::Punctuation;
            // Any byte that starts nothing else becomes a mark here; it is the reader that refuses
            // it.
            token.text = c;
            static constexpr std::array<std::string_view, 8> PAIRS = {"&&", "||", "<<", ">>",
                                                                      "==", "!=", ">=", "<="};
            if (at_ < text_.size()) {
                const char pair[2] = {c, text_[at_]};
                for (auto known : PAIRS) {
                    if (known == std::string_view(pair, 2)) {
                        token.text += text_[at_++];
                        break;
                    }
                }
            }
        }
        skipBlanks();
        return token;
    }

    // A number that started with `first`: decimal, octal after a leading 0 (its digits end at
    // an 8 or a 9), hexadecimal after 0x, or with a point or an exponent a fraction.
    Kind scanNumber(char first) {
        // `first` is already consumed. This function only moves at_; scan() cuts the number's text
        // from where the token started.
        auto digitsWhile = [&](auto accepts) {
            while (at_ < text_.size() && accepts(text_[at_])) ++at_;
        };
        if (first == '.') {
            digitsWhile(isDigit);
            scanExponent();
            return Kind::Float;
        }
        // Must come before the octal case, which would stop at the 'x', and before the exponent
        // test, since 'e' is a digit here.
        if (first == '0' && at_ < text_.size() && (text_[at_] == 'x' || text_[at_] == 'X')) {
            ++at_;
            digitsWhile(isHex);
            return Kind::Integer;
        }
        // `08` is therefore two tokens, 0 and 8: as a `partime` value the 0 is taken, and the 8
        // then fails where a key or '}' is due.
        if (first == '0') {
            digitsWhile(isOctal);
        } else {
            digitsWhile(isDigit);
        }
        // Only a lower-case 'e' counts: `1E5` is the integer 1 followed by the identifier "e5".
        // `1e` alone is a fraction whose 'e' is left for the next token.
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e')) {
            if (text_[at_] == '.') {
                ++at_;
                digitsWhile(isDigit);
            }
            scanExponent();
            return Kind::Float;
        }
        return Kind::Integer;
    }

    void scanExponent() {
        if (at_ + 1 >= text_.size() || text_[at_] != 'e') return;
        char next = text_[at_ + 1];
        if (!isDigit(next) && next != '+' && next != '-') return;
        // Steps over the 'e' and the sign or first digit behind it; digits after a sign are not
        // required.
        at_ += 2;
        while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }

    std::string_view text_;
    // Where scanning goes on: already past the token in next_, even while that one is only peeked.
    std::size_t at_ = 0;
    bool peeked_ = false;
    bool broken_ = false;
    Token next_;
};

// Whether `name` (upper case) is a map name of `game` as the game writes one: "E" number "M"
// number, or "MAP" and a number of two digits or more, with no leading zeros beyond those, no
// more than 8 characters. The level it names, when the program has it.
struct MapName {
    // Can be true without a level: E1M10 is well formed, but its mission is outside 1 to 9.
    bool valid = false;
    std::optional<Level> level;
};

// The number at the start of `digits` written as "%d" writes it (no sign, no leading zero), at
// least `width` digits; its length, or 0.
std::size_t canonicalNumber(std::string_view digits, std::size_t width, int& value) {
    std::size_t length = 0;
    while (length < digits.size() && isDigit(digits[length])) ++length;
    // Six digits at most keep the value below 1,000,000, so the sum cannot overflow an int.
    if (length == 0 || length > 6) return 0;
    // With width 2, "07" gives 7 while "007" and "7" are refused; with width 1, "0" is accepted
    // and "01" is not.
    if (length > width && digits[0] == '0') return 0;
    if (length < width) return 0;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) value = value * 10 + (digits[i] - '0');
    return length;
}

MapName mapNameOf(std::string_view name, Game game) {
    MapName result;
    if (name.size() > 8) return result;
    int first = 0;
    int second = 0;
    if (game == Game::Doom2) {
        if (name.substr(0, 3) != "MAP") return result;
        std::size_t digits = canonicalNumber(name.substr(3), 2, first);
        // The digits have to reach the end of the name, so "MAP07A" is refused.
        if (digits == 0 || 3 + digits != name.size()) return result;
        result.valid = true;
        if (first >= 1 && first <= MOST_MAPS) result.level = Level::ofMap(first);
        return result;
    }
    if (name.empty() || name[0] != 'E') return result;
    std::size_t episode = canonicalNumber(name.substr(1), 1, first);
    // The length test comes first, so that a name ending after its episode number is not read past
    // its end.
    if (episode == 0 || 1 + episode >= name.size() || name[1 + episode] != 'M') return result;
    std::size_t mission = canonicalNumber(name.substr(2 + episode), 1, second);
    // For "E1M10" the episode takes 1 digit and the mission 2, and 2 + 1 + 2 = 5 is the whole
    // name.
    if (mission == 0 || 2 + episode + mission != name.size()) return result;
    result.valid = true;
    if (first >= 1 && first <= 9 && second >= 1 && second <= 9)
        result.level = Level::episodeMission(first, second);
    return result;
}

std::string upperCase(std::string_view text) {
    std::string result;
    for (char c : text) result += upper(c);
    return result;
}

// Reads the lump block by block; any syntax error makes `ok` false and ends the reading.
class Reader {
  public:
    Reader(std::string_view text, Game game) : scanner_(text), game_(game) {}

    // An empty lump gives an empty list, not nullopt. The maps are moved out, so a Reader serves
    // for one reading.
    std::optional<std::vector<UmapinfoMap>> read() {
        while (ok() && !scanner_.atEnd()) readMap();
        if (!ok()) return std::nullopt;
        return std::move(maps_);
    }

  private:
    bool ok() const { return ok_ && !scanner_.broken(); }
    void fail() { ok_ = false; }
    // A token of the wrong kind is left in place; only a matching one is taken.
    bool expect(Kind kind, Token* token = nullptr) {
        if (scanner_.peek().kind != kind) {
            fail();
            return false;
        }
        Token taken = scanner_.take();
        if (token) *token = std::move(taken);
        return true;
    }
    // Returns the state of the whole reading, so it is false after an earlier failure even when
    // the mark was there.
    bool expect(char mark) {
        if (!scanner_.takeIf(mark)) fail();
        return ok_;
    }

    void readMap() {
        Token keyword;
        Token name;
        if (!expect(Kind::Identifier, &keyword) || keyword.text != "map" ||
            !expect(Kind::Identifier, &name)) {
            fail();
            return;
        }
        // The scanner lowered the name, and mapNameOf compares with capitals.
        MapName map = mapNameOf(upperCase(name.text), game_);
        if (!map.valid) {
            fail();
            return;
        }
        UmapinfoMap entry;
        if (!expect('{')) return;
        while (ok() && !scanner_.takeIf('}')) readProperty(entry);
        // A block whose map has no level is still read to its '}', so a syntax error in it refuses
        // the lump like any other.
        if (!ok() || !map.level) return;
        entry.level = *map.level;
        // Overwriting in place keeps the first block's position: blocks for MAP01, MAP02 and MAP01
        // give MAP01 with the last block's names, then MAP02. Names the later block lacks are not
        // carried over.
        for (auto& known : maps_) {
            if (known.level == entry.level) {
                known = std::move(entry);
                return;
            }
        }
        maps_.push_back(std::move(entry));
    }

    // "clear", where a key takes it in place of its value.
    bool takeClear() {
        // True means that an identifier was taken, not that it was "clear": another word fails the
        // reading, and the caller then skips its value.
        if (scanner_.peek().kind != Kind::Identifier) return false;
        if (scanner_.take().text != "clear") fail();
        return true;
    }
    // A lump name: a string of up to 8 characters.
    bool lumpName(std::string* text = nullptr) {
        Token token;
        if (!expect(Kind::String, &token)) return false;
        // Counted after the escapes are resolved, so `\x41` is one character.
        if (token.text.size() > 8) fail();
        if (text) *text = upperCase(token.text);
        return ok_;
    }
    // A whole number, with a sign or none.
    void integer() {
        // '+' is tried only when there was no '-', so at most one sign is taken.
        if (!scanner_.takeIf('-')) scanner_.takeIf('+');
        expect(Kind::Integer);
    }
    void strings() {
        do {
            expect(Kind::String);
        } while (ok() && scanner_.takeIf(','));
    }

    void readProperty(UmapinfoMap& entry) {
        Token key;
        if (!expect(Kind::Identifier, &key) || !expect('=')) return;
        const std::string& name = key.text;
        Token value;
        if (name == "levelname") {
            if (expect(Kind::String, &value)) entry.levelName = value.text;
        } else if (name == "label") {
            if (takeClear()) {
                entry.label = std::string();
            } else if (expect(Kind::String, &value)) {
                entry.label = value.text;
            }
        } else if (name == "author") {
            expect(Kind::String);
        } else if (name == "next" || name == "nextsecret") {
            std::string map;
            // Only the form of the name matters here: a map without a level, such as E1M10, is
            // accepted.
            if (lumpName(&map) && !mapNameOf(map, game_).valid) fail();
        } else if (name == "levelpic" || name == "skytexture" || name == "music" ||
                   name == "endpic" || name == "exitpic" || name == "enterpic" ||
                   name == "interbackdrop" || name == "intermusic") {
            lumpName();
        } else if (name == "endcast" || name == "endbunny" || name == "endgame" ||
                   name == "nointermission") {
            expect(Kind::Boolean);
        } else if (name == "partime") {
            integer();
        } else if (name == "intertext" || name == "intertextsecret") {
            if (!takeClear()) strings();
        } else if (name == "episode") {
            // The chain reads a lump name and up to two strings. Each comma is optional, but once
            // one is taken a string has to follow it.
            if (!takeClear() && lumpName() && scanner_.takeIf(',') && expect(Kind::String) &&
                scanner_.takeIf(','))
                expect(Kind::String);
        } else if (name == "bossaction") {
            // A thing's name, a line special and a sector tag; or "clear".
            Token thing;
            // After "clear" the condition is false without a failure, so no numbers are asked for.
            if (expect(Kind::Identifier, &thing) && thing.text != "clear" && expect(',')) {
                integer();
                if (expect(',')) integer();
            }
        } else {
            // A key this program does not know: one value or a list, each a number (with a
            // sign or none), a string, an identifier or true/false.
            do {
                if (scanner_.takeIf('-') || scanner_.takeIf('+')) {
                    Kind kind = scanner_.take().kind;
                    if (kind != Kind::Integer && kind != Kind::Float) fail();
                    // In a do-while this jumps to the condition, so a comma after a signed number
                    // still continues the list.
                    continue;
                }
                Kind kind = scanner_.take().kind;
                // End is refused too, for a text that stops right after '=' or a comma.
                if (kind == Kind::End || kind == Kind::Punctuation) fail();
            } while (ok() && scanner_.takeIf(','));
        }
    }

    Scanner scanner_;
    Game game_;
    bool ok_ = true;
    std::vector<UmapinfoMap> maps_;
};

}  // namespace

// The entries own their strings, so `text` has to last only for this call.
std::optional<std::vector<UmapinfoMap>> readUmapinfo(std::string_view text, Game game) {
    return Reader(text, game).read();
}

}  // namespace mj
