// DOS names opened on a case-sensitive file system, as a DOS drive would open them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/folder_listing.h"

namespace mj {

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
