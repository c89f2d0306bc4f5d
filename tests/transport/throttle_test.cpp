#include "halvane/core/fetchers.hpp"

#include "halvane/util/clock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace fetchers = halvane::core::fetchers;
using halvane::util::Clock;
using halvane::util::ManualClock;
using halvane::util::ScopedClock;
using ::testing::DoubleNear;
using ::testing::Optional;

namespace {

// Time stands still; every sleep is recorded and, while the gate is closed, blocks until it opens.
class GatedClock final : public Clock {
public:
    double now() const override { return 1'700'000'000.0; }
    double monotonic() const override { return 500.0; }
    void sleep(double seconds) override {
        std::unique_lock lock(mutex_);
        sleeps_.push_back(seconds);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    /// Waits (a bounded time) until at least n sleeps have begun; returns how many have.
    std::size_t wait_for_sleepers(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return sleeps_.size() >= n; });
        return sleeps_.size();
    }
    std::vector<double> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    std::vector<double> sleeps_;
};

class ThrottleTest : public ::testing::Test {
protected:
    void SetUp() override { fetchers::detail::_reset_throttle(); }
    void TearDown() override { fetchers::detail::_reset_throttle(); }
};

TEST_F(ThrottleTest, FirstCallIsFreeAndRecordsTheStart) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    EXPECT_EQ(fetchers::detail::_last_request_time(), std::nullopt);
    fetchers::detail::_throttle_request();
    EXPECT_EQ(clock->slept(), 0.0);
    EXPECT_THAT(fetchers::detail::_last_request_time(), Optional(clock->monotonic()));
}

TEST_F(ThrottleTest, WaitDependsOnTimeSinceLastStart) {
    struct Case {
        double after;  // seconds after the previous start
        double min_wait, max_wait;
    };
    const Case cases[] = {
        {0.0, 0.5, 0.6}, {0.2, 0.3, 0.4}, {0.49, 0.01, 0.11}, {0.5, 0.0, 0.0}, {0.7, 0.0, 0.0}, {30.0, 0.0, 0.0},
    };
    for (const auto& tc : cases) {
        fetchers::detail::_reset_throttle();
        auto clock = std::make_shared<ManualClock>();
        ScopedClock scoped(clock);
        fetchers::detail::_throttle_request();
        clock->advance(tc.after);
        fetchers::detail::_throttle_request();
        EXPECT_GE(clock->slept(), tc.min_wait) << "call " << tc.after << " s after a start";
        EXPECT_LE(clock->slept(), tc.max_wait) << "call " << tc.after << " s after a start";
        // The recorded start is the moment the caller is released.
        EXPECT_THAT(fetchers::detail::_last_request_time(), Optional(DoubleNear(clock->monotonic(), 1e-9)));
    }
}

TEST_F(ThrottleTest, WallClockSetBackDoesNotHoldRequestsUp) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    fetchers::detail::_throttle_request();
    clock->set(clock->now() - 3600);  // wall clock moved back an hour
    clock->advance(0.6);
    fetchers::detail::_throttle_request();
    EXPECT_EQ(clock->slept(), 0.0);
}

TEST_F(ThrottleTest, StartsFromManyThreadsAreSpaced) {
    // All threads arrive at the same instant; each must get its own slot at least 0.5 s after the one
    // before, and at most 0.6 s after it.
    auto clock = std::make_shared<GatedClock>();
    ScopedClock scoped(clock);
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([] { fetchers::detail::_throttle_request(); });
    for (auto& t : threads) t.join();
    auto waits = clock->sleeps();
    ASSERT_EQ(waits.size(), static_cast<std::size_t>(kThreads - 1));  // the first start never sleeps
    waits.push_back(0.0);
    std::sort(waits.begin(), waits.end());
    ASSERT_EQ(waits.size(), static_cast<std::size_t>(kThreads));
    for (std::size_t i = 1; i < waits.size(); ++i) {
        EXPECT_GE(waits[i] - waits[i - 1], 0.5 - 1e-9) << "slot " << i;
        EXPECT_LE(waits[i] - waits[i - 1], 0.6 + 1e-9) << "slot " << i;
    }
}

TEST_F(ThrottleTest, NoLockIsHeldWhileAThreadSleeps) {
    auto clock = std::make_shared<GatedClock>();
    ScopedClock scoped(clock);
    fetchers::detail::_throttle_request();  // the first start: no sleep
    clock->close();
    std::thread a([] { fetchers::detail::_throttle_request(); });
    ASSERT_GE(clock->wait_for_sleepers(1), 1u);
    std::thread b([] { fetchers::detail::_throttle_request(); });
    // b reserves its slot and begins its own sleep while a is still asleep.
    const auto sleepers = clock->wait_for_sleepers(2);
    clock->open();
    a.join();
    b.join();
    EXPECT_EQ(sleepers, 2u);
}

}  // namespace
