// The one-session-per-folder lock: an exclusive advisory lock (flock) on the game folder
// itself. The folder is locked rather than MAPJMP.DAT because a save renames a new file over
// the catalogue, which would leave a lock on the old one holding nothing; the folder stays
// the same for the whole session, needs no file of its own (so nothing stale is left behind
// and a read-only folder can be locked too), and the kernel drops the lock when the process
// ends in any way, kill -9 included. The descriptor is closed on exec, so a game started by
// the session holds no lock.
//
// Anyone who may open the folder may flock it, so a lock is obeyed only when its holder could
// be another session writing there: this user's process, root's, or that of a user who may
// write in the folder. A lock of anyone else is passed by (the session runs, and says so): the
// folder's owner is never locked out by someone who cannot write in it. Every session also
// locks a file of the folder in the user's own state folder, so that a session that passed a
// lock by and one that took the folder's lock after it was let go never run side by side.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "files/input_file.h"
#include "files/new_file.h"

namespace mj {

// What the system tells of the process that holds a folder's lock.
struct LockHolder {
    std::optional<long> process;  // only while that process runs
    std::optional<uid_t> user;    // its effective user, when known
    std::string userName;         // the user's name, else the number
    std::string command;          // its command name (/proc/PID/comm), when known
    bool mapjumper = false;       // it runs this program
};

class FolderLock {
  public:
    enum class State {
        Held,         // this process holds the lock until the object goes
        Busy,         // another process that may write in the folder holds it
        PassedBy,     // a process that may not write in the folder holds it: not obeyed
        Unavailable,  // no lock can be taken here (an unreadable folder, a file system
                      // without locks): the session goes on as the only one
    };

    // Tries once, without waiting, to lock `folder` (the current directory by default) for the
    // file `guarded` in it. In a sticky folder, where nobody but a file's owner may replace it,
    // another user's lock is obeyed only when that user may write `guarded` (or owns the folder,
    // or is root): anyone may make files there, which makes nobody a writer of this one.
    static FolderLock take(const std::string& folder = ".", const char* guarded = nullptr);
    // The same, with the guarded file's name asked for only when another process holds the
    // lock: working it out may read the whole folder, which a lock taken needs not.
    static FolderLock take(const std::string& folder,
                           const std::function<std::string()>& guardedName);

    State state() const { return state_; }
    // Who holds the lock, when it is Busy or PassedBy.
    const LockHolder& holder() const { return holder_; }
    // Busy only because a lock that could be passed by was not: no state folder of the user's
    // could keep the user's own sessions to one per folder meanwhile.
    bool noStateFolder() const { return noStateFolder_; }

  private:
    State state_ = State::Unavailable;
    LockHolder holder_;
    bool noStateFolder_ = false;
    FileHandle handle_;          // the folder's own lock
    StateFileLock ownSessions_;  // the lock among this user's sessions, in the state folder
};

// What is known of a holder: "process 1234 (mapjumper) of user alice", "a process of another
// user", without what is not known.
std::string describeHolder(const LockHolder& holder);

// The line a refused start prints: "MAPJMP.DAT is in use by another Mapjumper (process 1234 of
// user alice)", or, for another program, "MAPJMP.DAT's folder is locked by process 1234
// (flock) of user alice, which is not a Mapjumper".
std::string folderBusyMessage(const FolderLock& lock, const std::string& catalogueName);

}  // namespace mj
