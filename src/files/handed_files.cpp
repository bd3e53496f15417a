#include "files/handed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/file_internal.h"
#include "system/system_error.h"

namespace mj {
namespace {

// As many links as the system follows in one path.
constexpr int MOST_LINKS = 40;

// Whether nobody but this user (and root) may add, remove or rename names in the folder: it is
// the user's, nobody else may write it by its mode bits, and it has no ACL.
bool folderIsOwn(const std::string& path) {
    FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    return folder.get() >= 0 && ::fstat(folder.get(), &info) == 0 && info.st_uid == geteuid() &&
           (info.st_mode & 022) == 0 &&
           ::fgetxattr(folder.get(), "system.posix_acl_access", nullptr, 0) < 0;
}

// Opens the file `path` leads to for reading, after following its links one by one: each link
// must be this user's, root's, or the owner's of the file at the end, and the descriptor must
// be that file. `throughLink` says whether a link was gone through.
FileHandle openThroughOwnedLinks(const std::string& path, struct stat& info, bool& throughLink) {
    std::string at = path;
    std::vector<uid_t> linkOwners;
    struct stat entry {};
    for (;;) {
        if (::lstat(at.c_str(), &entry) != 0) throw SystemError(errno, path);
        if (!S_ISLNK(entry.st_mode)) break;
        if (linkOwners.size() == MOST_LINKS) throw SystemError(ELOOP, path);
        linkOwners.push_back(entry.st_uid);
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            throw SystemError(length < 0 ? errno : EINVAL, path);
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = at.rfind('/');
        at = target.front() == '/' || slash == std::string::npos ? target
                                                                 : at.substr(0, slash + 1) + target;
    }
    if (S_ISDIR(entry.st_mode)) throw SystemError(EISDIR, path);
    if (!S_ISREG(entry.st_mode)) throw SystemError(EINVAL, path);
    for (uid_t owner : linkOwners) {
        if (owner != geteuid() && owner != 0 && owner != entry.st_uid) {
            throw SystemError(EACCES, path);
        }
    }
    throughLink = !linkOwners.empty();
    // O_NONBLOCK keeps the open from hanging should a FIFO be swapped in meanwhile.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW);
    FileHandle handle(::open(path.c_str(), flags));
    if (handle.get() < 0) throw SystemError(errno == ELOOP ? EACCES : errno, path);
    if (::fstat(handle.get(), &info) != 0) throw SystemError(errno, path);
    if (!S_ISREG(info.st_mode) || !sameFile(info, entry)) throw SystemError(EACCES, path);
    ::fcntl(handle.get(), F_SETFL, ::fcntl(handle.get(), F_GETFL) & ~O_NONBLOCK);
    return handle;
}

// A folder of this process's own for the links: in /tmp, which must be root's and sticky (or
// written by nobody else), so that nobody but root can rename the folder away.
std::string makeLinkFolder(const std::string& name) {
    struct stat tmp {};
    if (::lstat("/tmp", &tmp) != 0) throw SystemError(errno, name);
    if (!S_ISDIR(tmp.st_mode) || tmp.st_uid != 0 ||
        ((tmp.st_mode & 022) != 0 && (tmp.st_mode & S_ISVTX) == 0)) {
        throw SystemError(EACCES, name);
    }
    std::string folder = "/tmp/mapjumper-game-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) throw SystemError(errno, name);
    return folder;
}

}  // namespace

HandedFiles::~HandedFiles() {
    for (const std::string& link : links_) ::unlink(link.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

std::string HandedFiles::hand(const std::string& name) {
    struct stat info {};
    bool throughLink = false;
    FileHandle file = openThroughOwnedLinks(name, info, throughLink);
    // The folder the name is in: the current one, or the one a path names (the user's cache,
    // for a copy unpacked from an archive).
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    if (!throughLink && info.st_uid == geteuid() && folderIsOwn(folder)) return name;

    if (folder_.empty()) folder_ = makeLinkFolder(name);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string link = folder_ + "/" + base;
    // The same file named twice is given twice by its first link.
    for (const std::string& made : links_) {
        if (made == link) return link;
    }
    // Inherited by the game, whose /proc/self/fd then holds the same descriptor.
    if (::fcntl(file.get(), F_SETFD, 0) != 0) throw SystemError(errno, name);
    const std::string target = "/proc/self/fd/" + std::to_string(file.get());
    if (::symlink(target.c_str(), link.c_str()) != 0) throw SystemError(errno, name);
    links_.push_back(link);
    files_.push_back(std::move(file));
    return link;
}

}  // namespace mj
