/*
 * Drives the print command with scripted keys and checks what lands in WADINFO.TXT, what the print
 * service receives and what the screen shows. Each test calls start, directly or through SetUp,
 * then runLoop, which feeds the keys to the main loop. The harness h keeps its catalogue, marks
 * and screen between runs, so a test can change a record and print again. Failures come from
 * replacing h.services.print or from an injected write fault.
 */
#include <gtest/gtest.h>

#include "app/slot_layout.h"
#include "files/write_faults.h"
#include "system/cp437.h"
#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"

namespace mj {
namespace {

using test::makeRecord;
using test::readBytes;

// Columns 33-60 of a row of a frame (the text of a message box's line), as UTF-8.
std::string boxRow(const ScreenGrid& frame, int row) {
    std::string text;
    // Rows and columns count from 1, the grid from 0. The bytes are gathered as CP437 first and
    // converted together, so the result may hold more bytes than the 28 columns read.
    for (int column = 33; column <= 60; ++column) {
        text += static_cast<char>(
            frame[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)]
                .character);
    }
    return cp437ToUtf8(text);
}

struct PrintTest : test::CommandTest {
    void SetUp() override {
        start({{"AB.WAD", "E1M1x"}, {"LONGNAME.WAD", "E2M2x"}},
              {makeRecord("E1M1", "AB", "first line of notesxsecond"),
               makeRecord("E2M2", "LONGNAME")});
    }
    // Each line is 8 columns of name, a space, 4 of level tag, a space and 60 of notes: 74
    // characters, then CR LF.
    const std::string report =
        "AB       E1M1 first line of notesxsecond                                  \r\n"
        "LONGNAME E2M2                                                             \r\n";
};

TEST_F(PrintTest, MenuAndCancelCreatesNothing) {
    std::string before = test::dump(h.screen);
    h.runLoop({"p", "3", "x", KEY_ENTER, KEY_ESC});
    // Other keys leave the box open; ESC closes it.
    EXPECT_TRUE(test::matchesGolden("print_box", h.terminal.frameBeforeLast()));
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_FALSE(std::filesystem::exists("WADINFO.TXT"));
}

TEST_F(PrintTest, ReportGoesToTheFileWithSeventyFourCharacterLines) {
    h.runLoop({"P", "2"});
    EXPECT_EQ(readBytes("WADINFO.TXT"), report);
    h.state.record(2) = makeRecord("E2M2", "LONGNAME", "changed");
    h.runLoop({"p", "@"});
    // 76 skips the whole first line with its CR LF, and 14 the second line's name, tag and their
    // two spaces, which leaves the start of its notes.
    EXPECT_EQ(readBytes("WADINFO.TXT").substr(76 + 14, 7), "changed");
    EXPECT_EQ(h.state.record(1), makeRecord("E1M1", "AB", "first line of notesxsecond"));
}

TEST_F(PrintTest, ReportGoesToThePrinter) {
    h.runLoop({"p", "1", "p", "!"});
    EXPECT_EQ(h.printed, (std::vector<std::string>{report, report}));
}

// A catalogue edited by other means may hold control bytes in its notes and tags: neither the
// file nor the printer gets one, each is shown as '?'.
TEST_F(PrintTest, ControlBytesOfTheCatalogueReachNeitherFileNorPrinter) {
    // The length is given because the text holds a NUL, at which a plain C string would end.
    const std::string notes("\x1b[2J\x07\x08\0\x7f\r\nend", 13);
    // The literal is split after \x1b because A and B are hex digits and would be read into the
    // escape. 13 bytes of notes and 47 fillers make the 60 of the field.
    h.state.record(1) = Record(
        "E1M\x1b"
        "AB      " +
        notes + std::string(47, FILLER));
    const std::string line = "AB       E1M? ?[2J??????end" + std::string(47, ' ') + "\r\n";
    h.runLoop({"p", "2", "p", "1"});
    const std::string file = readBytes("WADINFO.TXT");
    EXPECT_EQ(file.substr(0, line.size()), line);
    ASSERT_EQ(h.printed.size(), 1u);
    EXPECT_EQ(h.printed[0], file);
    for (char c : file.substr(0, file.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c != '\r' && c != '\n') {
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
        }
    }
    // The loop above lets CR and LF pass, so this count is what shows that the line feed in the
    // notes added no third line.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
}

TEST_F(PrintTest, PrinterFaultShowsTheErrorBoxAndTheProgramGoesOn) {
    h.services.print = [](std::string_view) { throw SystemError(ENODEV, "LPT1:"); };
    const std::string catalogue = test::readBytes("MAPJMP.DAT");
    const auto records = h.state.catalogue;
    std::string before = test::dump(h.screen);
    // The "1" fails in the print service, and "m" is the key that closes the error box.
    h.runLoop({"p", "1", "m"});
    EXPECT_TRUE(test::matchesGolden("print_printer_fault", h.terminal.frameBeforeLast()));
    // The key closes the box and does nothing else ("m" marks nothing); the main screen then
    // takes keys again.
    EXPECT_TRUE(test::sameScreen(before, test::dump(h.screen)));
    EXPECT_FALSE(h.state.marks.isMarked(1));
    h.runLoop({"m", "p", "2"});
    EXPECT_TRUE(h.state.marks.isMarked(1));
    EXPECT_EQ(h.screen.cell(slotRow(1), slotMarkColumn(1)).character, '*');
    EXPECT_EQ(readBytes("WADINFO.TXT"), report);
    EXPECT_FALSE(h.ended);
    EXPECT_EQ(h.state.catalogue, records);
    EXPECT_EQ(readBytes("MAPJMP.DAT"), catalogue);
}

// What lp said stands under the box's own lines, broken to the box's width, its control
// bytes escaped; at most three lines of it.
TEST_F(PrintTest, PrinterFaultShowsWhyUnderTheBoxText) {
    const struct {
        std::string detail;
        std::vector<std::string> rows;  // rows 11 on, columns 33-60, trailing blanks left out
    } cases[] = {
        {"lp: Error - No default destination.",
         {"Device fault", "LPT1:", "lp: Error - No default", "destination.", "", "press any key"}},
        {"lp: not found on PATH", {"Device fault", "LPT1:", "lp: not found on PATH", ""}},
        {"lp: \x1b[2J\xe9t\xc3\xa9 " + std::string(80, 'x'),
         {"Device fault", "LPT1:", "lp: \\e[2J\\xe9té", std::string(28, 'x'), std::string(28, 'x'),
          "", "press any key"}},
    };
    for (const auto& c : cases) {
        h.services.print = [&](std::string_view) {
            throw SystemError(ENODEV, "LPT1:").setDetail(c.detail);
        };
        h.runLoop({"p", "1", "x"});
        const ScreenGrid& box = h.terminal.frameBeforeLast();
        // Only the listed rows are compared, so a case may stop before the box's last line. In the
        // third case 24 of the 80 x's do not fit in the three lines and are dropped.
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            int row = 11 + static_cast<int>(i);
            std::string shown = boxRow(box, row);
            // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row
            // compares as "".
            EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), c.rows[i])
                << c.detail << ", row " << row;
        }
    }
}

TEST_F(PrintTest, FailedFileLeavesTheOldReport) {
    h.runLoop({"p", "2"});
    // Set after the first report is written, so that the fault meets the second one.
    injectWriteFault(WriteStep::Flush, EIO);
    h.state.record(1) = makeRecord("E1M1", "AB", "new");
    h.runLoop({"p", "2", "x"});
    EXPECT_EQ(readBytes("WADINFO.TXT"), report);
}

using PrintEmpty = test::CommandTest;

TEST_F(PrintEmpty, NoAddonsGivesAnEmptyFileAndNothingPrinted) {
    // DOOM1.WAD is a game file and not an add-on, so the report has no lines.
    start({{"DOOM1.WAD", "IWAD"}});
    h.runLoop({"p", "2", "p", "1"});
    EXPECT_TRUE(std::filesystem::exists("WADINFO.TXT"));
    EXPECT_EQ(readBytes("WADINFO.TXT"), "");
    EXPECT_TRUE(h.printed.empty());
}

}  // namespace
}  // namespace mj
