// The catalogue file "MAPJMP.DAT" and the layout of its records.
//
// A record is 72 characters: columns 1-4 the level tag, 5-12 the add-on's base name padded
// with blanks, 13-72 three note lines of 20 characters in which every blank is FILLER.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/program_state.h"

namespace mj {

inline constexpr char FILLER = '\xFA';
inline constexpr std::size_t RECORD_LENGTH = 72;
inline const std::string FREE_RECORD(RECORD_LENGTH, FILLER);
inline const std::string UNKNOWN_TAG = "????";
inline constexpr const char* CATALOGUE_FILE = "MAPJMP.DAT";

using CatalogueRecords = std::array<std::string, SLOT_COUNT>;

// The first 80 lines of the bytes (ended by CR LF, LF or CR), each padded with FILLER to 72
// characters; nothing when there are fewer than 80 lines.
std::optional<CatalogueRecords> parseCatalogue(std::string_view bytes);

// The file's bytes: each record as held, followed by CR LF.
std::string formatCatalogue(const CatalogueRecords& records);

// Reads "MAPJMP.DAT" into the catalogue. Reads no further than the 80th line. Throws
// ProgramError: "File not found" when it is missing, "Input past end of file" when short.
void loadCatalogue(ProgramState& state);

// Replaces "MAPJMP.DAT" whole with the catalogue; a failure leaves the old file intact.
void saveCatalogue(const ProgramState& state);

// Writes an empty catalogue (80 free records). False, writing nothing, when one exists (in
// any case of its name); a failed write throws ProgramError.
bool createEmptyCatalogue();

// The add-on's file name: columns 5-12 without trailing blanks, then ".WAD".
std::string addonFileName(const ProgramState& state, int slot);

// The column (from 1) of a record, or 0 past its end.
inline char recordColumn(const std::string& record, std::size_t column) {
    return column <= record.size() ? record[column - 1] : '\0';
}
// Columns `first` to `first + width - 1`, padded with blanks past the record's end.
std::string recordField(const std::string& record, std::size_t first, std::size_t width);

}  // namespace mj
