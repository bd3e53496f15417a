#include "files/new_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "files/file_internal.h"
#include "system/system_error.h"

namespace mj {
namespace {

void flushFolderOf(const std::string& path) {
    FileHandle handle = openDirectoryOf(path);
    // Not every file system flushes a folder; the file itself is on the disk already.
    if (handle.get() >= 0) flushDirectory(handle.get());
}

}  // namespace

bool writeNewFile(const std::string& path, std::string_view bytes) {
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw SystemError(errno, path);
    }
    FileHandle handle(fd);
    try {
        writeAllAt(fd, bytes, 0, path);
        if (::fsync(fd) != 0) throw SystemError(errno, path);
        if (::close(handle.release()) != 0) throw SystemError(errno, path);
    } catch (const SystemError&) {
        ::unlink(path.c_str());
        throw;
    }
    flushFolderOf(path);
    return true;
}

}  // namespace mj
