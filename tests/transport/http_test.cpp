// The deprecated request entries are exercised on purpose here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "halvane/core/http.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/net/session.hpp"
#include "support/wire.hpp"
#include "transport/transport_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <thread>

namespace http = halvane::core::http;
namespace fetchers = halvane::core::fetchers;
using halvane::Json;
using halvane::OrlithHTTPError;
using halvane::OrlithTimeoutError;
using halvane::ValueError;
using halvane::testing::delayed;
using halvane::testing::error_of;
using halvane::testing::Reply;
using halvane::testing::TransportTest;
using ::testing::ElementsAre;

namespace {

using DeprecatedTest = TransportTest;

// Calls that name no kind show the defaults: get decodes JSON and post hands back text. The
// comparison is case-sensitive, so "JSON" is not taken as "json" and yields text.
TEST_F(DeprecatedTest, KindDefaultsAndExactComparison) {
    server().route("GET", "/d", Reply::json(R"({"k": 1})"));
    server().route("POST", "/d", Reply::json(R"({"k": 2})"));
    struct Case {
        const char* what;
        std::function<http::Payload()> call;
        // True when the returned variant must hold a JsonPtr, false when it must hold something
        // else.
        bool json;
    };
    // The lambdas below capture this string by reference, so it has to outlive the table of cases.
    const std::string address = url("/d");
    const Case cases[] = {
        {"get without kind", [&] { return http::get(address); }, true},
        {"get kind JSON", [&] { return http::get(address, "JSON"); }, false},
        {"get kind text", [&] { return http::get(address, "text"); }, false},
        {"post without kind", [&] { return http::post(address, {{"a", "1"}}); }, false},
        {"post kind json", [&] { return http::post(address, {{"a", "1"}}, "json"); }, true},
    };
    for (const auto& tc : cases) {
        const auto got = tc.call();
        EXPECT_EQ(std::holds_alternative<http::JsonPtr>(got), tc.json) << tc.what;
    }
    EXPECT_EQ(*std::get<http::JsonPtr>(http::get(address)), Json({{"k", 1}}));
    // The text must be the body byte for byte, space after the colon included; std::get would
    // throw if the payload held the other alternative.
    EXPECT_EQ(*std::get<http::TextPtr>(http::post(address, {{"a", "1"}})), R"({"k": 2})");
}

// The two posts carry the same fields in a different order and must still share one cache entry.
TEST_F(DeprecatedTest, ArgumentsReachTheFetchersByName) {
    server().route("POST", "/p", Reply::json("[1]"));
    // post(url, data, kind, timeout, ttl) hands ttl on as the fetcher's ttl: the second call is a hit.
    auto first = std::get<http::JsonPtr>(http::post(url("/p"), {{"b", 2}, {"a", "x"}}, "json", 3.0, 60));
    auto second = std::get<http::JsonPtr>(http::post(url("/p"), {{"a", "x"}, {"b", 2}}, "json", 3.0, 60));
    // Compares the pointers, not the documents: a hit returns the very object the first call
    // produced.
    EXPECT_EQ(first, second);
    EXPECT_EQ(server().requests_to("/p").size(), 1u);
    // The key joins method, kind, address and the fields sorted by name, with strings quoted and
    // numbers bare. So {"b", 2}, {"a", "x"} becomes [('a', 'x'), ('b', 2)] whichever field was
    // given first.
    EXPECT_TRUE(halvane::core::cache::cache_get("POST::json::" + url("/p") + "::[('a', 'x'), ('b', 2)]"));
}

TEST_F(DeprecatedTest, ErrorsPassUnchanged) {
    // The body is valid JSON, so only the status can make this fetch fail.
    server().route("GET", "/missing", Reply::json("{}", 404));
    server().route("GET", "/page", Reply::html("<p>not json</p>"));
    EXPECT_THROW(http::get(url("/missing")), OrlithHTTPError);
    EXPECT_THROW(http::get(url("/page")), ValueError);
    // Only GET is routed for this path, so the post depends on the server answering an unrouted
    // method with an error status.
    EXPECT_THROW(http::post(url("/missing"), {}), OrlithHTTPError);
}

TEST_F(DeprecatedTest, DefaultTimeOuts) {
    // The delay passes the longest default, 20.0 seconds, by 0.6 seconds, so a reply cannot arrive
    // just in time.
    server().route("GET", "/slow", delayed(Reply::json("[]"), 20.6));
    server().route("POST", "/slow", delayed(Reply::json("[]"), 20.6));
    // The three run side by side, so the test lasts as long as the longest time-out.
    std::string get_message, post_message, data_message;
    // Each thread writes a string of its own, and none is read before both joins, so no lock is
    // needed.
    std::thread poster([&] { post_message = error_of<OrlithTimeoutError>([&] { http::post(url("/slow"), {}, "json"); }); });
    std::thread data([&] { data_message = error_of<OrlithTimeoutError>([&] { http::fetch_data(url("/slow")); }); });
    get_message = error_of<OrlithTimeoutError>([&] { http::get(url("/slow")); });
    poster.join();
    data.join();
    EXPECT_EQ(get_message, "Orlith API request timed out after 20.0 seconds: " + url("/slow"));
    EXPECT_EQ(post_message, "Orlith API request timed out after 20.0 seconds: " + url("/slow"));
    EXPECT_EQ(data_message, "Orlith API request timed out after 10.0 seconds: " + url("/slow"));
}

// fetch_data tries the address as JSON first and, when the body does not decode, fetches it as
// text and returns one frame for each table.
TEST_F(DeprecatedTest, FetchDataGivesJsonOrTheTablesOfThePage) {
    server().route("GET", "/json", Reply::json(R"([{"a": 1}])"));
    server().route("GET", "/tables", Reply::html("<table><tr><th>A</th></tr><tr><td>1</td></tr></table>"
                                                 "<p>between</p>"
                                                 "<table><tr><th>B</th><th>C</th></tr><tr><td>x</td><td>2</td></tr></table>"));
    server().route("GET", "/notables", Reply::html("<p>no table here</p>"));
    // The error page contains a table on purpose: a fallback that ignored the status would return
    // it as data.
    server().route("GET", "/missing", Reply::html("<table><tr><td>1</td></tr></table>", 404));

    const auto json = http::fetch_data(url("/json"));
    ASSERT_TRUE(std::holds_alternative<http::JsonPtr>(json));
    EXPECT_EQ(*std::get<http::JsonPtr>(json), Json::parse(R"([{"a": 1}])"));

    // The clock's total keeps growing through the test, so the wait is measured as a difference
    // from here.
    const double slept = clock().slept();
    const auto tables = http::fetch_data(url("/tables"));
    EXPECT_GE(clock().slept() - slept, 0.5);  // the text fetch waited for the throttle
    ASSERT_TRUE(std::holds_alternative<std::vector<halvane::frame::DataFrame>>(tables));
    const auto& list = std::get<std::vector<halvane::frame::DataFrame>>(tables);
    // Asserted rather than expected, because the indexing below needs both entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].columns(), std::vector<std::string>{"A"});
    EXPECT_EQ(list[1].columns(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(server().requests_to("/tables").size(), 2u);  // the JSON attempt, then the text fetch

    // With neither JSON nor a table in the page, the call reports an error instead of an empty
    // list.
    EXPECT_THROW(http::fetch_data(url("/notables")), ValueError);
    EXPECT_THROW(http::fetch_data(url("/missing")), OrlithHTTPError);
    EXPECT_EQ(server().requests_to("/missing").size(), 1u);  // no second try after an error status
}

// The JSON attempt fails to decode and leaves no entry, so it is repeated on every call: two
// requests for the first call and one for the second make three.
TEST_F(DeprecatedTest, FetchDataCachesOnlyTheText) {
    server().route("GET", "/tables", Reply::html("<table><tr><th>A</th></tr><tr><td>1</td></tr></table>"));
    (void)http::fetch_data(url("/tables"), 10.0, 60);
    EXPECT_TRUE(halvane::core::cache::cache_get("GET::text::" + url("/tables")));
    EXPECT_FALSE(halvane::core::cache::cache_get("GET::json::" + url("/tables")));
    (void)http::fetch_data(url("/tables"), 10.0, 60);
    EXPECT_EQ(server().requests_to("/tables").size(), 3u);  // the JSON request again, the text from the cache
}

// ---- the older interface's own session ------------------------------------------------------------------

TEST_F(DeprecatedTest, SessionBuiltOnceWithItsOwnSettings) {
    auto s = http::_session();
    EXPECT_EQ(http::_session(), s);
    // The older interface must not share the fetchers' session, whose settings are separate.
    EXPECT_NE(s, fetchers::detail::_get_session());
    EXPECT_EQ(s->options().pool_connections, 5);
    EXPECT_EQ(s->options().pool_maxsize, 5);
    const auto& retry = s->options().retry;
    EXPECT_EQ(retry.total, 3);
    EXPECT_EQ(retry.backoff_factor, 1.0);
    EXPECT_THAT(retry.status_forcelist, ElementsAre(429, 500, 502, 503, 504));
    EXPECT_THAT(retry.allowed_methods, ElementsAre("GET", "POST"));
    // Once the retries run out, the last response is returned instead of an error; the 500 case in
    // the next test relies on this.
    EXPECT_FALSE(retry.raise_on_status);
    const auto headers = s->headers();
    // The headers are an ordered list checked by position, so this assertion also guards the
    // indexing up to 7.
    ASSERT_EQ(headers.size(), 11u);
    EXPECT_EQ(headers[3], (std::pair<std::string, std::string>{"Accept-Encoding", "gzip, deflate, br"}));
    EXPECT_EQ(headers[5], (std::pair<std::string, std::string>{"Connection", "keep-alive"}));
    EXPECT_EQ(headers[7].first, "Referer");
}

TEST_F(DeprecatedTest, SessionRetriesListedStatusesForGetAndPost) {
    struct Case {
        const char* what;
        std::vector<int> statuses;  // answers in turn; the last one repeats
        int final_status;
        // Counts the first try as well: a status that never clears takes 1 + 3 = 4 requests and
        // waits 0 + 2 + 4 = 6 seconds.
        std::size_t requests;
        double slept;  // backoff: none before the first retry, then 2 s, 4 s
    };
    const Case cases[] = {
        {"429 then 200", {429, 200}, 200, 2, 0.0},
        {"503, 502 then 200", {503, 502, 200}, 200, 3, 2.0},
        {"500 every time: the last answer after three retries", {500}, 500, 4, 6.0},
        {"404 is not retried", {404}, 404, 1, 0.0},
    };
    // Requests go straight to the session, so the fetchers' throttle adds nothing to the exact
    // waits compared below.
    auto s = http::_session();
    for (const char* method : {"GET", "POST"}) {
        for (const auto& tc : cases) {
            // The server keeps the handler beyond this iteration, so the counter is shared and the
            // case is copied. A fresh counter starts each case at its first status.
            auto answers = std::make_shared<std::size_t>(0);
            const std::string path = std::string("/retry-") + method;
            // Every case routes the same path again, so the newest handler has to replace the one
            // before.
            server().route(method, path, [answers, tc](const auto&) {
                // The index stops at the last entry: {429, 200} gives 0, 1, 1 and so on. The list
                // must not be empty, or size() - 1 would wrap around.
                const std::size_t n = std::min((*answers)++, tc.statuses.size() - 1);
                return Reply::html("status " + std::to_string(tc.statuses[n]), tc.statuses[n]);
            });
            // The cases of one method share a path, so requests left from the previous case would
            // spoil the count.
            server().clear_requests();
            const double slept = clock().slept();
            const auto response = std::string(method) == "GET" ? s->get(url(path), 5.0) : s->post(url(path), {{"a", "1"}}, 5.0);
            EXPECT_EQ(response.status_code, tc.final_status) << method << " " << tc.what;
            EXPECT_EQ(server().requests_to(path).size(), tc.requests) << method << " " << tc.what;
            EXPECT_DOUBLE_EQ(clock().slept() - slept, tc.slept) << method << " " << tc.what;
        }
    }
    s->close();  // its kept-alive connections would hold the fixture server's shutdown up
}

}  // namespace
