// Whether a record's level tag still matches its add-on's file, after a change of level that
// the catalogue may not have followed (the program killed between the two writes).
#pragma once

#include <optional>
#include <string>

#include "wad/addon.h"

namespace mj {

class ReadableFile;

// The tag an add-on's record should take instead of `recordedTag`. For a DOOM II add-on (its
// lump directory names maps and no episode's mission) the tag of its lowest map, when the
// record holds another tag. "????" for a WAD whose lump directory was read and names no level at
// all, when the record holds another tag. For any other file: nothing when the record holds a map's
// tag; nothing while the file's lump directory still holds a lump named `recordedTag`, holds no
// level name ("E", any, "M", any) at all, or is no valid directory, and for a tag without a
// level ("????", or one with a "?" for a line-end byte). Otherwise the tag detectLevelTag finds,
// the search a new add-on gets, when that differs from `recordedTag`. The file (its real name
// opened as a DOS name) is opened once and its directory walked once; the search reads the
// rest only when the tag has to be searched for. The add-on keeps what was read (levels()).
// Throws SystemError when the file cannot be read.
std::optional<std::string> levelTagIfChanged(Addon& addon, const std::string& recordedTag);
// The same of an add-on whose bytes are open already (an archive member's image).
std::optional<std::string> levelTagIfChanged(Addon& addon, const ReadableFile& file,
                                             const std::string& recordedTag);

}  // namespace mj
