/*
 * Brings the test process to a known state, gives tests a throwaway current folder and catalogue
 * bytes, and drives the program with scripted keys. The environment and the signals are set while
 * static objects are initialised, before a test runs. Relative file names land in the folder that
 * TempDir makes current. Harness keeps one program state across calls: startMainScreen loads,
 * scans and draws, then runLoop feeds keys until the command loop ends or the script is used up.
 * Screens become text through dump, whose layout sameScreen and matchesGolden rely on.
 */
#include "test_support.h"

#include "files/folder_listing.h"
#include "wad/level_name.h"
#include "wad/recorded_level.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/main_screen.h"
#include "app/run.h"
#include "catalogue/catalogue_file.h"
#include "system/cp437.h"

namespace mj::test {
namespace {

// The level search keeps helper threads for the whole process, so a death test forks a
// process with threads in it: each death test runs in a fresh run of the test program instead.
// (Set when the tests start: the flag's own default is set at static initialisation too.)
class DeathTestsStartAfresh : public ::testing::Environment {
  public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
// GoogleTest takes ownership of the environment and deletes it, hence the release; this pointer
// must not be deleted here.
[[maybe_unused]] ::testing::Environment* const deathTestsStartAfresh =
    ::testing::AddGlobalTestEnvironment(std::make_unique<DeathTestsStartAfresh>().release());

// The game's IWAD is looked for outside the folder too (findGameIwad): no test may find the one
// this machine has installed, so every place but the test's folder is pinned empty. Tests that
// look elsewhere set these themselves.
const bool iwadPlacesPinned = [] {
    ::setenv("MAPJUMPER_IWAD_FOLDERS", "", 1);
    ::unsetenv("DOOMWADDIR");
    ::unsetenv("DOOMWADPATH");
    ::unsetenv("MAPJUMPER_IWAD");
    // The value carries nothing: initialising the constant is what runs the lambda.
    return true;
}();

// The signals' handling is pinned too: a run under nohup (SIGHUP ignored), from a shell's
// background job (SIGINT and SIGQUIT ignored) or with signals blocked would otherwise change
// what the tests of endings see. Every signal starts with its default action, none blocked;
// tests of an inherited handling set it up themselves.
const bool signalsPinned = [] {
    for (int number = 1; number < NSIG; ++number) {
        // The system does not let a process change the action of these two.
        if (number == SIGKILL || number == SIGSTOP) continue;
        ::signal(number, SIG_DFL);  // fails harmlessly for the numbers the C library keeps
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    return true;
}();

}  // namespace

// The current folder belongs to the whole process, so nested TempDirs must end in reverse order
// for each to return to the right place.
TempDir::TempDir() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mapjumper-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer, and the
    // copied range lacks the closing zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = ::mkdtemp(name.data());
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::filesystem::current_path(previous_);
    // With an error code the removal reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Walks the folder listing on the outside, so add-ons and game files come back mixed in the
// listing's order, not one list after the other. An entry found in neither list is left out.
std::vector<Addon> listedWadFiles() {
    const FolderListing listing = FolderListing::read();
    const AddonListing found = listAddons(listing);
    std::vector<Addon> files;
    for (std::size_t at : listing.wadEntries()) {
        const std::string& name = listing.entries()[at].name;
        for (const Addons* list : {&found.addons, &found.gameFiles}) {
            for (const Addon& addon : *list) {
                if (addon.realName() == name) files.push_back(addon);
            }
        }
    }
    return files;
}

std::string levelTagOf(const std::string& fileName) {
    Addon addon(fileName);
    return detectLevelTag(addon);
}

std::optional<std::string> changedLevelTagOf(const std::string& fileName,
                                             const std::string& recordedTag) {
    Addon addon(fileName);
    return levelTagIfChanged(addon, recordedTag);
}

bool scanFolder(ProgramState& state) {
    return scanDirectory(state, FolderListing::read());
}

std::vector<Addon> markedFiles(const std::vector<std::string>& bases) {
    std::vector<Addon> files;
    for (const std::string& base : bases) files.push_back(dosFile(Addon::dosFileName(base)));
    return files;
}

Addon dosFile(const std::string& dosName) {
    return Addon(dosName, dosName);
}

// The number is not padded: "WAD" and 7 give "WAD7".
std::string numbered(std::string_view prefix, int number) {
    return std::string(prefix).append(std::to_string(number));
}

std::string cp(std::string_view utf8) {
    return utf8ToCp437(utf8);
}

// Name and notes are padded or cut to 8 and 60 bytes, while the tag goes in as given: a 4-byte tag
// makes a record of 72 bytes. FILLER replaces the spaces in the notes, also those between words;
// the name keeps its spaces.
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
    // Fills up to 80 records: three given are followed by 77 free ones. More than 80 are all
    // written, with no free one added.
    for (std::size_t i = records.size(); i < 80; ++i) bytes += FREE_RECORD + "\r\n";
    return bytes;
}

// Both end rows are included, and the last has no line break after it.
std::string screenText(const Screen& screen, int first, int last, int column, int width) {
    std::string out;
    for (int row = first; row <= last; ++row) {
        if (row > first) out += '\n';
        out += cp437ToUtf8(screen.text(row, column, width));
    }
    return out;
}

std::string dump(const Screen& screen) {
    return dump(screen.cells());
}

std::string dump(const ScreenGrid& cells) {
    std::string out;
    const char* hex = "0123456789abcdef";
    for (const auto& row : cells) {
        std::string text;
        for (const ScreenCell& cell : row) text += static_cast<char>(cell.character);
        out += cp437ToUtf8(text) + "\n";
        // Two hex digits per cell, foreground first, so 7 on 1 reads "71". Both colours must be
        // below 16 to stay within the digits.
        for (const ScreenCell& cell : row) {
            out += hex[cell.foreground];
            out += hex[cell.background];
        }
        out += "\n";
    }
    return out;
}

// Rows and columns count from 1, and the region must lie within the grid, as nothing checks it.
// Only neighbouring repeats are merged: frames showing A, A, B, A give A, B, A.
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
        if (history.empty() || history.back() != text) history.push_back(text);
    }
    return history;
}

