// The listing and DOS-name resolution agree on which file an add-on is, whatever else shares
// its name in another case.
#include "files/dos_directory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/run.h"
#include "screen/screen.h"
#include "scripted_terminal.h"
#include "test_support.h"
#include "wad_builder.h"

namespace mj {
namespace {

void makeFifo(const char* name) {
    ASSERT_EQ(::mkfifo(name, 0644), 0);
}
void makeDirectory(const char* name) {
    std::filesystem::create_directory(name);
}
void makeOtherAddon(const char* name) {
    test::writeBytes(name, wadbuild::levelWad({"E3M3"}));
}

TEST(DosDirectory, TheAddonTheListingAcceptsIsTheOneOpened) {
    struct Case {
        const char* name;
        std::function<void()> setUp;           // beside a regular "x.wad" with E1M1
        std::optional<std::string> resolved;   // what "X.WAD" resolves to
        std::vector<std::string> listedFiles;  // the file listed as X.WAD
        std::string tag;                       // the catalogue's tag after start-up
    };
    const std::vector<Case> cases = {
        {"a FIFO named X.WAD", [] { makeFifo("X.WAD"); }, "x.wad", {"x.wad"}, "E1M1"},
        {"a directory named X.WAD", [] { makeDirectory("X.WAD"); }, "x.wad", {"x.wad"}, "E1M1"},
        {"a regular X.WAD: the exact name wins",
         [] { makeOtherAddon("X.WAD"); },
         "X.WAD",
         {"X.WAD"},
         "E3M3"},
        {"a FIFO named X.wad", [] { makeFifo("X.wad"); }, "x.wad", {"x.wad"}, "E1M1"},
        {"nothing else", [] {}, "x.wad", {"x.wad"}, "E1M1"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeBytes("x.wad", wadbuild::levelWad({"E1M1"}));
        c.setUp();
        EXPECT_EQ(resolveDosName("X.WAD"), c.resolved) << c.name;
        std::vector<std::string> listed;
        for (const Addon& file : test::listedWadFiles()) {
            if (file.dosName() == "X.WAD") listed.push_back(file.realName());
        }
        EXPECT_EQ(listed, c.listedFiles) << c.name;

        // Start-up with an empty catalogue finds the add-on and reads its tag.
        ProgramState state;
        ScriptedTerminal terminal;
        Screen screen(terminal);
        ASSERT_TRUE(test::scanFolder(state)) << c.name;
        ASSERT_NO_THROW(updateCatalogue(state, screen)) << c.name;
        bool found = false;
        for (const Record& entry : state.catalogue) {
            const std::string& record = entry.line();
            if (record.substr(4, 8) == "X       ") {
                found = true;
                EXPECT_EQ(record.substr(0, 4), c.tag) << c.name;
            }
        }
        EXPECT_TRUE(found) << c.name;
    }
}

TEST(DosDirectory, ANameWithNoRegularFileResolvesToWhatThereIs) {
    test::TempDir dir;
    makeFifo("ONLY.WAD");
    makeDirectory("dir.wad");
    AddonListing listing = listAddons(FolderListing::read());
    EXPECT_FALSE(listing.anyFile());
    EXPECT_EQ(listing.notRegular, 2u);
    // Opening it then names the fault rather than "File not found".
    EXPECT_EQ(resolveDosName("ONLY.WAD"), "ONLY.WAD");
    EXPECT_EQ(resolveDosName("DIR.WAD"), "dir.wad");
    EXPECT_EQ(resolveDosName("NONE.WAD"), std::nullopt);
}

}  // namespace
}  // namespace mj
