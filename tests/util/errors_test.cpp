#include "halvane/core/errors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

template <class E, class Base>
void expect_kind(const char* message) {
    try {
        throw E(message);
    } catch (const Base& e) {
        EXPECT_EQ(std::string(e.what()), message);
        return;
    }
    ADD_FAILURE() << "not caught as the expected base";
}

}  // namespace

TEST(Errors, MessageComesBackUnchangedAndKindsNest) {
    const char* msg = "HTTP 404 for https://portal/x {not a format} %s";
    expect_kind<halvane::OrlithHTTPError, halvane::Error>(msg);
    expect_kind<halvane::OrlithTimeoutError, halvane::OrlithHTTPError>(msg);
    expect_kind<halvane::OrlithNotFoundError, halvane::Error>(msg);
    expect_kind<halvane::OrlithScopeError, halvane::Error>(msg);
    expect_kind<halvane::Error, std::runtime_error>(msg);
    expect_kind<halvane::ValueError, std::invalid_argument>(msg);
    expect_kind<halvane::TypeError, std::invalid_argument>(msg);
    expect_kind<halvane::KeyError, std::out_of_range>(msg);
    expect_kind<halvane::IndexError, std::out_of_range>(msg);
    expect_kind<halvane::ValueError, std::invalid_argument>("");
}

TEST(Errors, TimeoutIsAnHttpErrorButNotTheOtherWayRound) {
    static_assert(std::is_base_of_v<halvane::OrlithHTTPError, halvane::OrlithTimeoutError>);
    static_assert(!std::is_base_of_v<halvane::OrlithTimeoutError, halvane::OrlithHTTPError>);
    static_assert(!std::is_base_of_v<halvane::Error, halvane::ValueError>);
    static_assert(!std::is_base_of_v<halvane::OrlithHTTPError, halvane::OrlithNotFoundError>);
}
