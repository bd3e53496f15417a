// The one-session-per-folder lock: an exclusive advisory lock (flock) on the game folder
// itself. The folder is locked rather than MAPJMP.DAT because a save renames a new file over
// the catalogue, which would leave a lock on the old one holding nothing; the folder stays
// the same for the whole session, needs no file of its own (so nothing stale is left behind
// and a read-only folder can be locked too), and the kernel drops the lock when the process
// ends in any way, kill -9 included. The descriptor is closed on exec, so a game started by
// the session holds no lock.
#pragma once

#include <optional>
#include <string>

#include "files/input_file.h"

namespace mj {

class FolderLock {
  public:
    enum class State {
        Held,         // this process holds the lock until the object goes
        Busy,         // another process holds it
        Unavailable,  // no lock can be taken here (an unreadable folder, a file system
                      // without locks): the session goes on as the only one
    };

    // Tries once, without waiting, to lock `folder` (the current directory by default).
    static FolderLock take(const std::string& folder = ".");

    State state() const { return state_; }
    // The process that holds the lock, when it is Busy and the system tells.
    std::optional<long> holder() const { return holder_; }

  private:
    State state_ = State::Unavailable;
    std::optional<long> holder_;
    FileHandle handle_;
};

// The line a refused start prints: "MAPJMP.DAT is in use by another Mapjumper (process
// 1234)", without the process when it is not known.
std::string folderBusyMessage(const FolderLock& lock, const std::string& catalogueName);

}  // namespace mj
