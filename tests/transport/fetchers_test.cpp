/*
 * Pins down what fetch_html, fetch_json and fetch_post send, cache, throttle and throw. A call
 * with a positive ttl first looks in the cache under a key made of method, kind and address (and
 * the form for a POST); on a miss it passes the throttle, sends through one shared session and
 * stores the result only on success. The tests watch this from three sides: the returned pointers,
 * the server's request log and the fixture's clock, which they can move by hand. The session, the
 * cache and the last start time are shared by all fetchers, so the order of calls within a test
 * matters.
 */
#include "halvane/core/fetchers.hpp"

#include "halvane/core/cache.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/net/session.hpp"
#include "support/wire.hpp"
#include "transport/transport_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace cache = halvane::core::cache;
namespace fetchers = halvane::core::fetchers;
using fetchers::FormData;
using fetchers::JsonPtr;
using fetchers::TextPtr;
using halvane::Json;
using halvane::OrlithHTTPError;
using halvane::OrlithTimeoutError;
using halvane::ValueError;
using halvane::testing::delayed;
using halvane::testing::error_of;
using halvane::testing::RawCapture;
using halvane::testing::refused_url;
using halvane::testing::Reply;
using halvane::testing::TransportTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The order is part of the expectation, because the tests compare whole vectors. The Referer value
// is a placeholder that expected_headers replaces with the portal's address.
const std::vector<std::pair<std::string, std::string>> kSessionHeaders = {
    {"User-Agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"},
    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"},
    {"Accept-Language", "en-US,en;q=0.9"},
    {"Accept-Encoding", "gzip, deflate"},
    {"DNT", "1"},
    {"Connection", "close"},
    {"Upgrade-Insecure-Requests", "1"},
    {"Referer", "<portal>/"},
    {"Sec-Fetch-Dest", "document"},
    {"Sec-Fetch-Mode", "navigate"},
    {"Sec-Fetch-Site", "same-origin"},
};

std::vector<std::pair<std::string, std::string>> expected_headers(const std::string& portal) {
    auto h = kSessionHeaders;
    // Index 7 is the Referer entry, counted from User-Agent at 0. Adding or moving a header above
    // it in kSessionHeaders means changing this index too.
    h[7].second = portal + "/";
    return h;
}

// Works only for a payload that holds text: std::get throws std::bad_variant_access when the JSON
// alternative is held, and the pointer is dereferenced without a null check.
std::string text_of(const fetchers::Payload& p) { return *std::get<TextPtr>(p); }

// ---- session and wire ------------------------------------------------------------------------------------

using SessionTest = TransportTest;

TEST_F(SessionTest, ElevenHeadersOnTheWireInOrderAlsoToAnotherHost) {
    RawCapture other_host;  // not the portal: the same headers, the portal's Referer included
    fetchers::fetch_html(other_host.base_url() + "/quote/x");
    fetchers::fetch_post(other_host.base_url() + "/form", FormData{{"a", "1"}});
    // Request 0 is the GET and request 1 the POST, in the order they were sent above; both must
    // carry the same session headers.
    for (std::size_t n = 0; n < 2; ++n) {
        auto wire = other_host.headers(n);
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire.front().first, "Host");
        std::vector<std::pair<std::string, std::string>> ours;
        // Host, Content-Length and Content-Type belong to the single request and not to the
        // session, so they are left out. Everything else is kept, so an extra header added by the
        // client makes the comparison fail as surely as a missing or moved one.
        for (const auto& h : wire)
            if (h.first != "Host" && h.first != "Content-Length" && h.first != "Content-Type") ours.push_back(h);
        EXPECT_EQ(ours, expected_headers(server().base_url())) << "request " << n;
    }
}

