/*
 * Times one-off GETs against a loopback server that holds its reply back for a set time, and
 * checks the fourth argument of get, a bound in seconds on the whole transfer.
 */
#include "halvane/net/session.hpp"

#include "support/fixture_server.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using halvane::net::Timeout;
using halvane::testing::delayed;
using halvane::testing::error_of;
using halvane::testing::FixtureServer;
using halvane::testing::Reply;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(NetDeadline, BoundsTheWholeTransferBelowALongerTimeOut) {
    FixtureServer server;
    server.route("GET", "/late", delayed(Reply::html("late"), 2.0));
    const auto start = std::chrono::steady_clock::now();
    // The reply is due after 2.0 s, inside the 5.0 s time-out, so only the 0.3 s deadline can end
    // this call early.
    EXPECT_THAT(error_of<Timeout>([&] { (void)halvane::net::get(server.base_url() + "/late", {}, 5.0, 0.3); }),
                ::testing::HasSubstr("timed out"));
    // 1.5 s leaves a slow machine room yet stays below the 2.0 s delay.
    EXPECT_LT(seconds_since(start), 1.5);
}

TEST(NetDeadline, AnAnswerWithinTheDeadlineIsKept) {
    FixtureServer server;
    server.route("GET", "/soon", delayed(Reply::html("soon"), 0.2));
    EXPECT_EQ(halvane::net::get(server.base_url() + "/soon", {}, std::nullopt, 2.0).text, "soon");
    // A deadline of 0 or less is none given: the sessions' rule applies, as to a time-out of 0.
    for (const double none : {0.0, -1.0})
        EXPECT_EQ(halvane::net::get(server.base_url() + "/soon", {}, std::nullopt, none).text, "soon") << none;
}

}  // namespace
