// The game's own files in the folder: IWADs are left out of the listing, and a lump is found
// only in a WAD's directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/run.h"
#include "files/input_file.h"
#include "screen/screen.h"
#include "scripted_terminal.h"
#include "system/system_error.h"
#include "terminal/keys.h"
#include "test_support.h"
#include "wad/wad_directory.h"
#include "wad_builder.h"

namespace mj {
namespace {

using test::writeBytes;

std::string iwad(const std::vector<std::string>& levels) {
    std::vector<wadbuild::Lump> lumps = {{"PLAYPAL", "x"}};
    for (const std::string& level : levels) lumps.push_back({level, ""});
    return wadbuild::wadFile(lumps, "IWAD");
}

TEST(GameFilesTest, IwadsAreNotAddons) {
    test::TempDir dir;
    writeBytes("DOOM2.WAD", iwad({"MAP01"}));
    writeBytes("freedoom1.wad", iwad({"E1M1"}));
    writeBytes("TNT.WAD", "IWAD");
    writeBytes("ALPHA.WAD", wadbuild::levelWad({"E1M1"}));
    writeBytes("IWADLIKE.WAD", "PWAD IWAD");
    writeBytes("SHORT.WAD", "IWA");
    writeBytes("EMPTY.WAD", "");
    ProgramState state;
    state.catalogue.fill(FREE_RECORD);
    ScriptedTerminal terminal;
    Screen screen(terminal);
    ASSERT_TRUE(test::scanFolder(state));
    const std::vector<std::string> games = updateCatalogue(state, screen).games;
    std::set<std::string> names;
    for (const Record& record : state.catalogue) {
        if (!record.isFree()) names.insert(record.addonName());
    }
    EXPECT_EQ(names, (std::set<std::string>{"ALPHA", "IWADLIKE", "SHORT", "EMPTY"}));
    EXPECT_EQ(std::set<std::string>(games.begin(), games.end()),
              (std::set<std::string>{"DOOM2.WAD", "freedoom1.wad", "TNT.WAD"}));
    EXPECT_EQ(state.addons.size() - games.size(), 4u);  // the add-ons, the games left out
}

TEST(GameFilesTest, ALumpIsFoundOnlyInTheDirectory) {
    test::TempDir dir;
    std::vector<wadbuild::Lump> many;
    for (int i = 0; i < 5000; ++i) many.push_back({std::to_string(i), ""});
    many.push_back({"e4m1", ""});  // past the first piece read, and in lower case
    struct Case {
        std::string bytes;
        bool holds;
    };
    std::string truncated = iwad({"E4M1"});
    truncated.pop_back();
    const std::vector<Case> cases = {
        {iwad({"E1M1", "E4M1"}), true},
        {wadbuild::levelWad({"E4M1"}), true},
        {wadbuild::wadFile(many, "IWAD"), true},
        {iwad({"E1M1", "E4M10"}), false},
        {iwad({"E1M1"}) + "E4M1", false},  // bytes after the directory are no lump
        {truncated, false},                // the directory does not fit in the file
        {"IWAD\xff\xff\xff\xff\x0c\0\0\0", false},
        {"IWAD", false},
        {"", false},
    };
    for (const Case& c : cases) {
        writeBytes("DOOM.WAD", c.bytes);
        EXPECT_EQ(wadHasLump("DOOM.WAD", "E4M1"), c.holds) << c.bytes.size();
    }
    EXPECT_FALSE(wadHasLump("NONE.WAD", "E4M1"));
    EXPECT_FALSE(isIwadFile("NONE.WAD"));

    // Only a regular file is looked into: not a FIFO with "IWAD" waiting in it, nor a device.
    ASSERT_EQ(::mkfifo("FIFO.WAD", 0600), 0);
    FileHandle writer(::open("FIFO.WAD", O_RDWR | O_NONBLOCK));
    ASSERT_EQ(::write(writer.get(), "IWAD", 4), 4);
    std::filesystem::create_symlink("/dev/zero", "ZERO.WAD");
    for (const char* name : {"FIFO.WAD", "ZERO.WAD"}) {
        EXPECT_FALSE(isIwadFile(name)) << name;
        EXPECT_THROW(readFileStart(name, 4), SystemError) << name;
    }

    // A directory of 2^31 - 1 entries (32 GiB) that is all hole but its last entry, or all
    // hole: its holes are passed over, not read.
    const std::uint64_t count = 0x7FFFFFFF;
    const std::uint64_t directoryEnd = 12 + 16 * count;
    for (bool last : {true, false}) {
        writeBytes("DOOM.WAD", std::string("IWAD\xff\xff\xff\x7f\x0c\0\0\0", 12));
        std::filesystem::resize_file("DOOM.WAD", directoryEnd - 16);
        if (last) {
            std::ofstream("DOOM.WAD", std::ios::binary | std::ios::app)
                .write("\0\0\0\0\0\0\0\0E4M1\0\0\0\0", 16);
        }
        std::filesystem::resize_file("DOOM.WAD", directoryEnd);
        EXPECT_EQ(wadHasLump("DOOM.WAD", "E4M1"), last);
    }
}

}  // namespace
}  // namespace mj
