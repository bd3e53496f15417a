// `mapjumper --list`: the catalogue as UTF-8 text for scripts and pagers, one line per add-on,
// or as JSON. It only reads: no lock, no write, nothing recovered or swept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mj {

// One level of an add-on, with the name its UMAPINFO lump or BEX patch gives it.
struct ListedLevel {
    std::string marker;  // "MAP04", "E1M3"
    std::optional<std::string> name;
};

// One record that holds an add-on, as the listing shows it. A new column is a member here
// and one line in each of the two forms (listText, listJson).
struct ListedAddon {
    int slot = 0;           // 1 to 80
    std::string tag;        // "E1M3", "MP07", "????" (UTF-8)
    std::string shortName;  // the name the catalogue and W.BAT use (UTF-8)
    std::string realName;   // the file's name in the folder, as its bytes are
    std::vector<ListedLevel> levels;
    std::string notes;  // the three note lines as one text, its blanks as blanks (UTF-8)
    // The mission it is played in, as boxes name it: "DOOM", "DOOM II", "TNT", "Plutonia".
    std::string mission;
    // The Title line of its text file (NAME.TXT beside it), as the notes box shows it (UTF-8).
    std::optional<std::string> title;
};

// The add-ons of MAPJMP.DAT in the current directory, in slot order, each with its file's real
// name, levels, mission and title where the files are there to read (a DOOM II add-on's
// mission is its record's, else what its text file and maps say; nothing is written). Throws
// SystemError when the catalogue is missing or cannot be read.
std::vector<ListedAddon> listCatalogue();

// One line per add-on: slot, tag, short name, real name, levels, notes, mission, title (empty
// when there is none), separated by tabs.
// Each level is its marker, and a blank and its name when it has one; levels are separated by
// "; ". Tabs, line breaks, other control bytes, bytes that are not UTF-8 and backslashes of
// every field are written as escapes ("\t", "\x01", "\\"), so a line is always one record.
std::string listText(const std::vector<ListedAddon>& addons);

// {"records": [{"slot": 1, "tag": "E1M3", "short_name": ..., "real_name": ..., "levels":
// [{"level": "E1M3", "name": ... or null}], "notes": ..., "mission": "TNT", "title": ... or
// null}]}. A real name's bytes that are
// not UTF-8 are each written as U+FFFD.
std::string listJson(const std::vector<ListedAddon>& addons);

}  // namespace mj
