// W.BAT within DOS's command-tail limit, and W.RSP beyond it.
#include "catalogue/batch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/write_faults.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

// A launch command of "DOOM " and the words.
LaunchCommand commandOf(const std::string& words, const std::vector<std::string>& names = {}) {
    LaunchCommand command;
    command.add("DOOM " + words);
    for (const std::string& name : names) {
        command.addFileName(name);
        command.add(" ");
    }
    return command;
}

TEST(BatchFilesTest, TheTailDecidesBetweenOneFileAndTwo) {
    struct Case {
        std::string words;
        std::vector<std::string> names;
        std::string batchLine2;  // empty: nothing may be written
        std::string response;    // empty: no W.RSP
        std::string uncarriable;
        std::size_t tailNeeded = 0;
    };
    const std::string fits(125, 'A');  // " " + 125 = a tail of 126
    const std::string tooLong(126, 'A');
    std::vector<std::string> nine;  // nine short names of 12 characters
    std::string nineOnALine;
    for (int i = 1; i <= 9; ++i) {
        nine.push_back(test::numbered("HANGAR~", i) + ".WAD");
        nineOnALine += nine.back() + " ";
    }
    std::vector<std::string> withPaths = nine;  // nine that need ".": 18 bytes more
    for (std::string& name : withPaths) name = "-" + name.substr(1);
    const std::vector<Case> cases = {
        {"-FILE A.WAD", {}, "DOOM -FILE A.WAD", "", ""},
        {fits, {}, "DOOM " + fits, "", ""},
        {tooLong, {}, "DOOM @W.RSP", tooLong + "\r\n", ""},
        // A name with '~' fits on a short line, which DOS passes whole.
        {"-FILE ", {"MYLEVE~1.WAD"}, "DOOM -FILE MYLEVE~1.WAD ", "", ""},
        // Too long with '~', '{' or '}': W.RSP holds the words before that name, and line 2
        // goes on with it and the names after it, in their order.
        {tooLong + " -FILE ",
         {"MYLEVE~1.WAD"},
         "DOOM @W.RSP MYLEVE~1.WAD",
         tooLong + " -FILE \r\n",
         ""},
        {tooLong + " -FILE ",
         {"A.WAD", "{A}.WAD", "B.WAD"},
         "DOOM @W.RSP {A}.WAD B.WAD",
         tooLong + " -FILE A.WAD \r\n",
         ""},
        // Nine short names and the warp: 124 bytes after DOOM, which DOS passes whole.
        {"-DEVPARM -WARP 2 4 -FILE ", nine,
         "DOOM @W.RSP " + nineOnALine.substr(0, nineOnALine.size() - 1),
         "-DEVPARM -WARP 2 4 -FILE \r\n", ""},
        // Nine that also need ".\" do not fit: nothing is made, and the need is said.
        {"-DEVPARM -WARP 2 4 -FILE ", withPaths, "", "", ".\\-ANGAR~1.WAD", 7 + 9 * 15},
    };
    for (const Case& c : cases) {
        BatchFiles files = buildBatchFiles(commandOf(c.words, c.names));
        EXPECT_EQ(files.uncarriable, c.uncarriable) << c.words;
        EXPECT_EQ(files.tailNeeded, c.tailNeeded) << c.words;
        EXPECT_EQ(files.responseFile, c.response) << c.words;
        if (c.batchLine2.empty()) {
            EXPECT_EQ(files.batch, "") << c.words;
        } else {
            EXPECT_EQ(files.batch, "@ECHO OFF\r\n" + c.batchLine2 + "\r\n") << c.words;
        }
    }
}

struct ExecuteLongTest : test::CommandTest {
    // Nine add-ons of eight characters, all marked, and the warp on: the line is 147 bytes.
    void SetUp() override {
        std::vector<std::pair<std::string, std::string>> addons;
        for (int i = 1; i <= 9; ++i)
            addons.push_back({test::numbered("LONGNAM", i) + ".WAD", "E1M1x"});
        start(addons);
        h.state.warps.set(Game::Doom, Level::episodeMission(2, 7));
        h.runLoop({"u"});
    }
};

