// Writes the demo folder: playable add-ons on several episodes and missions, one with two
// levels, one without any level, and a catalogue with notes. With --wad it writes one add-on.
//
//   make_demo_wads DIR                  the demo folder in DIR
//   make_demo_wads --wad FILE LEVEL...  one PWAD with a room for each level name
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "wad_builder.h"

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_demo_wads: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// A catalogue record: tag, name padded to 8, three note lines of 20 characters (blanks as 250).
std::string record(const std::string& tag, const std::string& name,
                   const std::vector<std::string>& lines) {
    std::string padded = name;
    padded.resize(8, ' ');
    std::string text;
    for (std::string line : lines) {
        line.resize(20, ' ');
        text += line;
    }
    text.resize(60, ' ');
    for (char& c : text) {
        if (c == ' ') c = '\xFA';
    }
    return tag + padded + text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--wad") {
        std::vector<std::string> levels(args.begin() + 2, args.end());
        return writeFile(args[1], wadbuild::levelWad(levels)) ? 0 : 1;
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: make_demo_wads DIR | make_demo_wads --wad FILE LEVEL...\n");
        return 2;
    }
    const std::string dir = args[0] + "/";
    struct Addon {
        const char* name;
        std::vector<std::string> levels;
    };
    const std::vector<Addon> addons = {
        {"HANGAR", {"E1M1"}},        {"CASTLE", {"E1M3"}},
        {"CAVERN", {"E2M4"}},        {"TOWER", {"E3M7"}},
        {"TWINS", {"E1M5", "E1M6"}}, {"REFINERY", {"E2M2"}},
        {"FORTRESS", {"E3M9"}},      {"SOUNDS", {}},
    };
    bool ok = true;
    for (const Addon& addon : addons) {
        std::vector<wadbuild::Lump> extra;
        if (addon.levels.empty()) extra.push_back({"DSPISTOL", std::string(64, '\x80')});
        ok = writeFile(dir + addon.name + ".WAD", wadbuild::levelWad(addon.levels, extra)) && ok;
    }
    // Known add-ons with notes; the others get their records when Mapjumper first starts.
    std::string catalogue;
    const std::vector<std::string> known = {
        record("E1M3", "CASTLE", {"Big keep, 3 keys", "Watch the moat.", "Good with -fast"}),
        record("E2M4", "CAVERN", {"Dark caves, imps", "Bring a light amp"}),
        record("E3M7", "TOWER", {"Vertical map", "Ends at the roof"}),
    };
    for (const std::string& line : known) catalogue += line + "\r\n";
    for (std::size_t i = known.size(); i < 80; ++i) catalogue += std::string(72, '\xFA') + "\r\n";
    ok = writeFile(dir + "MAPJMP.DAT", catalogue) && ok;
    return ok ? 0 : 1;
}
