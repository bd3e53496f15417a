// The add-on files of the current directory, and bringing the catalogue in line with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/program_state.h"
#include "platform/files.h"
#include "ui/screen.h"

namespace mj {

// Lists the *.WAD files other than the game's own DOOM.WAD and DOOM1.WAD into diskWads and
// diskWadCount. False when the listing held no *.WAD file at all.
bool scanDirectory(ProgramState& state);

// Frees the records of add-ons that are gone, gives each new add-on a record with its level
// tag (while free slots last) and sorts the catalogue. Writes its progress line on the screen.
void updateCatalogue(ProgramState& state, Screen& screen);

// The offset of the level name nearest the end of the file: the highest window of four bytes
// "E", any, "M", any that starts at most 5 bytes before the end (the last byte belongs to no
// window). Read backwards in large blocks; the first block is small, as the lump directory
// that holds level names stands at the end of a WAD.
std::optional<std::uint64_t> findLevelName(const InputFile& file);

// The same search within bytes in memory, where the last byte does belong to a window: the
// highest o with o + 3 < size. Portable is the plain 16-byte-vector form; the other is the one
// findLevelName uses on this processor. Both are exposed so that tests can check each.
std::optional<std::size_t> lastLevelWindowPortable(std::string_view bytes);
std::optional<std::size_t> lastLevelWindow(std::string_view bytes);

// Whether `offset` is the start of a lump name in the lump directory of a WAD file, judged
// from the file's first 12 bytes (`header`: "IWAD" or "PWAD", the lump count and the
// directory's offset, little-endian) and its size. The directory's 16-byte entries hold the
// 8-byte name at offset 8 and must all lie inside the file.
bool isLumpNameInDirectory(std::string_view header, std::uint64_t fileSize, std::uint64_t offset);

// The level tag of an add-on file (a DOS name): the four bytes of its level name, or "????".
// A line-end byte in the tag is stored as "?", so the catalogue line stays whole.
std::string detectLevelTag(const std::string& fileName);

}  // namespace mj
