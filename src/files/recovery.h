// What a write that was cut short leaves beside a file (a temporary directory, a journal), and
// putting that right at the next start.
#pragma once

#include <string>
#include <vector>

#include "files/folder_listing.h"

namespace mj {

// The temporary directory a write of `path` by this process uses: ".NAME.PID.mjtmp" beside
// it, of this user only (mode 0700, no ACL), holding the new file until it is renamed.
std::string temporaryFileName(const std::string& path);

// The journal a write in place of `path` by this process keeps: ".NAME.PID.mjold" beside it.
std::string journalFileName(const std::string& path);

// Removes the temporaries of writes of `path` that no live process owns (a killed save's).
// Errors are ignored: the next sweep tries again. With `listing` (the folder as the start-up
// read it) the folder is not read again.
void removeStaleTemporary(const std::string& path, const FolderListing* listing = nullptr);

// What recoverInterruptedWrites did with one journal.
struct Recovery {
    std::string file;     // the file written
    std::string journal;  // the journal's name
    bool restored;        // the old content was put back; else the journal was kept
    std::string reason;   // why it was kept, naming the file
};

// Looks for journals of in-place writes of `path` that were cut short (the writer is no longer
// running). A journal of the effective user whose header matches the file's device and inode
// is copied back into the file and removed, when the file holds what the cut write can have
// left there: the old content, the new, or new bytes over a prefix of the old. A journal that
// was never finished (the file was not touched yet), or whose file holds the old content, is
// removed silently; any other is kept and reported with the reason, never applied. A journal
// of an earlier version, which does not hold the new content, is never applied. With `listing`
// the folder is not read again.
std::vector<Recovery> recoverInterruptedWrites(const std::string& path,
                                               const FolderListing* listing = nullptr);

}  // namespace mj