TEST_F(SessionTest, BuiltOnceRebuiltAfterReset) {
    auto first = fetchers::detail::_get_session();
    EXPECT_EQ(fetchers::detail::_get_session(), first);
    EXPECT_EQ(first->headers(), expected_headers(server().base_url()));
    EXPECT_EQ(first->options().pool_connections, 10);
    EXPECT_EQ(first->options().pool_maxsize, 10);
    EXPECT_EQ(first->options().retry.total, 0);
    fetchers::detail::_reset_session();
    // The first session is still read after the reset, so the handle held in this test has to
    // outlive the one that the reset drops. Holding it also keeps the two sessions distinct
    // objects for the comparison below.
    auto second = fetchers::detail::_get_session();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->headers(), first->headers());
    EXPECT_EQ(second->options().pool_connections, 10);
    EXPECT_EQ(second->options().retry.total, 0);
    fetchers::detail::_reset_session();
    EXPECT_NO_THROW(fetchers::detail::_reset_session());  // nothing held: no error
}

TEST_F(SessionTest, NoRetryOnAnyStatus) {
    // 503 is a status that HTTP clients with a retry policy commonly repeat, which makes it a
    // telling choice: exactly one request must arrive.
    server().route("GET", "/busy", Reply::html("slow down", 503));
    EXPECT_THROW(fetchers::fetch_html(url("/busy")), OrlithHTTPError);
    EXPECT_EQ(server().requests_to("/busy").size(), 1u);
}

// ---- the cache on the fetchers' road --------------------------------------------------------------------

using FetchCacheTest = TransportTest;

TEST_F(FetchCacheTest, TtlOffNeitherReadsNorStores) {
    server().route("GET", "/p", Reply::json(R"({"v": 1})"));
    // No ttl, zero and a negative number must all switch the cache off, in both directions: no
    // entry is read and none is written.
    for (std::optional<double> ttl : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-1.0}}) {
        const std::string label = ttl ? std::to_string(*ttl) : "None";
        // The planted values differ from what the server sends, so a result of "planted" would
        // show that the cache was read. The pointers are kept to find out afterwards whether the
        // entries were replaced.
        auto planted_text = std::make_shared<const std::string>("planted");
        auto planted_json = std::make_shared<const Json>(Json{{"planted", true}});
        cache::cache_set(fetchers::detail::_html_key(url("/p")), planted_text, std::nullopt);
        cache::cache_set(fetchers::detail::_json_key(url("/p")), planted_json, std::nullopt);
        // The log is cleared in each round, so the count of 2 below covers only this round's text
        // and JSON requests.
        server().clear_requests();
        const double slept = clock().slept();

        EXPECT_EQ(*fetchers::fetch_html(url("/p"), 5.0, ttl), R"({"v": 1})") << label;
        EXPECT_EQ(*fetchers::fetch_json(url("/p"), 5.0, ttl), Json({{"v", 1}})) << label;
        EXPECT_EQ(server().request_count(), 2u) << label;
        EXPECT_GT(clock().slept(), slept) << label << ": the second request passed the throttle";
        // Nothing was written over the planted entries.
        EXPECT_EQ(cache::cache_get<std::string>(fetchers::detail::_html_key(url("/p"))), planted_text) << label;
        // Shared pointers compare by address, so even an entry overwritten with equal content
        // would be noticed.
        EXPECT_EQ(cache::cache_get<Json>(fetchers::detail::_json_key(url("/p"))), planted_json) << label;
    }
}

TEST_F(FetchCacheTest, HitWithinTtlSendsNothingAndReturnsTheSameObject) {
    server().route("GET", "/page", Reply::html("<p>x</p>"));
    server().route("GET", "/data", Reply::json("[1, 2]"));
    auto page = fetchers::fetch_html(url("/page"), 5.0, 60);
    auto data = fetchers::fetch_json(url("/data"), 5.0, 60);
    // Taken after both requests, as the baseline for the hits below: neither the last start nor
    // the total time slept may move.
    const auto last_start = fetchers::detail::_last_request_time();
    const double slept = clock().slept();
    // The page was stored about half a second before the data, so it is now some 59.5 s old and
    // still inside its 60 s. One more second takes it to about 60.5 s, and the next call fetches
    // it again.
    clock().advance(59.0);  // the throttle's wait before the second request moved the clock too
    EXPECT_EQ(fetchers::fetch_html(url("/page"), 5.0, 60), page);
    EXPECT_EQ(fetchers::fetch_json(url("/data"), 5.0, 60), data);
    EXPECT_EQ(server().request_count(), 2u);
    EXPECT_EQ(fetchers::detail::_last_request_time(), last_start);  // a hit is no request start
    EXPECT_EQ(clock().slept(), slept);                               // and waits nothing
    clock().advance(1.0);                                            // past the lifetime of both
    // The old page is still held here, so the new one cannot land at the same address and the two
    // pointers must differ.
    EXPECT_NE(fetchers::fetch_html(url("/page"), 5.0, 60), page);
    EXPECT_EQ(server().request_count(), 3u);
}

