// OrderedScheduler: runs tasks on a pool of worker threads while handing their results back
// in the order the tasks were submitted, on the submitting thread.
//
// The producer (the walk) submits tasks in order. At most `window` tasks are in flight or
// waiting to be emitted; Submit blocks when the window is full and meanwhile emits whatever
// results are ready at the head, so memory stays bounded and output stays in submission
// order whatever the number of workers. Emit is only ever called on the thread that calls
// Submit, EmitReady and Finish, one result at a time.
//
// The submitting thread is not woken for every result: a wake-up on a core that a worker is
// using takes the core from the worker, once per task. A worker wakes it when a batch of
// results is ready at the head, when it waits for room in a full window, or when no task is
// left to start (the end of the run); otherwise it looks again on its own every so often, so
// that a ready result waits for its emission a few milliseconds at most.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

template <class Task, class Result>
class OrderedScheduler {
public:
    using Work = std::function<Result(Task&)>;
    using Emit = std::function<void(Task&, Result&)>;

    OrderedScheduler(unsigned workers, std::size_t window, Work work, Emit emit)
        : window_(window < workers ? workers : window), work_(std::move(work)), emit_(std::move(emit)) {
        if (workers == 0) workers = 1;
        if (window_ == 0) window_ = 1;
        threads_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { WorkerLoop(); });
    }

    OrderedScheduler(const OrderedScheduler&) = delete;
    OrderedScheduler& operator=(const OrderedScheduler&) = delete;

    // Joins the workers. Results not yet emitted are dropped: call Finish for them.
    ~OrderedScheduler() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        workAvailable_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Queues a task; blocks while the window is full, emitting ready results meanwhile.
    void Submit(Task task) {
        std::unique_lock lock(mutex_);
        while (slots_.size() >= window_) {
            if (!EmitHead(lock)) WaitForResults(lock);
        }
        slots_.push_back(Slot{std::move(task), std::nullopt, {}, false});
        lock.unlock();
        workAvailable_.notify_one();
    }

    // Emits every result that is ready at the head, without waiting.
    void EmitReady() {
        std::unique_lock lock(mutex_);
        while (EmitHead(lock)) {}
    }

    // Waits for every submitted task and emits all results in order.
    void Finish() {
        std::unique_lock lock(mutex_);
        while (!slots_.empty()) {
            if (!EmitHead(lock)) WaitForResults(lock);
        }
    }

    // Tasks submitted and not yet emitted.
    std::size_t Pending() const {
        std::lock_guard lock(mutex_);
        return slots_.size();
    }

private:
    // Results ready at the head that are worth waking the submitting thread for.
    static constexpr std::size_t kEmitBatch = 32;
    // How long the submitting thread sleeps at most before it looks for ready results itself.
    static constexpr std::chrono::milliseconds kLookAgain{20};

    struct Slot {
        Task task;
        std::optional<Result> result;
        std::exception_ptr failure;
        bool done = false;
    };

    // Emits the head slot when it is done; the lock is released around the call to emit_.
    bool EmitHead(std::unique_lock<std::mutex>& lock) {
        if (slots_.empty() || !slots_.front().done) return false;
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        --started_;
        lock.unlock();
        if (slot.failure) {
            lock.lock();
            std::rethrow_exception(slot.failure);
        }
        emit_(slot.task, *slot.result);
        lock.lock();
        return true;
    }

    void WaitForResults(std::unique_lock<std::mutex>& lock) {
        waiting_ = true;
        resultReady_.wait_for(lock, kLookAgain);
        waiting_ = false;
    }

    // Under the lock, after a slot is done: whether the waiting submitter has work worth a
    // wake-up (see the top of the file).
    bool WorthWaking() const {
        if (!waiting_ || slots_.empty() || !slots_.front().done) return false;
        if (slots_.size() >= window_ || started_ == slots_.size()) return true;
        std::size_t ready = 0;
        for (auto it = slots_.begin(); it != slots_.end() && it->done && ready < kEmitBatch; ++it) ++ready;
        return ready >= kEmitBatch;
    }

    void WorkerLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [this] { return closing_ || started_ < slots_.size(); });
            if (closing_) return;
            // Slots are only ever removed from the front once done, and std::deque keeps
            // references to its other elements valid across push_back and pop_front.
            Slot& slot = slots_[started_++];
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(work_(slot.task));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            slot.result = std::move(result);
            slot.failure = failure;
            slot.done = true;
            if (WorthWaking()) resultReady_.notify_one();
        }
    }

    std::size_t window_;
    Work work_;
    Emit emit_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable resultReady_;
    std::deque<Slot> slots_;   // submitted and not yet emitted, in submission order
    std::size_t started_ = 0;  // slots at the front that a worker has taken
    bool waiting_ = false;     // the submitting thread sleeps on resultReady_
    bool closing_ = false;
    std::vector<std::thread> threads_;
};
