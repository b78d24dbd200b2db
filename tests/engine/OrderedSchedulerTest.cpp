// The ordered scheduler under the scan pipeline: results emitted in submission order
// whatever order the workers finish in, and a failing task's exception in its place.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scan/OrderedScheduler.h"

namespace {

TEST(OrderedScheduler, EmitsInSubmissionOrderWhateverTheFinishingOrder) {
    for (unsigned workers : {1u, 2u, 8u}) {
        std::vector<int> emitted;
        std::atomic<int> running{0};
        std::atomic<int> mostRunning{0};
        std::mt19937 random(workers);
        std::vector<int> delays(300);
        for (auto& d : delays) d = static_cast<int>(random() % 300);
        {
            OrderedScheduler<int, int> scheduler(
                workers, 4,
                [&](int& task) {
                    const int now = ++running;
                    int seen = mostRunning.load();
                    while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {}
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(delays[static_cast<std::size_t>(task)]));
                    --running;
                    return task * 10;
                },
                [&](int& task, int& result) {
                    EXPECT_EQ(result, task * 10);
                    emitted.push_back(task);
                });
            for (int i = 0; i < 300; ++i) {
                scheduler.Submit(i);
                EXPECT_LE(scheduler.Pending(),
                          std::max<std::size_t>(4, workers));  // the window bounds what is held
            }
            scheduler.Finish();
            EXPECT_EQ(scheduler.Pending(), 0u);
        }
        ASSERT_EQ(emitted.size(), 300u) << workers;
        for (int i = 0; i < 300; ++i) ASSERT_EQ(emitted[static_cast<std::size_t>(i)], i) << workers;
        EXPECT_LE(mostRunning.load(), static_cast<int>(workers));
    }
}

TEST(OrderedScheduler, AFailingTaskRethrowsOnTheEmittingThreadInItsPlace) {
    std::vector<int> emitted;
    OrderedScheduler<int, int> scheduler(
        3, 6,
        [](int& task) {
            if (task == 5) throw std::runtime_error("task 5");
            return task;
        },
        [&](int& task, int&) { emitted.push_back(task); });
    for (int i = 0; i < 5; ++i) scheduler.Submit(i);
    scheduler.Submit(5);
    EXPECT_THROW(scheduler.Finish(), std::runtime_error);
    EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
