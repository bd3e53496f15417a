// A file written once under a name nothing holds yet: never over another file, never through
// a link; and the files of this user's own state folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"

namespace mj {

// Creates `path` (O_EXCL, no link followed) with mode 0600 less the umask, writes the bytes,
// flushes the file and its directory. False, having changed nothing, when the name is taken
// (by anything, a dangling link included); SystemError naming the file on any other failure,
// after removing what was created.
bool writeNewFile(const std::string& path, std::string_view bytes);

// Whether `path` is a regular file of this user's own (not a link, a FIFO, a device, or a file
// of another user), looked at by name and confirmed on its descriptor.
bool isOwnRegularFile(const std::string& path);

// Writes `bytes` to a new file (O_EXCL, mode 0600) in this user's state folder,
// $XDG_STATE_HOME/mapjumper or else ~/.local/state/mapjumper, made with mode 0700 where it is
// missing and used only when it is a directory of this user that no other user may change.
// The name is `stem`, the time and the process ("MAPJMP-20261225-131500-1234.NEW" for the stem
// "MAPJMP" and the suffix ".NEW"). Returns the file's path; nothing when there is no such
// folder or the file cannot be written (nothing is left behind then).
std::optional<std::string> writeNewStateFile(const std::string& stem, const std::string& suffix,
                                             std::string_view bytes);

// Opens the file `name` of this user's state folder (above) to read and write, making it (mode
// 0600) where it is missing; an empty handle when it is not a regular file of this user's own
// with one link, or there is no such folder.
FileHandle openStateFile(const std::string& name);

}  // namespace mj
