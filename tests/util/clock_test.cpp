#include "halvane/util/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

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
