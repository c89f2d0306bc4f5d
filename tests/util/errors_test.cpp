/*
 * Checks the exception types by what a catcher gets: which base class a handler may name, and what
 * text what() gives back. The first test throws through expect_kind, which catches by the base and
 * compares the text. The second settles the relations at compile time, including those that must
 * not hold. The third sends awkward text through thirteen types by way of a table of throwing
 * lambdas.
 */
#include "halvane/core/errors.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/net/session.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Derivation is tested with the handler a caller would write. An E that is no Base is not
// swallowed: it leaves the function and the test framework reports it.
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
    // Braces and %s would change if the message went through a formatting call on its way into the
    // exception.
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
    // A handler for Error lets a ValueError through; it is reached as std::invalid_argument, as
    // the first test shows.
    static_assert(!std::is_base_of_v<halvane::Error, halvane::ValueError>);
    static_assert(!std::is_base_of_v<halvane::OrlithHTTPError, halvane::OrlithNotFoundError>);
}

// A caller's text inside a message is kept whole: what() is a C string, so a NUL would end it early,
// and a line break or an escape sequence would reach every log line and terminal that shows it.
TEST(Errors, ACallersTextInAMessageIsKeptWholeAndOnOneLine) {
    using namespace std::string_literals;
    const struct {
        std::string message;
        std::string what;
    } cases[] = {
        {"Invalid category: E\0F. Use one of: ['active']"s, "Invalid category: E\\x00F. Use one of: ['active']"},
        {"Invalid symbol: A\r\nB\x1b[2J"s, "Invalid symbol: A\\r\\nB\\x1b[2J"},
        {"No data for Z\xc2\x85Y\xe2\x80\xa8X \xff", "No data for Z\\u0085Y\\u2028X \\xff"},
        {"Invalid URL 'http://a/\\x01': control characters are not allowed",
         "Invalid URL 'http://a/\\x01': control characters are not allowed"},  // escaped once only
        {"caf\xc3\xa9 \xe2\x82\xac 5.0 nan ['A', 'B']", "caf\xc3\xa9 \xe2\x82\xac 5.0 nan ['A', 'B']"},
    };
    for (const auto& c : cases) {
        // Lambdas give the throws one type although two constructors take a second argument. They
        // hold c by reference and run while it is alive.
        const std::vector<std::pair<const char*, std::function<void()>>> throws = {
            {"Error", [&] { throw halvane::Error(c.message); }},
            {"OrlithHTTPError", [&] { throw halvane::OrlithHTTPError(c.message); }},
            {"OrlithTimeoutError", [&] { throw halvane::OrlithTimeoutError(c.message); }},
            {"OrlithNotFoundError", [&] { throw halvane::OrlithNotFoundError(c.message); }},
            {"OrlithScopeError", [&] { throw halvane::OrlithScopeError(c.message); }},
            {"ValueError", [&] { throw halvane::ValueError(c.message); }},
            {"TypeError", [&] { throw halvane::TypeError(c.message); }},
            {"KeyError", [&] { throw halvane::KeyError(c.message); }},
            {"IndexError", [&] { throw halvane::IndexError(c.message); }},
            {"SelectorError", [&] { throw halvane::html::SelectorError(c.message); }},
            {"RequestError", [&] { throw halvane::net::RequestError(c.message); }},
            {"Timeout", [&] { throw halvane::net::Timeout(c.message, 0.5); }},
            {"HTTPError", [&] { throw halvane::net::HTTPError(c.message, 404); }},
        };
        for (const auto& [kind, raise] : throws) {
            try {
                raise();
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), c.what) << kind;
            }
        }
    }
}
