/*
 * Seconds since midnight UTC become microseconds and the fraction is added, giving 0 to
 * 86399999999.
 */
#include "system/clock.h"

#include <sys/time.h>

namespace mj {

std::uint64_t microsecondsOfDay() {
    timeval now{};
    gettimeofday(&now, nullptr);
    constexpr std::uint64_t SECONDS_PER_DAY = 86400;
    return (static_cast<std::uint64_t>(now.tv_sec) % SECONDS_PER_DAY) * 1000000 +
           static_cast<std::uint64_t>(now.tv_usec);
}

}  // namespace mj
