// The threads a compile spreads its work over. For(n, grain, f) calls f(begin, end) on
// blocks of [0, n) from up to Count() threads, the calling one included, and returns when
// every block is done. Each block writes its results only at the indices it was given, so
// the tables come out the same whatever the number of threads: the thread count decides
// who computes an index, never what is computed there.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vomarel::matcher {

class Workers {
public:
    explicit Workers(unsigned threads) : threads_(std::max(1u, threads)) {}

    unsigned Count() const { return threads_; }
    // The calling thread alone.
    static const Workers& One() {
        static const Workers one(1);
        return one;
    }

    // Blocks of `grain` indices (at least 1), taken in turn by the threads. An exception
    // thrown by f ends the other threads' work after their current block and is rethrown here.
    template <class F>
    void For(std::size_t n, std::size_t grain, F&& f) const {
        grain = std::max<std::size_t>(grain, 1);
        const std::size_t blocks = (n + grain - 1) / grain;
        const std::size_t helpers = std::min<std::size_t>(threads_, blocks) - (blocks > 0 ? 1 : 0);
        if (helpers == 0) {
            if (n > 0) f(std::size_t{0}, n);
            return;
        }
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::exception_ptr error;
        std::mutex errorMutex;
        auto run = [&] {
            try {
                for (std::size_t b = next++; b < blocks && !failed.load(std::memory_order_relaxed); b = next++) {
                    f(b * grain, std::min(n, (b + 1) * grain));
                }
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
        };
        std::vector<std::thread> pool;
        pool.reserve(helpers);
        try {
            for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back(run);
        } catch (...) {
            // No further thread could be started: the ones that run, and this one, do the work.
        }
        run();
        for (std::thread& t : pool) t.join();
        if (error) std::rethrow_exception(error);
    }

private:
    unsigned threads_;
};

}  // namespace vomarel::matcher
