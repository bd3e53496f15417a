/*
 * Finds the file a DOS name means, trying the exact name with a single stat first and reading a
 * fresh listing of the current directory only when that fails.
 */
#include "files/dos_directory.h"

#include <sys/stat.h>

namespace mj {
namespace {

bool isRegularFile(const char* name) {
    struct stat info {};
    return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> resolveDosName(const std::string& dosName) {
    if (isRegularFile(dosName.c_str())) return dosName;
    return FolderListing::read().resolveDosName(dosName);
}

std::string dosNameForWriting(const std::string& dosName) {
    return resolveDosName(dosName).value_or(dosName);
}

}  // namespace mj
