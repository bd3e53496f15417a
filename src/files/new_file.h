// A file written once under a name nothing holds yet: never over another file, never through
// a link.
#pragma once

#include <string>
#include <string_view>

namespace mj {

// Creates `path` (O_EXCL, no link followed) with mode 0600 less the umask, writes the bytes,
// flushes the file and its directory. False, having changed nothing, when the name is taken
// (by anything, a dangling link included); SystemError naming the file on any other failure,
// after removing what was created.
bool writeNewFile(const std::string& path, std::string_view bytes);

}  // namespace mj
