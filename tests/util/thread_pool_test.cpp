/*
 * Checks that a pool hands results and exceptions back through futures, that Completions yields
 * tasks as they finish, and that the pool's destructor waits for work still queued. Where the
 * order of finishing matters, the tasks sleep for different times to settle it.
 */
#include "halvane/util/thread_pool.hpp"

#include "halvane/core/errors.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace hu = halvane::util;
using namespace std::chrono_literals;

TEST(ThreadPool, RejectsFewerThanOneWorker) {
    for (const int n : {0, -1}) {
        try {
            hu::ThreadPool pool(n);
            ADD_FAILURE() << n;
        } catch (const halvane::ValueError& e) {
            EXPECT_STREQ(e.what(), "max_workers must be greater than 0");
        }
    }
}

TEST(ThreadPool, ResultsAndExceptionsComeThroughFutures) {
    hu::ThreadPool pool(3);
    auto ok = pool.submit([] { return 42; });
    auto bad = pool.submit([]() -> int { throw std::runtime_error("month failed"); });
    EXPECT_EQ(ok.get(), 42);
    try {
        bad.get();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "month failed");
    }
}

TEST(ThreadPool, CompletionOrderFollowsFinishingNotSubmitting) {
    hu::ThreadPool pool(3);
    hu::Completions<std::string, int> done(pool);
    // Three workers can take the three tasks at once, so the sleeps of 300, 0 and 100 ms decide
    // the order; a single worker would finish them as submitted.
    done.submit("slow", [] { std::this_thread::sleep_for(300ms); return 1; });
    done.submit("fast", [] { return 2; });
    done.submit("middle", [] { std::this_thread::sleep_for(100ms); return 3; });
    std::vector<std::string> order;
    while (auto item = done.next()) {
        order.push_back(item->first);
        item->second.get();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "middle", "slow"}));
    EXPECT_FALSE(done.next().has_value());
}

TEST(ThreadPool, FailedTaskStillCompletesInOrder) {
    hu::ThreadPool pool(2);
    hu::Completions<int, int> done(pool);
    done.submit(1, []() -> int { throw halvane::OrlithHTTPError("HTTP 500"); });
    done.submit(2, [] { std::this_thread::sleep_for(50ms); return 7; });
    auto first = done.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 1);
    // The failure came from next() as an ordinary item with its key; the exception comes out of
    // get().
    EXPECT_THROW(first->second.get(), halvane::OrlithHTTPError);
    EXPECT_EQ(done.next()->second.get(), 7);
}

TEST(ThreadPool, DestructorWaitsForEveryTask) {
    std::atomic<int> finished{0};
    {
        hu::ThreadPool pool(2);
        for (int i = 0; i < 6; ++i)
            pool.submit([&] {
                std::this_thread::sleep_for(20ms);
                ++finished;
            });
    }
    // Two workers need about three rounds of 20 ms for six tasks, so some are still queued when
    // the block ends; a destructor that dropped them would leave the count below 6.
    EXPECT_EQ(finished.load(), 6);
}