TEST_F(FetchCacheTest, EntryLivesForTheTtlOfTheCallThatStoredIt) {
    server().route("GET", "/page", Reply::html("x"));
    auto page = fetchers::fetch_html(url("/page"), 5.0, 300);
    clock().advance(100);
    // The entry is 100 s old: past the 30 s asked for now, but within the 300 s it was stored
    // with. The hit shows that the reader's ttl does not shorten the life of an entry.
    EXPECT_EQ(fetchers::fetch_html(url("/page"), 5.0, 30), page);  // a shorter ttl of a later caller
    EXPECT_EQ(server().request_count(), 1u);
}

TEST_F(FetchCacheTest, TextAndJsonOfOneAddressAreSeparateEntries) {
    server().route("GET", "/both", Reply::json(R"({"a": 1})"));
    auto text = fetchers::fetch_html(url("/both"), 5.0, 60);
    auto json = fetchers::fetch_json(url("/both"), 5.0, 60);
    EXPECT_EQ(server().request_count(), 2u);
    EXPECT_EQ(fetchers::fetch_html(url("/both"), 5.0, 60), text);
    EXPECT_EQ(fetchers::fetch_json(url("/both"), 5.0, 60), json);
    EXPECT_EQ(server().request_count(), 2u);
    // The keys are spelled out instead of taken from the key helpers, so this fixes their format
    // as well: method, kind and address joined by "::".
    EXPECT_EQ(cache::cache_get<std::string>("GET::text::" + url("/both")), text);
    EXPECT_EQ(cache::cache_get<Json>("GET::json::" + url("/both")), json);
}

// An empty text still comes back as a pointer to an empty string, which the cache can hold. JSON
// null comes back as a null pointer, which is also what a miss looks like, so the address is asked
// again each time.
TEST_F(FetchCacheTest, EmptyBodyIsAHitJsonNullIsAMiss) {
    server().route("GET", "/empty", Reply::html(""));
    server().route("GET", "/null", Reply::json("null"));
    EXPECT_EQ(*fetchers::fetch_html(url("/empty"), 5.0, 60), "");
    EXPECT_EQ(*fetchers::fetch_html(url("/empty"), 5.0, 60), "");
    EXPECT_EQ(server().requests_to("/empty").size(), 1u);
    EXPECT_EQ(fetchers::fetch_json(url("/null"), 5.0, 60), nullptr);
    EXPECT_EQ(fetchers::fetch_json(url("/null"), 5.0, 60), nullptr);
    EXPECT_EQ(server().requests_to("/null").size(), 2u);
}

