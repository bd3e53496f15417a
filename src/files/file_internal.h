// What the sources of src/files that open, write and journal files share among themselves;
// nothing outside src/files includes this. Each group is defined in the file it names.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/folder_listing.h"
#include "files/write.h"
#include "files/write_faults.h"

namespace mj {

// --- checked_open.cpp: the checked open and plain reads and writes

// SystemError::fileState of a failed write that left the file as it was.
inline constexpr const char* HOLDS_OLD = HOLDS_OLD_CONTENT;

// Whether two stats are of the same file (device and inode).
bool sameFile(const struct stat& a, const struct stat& b);

// The device and inode of a stat.
FileIdentity identityOf(const struct stat& info);

// Opens `path` with `flags` and checks the descriptor: the name is looked at first; a name that
// is not a link is opened with O_NOFOLLOW and must be the same file in the descriptor; a link
// is opened only as `rule` allows, and its target must be the same file before the open, in the
// descriptor and after the open. `info` gets the descriptor's fstat.
FileHandle openChecked(const std::string& path, int flags, LinkRule rule, struct stat& info);

// Opens an existing file to be written: the checked open, then the write-protection rule.
FileHandle openForWriting(const std::string& path, struct stat& info);

// Reads up to `count` bytes at `offset` into `buffer`, going on after interruptions and short
// reads; fewer only at the end of the file. Returns how many were read. Errors name `path`.
std::size_t readAllAt(int fd, std::uint64_t offset, char* buffer, std::size_t count,
                      const std::string& path);

// The whole content of an open file, read from the start.
std::string readWhole(int fd, std::uint64_t size, const std::string& path);

// Writes all of `bytes` at `offset`. Errors name `path`.
void writeAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path);

// Copies bytes [from, from + count) of `source` to `target` at `to`, a piece at a time; stops
// early at the end of the source. Returns how many were copied. Errors name `path`.
std::uint64_t copyRange(int source, std::uint64_t from, int target, std::uint64_t to,
                        std::uint64_t count, const std::string& path);

// Flushes a directory. File systems that cannot flush one say EINVAL; that is no failure.
int flushDirectory(int directory);

// --- leftovers.cpp: the temporaries and journals a write keeps beside a name, and whose they are

// The directory of `path`; "." for a name without one.
std::string directoryOf(const std::string& path);

// The directory of `path`, opened to be flushed or to create, look at and remove entries in;
// -1 in the handle, errno set, when it cannot be opened.
FileHandle openDirectoryOf(const std::string& path);

// The last component of `path`.
std::string lastComponentOf(const std::string& path);

// The name ".NAME.PID.SUFFIX" beside `path`, without the directory.
std::string writerFileName(const std::string& path, pid_t pid, const char* suffix);

// `name` in the directory of `path`.
std::string besidePath(const std::string& path, const std::string& name);

// Whether process `pid` runs, and is the one that changed its temporary or journal last at
// `changed` (seconds since the epoch): a process that started after that has only taken the
// number of a writer that is gone, as after a crash and a restart of the system. A zombie, which
// has ended and waits for its parent, does not run.
bool processAlive(pid_t pid, long long changed);

// When the entry `name` of `directory` last changed; as late as can be when it cannot be
// looked at, so that its process counts as running.
long long changedAt(int directory, const std::string& name);

// Calls `found(name, pid)` for each entry ".NAME.PID.SUFFIX" (or ".NAME.PID-N.SUFFIX") of
// `path`'s directory.
// The names come from `listing` when it is given and `path` is in the current directory.
void forEachWriterFile(const std::string& path, const char* suffix,
                       const std::function<void(const std::string& name, pid_t pid)>& found,
                       const FolderListing* listing = nullptr);

// Removes the temporary directory a killed save left under `name` in `directory`, only when it
// is provably one: a directory (not a link) of this user with mode 0700, holding nothing or
// only a regular file named `inside` (which has the owner of the file it was to replace), all
// checked on its descriptor. Anything else under the name is left as it is. True when it was
// removed.
bool removeOwnLeftover(int directory, const std::string& name, const std::string& inside);

// --- write_faults.cpp: the test seams of injectWriteFault and holdWriteAt

// The injected errno if this step is the one to fail, else 0. A hold stops the process here.
int injectedFault(WriteStep step);

// Throws the injected errno if this step is the one to fail.
void failIfInjected(WriteStep step, const std::string& path);

// The errno set to fail at `step`, when that is the next step to fail; it stays set.
std::optional<int> armedFault(WriteStep step);

// --- attributes.cpp: extended attributes and ACLs

// Gives `target` exactly the extended attributes of `source`, the ACL
// (system.posix_acl_access) among them. False when that cannot be done.
bool copyAttributes(int source, int target);

// --- journal.cpp: the write in place and its journal

// New content written over the old in the same file (open as `fd`), which keeps its inode,
// links, owner, mode and attributes. The old content goes to a journal first (to memory, for a
// small file, where no journal can be made) and is put back when any step fails.
void overwriteInPlace(const std::string& path, int fd, const struct stat& info,
                      std::string_view bytes);

// Opens (making it, mode 0700, where missing) the directory `path` and returns it when it is a
// directory of this user that no other user may change; else an empty handle.
FileHandle ownDirectory(const std::string& path);

// A folder of this user's: the absolute path the environment variable names, else
// `underHome` below the home folder (".local/state" for XDG_STATE_HOME, ".cache" for
// XDG_CACHE_HOME), each folder of the way made (mode 0700) where missing. Nothing when no
// home folder is known.
std::optional<std::string> userBaseFolder(const char* variable, const char* underHome);

}  // namespace mj
