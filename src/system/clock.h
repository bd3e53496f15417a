// The time of day, to seed the random generator.
#pragma once

#include <cstdint>

namespace mj {

std::uint64_t microsecondsOfDay();

}  // namespace mj
