#include "halvane/core/fetchers.hpp"

#include "halvane/util/clock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <utility>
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

// A start read on one clock means nothing on the next one's time line: every replacement of the clock,
// the end of a scope included, starts the spacing afresh, and the spacing then holds on the new clock.
TEST_F(ThrottleTest, TheSystemClockPutBackAfterAManualOneStartsTheSpacingAfresh) {
    {
        auto manual = std::make_shared<ManualClock>();
        ScopedClock scoped(manual);
        manual->advance(1e9);  // far beyond the machine's uptime
        fetchers::detail::_throttle_request();
        fetchers::detail::_throttle_request();  // spaced on the manual clock
        EXPECT_GE(manual->slept(), 0.5);
    }
    // On the system clock again: the next start must come at once. Run on a thread of its own, so a
    // wait held over from the manual clock fails the test instead of hanging it.
    using Seconds = std::chrono::duration<double>;
    using Instant = std::chrono::steady_clock::time_point;
    auto done = std::make_shared<std::promise<std::pair<Instant, Instant>>>();
    auto returned = done->get_future();
    std::thread first([done] {
        const auto called = std::chrono::steady_clock::now();
        fetchers::detail::_throttle_request();
        done->set_value({called, std::chrono::steady_clock::now()});
    });
    if (returned.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        first.detach();  // asleep in the throttle for as long as it was told
        FAIL() << "the first start on the system clock still waits after 5 s";
    }
    first.join();
    const auto [called, started] = returned.get();
    EXPECT_LT(Seconds(started - called).count(), 0.25);
    // The next one is spaced on the system clock's own line.
    fetchers::detail::_throttle_request();
    const double spaced = Seconds(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(spaced, 0.45);
    EXPECT_LE(spaced, 5.0);
}

TEST_F(ThrottleTest, AManualClockIsNotMovedOnByTheLastStartOfAnotherClock) {
    const struct {
        const char* name;
        std::shared_ptr<Clock> (*before)();
    } cases[] = {
        {"the system clock", [] { return std::shared_ptr<Clock>(); }},
        {"a manual clock far ahead", [] {
             auto ahead = std::make_shared<ManualClock>();
             ahead->advance(3 * 86400.0);
             return std::shared_ptr<Clock>(ahead);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetchers::detail::_reset_throttle();
        {
            ScopedClock earlier(c.before());  // none: the system clock
            fetchers::detail::_throttle_request();
        }
        auto manual = std::make_shared<ManualClock>();
        ScopedClock scoped(manual);
        const double start = manual->monotonic();
        fetchers::detail::_throttle_request();
        EXPECT_EQ(manual->slept(), 0.0);
        EXPECT_EQ(manual->monotonic(), start);
        fetchers::detail::_throttle_request();  // spaced on the manual clock
        EXPECT_GE(manual->slept(), 0.5);
        EXPECT_LE(manual->slept(), 0.6);
    }
}

}  // namespace

namespace {

// A time line of its own, far from the other's: its time moves only by the sleeps asked of it,
// and it records the longest of them.
class OwnLineClock final : public Clock {
public:
    explicit OwnLineClock(double at) : at_(at) {}
    double now() const override { return 1'700'000'000.0; }
    double monotonic() const override {
        std::lock_guard lock(mutex_);
        return at_;
    }
    void sleep(double seconds) override {
        std::lock_guard lock(mutex_);
        if (seconds > 0) at_ += seconds;
        longest_ = std::max(longest_, seconds);
    }
    double longest() const {
        std::lock_guard lock(mutex_);
        return longest_;
    }

private:
    mutable std::mutex mutex_;
    double at_;
    double longest_ = 0.0;
};

}  // namespace

// The clock may be replaced while a request reads it: a start kept from one clock is never measured
// against another, so no wait comes out longer than the spacing and its jitter, however the
// replacement and the reads interleave.
TEST_F(ThrottleTest, AReplacementDuringARequestNeverMixesTwoTimeLines) {
    const auto near = std::make_shared<OwnLineClock>(0.0);
    const auto far = std::make_shared<OwnLineClock>(1e9);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            halvane::util::set_clock(far);
            halvane::util::set_clock(near);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until && std::max(near->longest(), far->longest()) < 1.0)
        fetchers::detail::_throttle_request();
    stop = true;
    swapper.join();
    halvane::util::set_clock(nullptr);
    const double bound = fetchers::detail::MIN_REQUEST_INTERVAL + fetchers::detail::MAX_JITTER;
    EXPECT_LE(near->longest(), bound);
    EXPECT_LE(far->longest(), bound);
}