TEST_F(ExecuteLongTest, NineLongNamesWithTheWarpGoThroughTheResponseFile) {
    h.runLoop({"e", KEY_ENTER});
    EXPECT_EQ(test::readBytes("W.BAT"), "@ECHO OFF\r\nDOOM @W.RSP\r\n");
    std::string expected = "-DEVPARM -WARP 2 7 -FILE";
    for (int i = 1; i <= 9; ++i) expected += " LONGNAM" + std::to_string(i) + ".WAD";
    EXPECT_EQ(test::readBytes("W.RSP"), expected + " \r\n");
}

TEST_F(ExecuteLongTest, AShortLineLeavesAnOldResponseFileAlone) {
    test::writeBytes("W.RSP", "old");
    h.runLoop({"u", "e", KEY_ENTER});  // nothing marked: the selected add-on alone
    EXPECT_EQ(test::readBytes("W.BAT"),
              "@ECHO OFF\r\nDOOM -DEVPARM -WARP 2 7 -FILE LONGNAM1.WAD\r\n");
    EXPECT_EQ(test::readBytes("W.RSP"), "old");
}

TEST_F(ExecuteLongTest, AFailedResponseFileLeavesTheOldPair) {
    test::writeBytes("W.BAT", "old bat");
    test::writeBytes("W.RSP", "old rsp");
    injectWriteFault(WriteStep::Rename, ENOSPC);
    h.runLoop({"e", KEY_ENTER});
    EXPECT_TRUE(test::wasShown(h.terminal, 11, 30, " │ Disk full"));
    EXPECT_EQ(test::readBytes("W.BAT"), "old bat");
    EXPECT_EQ(test::readBytes("W.RSP"), "old rsp");
}

// W.BAT cannot be written (a directory holds its name): W.RSP gets its old content back, or
// goes when there was none.
TEST_F(ExecuteLongTest, AFailedBatchFilePutsTheOldResponseFileBack) {
    std::filesystem::create_directory("W.BAT");
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "an old W.RSP" : "no W.RSP");
        if (existed) test::writeBytes("W.RSP", "old rsp");
        h.runLoop({"e", KEY_ENTER, "x"});
        EXPECT_TRUE(test::wasShown(h.terminal, 12, 30, " │ W.BAT"));
        EXPECT_EQ(std::filesystem::exists("W.RSP"), existed);
        if (existed) {
            EXPECT_EQ(test::readBytes("W.RSP"), "old rsp");
        }
        std::filesystem::remove("W.RSP");
    }
}

// Nine names that W.RSP cannot carry and that each need ".\\" do not fit after @W.RSP either:
// the box says why and what to do, within its width, and nothing is written.
struct ExecuteTooLongTest : test::CommandTest {};

TEST_F(ExecuteTooLongTest, ANineNameLineThatNoFileCanCarryIsExplained) {
    std::vector<std::pair<std::string, std::string>> addons;
    for (int i = 1; i <= 9; ++i) addons.push_back({test::numbered("-ANGAR~", i) + ".WAD", "E1M1x"});
    start(addons);
    h.state.warps.set(Game::Doom, Level::episodeMission(2, 7));
    test::writeBytes("W.BAT", "old bat");
    h.runLoop({"u", "e", KEY_ENTER, "x"});
    const std::vector<std::string> box = {
        " │ Command line too long       │ ", " │ (142 of DOS's 126 bytes)    │ ",
        " │ W.RSP cannot hold           │ ", " │ .\\-ANGAR~1.WAD or the names │ ",
        " │ after it. Mark fewer        │ ", " │ add-ons, or give them DOS   │ ",
        " │ names.                      │ "};
    for (std::size_t row = 0; row < box.size(); ++row) {
        EXPECT_TRUE(test::wasShown(h.terminal, 11 + static_cast<int>(row), 30, box[row]))
            << box[row];
    }
    EXPECT_EQ(test::readBytes("W.BAT"), "old bat");
    EXPECT_FALSE(std::filesystem::exists("W.RSP"));
}

}  // namespace
}  // namespace mj
