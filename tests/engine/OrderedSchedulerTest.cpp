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

// The submitting thread is not woken for every result; a result ready at the head must still
// reach it while the other tasks run on, with tasks left to start and no batch complete.
TEST(OrderedScheduler, AReadyResultIsEmittedWhileTheOtherTasksRunOn) {
    std::atomic<bool> firstEmitted{false};
    std::atomic<bool> waitedInVain{false};
    std::vector<int> emitted;
    {
        OrderedScheduler<int, int> scheduler(
            2, 64,
            [&](int& task) {
                // Every task but the first holds its worker until the first is emitted (or
                // far too long has passed, which the test then reports).
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (task != 0 && !firstEmitted.load()) {
                    if (std::chrono::steady_clock::now() > giveUp) {
                        waitedInVain = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return task;
            },
            [&](int& task, int&) {
                emitted.push_back(task);
                if (task == 0) firstEmitted = true;
            });
        for (int i = 0; i < 10; ++i) scheduler.Submit(i);
        scheduler.Finish();
    }
    EXPECT_FALSE(waitedInVain.load());
    EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