TEST_F(FetchCacheTest, PostKeysIgnorePairOrderAndDifferByKind) {
    // The reply carries the running number of the request, so a body tells which request produced
    // it: n is 1 for the text and 2 for the JSON.
    std::atomic<int> served{0};  // counted on the server's thread
    server().route("POST", "/historical", [&](const auto&) { return Reply::json(R"({"n": )" + std::to_string(++served) + "}"); });
    const FormData form{{"month", 3}, {"year", 2025}, {"symbol", "abc"}};
    // The same three pairs in another order. The second call with it must be a hit, since the key
    // lists the pairs sorted by name.
    const FormData reordered{{"symbol", "abc"}, {"month", 3}, {"year", 2025}};
    auto text = text_of(fetchers::fetch_post(url("/historical"), form, 5.0, 60));
    EXPECT_EQ(text_of(fetchers::fetch_post(url("/historical"), reordered, 5.0, 60)), text);
    EXPECT_EQ(served, 1);
    auto json = std::get<JsonPtr>(fetchers::fetch_post(url("/historical"), form, 5.0, 60, "json"));
    EXPECT_EQ(served, 2);
    EXPECT_EQ(std::get<JsonPtr>(fetchers::fetch_post(url("/historical"), reordered, 5.0, 60, "json")), json);
    EXPECT_EQ(served, 2);
    // The key shows the sorting and the spelling of the values: month, symbol, year, with texts in
    // single quotes and numbers bare, so 3 and '3' would give different keys.
    EXPECT_EQ(cache::cache_get<Json>("POST::json::" + url("/historical") +
                                     "::[('month', 3), ('symbol', 'abc'), ('year', 2025)]"),
              json);
    // Any kind but exactly "json" is text, with an entry of its own.
    const auto upper = fetchers::fetch_post(url("/historical"), form, 5.0, 60, "JSON");
    ASSERT_TRUE(std::holds_alternative<TextPtr>(upper));
    // Number 3 proves that a third request was made: the text entry would have given 1 and the
    // JSON entry 2.
    EXPECT_EQ(*std::get<TextPtr>(upper), R"({"n": 3})");
}

TEST_F(FetchCacheTest, PostSendsTheFormEncodedInItsOrder) {
    server().route("POST", "/form", Reply::html("ok"));
    fetchers::fetch_post(url("/form"), FormData{{"symbol", "A&B=C"}, {"month", 3}, {"note", "x y"}});
    const auto sent = server().requests_to("/form");
    ASSERT_EQ(sent.size(), 1u);
    // Inside a value & and = must be escaped, or the server would split A&B=C into two fields; the
    // space becomes a plus sign. The pairs keep the order of the form, unlike in the cache key,
    // where they are sorted.
    EXPECT_EQ(sent[0].body, "symbol=A%26B%3DC&month=3&note=x+y");
    EXPECT_THAT(sent[0].header("Content-Type"), StartsWith("application/x-www-form-urlencoded"));
}

// ---- statuses and failures ------------------------------------------------------------------------------

using FetchErrorTest = TransportTest;

TEST_F(FetchErrorTest, StatusBelow400IsASuccessFrom400ItRaises) {
    struct Case {
        int status;
        bool ok;
    };
    // 399 and 400 sit on the two sides of the border. 202 and 399 show that success is not limited
    // to 200.
    for (const Case tc : {Case{200, true}, Case{202, true}, Case{399, true}, Case{400, false}, Case{404, false},
                          Case{500, false}}) {
        // Each status has a path of its own, so with the ttl on, no entry stored for an earlier
        // status can answer. Within one status the four calls differ in method or kind, so they
        // use four separate keys.
        const std::string path = "/s" + std::to_string(tc.status);
        // The body is valid JSON under every status, so when a JSON call fails it is the status
        // that made it fail and not the parser.
        server().route("GET", path, Reply::json("[]", tc.status));
        server().route("POST", path, Reply::json("[]", tc.status));
        const std::string address = url(path);
        const std::function<void()> calls[] = {
            [&] { fetchers::fetch_html(address, 5.0, 60); },
            [&] { fetchers::fetch_json(address, 5.0, 60); },
            [&] { fetchers::fetch_post(address, FormData{{"a", "b"}}, 5.0, 60); },
            [&] { fetchers::fetch_post(address, FormData{{"a", "b"}}, 5.0, 60, "json"); },
        };
        for (const auto& call : calls) {
            if (tc.ok) {
                EXPECT_NO_THROW(call()) << tc.status;
            } else {
                // All four calls must give this same message, with the address as it was passed
                // in; here the fetchers add no wording of their own.
                EXPECT_EQ(error_of<OrlithHTTPError>(call), "HTTP " + std::to_string(tc.status) + " for " + address);
            }
        }
    }
}

