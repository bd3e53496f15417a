// Threads kept for the whole process that help the calling thread with one piece of work at a
// time, so that work divided among threads does not start and end threads each time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mj {

class HelperThreads {
  public:
    // The process's helpers; none is started before the first run that asks for them. They are
    // stopped and joined when the process exits.
    static HelperThreads& shared();

    HelperThreads() = default;
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Runs `own` on the calling thread and `help` on up to `helpers` helper threads at once
    // (more helpers are started as needed, as far as the system allows). Once `own` has
    // returned or thrown, a helper that has not started `help` yet no longer does, and the
    // call waits for those that have: so `help` must share out the work in a way any number
    // of helpers may take part in, `own` included, and must not throw. While another run is
    // in progress, `own` runs alone. Helpers run with every signal blocked, so that signals
    // go to the program's own threads and interrupt their waits.
    void run(unsigned helpers, const std::function<void()>& help, const std::function<void()>& own);

    // The helper threads started so far.
    std::size_t started() const;

  private:
    void serve();

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a run to help with, or the end
    std::condition_variable done_;  // a helper finished its part of the run
    std::mutex runs_;               // held by the one run in progress
    std::vector<std::thread> threads_;
    const std::function<void()>* help_ = nullptr;  // the run in progress, if any
    std::uint64_t run_ = 0;                        // which run that is
    unsigned wanted_ = 0;                          // helpers it may still take
    unsigned working_ = 0;                         // helpers running `help` now
    bool ending_ = false;
};

}  // namespace mj
