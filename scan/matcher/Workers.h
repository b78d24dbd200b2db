// The threads a compile spreads its work over. For(n, grain, f) calls f(begin, end) on
// blocks of [0, n) from up to Count() threads, the calling one included, and returns when
// every block is done. Each block writes its results only at the indices it was given, so
// the tables come out the same whatever the number of threads: the thread count decides
// who computes an index, never what is computed there.
//
// The helper threads are started once, by the constructor, and wait between calls; For is
// called by one thread at a time (the one compiling), never from inside f.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vomarel::matcher {

class Workers {
public:
    explicit Workers(unsigned threads) : threads_(std::max(1u, threads)) {
        try {
            for (unsigned i = 1; i < threads_; ++i) helpers_.emplace_back([this] { Serve(); });
        } catch (...) {
            // No further thread could be started: the ones that run, and the caller, do the work.
        }
        threads_ = static_cast<unsigned>(helpers_.size()) + 1;
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : helpers_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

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
        if (blocks <= 1 || helpers_.empty()) {
            if (n > 0) f(std::size_t{0}, n);
            return;
        }
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::exception_ptr error;
        std::mutex errorMutex;
        const std::function<void()> job = [&] {
            try {
                for (std::size_t b = next++; b < blocks && !failed.load(std::memory_order_relaxed);
                     b = next++) {
                    f(b * grain, std::min(n, (b + 1) * grain));
                }
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
        };
        const std::size_t called = std::min<std::size_t>(helpers_.size(), blocks - 1);
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            wanted_ = called;
            busy_ = called;
            ++generation_;
        }
        wake_.notify_all();
        job();
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return busy_ == 0; });
            job_ = nullptr;
        }
        if (error) std::rethrow_exception(error);
    }

private:
    void Serve() {
        std::size_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && wanted_ > 0); });
            if (stopping_) return;
            seen = generation_;
            --wanted_;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    unsigned threads_;
    std::vector<std::thread> helpers_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_, done_;
    mutable const std::function<void()>* job_ = nullptr;
    mutable std::size_t generation_ = 0;
    mutable std::size_t wanted_ = 0;  // helpers still to take the current job
    mutable std::size_t busy_ = 0;    // helpers that took it (or will) and have not finished
    bool stopping_ = false;
};

// Where each block of `grain` indices below n starts among the indices where first(i) holds:
// at[b] for block b, at[blocks] their number. Counted by blocks on the threads, then summed.
template <class First>
std::vector<std::size_t> BlockStartsOf(std::size_t n, std::size_t grain, const Workers& workers,
                                       const First& first) {
    const std::size_t blocks = (n + grain - 1) / grain;
    std::vector<std::size_t> at(blocks + 1, 0);
    workers.For(blocks, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
            std::size_t c = 0;
            for (std::size_t i = b * grain; i < std::min(n, (b + 1) * grain); ++i) c += first(i);
            at[b + 1] = c;
        }
    });
    for (std::size_t b = 0; b < blocks; ++b) at[b + 1] += at[b];
    return at;
}

// Counts made by blocks, counts[b * parts + p] of part p in block b, turned into where each
// block's share of each part goes when the parts are laid out in turn and each part's blocks
// in order (a stable partition); partStart[p] gets where part p starts, partStart[parts] the
// total.
inline void StablePartitionStarts(std::size_t* counts, std::size_t blocks, std::size_t parts,
                                  std::size_t* partStart) {
    std::size_t total = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        partStart[p] = total;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t c = counts[b * parts + p];
            counts[b * parts + p] = total;
            total += c;
        }
    }
    partStart[parts] = total;
}

}  // namespace vomarel::matcher
