#include "files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <string_view>

namespace mj {
namespace {

// The process that holds a flock on the file (device, inode), as the kernel lists it in
// /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953274 0 EOF", the device's major and
// minor numbers in hexadecimal. Lines of waiters ("1: -> FLOCK ...") are skipped.
std::optional<long> flockHolder(dev_t device, ino_t inode) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return std::nullopt;
    std::optional<long> found;
    char line[256];
    while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16] = {};
        long pid = 0;
        unsigned deviceMajor = 0;
        unsigned deviceMinor = 0;
        unsigned long long number = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &deviceMajor,
                        &deviceMinor, &number) == 5 &&
            std::string_view(kind) == "FLOCK" && deviceMajor == major(device) &&
            deviceMinor == minor(device) && number == inode && pid > 0) {
            found = pid;
        }
    }
    std::fclose(locks);
    return found;
}

}  // namespace

FolderLock FolderLock::take(const std::string& folder) {
    FolderLock lock;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return lock;
    FileHandle handle(fd);
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        lock.state_ = State::Held;
        lock.handle_ = std::move(handle);
    } else if (errno == EWOULDBLOCK) {
        lock.state_ = State::Busy;
        struct stat info {};
        if (::fstat(fd, &info) == 0) lock.holder_ = flockHolder(info.st_dev, info.st_ino);
    }
    return lock;
}

std::string folderBusyMessage(const FolderLock& lock, const std::string& catalogueName) {
    std::string message = catalogueName + " is in use by another Mapjumper";
    if (lock.holder()) message += " (process " + std::to_string(*lock.holder()) + ")";
    return message;
}

}  // namespace mj
