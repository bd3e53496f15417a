// Text from the environment and from file names, printed on a terminal: no control gets
// through raw.
#include "system/printable.h"

#include <gtest/gtest.h>

namespace mj {
namespace {

TEST(EscapeControls, ControlBytesAreWrittenAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"ALPHA.WAD", "ALPHA.WAD"},
        {"x\x1b]0;OWNED\a", "x\\e]0;OWNED\\a"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\b\t\n\v\f\r", "\\b\\t\\n\\v\\f\\r"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x94\x8c \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x94\x8c \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // C1 CSI as UTF-8
        {"\x9b"
         "2J",
         "\\x9b2J"},                          // C1 CSI as one byte
        {"\xc0\x9b", "\\xc0\\x9b"},           // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xe2\x94", "\\xe2\\x94"},           // cut short
        {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(escapeControls(text), expected) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace mj
