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
// missing and used only when it is a directory of this user that no other user may change (the
// one in the home folder also when XDG_STATE_HOME's is not).
// The name is `stem`, the time and the process ("MAPJMP-20261225-131500-1234.NEW" for the stem
// "MAPJMP" and the suffix ".NEW"). Returns the file's path; nothing when there is no such
// folder or the file cannot be written (nothing is left behind then).
std::optional<std::string> writeNewStateFile(const std::string& stem, const std::string& suffix,
                                             std::string_view bytes);

// An exclusive flock on the file `name` of this user's state folder (made where missing), held
// until the object goes; the holder removes the file then, so that none are left behind. A
// lock taken on a file whose name was removed meanwhile by the holder before is let go and
// taken again on the new one.
class StateFileLock {
  public:
    enum class Result { Held, Busy, NoFolder };
    // Tries once, without waiting. `busyFile` gets the file that another process holds.
    static StateFileLock take(const std::string& name, Result& result, FileHandle* busyFile);
    StateFileLock() = default;
    ~StateFileLock();
    StateFileLock(StateFileLock&&) noexcept = default;
    StateFileLock& operator=(StateFileLock&&) noexcept = default;

  private:
    FileHandle folder_;
    FileHandle file_;
    std::string name_;
};

}  // namespace mj