bool wasShown(const ScriptedTerminal& terminal, int row, int column, std::string_view text) {
    // In CP437 one byte is one cell, so the lengths can be compared directly.
    std::string wanted = utf8ToCp437(text);
    for (const ScreenGrid& frame : terminal.frames()) {
        const auto& cells = frame[static_cast<std::size_t>(row - 1)];
        std::string shown;
        // Stops at the row's edge, so a text that would run past it does not match.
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
    int line = 0;
    for (; std::getline(a, left) && std::getline(b, right); ++line) {
        if (left != right) {
            differences += "row " + std::to_string(line / 2 + 1) +
                           (line % 2 ? " colours" : " text") + ":\n  expected " + left +
                           "\n  actual   " + right + "\n";
        }
    }
    // If the first stream is still good, the second ended before it. Otherwise the first ran out,
    // and the second is tried for a line left over.
    if (a || std::getline(b, right)) {
        differences += "the screens end differently after line " + std::to_string(line) + "\n";
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences;
}

::testing::AssertionResult matchesGolden(const std::string& name, const Screen& screen) {
    return matchesGolden(name, screen.cells());
}

::testing::AssertionResult matchesGolden(const std::string& name, const ScreenGrid& frame) {
    const std::string path = std::string(MAPJUMPER_GOLDEN_DIR) + "/" + name + ".txt";
    const char* update = std::getenv("MAPJUMPER_UPDATE_GOLDEN");
    // Only the value "1" rewrites the golden file, and the test then passes without comparing
    // anything.
    if (update != nullptr && std::string(update) == "1") {
        writeBytes(path, dump(frame));
        std::cerr << "wrote the golden screen " << path << "\n";
        return ::testing::AssertionSuccess();
    }
    // Checked apart because readBytes would give an empty string for a missing file, which would
    // look like a difference in the screen.
    if (!std::filesystem::exists(path)) {
        return ::testing::AssertionFailure()
               << "no golden screen " << path
               << " (run the test with MAPJUMPER_UPDATE_GOLDEN=1 to write it, then check it)";
    }
    ::testing::AssertionResult same = sameScreen(readBytes(path), dump(frame));
    if (!same)
        return ::testing::AssertionFailure() << "differs from " << path << ":\n" << same.message();
    return same;
}

Harness::Harness() = default;

// The functions hold a pointer to this Harness, so it must outlive them and stay where it is. Each
// launch adds to both lists, so equal positions belong to the same launch; gameEnd is read at that
// moment and can be set between launches.
Services Harness::fakeServices() {
    Services fake;
    fake.runGame = [this](const std::vector<std::string>& arguments, std::string_view mission) {
        launches.push_back(arguments);
        launchMissions.emplace_back(mission);
        return gameEnd;
    };
    fake.print = [this](std::string_view text) { printed.emplace_back(text); };
    // A fixed time keeps results that depend on the clock the same in each run.
    fake.clock = [] { return std::uint64_t{12345}; };
    return fake;
}

// Reads the catalogue and the current folder, so a test's files must be written beforehand.
void Harness::startMainScreen() {
    CatalogueStamp stamp;
    state.catalogue = loadCatalogue(&stamp);
    state.catalogueStamp = stamp;
    drawMainFrame(screen);
    {
        SavedScreen emptyFrame = screen.saveScreen();
        scanFolder(state);
        updateCatalogue(state, screen);
    }
    // The list, then the command loop with no keys: it stops at the first wait.
    showList(program);
    try {
        ended = commandLoop(program);
    } catch (const ScriptExhausted&) {
    }
}

void Harness::runLoop(std::initializer_list<Key> keys) {
    for (const Key& key : keys) terminal.type(key);
    // Clears the ending of an earlier run: if it is still empty afterwards, the loop was waiting
    // for another key when the script ran out.
    ended.reset();
    try {
        ended = commandLoop(program);
    } catch (const ScriptExhausted&) {
    }
}

RunOutcome Run::run() {
    return runProgram(screen, services);
}

void CommandTest::start(const std::vector<std::pair<std::string, std::string>>& addons,
                        const std::vector<std::string>& records) {
    // The files must exist before startMainScreen, which scans the folder and loads the catalogue.
    for (const auto& [name, bytes] : addons) writeBytes(name, bytes);
    writeBytes("MAPJMP.DAT", catalogueWith(records));
    h.startMainScreen();
}

// Presses Down one key at a time, so the slot must be one that Down can reach from the current
// place; otherwise this does not return.
void CommandTest::select(int slot) {
    while (h.state.selectedSlot != slot) h.runLoop({KEY_DOWN});
}

std::string CommandTest::stars(int listColumn) const {
    std::string out;
    // Slots and list columns count from 1: with n slots to a column, column 2 covers n + 1 to 2n.
    for (int slot = 1 + SLOTS_PER_COLUMN * (listColumn - 1); slot <= SLOTS_PER_COLUMN * listColumn;
         ++slot) {
        out += h.screen.text(slotRow(slot), slotMarkColumn(slot), 1);
    }
    return out;
}

}  // namespace mj::test

namespace mj {
// GoogleTest finds this through the argument's namespace, so it must stay in mj; a failed
// comparison then shows the record's line.
void PrintTo(const Record& record, std::ostream* out) {
    ::testing::internal::UniversalPrint(record.line(), out);
}
}  // namespace mj
