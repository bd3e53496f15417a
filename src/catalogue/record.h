// A catalogue record: 72 characters, columns 1-4 the level tag, 5-12 the add-on's base name
// padded with blanks, 13-72 three note lines of 20 characters in which every blank is FILLER.
// A record read from a file may be longer; it is kept whole.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mj {

inline constexpr int SLOT_COUNT = 80;
inline constexpr char FILLER = '\xFA';
inline constexpr std::size_t RECORD_LENGTH = 72;
inline constexpr std::size_t TAG_WIDTH = 4;
inline constexpr std::size_t NAME_WIDTH = 8;
inline constexpr std::size_t NOTE_WIDTH = 20;
inline constexpr std::size_t NOTE_LINES = 3;
inline const std::string FREE_RECORD(RECORD_LENGTH, FILLER);

// The 80 records of the catalogue, slot 1 first.
using CatalogueRecords = std::array<std::string, SLOT_COUNT>;

// The column (from 1) of a record, or 0 past its end.
inline char recordColumn(const std::string& record, std::size_t column) {
    return column <= record.size() ? record[column - 1] : '\0';
}
// Columns `first` to `first + width - 1`, padded with blanks past the record's end.
std::string recordField(const std::string& record, std::size_t first, std::size_t width);

// Columns 1-4, 5-12 (blanks kept) and 13-72 (FILLER kept).
inline std::string recordTag(const std::string& record) {
    return recordField(record, 1, TAG_WIDTH);
}
inline std::string recordName(const std::string& record) {
    return recordField(record, 1 + TAG_WIDTH, NAME_WIDTH);
}
inline std::string recordNotes(const std::string& record) {
    return recordField(record, 1 + TAG_WIDTH + NAME_WIDTH, NOTE_LINES * NOTE_WIDTH);
}
// Note line 1-3 (FILLER kept).
std::string recordNoteLine(const std::string& record, int line);

// Turns each blank of the notes (columns 13-72) into FILLER, the form the catalogue keeps.
void storeNoteBlanksAsFiller(std::string& record);

// A free slot's tag is four FILLERs (notes, change, execute and random run go by this).
bool isFree(const std::string& record);
// The mark command's test: the record's first character is FILLER.
bool startsWithFiller(const std::string& record);

// The add-on's name (the record's name without its filling blanks), and its file name: that
// name and ".WAD".
std::string addonName(const std::string& record);
std::string addonFileName(const std::string& record);

// A record for an add-on: its tag, its base name padded to 8 and empty notes.
std::string newRecord(std::string_view tag, std::string_view name);

// The name padded with blanks, or cut, to the 8 columns a record holds.
std::string paddedName(std::string_view name);

}  // namespace mj