TEST_F(FetchErrorTest, NothingCachedAfterAnErrorStatus) {
    std::atomic<int> calls{0};  // counted on the server's thread
    // Only the first request fails. Had the error been cached, the second call would not have
    // returned "up" and the counter would have stayed at 1.
    server().route("GET", "/flaky", [&](const auto&) { return ++calls == 1 ? Reply::html("down", 500) : Reply::html("up"); });
    EXPECT_THROW(fetchers::fetch_html(url("/flaky"), 5.0, 60), OrlithHTTPError);
    EXPECT_FALSE(cache::cache_get(fetchers::detail::_html_key(url("/flaky"))));
    EXPECT_EQ(*fetchers::fetch_html(url("/flaky"), 5.0, 60), "up");
    EXPECT_EQ(calls, 2);
}

TEST_F(FetchErrorTest, TimeOutWordingOfEachFetcher) {
    server().route("GET", "/slow", delayed(Reply::json("[]"), 10.6));
    server().route("POST", "/slow", delayed(Reply::json("[]"), 1.0));
    server().route("GET", "/slowpage", delayed(Reply::html("x"), 1.0));
    // The message names the time-out and the address, not the client's text.
    EXPECT_EQ(error_of<OrlithTimeoutError>([&] { fetchers::fetch_json(url("/slow"), 10.0); }),
              "Orlith API request timed out after 10.0 seconds: " + url("/slow"));
    // The seconds are printed as the caller gave them: 10.0 keeps its decimal place and 0.25 both
    // of its digits. The server's delay of 1.0 s is well beyond the 0.25 s allowed.
    EXPECT_EQ(error_of<OrlithTimeoutError>([&] { fetchers::fetch_post(url("/slow"), FormData{}, 0.25); }),
              "Orlith API request timed out after 0.25 seconds: " + url("/slow"));
    const auto html_message = error_of<OrlithTimeoutError>([&] { fetchers::fetch_html(url("/slowpage"), 0.2); });
    EXPECT_FALSE(html_message.empty());
    // fetch_html does not use the API wording of the other two, so the test asks only for some
    // text without that prefix.
    EXPECT_THAT(html_message, ::testing::Not(HasSubstr("Orlith API")));
    EXPECT_FALSE(cache::cache_get(fetchers::detail::_json_key(url("/slow"))));
}

TEST_F(FetchErrorTest, TimeOutIsCaughtAsAnHTTPError) {
    // Callers that handle OrlithHTTPError (the month download among them) see time-outs as that kind.
    server().route("POST", "/historical", delayed(Reply::html("late"), 1.0));
    try {
        fetchers::fetch_post(url("/historical"), FormData{{"month", 3}}, 0.2);
        ADD_FAILURE() << "no error";
    } catch (const OrlithHTTPError& e) {
        // The handler catches the base type by reference, which keeps the thrown object whole, and
        // the cast then finds the time-out type inside it. A time-out that did not derive from
        // OrlithHTTPError would pass this handler by and fail the test.
        EXPECT_NE(dynamic_cast<const OrlithTimeoutError*>(&e), nullptr);
    }
}

TEST_F(FetchErrorTest, RefusedConnection) {
    const std::string address = refused_url("/nothing");
    EXPECT_THAT(error_of<OrlithHTTPError>([&] { fetchers::fetch_json(address); }),
                StartsWith("Orlith API connection error: "));
    // GET and POST share the prefix for a failed connection, which is different from the one for a
    // request that breaks off later.
    EXPECT_THAT(error_of<OrlithHTTPError>([&] { fetchers::fetch_post(address, FormData{{"a", "1"}}); }),
                StartsWith("Orlith API connection error: "));
    const auto html_message = error_of<OrlithHTTPError>([&] { fetchers::fetch_html(address); });
    EXPECT_FALSE(html_message.empty());
    EXPECT_THAT(html_message, ::testing::Not(HasSubstr("Orlith API")));  // the client's text alone
}

