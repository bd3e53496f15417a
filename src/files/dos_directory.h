// The current directory as a DOS drive would show it: *.WAD files under 8.3 upper-case names,
// and DOS names opened on a case-sensitive file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mj {

// 1 to 8 characters, each a letter, a digit or one of _ - ~ ! # @ ( ) { }.
bool isDosBaseName(std::string_view name);

// An add-on file the listing accepted: its DOS name ("ALPHA.WAD") and the real name of the
// file it stands for ("alpha.wad").
struct WadFile {
    std::string dosName;
    std::string fileName;
};

// The regular files (links to regular files included) whose name is a DOS base name followed by
// ".WAD" in any case, in the order the directory delivers them. Of names that differ only in
// case one DOS name is listed, at the place of the first; it stands for the file of exactly
// that name when there is one, else for the first listed. Linear in the number of files.
// Throws SessionEnd once SIGHUP or SIGTERM has arrived (endIfSignalled).
std::vector<WadFile> listWadDirectory();

// The file of the current directory that a DOS name means: the exact name if it is a regular
// file (or a link to one), else the first regular file whose name matches ignoring case: the
// one the listing accepted. Only when no regular file matches, the exact name if anything has
// it, else the first match of any kind (so that opening it names the fault); nothing when
// there is none.
std::optional<std::string> resolveDosName(const std::string& dosName);

// The name to write a DOS-named file under: the existing file it resolves to, or the DOS name.
std::string dosNameForWriting(const std::string& dosName);

}  // namespace mj
