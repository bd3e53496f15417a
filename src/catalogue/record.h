// A catalogue record: the level an add-on replaces, its base name and three lines of notes,
// or a free slot. The record is the only code that knows where these stand in a catalogue
// line and how a blank in the notes is stored.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "wad/addon.h"
#include "wad/game.h"
#include "wad/level.h"

namespace mj {

inline constexpr int SLOT_COUNT = 80;
// The character that stands for every blank of the notes, and fills a free slot.
inline constexpr char FILLER = '\xFA';
// The catalogue line of a free slot.
inline const std::string FREE_RECORD(72, FILLER);

class Record {
  public:
    static constexpr std::size_t NOTE_WIDTH = 20;
    static constexpr std::size_t NOTE_LINES = 3;
    using NoteLines = std::array<std::string, NOTE_LINES>;

    // A free slot.
    Record() : line_(FREE_RECORD) {}
    // A line as the catalogue file holds it. A longer one is kept whole; a shorter one is
    // filled out as a free slot is.
    Record(std::string line);  // not explicit: every catalogue line is a record
    // The record of an add-on new to the catalogue: its level tag, its base name, no notes,
    // and the real name of its file when that is not the base name and ".WAD".
    static Record forAddon(std::string_view tag, std::string_view baseName,
                           std::string_view realFileName = {});

    // The line the catalogue file holds.
    const std::string& line() const { return line_; }

    // A free slot: its tag is all FILLER.
    bool isFree() const;
    // The mark key's test, which differs from isFree only on a line edited by hand: a record
    // whose first character is FILLER is not marked.
    bool refusesMark() const;
    // The mark-all key's test, made on the name as the list shows it: a record whose name's
    // second character is FILLER is passed over.
    bool nameShowsFiller() const;

    // The tag as stored (four characters, such as "E1M3", "????", or all FILLER when free),
    // and the level it names.
    std::string tag() const;
    Level level() const { return Level::fromTag(tag()); }
    void setTag(std::string_view tag);
    void setLevel(const Level& level) { setTag(level.tag()); }

    // The add-on's name padded with blanks to its 8 columns, as the list shows it; without
    // them; and the add-on's file name, that name and ".WAD".
    std::string name() const;
    std::string addonName() const;
    std::string fileName() const { return Addon::dosFileName(addonName()); }
    // Gives the record another base name (padded or cut to its 8 columns), keeping its tag,
    // notes and real file name.
    void setAddonName(std::string_view baseName);

    // The real name of the add-on's file, kept after column 72 for an add-on whose name is a
    // DOS short name: a quote, the name with each control byte, DEL, quote and backslash
    // written as a backslash and two hex digits, and a quote, ending the line. Nothing when
    // the line holds no such name (the columns past 72 of a line written by other means are
    // kept as they are and mean nothing), or a name no file of the folder can have: one with
    // a NUL, or a "/" other than that of a zip archive's member ("pack.zip/MAP01.wad") whose
    // name stays inside the archive.
    std::optional<std::string> realFileName() const;

    // The mission a DOOM II add-on is made for when it is TNT or Plutonia, kept after column
    // 72 and after the real name if there is one: "<TNT>" or "<PLUTONIA>", ending the line. A
    // version that does not know it keeps the line whole, as it keeps any longer line, and a
    // record without a real name means to it what it always meant. Nothing for DOOM II itself,
    // which is never written (a catalogue without TNT or Plutonia add-ons stays as it was), and
    // for a line whose columns past 72 hold anything else.
    std::optional<Mission> mission() const;
    // Keeps TNT or Plutonia, or takes the kept mission away for any other. A line whose
    // columns past 72 hold what this record did not write is left as it is.
    void setMission(std::optional<Mission> mission);

    // The three note lines, NOTE_WIDTH characters each, with blanks as the user typed them.
    NoteLines noteLines() const;
    void setNoteLines(const NoteLines& lines);
    // The notes as one text, with blanks.
    std::string notes() const;
    // Stores every blank of the notes as FILLER (a line edited by hand may hold blanks).
    void storeNoteBlanksAsFiller();

    friend bool operator==(const Record&, const Record&) = default;
    // Whole lines in byte order: by tag, then name; free slots last.
    friend std::strong_ordering operator<=>(const Record& a, const Record& b) {
        return a.line_.compare(b.line_) <=> 0;
    }

  private:
    std::string line_;
};

// The 80 records of the catalogue, slot 1 first.
using CatalogueRecords = std::array<Record, SLOT_COUNT>;

// A base name as a record holds it: padded with blanks, or cut, to its 8 columns.
std::string paddedName(std::string_view name);

}  // namespace mj
