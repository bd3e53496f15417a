/*
 * Finds the effective user of the process and turns user numbers into message text, falling back
 * to the bare number when the lookup gives no name.
 */
#include "system/users.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace mj {

std::uint32_t effectiveUser() {
    return static_cast<std::uint32_t>(::geteuid());
}

std::string describeUser(std::uint32_t uid) {
    const std::string number = "uid " + std::to_string(uid);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
        return number;
    }
    // pw_name points into buffer, so the text is copied before returning.
    return std::string(found->pw_name) + " (" + number + ")";
}

}  // namespace mj
