/*
 * Checks that get_html and get_json turn a failed fetch into an empty result instead of an
 * exception. The tests set up routes on the fixture's server, call an entry with an address, then
 * look at the result and, where it matters, at the server's request count. An empty optional or a
 * null pointer means nothing came; a page of blanks and an empty JSON array are still values.
 */
#include "halvane/core/fetch.hpp"

#include "support/wire.hpp"
#include "transport/transport_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include <string>

namespace fetch = halvane::core::fetch;
using halvane::Json;
using halvane::testing::delayed;
using halvane::testing::refused_url;
using halvane::testing::Reply;
using halvane::testing::TransportTest;

namespace {

using FetchEntriesTest = TransportTest;

TEST_F(FetchEntriesTest, GetHtmlGivesNothingOnEveryFailure) {
    server().route("GET", "/missing", Reply::html("<p>gone</p>", 404));
    server().route("GET", "/error", Reply::html("<p>oops</p>", 500));
    server().route("GET", "/empty", Reply::html(""));
    server().route("GET", "/slow", delayed(Reply::html("<p>late</p>"), 5.6));  // beyond the 5.0 s default
    struct Case {
        const char* what;
        std::string address;
    };
    const Case cases[] = {
        {"status 404", url("/missing")},
        {"status 500", url("/error")},
        {"empty page", url("/empty")},
        {"refused connection", refused_url()},
        {"time-out", url("/slow")},
    };
    for (const auto& tc : cases) {
        // Declared inside the loop so that each case starts from an empty optional and a document
        // from an earlier case cannot leak into this one.
        std::optional<halvane::html::Document> doc;
        EXPECT_NO_THROW(doc = fetch::get_html(tc.address)) << tc.what;
        EXPECT_FALSE(doc.has_value()) << tc.what;
    }
}

TEST_F(FetchEntriesTest, GetHtmlParsesThePage) {
    server().route("GET", "/page", Reply::html("<table><tr><td class='v'>42</td></tr></table>"));
    server().route("GET", "/blanks", Reply::html("   \n "));
    auto doc = fetch::get_html(url("/page"));
    ASSERT_TRUE(doc.has_value());
    auto cell = doc->select_one("td.v");
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->text(), "42");
    EXPECT_FALSE(doc->find("tbody").has_value());  // nothing implied
    EXPECT_TRUE(fetch::get_html(url("/blanks")).has_value());  // blanks only is not empty
}

TEST_F(FetchEntriesTest, GetHtmlNeverCachesAndPassesTheThrottle) {
    // The elapsed time is read from steady_clock, so the throttle has to wait for real; on the
    // fixture's own clock its wait would take no measurable time.
    use_real_clock();
    server().route("GET", "/page", Reply::html("<p>x</p>"));
    // Measured on this side: the second start comes at least 0.5 s after the first, so the second
    // call returns at least 0.5 s after the first began, however late the server sees either.
    const auto before_first = std::chrono::steady_clock::now();
    ASSERT_TRUE(fetch::get_html(url("/page")));
    ASSERT_TRUE(fetch::get_html(url("/page")));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - before_first;
    EXPECT_EQ(server().requests_to("/page").size(), 2u);
    EXPECT_GE(elapsed.count(), 0.5);
    EXPECT_EQ(halvane::core::cache::detail::GLOBAL_CACHE().size(), 0u);
}

TEST_F(FetchEntriesTest, GetJsonGivesTheValueOrNothing) {
    server().route("GET", "/array", Reply::json("[]"));
    server().route("GET", "/object", Reply::json(R"({"a": [1, 2]})"));
    server().route("GET", "/null", Reply::json("null"));
    server().route("GET", "/html", Reply::html("<html></html>"));
    server().route("GET", "/missing", Reply::json("{}", 404));
    auto array = fetch::get_json(url("/array"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(*array, Json::array());  // an empty array, not nothing
    auto object = fetch::get_json(url("/object"));
    ASSERT_NE(object, nullptr);
    // The outer braces hold one pair that begins with a string, so the library builds an object;
    // {1, 2} begins with a number and becomes an array, which gives {"a": [1, 2]}.
    EXPECT_EQ(*object, Json({{"a", {1, 2}}}));
    for (const std::string& address : {url("/null"), url("/html"), url("/missing"), refused_url()}) {
        halvane::core::fetchers::JsonPtr got;
        EXPECT_NO_THROW(got = fetch::get_json(address)) << address;
        EXPECT_EQ(got, nullptr) << address;
    }
    // Five of the six addresses reach the server: /array, /object, /null, /html and /missing. The
    // refused one points elsewhere and adds nothing, and a retry of the 404 would show up as a
    // sixth request.
    EXPECT_EQ(server().request_count(), 5u);
}

}  // namespace
