#include "system/helper_threads.h"

#include <signal.h>

#include <system_error>

namespace mj {

HelperThreads& HelperThreads::shared() {
    static HelperThreads helpers;
    return helpers;
}

HelperThreads::~HelperThreads() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::size_t HelperThreads::started() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void HelperThreads::serve() {
    std::uint64_t lastRun = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || (wanted_ > 0 && run_ != lastRun); });
        if (ending_) return;
        lastRun = run_;
        --wanted_;
        ++working_;
        const std::function<void()>& help = *help_;
        lock.unlock();
        help();
        lock.lock();
        if (--working_ == 0) done_.notify_all();
    }
}

void HelperThreads::run(unsigned helpers, const std::function<void()>& help,
                        const std::function<void()>& own) {
    std::unique_lock alone(runs_, std::try_to_lock);
    if (!alone.owns_lock() || helpers == 0) {
        own();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // New threads start with every signal blocked: they take the mask of the thread that
        // starts them.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        while (threads_.size() < helpers) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;  // no more threads now: those there are help
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        help_ = &help;
        ++run_;
        wanted_ = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
    }
    wake_.notify_all();
    // Whether `own` returns or throws, no helper starts `help` after this, and every helper
    // that started it has finished before `help` and what it uses go.
    struct Withdraw {
        HelperThreads& helpers;
        ~Withdraw() {
            std::unique_lock lock(helpers.mutex_);
            helpers.wanted_ = 0;
            helpers.done_.wait(lock, [&] { return helpers.working_ == 0; });
            helpers.help_ = nullptr;
        }
    } withdraw{*this};
    own();
}

}  // namespace mj
