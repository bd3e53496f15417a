/*
 * Checks that raw terminal bytes become the PC key codes the program works with, and that an
 * unfinished sequence is held back until more bytes come. The table test feeds whole inputs
 * through a helper that calls the decoder repeatedly, cutting off the bytes each call used. The
 * last test calls the decoder directly, because its flag for "no more to come" decides between
 * waiting and settling for what is there.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include "terminal/keys.h"

namespace mj {
namespace {

// The key of function key Fn, n from 1 to 12.
Key functionKey(int n) {
    if (n == 11) return scanKey(scan::F11);
    if (n == 12) return scanKey(scan::F12);
    // F1 to F10 are taken as consecutive scan codes, so n = 5 gives F1 + 4. F11 and F12 lie
    // outside that run and are handled above. The sum is an int, hence the cast.
    return scanKey(static_cast<char>(scan::F1 + n - 1));
}

// Decodes all of the bytes, with no more to come, into the keys they stand for.
std::vector<Key> decodeAll(std::string bytes) {
    std::vector<Key> keys;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // With true the decoder must always return a result, since it is dereferenced unchecked.
        auto decoded = decodeKey(rest, true);
        // An empty key means the bytes were used up but stand for no key, like the unknown
        // sequence before "x".
        if (!decoded->key.empty()) keys.push_back(decoded->key);
        // A length of 0 would make this loop endless.
        rest.remove_prefix(decoded->length);
    }
    return keys;
}

struct Case {
    const char* name;
    // Built from a literal, this stops at the first zero byte; a case containing one needs an
    // explicit length.
    std::string bytes;
    std::vector<Key> keys;
};

TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeyCodes) {
    // Some literals are split because a hex escape swallows every hex digit after it: "\x1b"
    // followed by "1" must not become one escape. Order matters too: in "\x1b\x1bq" the first
    // escape is a key and the rest is a dropped alt-q, leaving just KEY_ESC.
    const std::vector<Case> cases = {
        {"letters keep their case", "aA", {"a", "A"}},
        {"enter is 13", "\r", {KEY_ENTER}},
        {"backspace (DEL) is 8", "\x7f", {"\b"}},
        {"tab", "\t", {"\t"}},
        {"lone escape", "\x1b", {KEY_ESC}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}},
        {"application-mode arrows", "\x1bOA\x1bOD", {KEY_UP, KEY_LEFT}},
        {"arrows with modifiers", "\x1b[1;5A", {KEY_UP}},
        {"home end",
         "\x1b[H\x1b[F\x1b[1~\x1b[4~",
         {scanKey(scan::HOME), scanKey(scan::END), scanKey(scan::HOME), scanKey(scan::END)}},
        {"ins del pgup pgdn",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {scanKey(scan::INSERT), scanKey(scan::DELETE), scanKey(scan::PAGE_UP),
          scanKey(scan::PAGE_DOWN)}},
        {"F1-F4 (SS3)", "\x1bOP\x1bOS", {functionKey(1), functionKey(4)}},
        {"F5 F10 F11 F12",
         "\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
         {functionKey(5), functionKey(10), functionKey(11), functionKey(12)}},
        {"linux console F1", "\x1b[[A", {functionKey(1)}},
        {"unknown sequence is dropped", "\x1b[99~x", {"x"}},
        {"line feed is enter (tmux keypad enter, ctrl-j)", "\n", {KEY_ENTER}},
        {"keypad enter in keypad-transmit mode", "\x1bOM", {KEY_ENTER}},
        {"alt with a letter is one key, ignored", "\x1bqy", {"y"}},
        {"alt with enter, backspace or a digit",
         "\x1b\r\x1b\x7f\x1b"
         "1",
         {}},
        {"alt with a utf-8 letter", "\x1b\xc3\xa9z", {"z"}},
        {"alt with an arrow", "\x1b\x1b[Ax", {"x"}},
        {"two escapes", "\x1b\x1b", {KEY_ESC, KEY_ESC}},
        {"escape, escape, then a letter", "\x1b\x1bq", {KEY_ESC}},
        {"utf-8 middle dot is code 250", "\xc2\xb7", {"\xfa"}},
        {"utf-8 letters are their code page 437 codes: e acute, u umlaut, i diaeresis",
         "\xc3\xa9\xc3\x9c\xc3\xaf",
         {"\x82", "\x9a", "\x8b"}},
        {"utf-8 box line, shade and sharp s",
         "\xe2\x94\x80\xe2\x96\x91\xc3\x9f",
         {"\xc4", "\xb0", "\xe1"}},
        {"utf-8 glyphs of the control codes are dropped (smiley, musical note)",
         "\xe2\x98\xba\xe2\x99\xaa"
         "a",
         {"a"}},
        {"utf-8 without a code page 437 form is dropped",
         "\xe2\x82\xac"
         "a",
         {"a"}},
        {"stray continuation byte is dropped", "\x80z", {"z"}},
        {"ctrl-c arrives as a key", "\x03", {KEY_CTRL_C}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.name;
    }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUnlessNoMoreCame) {
    // An empty result asks for more bytes: a lone escape could still begin an arrow or an alt key.
    EXPECT_FALSE(decodeKey("\x1b", false));
    EXPECT_FALSE(decodeKey("\x1b[", false));
    EXPECT_FALSE(decodeKey("\x1b[1;5", false));
    EXPECT_FALSE(decodeKey("\xe2\x94", false));
    EXPECT_FALSE(decodeKey("\x1b\x1b", false));
    EXPECT_FALSE(decodeKey("\x1b\xc3", false));
    // Once nothing more can come, the escape counts alone. Length 1 leaves "[" for the next call.
    auto lone = decodeKey("\x1b[", true);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->key, "\x1b");
    EXPECT_EQ(lone->length, 1u);
}

}  // namespace
}  // namespace mj
