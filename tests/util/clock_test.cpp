#include "halvane/util/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace hu = halvane::util;

TEST(Clock, ManualClockMovesWithoutWaiting) {
    auto manual = std::make_shared<hu::ManualClock>(100.0);
    hu::ScopedClock scope(manual);
    const auto start = std::chrono::steady_clock::now();
    const double mono0 = hu::clock()->monotonic();
    hu::clock()->sleep(3600.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(hu::clock()->now(), 3700.0);
    EXPECT_DOUBLE_EQ(hu::clock()->monotonic() - mono0, 3600.0);
    hu::clock()->sleep(-5.0);
    EXPECT_DOUBLE_EQ(manual->slept(), 3600.0);
    manual->advance(0.25);
    EXPECT_DOUBLE_EQ(hu::clock()->now(), 3700.25);
    manual->set(10.0);
    EXPECT_DOUBLE_EQ(hu::clock()->now(), 10.0);
}

TEST(Clock, ScopeRestoresTheSystemClock) {
    {
        hu::ScopedClock scope(std::make_shared<hu::ManualClock>(5.0));
        EXPECT_DOUBLE_EQ(hu::clock()->now(), 5.0);
    }
    const double now = hu::clock()->now();
    EXPECT_GT(now, 1.6e9);  // a real epoch time again
    const double m0 = hu::clock()->monotonic();
    hu::clock()->sleep(0.01);
    EXPECT_GE(hu::clock()->monotonic() - m0, 0.009);
}

// Readers take the clock while another thread replaces it: each must get one whole clock, and the
// thread-sanitizer build must see the replacement ordered after every read it overwrites.
TEST(Clock, ReplacedWhileOtherThreadsReadIt) {
    const auto first = std::make_shared<hu::ManualClock>(1.0);
    const auto second = std::make_shared<hu::ManualClock>(2.0);
    hu::ScopedClock scope(first);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done) {
                const double now = hu::clock()->now();
                if (now != 1.0 && now != 2.0) ++wrong;
            }
        });
    for (int i = 0; i < 2000; ++i) hu::set_clock(i % 2 ? first : second);
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Whoever keeps a time across calls keeps the epoch beside it: every replacement, a scope's start and
// its end included, moves the epoch, and an epoch read before the clock is never newer than the clock.
TEST(Clock, EveryReplacementMovesTheEpochAfterTheClock) {
    const auto outside = hu::clock_epoch();
    {
        hu::ScopedClock scope(std::make_shared<hu::ManualClock>(5.0));
        EXPECT_GT(hu::clock_epoch(), outside);
    }
    const auto restored = hu::clock_epoch();
    EXPECT_GT(restored, outside + 1);
    hu::set_clock(nullptr);
    EXPECT_GT(hu::clock_epoch(), restored);

    // Clock k reads k: a reader that saw epoch base + k must get clock k or a later one.
    constexpr int kClocks = 2000;
    std::vector<std::shared_ptr<hu::Clock>> clocks;
    for (int k = 0; k <= kClocks; ++k) clocks.push_back(std::make_shared<hu::ManualClock>(k));
    hu::ScopedClock scope(clocks[0]);
    const auto base = hu::clock_epoch();
    std::atomic<bool> done{false};
    std::atomic<int> older{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done) {
                const auto epoch = hu::clock_epoch();
                const double now = hu::clock()->now();
                if (now < static_cast<double>(epoch - base)) ++older;
            }
        });
    for (int k = 1; k <= kClocks; ++k) hu::set_clock(clocks[k]);
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(older.load(), 0);
}
