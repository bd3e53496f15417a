// Launch words: no file name ever reaches the game, or DOS, as an option or a response file.
#include <gtest/gtest.h>

#include "catalogue/launch.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::readBytes;

struct NameCase {
    std::string name;
    std::string argument;  // what the game is given
    std::string word;      // what W.BAT holds
};

const std::vector<NameCase> NAME_CASES = {
    {"@RESP.WAD", "./@RESP.WAD", ".\\@RESP.WAD"},
    {"-X.WAD", "./-X.WAD", ".\\-X.WAD"},
    {"@.WAD", "./@.WAD", ".\\@.WAD"},
    {"-.WAD", "./-.WAD", ".\\-.WAD"},
    {"ALPHA.WAD", "ALPHA.WAD", "ALPHA.WAD"},
    {"A@B.WAD", "A@B.WAD", "A@B.WAD"},
    {"X-.WAD", "X-.WAD", "X-.WAD"},
    {"~1.WAD", "~1.WAD", "~1.WAD"},
};

TEST(LaunchWordsNameTest, ANameThatLooksLikeAnOptionOrResponseFileIsGivenAsAPath) {
    for (const NameCase& c : NAME_CASES) {
        // As the random run adds a name: whole; as Execute does: the base name, then ".WAD ".
        LaunchCommand whole;
        whole.add("DOOM -FILE ");
        whole.addFileName(c.name);
        whole.add(" -SKILL 3");
        EXPECT_EQ(whole.arguments(),
                  (std::vector<std::string>{"DOOM", "-FILE", c.argument, "-SKILL", "3"}))
            << c.name;
        EXPECT_EQ(whole.text(), "DOOM -FILE " + c.word + " -SKILL 3") << c.name;

        LaunchCommand pieces;
        pieces.add("DOOM -FILE ");
        pieces.addFileName(c.name.substr(0, c.name.size() - 4));
        pieces.add(".WAD ");
        EXPECT_EQ(pieces.arguments(), (std::vector<std::string>{"DOOM", "-FILE", c.argument}))
            << c.name;
        EXPECT_EQ(pieces.text(), "DOOM -FILE " + c.word + " ") << c.name;
    }
}

struct LaunchWordsTest : test::CommandTest {};

TEST_F(LaunchWordsTest, ExecuteAndTheRandomRunShowThePlainNameAndStartThePath) {
    // Beside "@RESP.WAD" lies the text file the game would read as its options.
    start({{"@RESP.WAD", "xE1M3x"}, {"-X.WAD", "xE2M1x"}});
    test::writeBytes("RESP.WAD", "-config /etc/passwd\n");
    EXPECT_EQ(test::screenText(h.screen, 4, 5, 7, 13), "@RESP    E1M3\n-X       E2M1");

    h.state.marks.setMarked(1, true);
    h.state.marks.setMarked(2, true);
    h.runLoop({"E", KEY_ENTER});
    EXPECT_EQ(readBytes("W.BAT"), "@ECHO OFF\r\nDOOM -FILE .\\@RESP.WAD .\\-X.WAD \r\n");

    h.state.marks.clear();
    for (int trial = 0; trial < 40; ++trial) {
        h.runLoop({"r", "3"});
    }
    int seen = 0;
    for (const std::vector<std::string>& words : h.launches) {
        ASSERT_GE(words.size(), 3u);
        EXPECT_TRUE(words[2] == "./@RESP.WAD" || words[2] == "./-X.WAD") << words[2];
        seen |= words[2] == "./@RESP.WAD" ? 1 : 2;
    }
    EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace mj
