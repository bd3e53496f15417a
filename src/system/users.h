// Users as the system knows them: who this process acts for, and a user's name for a message.
#pragma once

#include <cstdint>
#include <string>

namespace mj {

// The effective user of this process.
std::uint32_t effectiveUser();

// A user for a message: the login name and the number ("alice (uid 1001)"), or the number
// alone ("uid 1001") when the password database has no name for it.
std::string describeUser(std::uint32_t uid);

}  // namespace mj
