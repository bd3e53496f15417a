// Helpers shared by the unit tests: a temporary working directory, file bytes, and a program
// driven through a scripted terminal with fake game and printer services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "app/run.h"
#include "catalogue/record.h"
#include "screen/screen.h"
#include "scripted_terminal.h"
#include "wad/addon.h"

namespace mj::test {

// Makes a fresh directory the current one for the test's lifetime.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

void writeBytes(const std::string& path, std::string_view bytes);
std::string readBytes(const std::string& path);

// The prefix followed by the number ("N", 12 gives "N12"). Built by appending: g++ 12 at -O2
// misreports "N" + std::to_string(n) as overlapping copies (-Wrestrict).
std::string numbered(std::string_view prefix, int number);

// Every regular *.WAD file of the current folder as listAddons lists it, the game's own files
// by name among them, in listing order: each with its real name and its own DOS name.
std::vector<Addon> listedWadFiles();

// The files of add-ons of these DOS base names ("ALPHA" for ALPHA.WAD), as Execute hands its
// marks to the launch words; their real names the same.
std::vector<Addon> markedFiles(const std::vector<std::string>& bases);
// The add-on of this DOS name ("ALPHA.WAD"), its real name the same.
Addon dosFile(const std::string& dosName);

// detectLevelTag and levelTagIfChanged of the add-on whose file has this name.
std::string levelTagOf(const std::string& fileName);
std::optional<std::string> changedLevelTagOf(const std::string& fileName,
                                             const std::string& recordedTag);

// scanDirectory on a fresh read of the current folder.
bool scanFolder(ProgramState& state);

// Code page 437 bytes of a UTF-8 source text.
std::string cp(std::string_view utf8);

// A record: tag, name padded to 8 with blanks, notes padded to 60 with FILLER (blanks too).
std::string makeRecord(std::string_view tag, std::string_view name, std::string_view notes = "");
// A catalogue file's bytes: the records given, then free records up to 80 lines.
std::string catalogueWith(const std::vector<std::string>& records);

// The text of screen rows `first` to `last` as UTF-8, rows joined by newlines.
std::string screenText(const Screen& screen, int first, int last, int column = 1, int width = 80);

// The whole screen as text: each row's characters (UTF-8), then its colours as hex digits
// (foreground, background), so that a difference shows where it is.
std::string dump(const Screen& screen);
// The same of a frame the terminal was shown.
std::string dump(const ScreenGrid& cells);

// What a region of the screen showed, frame after frame (repeats folded), as UTF-8.
std::vector<std::string> regionHistory(const ScriptedTerminal& terminal, int row, int column,
                                       int width);

// Whether any frame shown held this text (UTF-8) at the row and column.
bool wasShown(const ScriptedTerminal& terminal, int row, int column, std::string_view text);

// Compares two dumps, naming only the lines that differ.
::testing::AssertionResult sameScreen(const std::string& expected, const std::string& actual);

// Compares the screen with the stored whole screen tests/golden/<name>.txt (the dump format),
// naming the rows that differ. A missing file fails. Only when the environment variable
// MAPJUMPER_UPDATE_GOLDEN is 1 is the file (re)written from the screen instead, and said so.
::testing::AssertionResult matchesGolden(const std::string& name, const Screen& screen);
::testing::AssertionResult matchesGolden(const std::string& name, const ScreenGrid& frame);

// A program on a scripted terminal. Launches and prints are recorded, not performed.
struct Harness {
    Harness();
    // Loads "MAPJMP.DAT", scans and updates the catalogue, and draws the main screen as the
    // command loop does, without running the loop.
    void startMainScreen();
    // Types the keys and runs the command loop until it ends or the script runs out.
    void runLoop(std::initializer_list<Key> keys);
    // What the last loop returned: Quit or Restart; nothing when the script ran out first.
    std::optional<Next> ended;
    Services fakeServices();

    ScriptedTerminal terminal;
    Screen screen{terminal};
    Services services = fakeServices();
    std::vector<std::vector<std::string>> launches;
    // The mission word each launch told the game (empty for none).
    std::vector<std::string> launchMissions;
    std::vector<std::string> printed;
    GameEnd gameEnd;  // how each run of the fake game ends
    Program program{screen, services};
    ProgramState& state = program.state;
};

// A whole run of the program (runProgram) in a fresh directory, on a scripted terminal with
// the fake services.
struct Run {
    TempDir dir;
    ScriptedTerminal terminal;
    Screen screen{terminal};
    Harness fakes;  // for its services and what they record
    Services services = fakes.fakeServices();
    RunOutcome run();
};

// A directory with add-ons and a catalogue, and the program on its main screen.
struct CommandTest : ::testing::Test {
    TempDir dir;
    Harness h;
    // Writes each add-on (name, then its bytes) and the catalogue, then starts the main screen.
    void start(const std::vector<std::pair<std::string, std::string>>& addons,
               const std::vector<std::string>& records = {});
    // Walks the selection down to a slot.
    void select(int slot);
    // The mark column's characters of rows 4-23 for one list column (1-4).
    std::string stars(int listColumn) const;
};

}  // namespace mj::test

namespace mj {
// A record in a failed assertion: its line, as gtest shows a string.
void PrintTo(const Record& record, std::ostream* out);
}  // namespace mj
