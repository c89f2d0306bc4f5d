/*
 * Checks that wall_now() follows whichever clock is installed, on the installing thread and on one
 * that had already read the time.
 */
#include "halvane/util/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using halvane::util::ManualClock;
using halvane::util::ScopedClock;

namespace {

TEST(WallNow, FollowsEveryReplacementOfTheClock) {
    const double before = halvane::util::wall_now();  // the system clock, kept by this thread
    {
        auto manual = std::make_shared<ManualClock>(1000.0);
        ScopedClock scoped(manual);
        EXPECT_EQ(halvane::util::wall_now(), 1000.0);
        manual->advance(5);
        EXPECT_EQ(halvane::util::wall_now(), 1005.0);
        // Stacked on the first replacement, so 42.0 must win over 1005.0; both end at the brace,
        // this one first.
        ScopedClock nested(std::make_shared<ManualClock>(42.0));
        EXPECT_EQ(halvane::util::wall_now(), 42.0);
    }
    EXPECT_GE(halvane::util::wall_now(), before);  // back on the system clock
}

TEST(WallNow, AThreadThatReadEarlierSeesTheReplacement) {
    std::atomic<int> stage{0};
    std::atomic<double> seen{0};
    std::thread reader([&] {
        (void)halvane::util::wall_now();  // keeps the system clock
        // Holds back the swap until the first read is done.
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        seen = halvane::util::wall_now();
    });
    while (stage != 1) std::this_thread::yield();
    ScopedClock scoped(std::make_shared<ManualClock>(7.0));
    stage = 2;
    // Joining first means seen is written, and read under the replacement, before scoped ends.
    reader.join();
    EXPECT_EQ(seen.load(), 7.0);
}

}  // namespace
