#include "files/open_ahead.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "system/helper_threads.h"

namespace mj {

std::map<std::string, InputFile> openAhead(const std::vector<std::string>& names) {
    // A few files are opened faster than helpers wake.
    constexpr std::size_t FEWEST = 4;
    constexpr unsigned HELPERS = 3;
    constexpr std::uint64_t END_BYTES = 64 * 1024;
    std::map<std::string, InputFile> opened;
    // They stay open until they are taken: never more than leaves the program
    // descriptors enough for everything else (a low `ulimit -n` opens none ahead).
    rlimit limit{};
    const std::size_t room =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            ? static_cast<std::size_t>(limit.rlim_cur)
            : 1024;
    constexpr std::size_t KEPT_FREE = 128;
    const std::size_t count = std::min(names.size(), room > KEPT_FREE ? (room - KEPT_FREE) / 2 : 0);
    if (count < FEWEST) return opened;
    std::vector<std::optional<InputFile>> files(count);
    std::atomic<std::size_t> next{0};
    const std::function<void()> open = [&] {
        for (std::size_t at; (at = next.fetch_add(1)) < count;) {
            try {
                InputFile file(names[at]);
                file.willReadEnds(END_BYTES);
                files[at].emplace(std::move(file));
            } catch (...) {  // told later, when it is opened again
            }
        }
    };
    HelperThreads::shared().run(HELPERS, open, open);
    for (std::size_t at = 0; at < count; ++at) {
        if (files[at]) opened.emplace(names[at], std::move(*files[at]));
    }
    return opened;
}

}  // namespace mj