TEST_F(FetchErrorTest, OtherRequestFailure) {
    server().route("GET", "/cut", [](const auto&) {
        // Blanks before a value are allowed in JSON, so the complete body would parse. What fails
        // is the transfer, and it must be reported as a failed request and not as invalid JSON.
        Reply r = Reply::json(std::string(4000, ' ') + "[]");
        r.close_mid_body = true;
        return r;
    });
    server().route("POST", "/cut", [](const auto&) {
        Reply r = Reply::html(std::string(4000, 'x'));
        r.close_mid_body = true;
        return r;
    });
    EXPECT_THAT(error_of<OrlithHTTPError>([&] { fetchers::fetch_json(url("/cut"), 5.0, 60); }),
                StartsWith("Orlith API request failed: "));
    EXPECT_THAT(error_of<OrlithHTTPError>([&] { fetchers::fetch_post(url("/cut"), FormData{}, 5.0, 60); }),
                StartsWith("Orlith API request failed: "));
    const auto html_message = error_of<OrlithHTTPError>([&] { fetchers::fetch_html(url("/cut"), 5.0, 60); });
    EXPECT_THAT(html_message, ::testing::Not(HasSubstr("Orlith API")));
    // Every call above ran with a ttl of 60, so the empty cache shows that a partial body is not
    // stored.
    EXPECT_EQ(cache::detail::GLOBAL_CACHE().size(), 0u);
}

TEST_F(FetchErrorTest, BodyThatIsNotJson) {
    server().route("GET", "/html", Reply::html("<html>not json</html>"));
    server().route("POST", "/html", Reply::html("<html>not json</html>"));
    server().route("GET", "/blank", Reply::json(""));
    // An empty body is a fine text but no JSON value, so it is refused just like the HTML page;
    // only a literal null gives a null pointer without an error.
    for (const char* path : {"/html", "/blank"}) {
        const std::string address = url(path);
        EXPECT_THAT(error_of<ValueError>([&] { fetchers::fetch_json(address, 5.0, 60); }),
                    StartsWith("Invalid JSON response from " + address + ": "));
    }
    EXPECT_THAT(error_of<ValueError>([&] { fetchers::fetch_post(url("/html"), FormData{}, 5.0, 60, "json"); }),
                StartsWith("Invalid JSON response from " + url("/html") + ": "));
    // This check has to come before the text request below, which succeeds with a ttl of 60 and so
    // stores an entry.
    EXPECT_EQ(cache::detail::GLOBAL_CACHE().size(), 0u);
    // The same body as text is fine.
    EXPECT_EQ(text_of(fetchers::fetch_post(url("/html"), FormData{}, 5.0, 60)), "<html>not json</html>");
}

TEST_F(FetchErrorTest, FailedRequestCountsAsAStart) {
    const std::string address = refused_url();
    EXPECT_THROW(fetchers::fetch_html(address), OrlithHTTPError);
    const double slept = clock().slept();
    // Starts are kept 0.5 s apart and 0.1 s has gone by since the refused one, so the next call
    // waits about 0.4 s. Had the failure not counted as a start, there would be no wait at all and
    // the lower bound would fail.
    clock().advance(0.1);
    server().route("GET", "/ok", Reply::html("ok"));
    fetchers::fetch_html(url("/ok"));
    EXPECT_GE(clock().slept() - slept, 0.4);
    EXPECT_LE(clock().slept() - slept, 0.5);
}

// ---- real time -------------------------------------------------------------------------------------------

TEST_F(TransportTest, StartsOnTheWireAreSpacedByTheThrottle) {
    // The gaps are measured with steady_clock, so the throttle must really sleep; three calls take
    // about a second.
    use_real_clock();
    server().route("GET", "/t", Reply::html("t"));
    // Call i returns after its start, which the throttle puts at least 0.5 s after start i-1, which in
    // turn came after call i-1 began; this holds on this side whatever the server's scheduling.
    std::vector<std::chrono::steady_clock::time_point> began, returned;
    for (int i = 0; i < 3; ++i) {
        began.push_back(std::chrono::steady_clock::now());
        fetchers::fetch_html(url("/t"));
        returned.push_back(std::chrono::steady_clock::now());
    }
    // All three calls must have reached the server. One answered from the cache would skip the
    // throttle, and its gap would say nothing about the spacing.
    ASSERT_EQ(server().requests_to("/t").size(), 3u);
    for (std::size_t i = 1; i < began.size(); ++i) {
        const std::chrono::duration<double> gap = returned[i] - began[i - 1];
        EXPECT_GE(gap.count(), 0.5) << i;
    }
}

}  // namespace
