// Files of the current directory written: a whole file, or bytes in place. Every failure throws
// SystemError naming the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"

namespace mj {

// A regular file that already exists, opened once for reading and writing in place; every
// read and write goes through that one descriptor. The rules of writeFileKeepingIdentity
// hold for it too: a file without write bits, or a link that may not be written through
// (LinkRule::UsersOwn), is refused with SystemError (EACCES); a set-id bit is cleared once the
// file has been written.
class InOutFile : public InputFile {
  public:
    explicit InOutFile(std::string path);
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Pushes what was written to the disk.
    void flush();

  private:
    InOutFile(std::string path, FileHandle handle);
    bool written_ = false;
};

// The file a write left under its name, still open: a later write back (W.RSP's old content
// after W.BAT failed) goes into this very file, by its descriptor, whatever the name holds by
// then.
class WrittenFile {
  public:
    WrittenFile(std::string path, FileHandle handle, std::optional<FileIdentity> replaced);
    const std::string& path() const { return path_; }
    // The file whose content the write replaced (the one that was opened and checked, now gone
    // or written over); nothing when the file was new.
    const std::optional<FileIdentity>& replaced() const { return replaced_; }
    // Writes `bytes` as the whole content of this file, in place, with a journal as
    // writeFileKeepingIdentity does.
    void rewrite(std::string_view bytes);
    // Removes the name, if it still holds this file.
    void removeName();

  private:
    std::string path_;
    FileHandle handle_;
    std::optional<FileIdentity> replaced_;
};

// SystemError::fileState of a failed write that left the file as it was.
inline constexpr const char* HOLDS_OLD_CONTENT = "it holds its old content";

// Writes `bytes` as the whole new content of `path`, keeping what makes the file the user's:
// its owner, group and mode, its ACL and other extended attributes, its hard links, a link the
// user made to it, and write protection. The file is opened once and checked (LinkRule); what
// follows goes through that descriptor and one of the directory.
// - A file with no write bit for anyone (the DOS read-only attribute) is not written, by root
//   either: EACCES. Another user without write permission gets EACCES too.
// - A symbolic link is written through to its target only as LinkRule::UsersOwn allows; any
//   other link is refused with EACCES and nothing is written. A dangling link is not followed
//   (nothing is created through it): ENOENT. Anything but a regular file or such a link:
//   EISDIR for a directory, EINVAL otherwise.
// - When the new file can carry all of the old one's identity (the user is root, or owns the
//   file and is in its group; the file has one name and is not reached through a link; its
//   extended attributes can be copied) the bytes go to a new file, created with O_EXCL in a
//   directory of this process that no other user may change (see temporaryFileName), which is
//   flushed, given the old owner, group, mode and attributes, checked to be still the file this
//   process created, renamed over the file, and the directory flushed. A failure before the
//   rename leaves the old file as it was and removes the temporary file and directory.
// - Otherwise, and when the directory cannot take the temporary file, the file is written in
//   place: the old content is first copied, a piece at a time, to a journal beside the name
//   (see journalFileName), followed by the new content, with the file's device, inode and both
//   lengths in its header, and flushed;
//   then the new bytes are written and flushed, the file cut to their length, and the journal
//   removed. A failure puts the old content back from the journal; a kill leaves the journal for
//   recoverInterruptedWrites at the next start. Where no journal can be made (a directory the
//   user may not write), a file of up to 1 MiB is copied to memory instead.
// - Set-id bits are never carried over and the mode is never widened. A new file (none existed)
//   gets 0666 less the umask.
// A failure of a file that existed says in SystemError::fileState what the file holds now:
// mostly its old content; after the rename (the directory could not be flushed), the new
// content that may not be on the disk; where even the journal could not be copied back, that
// the next start puts it back. A new file that failed is not there.
WrittenFile writeFileKeepingIdentity(const std::string& path, std::string_view bytes);

// Removes a file; throws SystemError when it cannot.
void removeFile(const std::string& path);

}  // namespace mj
