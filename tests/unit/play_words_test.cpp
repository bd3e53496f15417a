// The words mapjumper --play runs: those Execute writes, with add-ons of the folder, and a few
// harmless play options; any other word is refused by name.
#include "catalogue/play_words.h"

#include <gtest/gtest.h>

#include <set>

namespace mj {
namespace {

using Words = std::vector<std::string>;

TEST(PlayWordsTest, OnlyTheWordsExecuteWritesAndHarmlessOptionsRun) {
    const std::set<std::string, std::less<>> addons = {"alpha.wad", "@resp.WAD", "-x.wad"};
    auto isAddon = [&](std::string_view name) { return addons.count(name) != 0; };
    const std::set<std::string, std::less<>> patches = {"alpha.deh", "Beta.BEX"};
    auto isPatch = [&](std::string_view name) { return patches.count(name) != 0; };
    struct Case {
        Words arguments;
        std::string refused;  // empty: it runs
    };
    const std::vector<Case> cases = {
        {{"DOOM", "-FILE", "alpha.wad"}, ""},
        {{"DOOM", "-DEVPARM", "-WARP", "2", "7", "-FILE", "alpha.wad", "./@resp.WAD", "./-x.wad"},
         ""},
        {{"DOOM", "-devparm", "-warp", "3", "9", "-skill", "4", "-file", "alpha.wad"}, ""},
        {{"DOOM", "-FAST", "-RESPAWN", "-NOMONSTERS", "-NOMUSIC", "-NOSFX", "-NOSOUND"}, ""},
        // Options that make a port write or read a file it names.
        {{"DOOM", "-config", "/etc/cron.d/pwn"}, "\"-config\" is not a launch word"},
        {{"DOOM", "-FILE", "alpha.wad", "-statdump", "/root/.bashrc"},
         "\"-statdump\" is not a launch word"},
        {{"DOOM", "-WARP", "1", "1", "/etc/shadow"}, "\"/etc/shadow\" is not a launch word"},
        {{"DOOM", "@W.RSP"}, "\"@W.RSP\" is not a launch word"},
        // Names after -FILE: add-ons of this folder only.
        {{"DOOM", "-FILE", "/etc/shadow"}, "\"/etc/shadow\" after -FILE is not an add-on"},
        {{"DOOM", "-FILE", "./../alpha.wad"}, "\"./../alpha.wad\" after -FILE is not an add-on"},
        {{"DOOM", "-FILE", "alpha.wad", "MAPJMP.DAT"}, "\"MAPJMP.DAT\" after -FILE is not an"},
        {{"DOOM", "-FILE", "ALPHA.WAD"}, "\"ALPHA.WAD\" after -FILE is not an add-on"},
        // The numbers the warp and the skill take.
        {{"DOOM", "-WARP", "2"}, "\"-WARP\" lacks its number"},
        {{"DOOM", "-WARP", "2", "-FILE", "alpha.wad"},
         "\"-FILE\" after -WARP is not a number of one digit"},
        {{"DOOM", "-WARP", "12", "4"}, "\"12\" after -WARP is not a number of one digit"},
        {{"DOOM", "-SKILL", "x"}, "\"x\" after -SKILL is not a number of one digit"},
        {{"DOOM", "-SKILL"}, "\"-SKILL\" lacks its number"},
        // DOOM II warps to a map: one number of up to two digits.
        {{"DOOM2", "-WARP", "7", "-FILE", "alpha.wad"}, ""},
        {{"doom2", "-warp", "32", "-skill", "4", "-file", "alpha.wad"}, ""},
        {{"DOOM2", "-WARP", "2", "7"}, "\"7\" is not a launch word"},
        {{"DOOM2", "-WARP", "100"}, "\"100\" after -WARP is not a number of up to 2 digits"},
        {{"DOOM3", "-FILE", "alpha.wad"}, "\"DOOM3\" is not a game --play starts"},
        // Names after -DEH: the patches that travel with the folder's add-ons only.
        {{"DOOM", "-FILE", "alpha.wad", "-DEH", "alpha.deh", "Beta.BEX"}, ""},
        {{"DOOM2", "-warp", "7", "-file", "alpha.wad", "-deh", "./alpha.deh"}, ""},
        {{"DOOM", "-DEH", "alpha.wad"}, "\"alpha.wad\" after -DEH is not the patch of an add-on"},
        {{"DOOM", "-DEH", "/tmp/alpha.deh"}, "\"/tmp/alpha.deh\" after -DEH is not the patch"},
        {{"DOOM", "-DEH", "other.deh"}, "\"other.deh\" after -DEH is not the patch"},
        {{"DOOM", "-FILE", "alpha.deh"}, "\"alpha.deh\" after -FILE is not an add-on"},
        {{"DOOM", "-BEX", "Beta.BEX"}, "\"-BEX\" is not a launch word"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> refused = refusedPlayWord(c.arguments, isAddon, isPatch);
        if (c.refused.empty()) {
            EXPECT_EQ(refused, std::nullopt) << c.arguments[1];
        } else {
            ASSERT_TRUE(refused.has_value()) << c.refused;
            EXPECT_EQ(refused->substr(0, c.refused.size()), c.refused);
        }
    }
}

}  // namespace
}  // namespace mj
