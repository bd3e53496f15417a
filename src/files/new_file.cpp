#include "files/new_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

#include "files/input_file.h"
#include "system/system_error.h"

namespace mj {
namespace {

void flushFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    FileHandle handle(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() >= 0) ::fsync(handle.get());  // not every file system flushes a folder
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
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                throw SystemError(errno, path);
            }
            done += static_cast<std::size_t>(put);
        }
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
