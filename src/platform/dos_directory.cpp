/*
 * Finds files in the current directory by DOS names, whatever case they are stored in. Both the
 * WAD listing and the name lookup walk the directory through forEachEntry and compare upper-cased
 * names; a directory that cannot be read throws SystemError.
 */
#include "platform/dos_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/system_error.h"

namespace mj {
namespace {

// ASCII letters only, independent of the locale.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

bool isAllowed(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_-~!#@(){}").find(c) != std::string_view::npos;
}

// stat follows links, so a link to a regular file counts.
bool isRegularFile(const char* name) {
    struct stat info {};
    return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

// lstat does not follow links, so a dangling link counts as existing.
bool exists(const char* name) {
    struct stat info {};
    return ::lstat(name, &info) == 0;
}

// Calls `visit` with each name in the current directory, in the order the system gives them.
template <typename Visit>
void forEachEntry(Visit visit) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir("."), ::closedir);
    if (!directory) throw SystemError(errno, ".");
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart.
        errno = 0;
        dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) throw SystemError(errno, ".");
            return;
        }
        if (!visit(std::string_view(entry->d_name))) return;
    }
}

}  // namespace

bool isDosBaseName(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (char c : name) {
        if (!isAllowed(c)) return false;
    }
    return true;
}

// Gives upper-case names in directory order. "Doom2.wad" and "DOOM2.WAD" both become DOOM2.WAD and
// are listed once.
std::vector<std::string> listWadFiles() {
    std::vector<std::string> names;
    forEachEntry([&](std::string_view name) {
        // The shortest name is one character plus ".WAD".
        if (name.size() < 5) return true;
        std::string_view base = name.substr(0, name.size() - 4);
        if (upperCase(name.substr(name.size() - 4)) != ".WAD" || !isDosBaseName(base)) return true;
        std::string dosName = upperCase(name);
        for (const std::string& known : names) {
            if (known == dosName) return true;
        }
        // Checked under the stored spelling, as dosName may not exist on a case-sensitive disk.
        if (isRegularFile(std::string(name).c_str())) names.push_back(dosName);
        return true;
    });
    return names;
}

// The exact spelling wins; otherwise the first entry that differs only in case.
std::optional<std::string> resolveDosName(const std::string& dosName) {
    if (exists(dosName.c_str())) return dosName;
    std::string wanted = upperCase(dosName);
    std::optional<std::string> found;
    forEachEntry([&](std::string_view name) {
        if (upperCase(name) != wanted) return true;
        found = std::string(name);
        return false;
    });
    return found;
}

// Reuses an existing file's spelling, so that writing MAPJMP.DAT beside mapjmp.dat does not make a
// second file.
std::string dosNameForWriting(const std::string& dosName) {
    return resolveDosName(dosName).value_or(dosName);
}

}  // namespace mj
