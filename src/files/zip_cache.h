// This user's cache of archive members: ${XDG_CACHE_HOME:-~/.cache}/mapjumper/zip, mode 0700.
// One folder for each archive, named by the archive's absolute path (and, should two paths
// share a name, told apart by the path it holds), so two archives never collide, and kept for
// one version of it (its device, inode, size and modification time). It holds the unpacked
// copies the game plays and what reading a member once made of it, so that an unchanged
// archive is known by its central directory and not unpacked again. Everything is
// made and removed through descriptors of the cache's own folders, never through a link.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"
#include "files/zip_archive.h"

namespace mj {

class ZipCache {
  public:
    // The cache of this user (XDG_CACHE_HOME, else ~/.cache), made where missing when `make`
    // says so (a folder without archives makes none, and only sweeps one there is). Nothing
    // when there is none, no home folder, or a folder of the way is not this user's own or
    // others may change it.
    static std::optional<ZipCache> open(bool make = true);
    // The cache in `folder` (an absolute path), as `open` takes it: for tests.
    static std::optional<ZipCache> openAt(const std::string& folder, bool make = true);

    const std::string& folder() const { return path_; }

    // What `remember` kept for this member of this version of the archive, while the member's
    // name, CRC and sizes are the same; nothing otherwise.
    std::optional<std::string> remembered(const ZipArchive& archive, const ZipMember& member) const;
    // Keeps `facts` for the member. False when the cache cannot be written (nothing is kept).
    bool remember(const ZipArchive& archive, const ZipMember& member, std::string_view facts) const;

    // The path of the member's unpacked copy: the one there when its size and CRC-32 are the
    // member's, else unpacked anew from the archive (under a temporary name, checked, then
    // renamed). SystemError naming the member or the copy when it cannot be unpacked.
    std::string unpack(const ZipArchive& archive, const ZipMember& member) const;

    // Removes the folders of archives that are gone: no regular file at their path, or another
    // version than the one they were made for (another file, size or modification time).
    // Returns how many went.
    std::size_t sweep() const;

  private:
    ZipCache(std::string path, FileHandle handle)
        : path_(std::move(path)), handle_(std::move(handle)) {}
    // The archive's folder, made or emptied (for another file at the same path) as needed;
    // `name` gets its name. An empty handle when it cannot be had.
    FileHandle archiveFolder(const ZipArchive& archive, std::string& name) const;
    // The archive's folder when it is there for this archive; an empty handle otherwise.
    FileHandle existingArchiveFolder(const ZipArchive& archive) const;

    std::string path_;
    FileHandle handle_;
};

// The absolute path of a file named relative to the current folder.
std::string absolutePath(const std::string& path);

}  // namespace mj
