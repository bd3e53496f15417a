#include "files/dos_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <unordered_map>

#include "system/signals.h"
#include "system/system_error.h"

namespace mj {
namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (upper(a[k]) != upper(b[k])) return false;
    }
    return true;
}

bool isAllowed(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_-~!#@(){}").find(c) != std::string_view::npos;
}

bool isRegularFile(const char* name) {
    struct stat info {};
    return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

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

std::vector<WadFile> listWadDirectory() {
    std::vector<WadFile> files;
    std::unordered_map<std::string, std::size_t> byDosName;
    std::size_t seen = 0;
    forEachEntry([&](std::string_view name) {
        if (++seen % 1024 == 0) endIfSignalled();  // a huge folder takes a while
        if (name.size() < 5) return true;
        std::string_view base = name.substr(0, name.size() - 4);
        if (upperCase(name.substr(name.size() - 4)) != ".WAD" || !isDosBaseName(base)) return true;
        std::string fileName(name);
        if (!isRegularFile(fileName.c_str())) return true;
        std::string dosName = upperCase(name);
        auto [known, added] = byDosName.try_emplace(dosName, files.size());
        if (added) {
            files.push_back({std::move(dosName), std::move(fileName)});
        } else if (fileName == dosName) {  // the exact name wins over one of another case
            files[known->second].fileName = std::move(fileName);
        }
        return true;
    });
    return files;
}

std::optional<std::string> resolveDosName(const std::string& dosName) {
    if (isRegularFile(dosName.c_str())) return dosName;
    // Among names that match ignoring case, a regular file first, else whatever there is, so
    // that opening it tells what is wrong with it.
    std::optional<std::string> regular;
    std::optional<std::string> other;
    if (exists(dosName.c_str())) other = dosName;
    forEachEntry([&](std::string_view name) {
        if (!equalIgnoringCase(name, dosName)) return true;
        std::string fileName(name);
        if (isRegularFile(fileName.c_str())) {
            regular = std::move(fileName);
            return false;
        }
        if (!other) other = std::move(fileName);
        return true;
    });
    return regular ? regular : other;
}

std::string dosNameForWriting(const std::string& dosName) {
    return resolveDosName(dosName).value_or(dosName);
}

}  // namespace mj
