/*
 * Gives the unit tests a scratch directory, fixture files, readable views of the screen and a way
 * to play scripted keys into the program. A command test writes its add-ons and MAPJMP.DAT under
 * relative names, so they land in the current directory, and only then brings up the main screen.
 * Each later batch of keys runs the command loop until the script is empty, which arrives as a
 * ScriptExhausted exception and counts as the normal end. State, screen and recorded frames stay
 * in the harness between batches, so a test can look at them and go on typing.
 */
#include "test_support.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/wad_scan.h"
#include "platform/cp437.h"
#include "ui/main_screen.h"

namespace mj::test {

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mapjumper-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable array; the string's
    // iterators leave out the terminator, hence the added zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = ::mkdtemp(name.data());
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    // Leaves the directory before deleting it; the error code then keeps a failed removal from
    // throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string cp(std::string_view utf8) {
    return utf8ToCp437(utf8);
}

// Builds a record of 72 bytes when the tag has four: 4 + 8 + 60. The resizes cut long input as
// well as pad short input. Blanks in the name stay blanks, while those in the notes, typed or
// padding, become FILLER.
std::string makeRecord(std::string_view tag, std::string_view name, std::string_view notes) {
    std::string padded(name);
    padded.resize(8, ' ');
    std::string text(notes);
    text.resize(60, ' ');
    for (char& c : text) {
        if (c == ' ') c = FILLER;
    }
    return std::string(tag) + padded + text;
}

std::string catalogueWith(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& record : records) bytes += record + "\r\n";
    // Tops the file up to 80 lines: three records are followed by 77 free ones.
    for (std::size_t i = records.size(); i < 80; ++i) bytes += FREE_RECORD + "\r\n";
    return bytes;
}

std::string screenText(const Screen& screen, int first, int last, int column, int width) {
    std::string out;
    for (int row = first; row <= last; ++row) {
        if (row > first) out += '\n';
        out += cp437ToUtf8(screen.text(row, column, width));
    }
    return out;
}

// Writes two lines for each row: the text, then 160 hex digits, foreground and background for each
// cell. sameScreen counts on this alternation, and each colour must be 0 to 15 to index the
// digits.
std::string dump(const Screen& screen) {
    std::string out;
    const char* hex = "0123456789abcdef";
    for (int row = 1; row <= 25; ++row) {
        out += cp437ToUtf8(screen.text(row)) + "\n";
        for (int column = 1; column <= 80; ++column) {
            out += hex[screen.cell(row, column).foreground];
            out += hex[screen.cell(row, column).background];
        }
        out += "\n";
    }
    return out;
}

std::vector<std::string> regionHistory(const ScriptedTerminal& terminal, int row, int column,
                                       int width) {
    std::vector<std::string> history;
    for (const ScreenGrid& frame : terminal.frames()) {
        std::string text;
        for (int c = column; c < column + width; ++c) {
            text += static_cast<char>(
                frame[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)]
                    .character);
        }
        text = cp437ToUtf8(text);
        // Only consecutive repeats are merged: frames showing 1, 1, 3, 1 give the history 1, 3, 1.
        if (history.empty() || history.back() != text) history.push_back(text);
    }
    return history;
}

bool wasShown(const ScriptedTerminal& terminal, int row, int column, std::string_view text) {
    // Converted first so that one byte stands for one cell; a UTF-8 character may take several.
    // Text that would run past the right edge comes out shorter and does not match.
    std::string wanted = utf8ToCp437(text);
    for (const ScreenGrid& frame : terminal.frames()) {
        const auto& cells = frame[static_cast<std::size_t>(row - 1)];
        std::string shown;
        for (std::size_t c = static_cast<std::size_t>(column - 1);
             c < cells.size() && shown.size() < wanted.size(); ++c) {
            shown += static_cast<char>(cells[c].character);
        }
        if (shown == wanted) return true;
    }
    return false;
}

::testing::AssertionResult sameScreen(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected);
    std::istringstream b(actual);
    std::string left;
    std::string right;
    std::string differences;
    for (int line = 0; std::getline(a, left) && std::getline(b, right); ++line) {
        if (left != right) {
            differences += "row " + std::to_string(line / 2 + 1) +
                           (line % 2 ? " colours" : " text") + ":\n  expected " + left +
                           "\n  actual   " + right + "\n";
        }
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences;
}

Harness::Harness() = default;

Services Harness::fakeServices() {
    Services fake;
    // The callbacks hold a pointer to this harness, so it must outlive the services and stay where
    // it is. launchResult is read at each launch, so a test can change it in between.
    fake.runGame = [this](const std::vector<std::string>& arguments) {
        launches.push_back(arguments);
        GameEnd end;
        end.launch = launchResult;
        return end;
    };
    fake.print = [this](std::string_view text) { printed.emplace_back(text); };
    fake.clock = [] { return std::uint64_t{12345}; };
    return fake;
}

void Harness::startMainScreen() {
    loadCatalogue(state);
    drawMainFrame(screen);
    // The scan fills in the names on disk that updateCatalogue then compares with the loaded
    // records, so both loads come before it.
    scanDirectory(state);
    updateCatalogue(state, screen);
    screen.restoreScreen();
    // runCommandLoop with no keys: it draws the list and stops at the first wait.
    try {
        runCommandLoop(program);
    } catch (const ScriptExhausted&) {
    }
}

void Harness::runLoop(std::initializer_list<Key> keys) {
    // All keys are queued before the loop starts. A script may end inside a dialog, which leaves
    // its box on the screen for the test to read.
    for (const Key& key : keys) terminal.type(key);
    try {
        commandLoop(program);
    } catch (const ScriptExhausted&) {
    }
}

void CommandTest::start(const std::vector<std::pair<std::string, std::string>>& addons,
                        const std::vector<std::string>& records) {
    for (const auto& [name, bytes] : addons) writeBytes(name, bytes);
    writeBytes("MAPJMP.DAT", catalogueWith(records));
    h.startMainScreen();
}

// Sends one key at a time and looks again, so the slot must be one this key can reach; nothing
// else ends the loop.
void CommandTest::select(int slot) {
    while (h.state.selectedSlot != slot) h.runLoop({Key{'\0', 80}});
}

std::string CommandTest::stars(int listColumn) const {
    std::string out;
    // List columns count from 1 and lie 19 apart: 1, 2 and 3 read screen columns 5, 24 and 43. The
    // result has one character for each of the 20 rows.
    for (int row = 4; row <= 23; ++row) out += h.screen.text(row, 5 + 19 * (listColumn - 1), 1);
    return out;
}

}  // namespace mj::test
