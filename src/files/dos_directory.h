// The current directory as a DOS drive would show it: its *.WAD files under DOS names, and DOS
// names opened on a case-sensitive file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_name.h"
#include "files/folder_listing.h"

namespace mj {

// An add-on file the listing accepted: the real name of the file ("alpha.wad", "my first
// level.wad"), and the DOS name it has as it is ("ALPHA.WAD"), empty when it needs a short
// name: a base name that is not a DOS name, or a DOS name that another file has in another
// case.
struct WadFile {
    std::string fileName;
    std::string dosName;
};

// What the listing of a folder's *.WAD names found.
struct WadListing {
    // The regular files (links to regular files included) whose name ends in ".wad" in any
    // case, hidden ones excepted, in listing order. Of names that are the same DOS name in
    // different cases, the one in upper case has it, else the first listed.
    std::vector<WadFile> files;
    // The other *.WAD names: directories, devices, links to nothing, hidden files.
    std::size_t notRegular = 0;
    std::size_t hidden = 0;
};

// The *.WAD files of a listing, looking at a file only where the directory does not say what
// it is. Linear in the number of names. Throws SessionEnd once SIGHUP or SIGTERM has arrived
// (endIfSignalled).
WadListing listWadFiles(const FolderListing& listing);

// The file of the current directory that a DOS name means: the exact name if it is a regular
// file (or a link to one), else the first regular file whose name matches ignoring case: the
// one the listing accepted. Only when no regular file matches, the exact name if anything has
// it, else the first match of any kind (so that opening it names the fault); nothing when
// there is none. Reads the directory only when the exact name is not a regular file; with a
// listing at hand, ask it (FolderListing::resolveDosName).
std::optional<std::string> resolveDosName(const std::string& dosName);

// The name to write a DOS-named file under: the existing file it resolves to, or the DOS name.
std::string dosNameForWriting(const std::string& dosName);

}  // namespace mj
