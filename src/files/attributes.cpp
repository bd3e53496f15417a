// The extended attributes of a file, its ACL among them, copied to the file that replaces it.

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/file_internal.h"

namespace mj {

namespace {

// The names of the extended attributes of an open file (the ACL among them); nothing when
// they cannot be listed.
std::optional<std::vector<std::string>> attributeNames(int fd) {
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, list.data(), list.size());
        if (size < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (size < 0) return std::nullopt;
        list.resize(static_cast<std::size_t>(size));
        std::vector<std::string> names;
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return names;
    }
}

std::optional<std::string> attributeValue(int fd, const std::string& name) {
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (size < 0 && errno == ERANGE) continue;
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        return value;
    }
}

}  // namespace

bool copyAttributes(int source, int target) {
    auto old = attributeNames(source);
    auto fresh = attributeNames(target);
    if (!old || !fresh) return false;
    for (const std::string& name : *fresh) {  // inherited from the directory's default ACL
        if (std::find(old->begin(), old->end(), name) == old->end() &&
            ::fremovexattr(target, name.c_str()) != 0) {
            return false;
        }
    }
    for (const std::string& name : *old) {
        auto value = attributeValue(source, name);
        if (!value) return false;
        if (::fsetxattr(target, name.c_str(), value->data(), value->size(), 0) != 0) {
            auto now = attributeValue(target, name);  // a label the system gave it already
            if (!now || *now != *value) return false;
        }
    }
    return true;
}

}  // namespace mj
