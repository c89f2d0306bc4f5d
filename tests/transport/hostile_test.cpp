// The fetchers against a portal that misbehaves (a raw loopback server): the transport's bounds of
// bytes and time reach the caller as the fetchers' own errors, nothing is cached after them, an
// address with control bytes goes nowhere, and a dripping month frees its pool worker.
#include "halvane/core/cache.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/net/session.hpp"
#include "halvane/util/textforms.hpp"
#include "support/capture_sink.hpp"
#include "support/hostile_server.hpp"
#include "transport/transport_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace cache = halvane::core::cache;
namespace fetchers = halvane::core::fetchers;
using fetchers::FormData;
using halvane::OrlithHTTPError;
using halvane::OrlithNotFoundError;
using halvane::OrlithTimeoutError;
using halvane::ValueError;
using halvane::testing::brotli_zeros_64000_kib;
using halvane::testing::drip_body;
using halvane::testing::error_of;
using halvane::testing::flood_body;
using halvane::testing::HostileServer;
using halvane::testing::raw_reply;
using halvane::testing::Reply;
using halvane::testing::response_head;
using halvane::testing::ScopedBodyCap;
using halvane::testing::ScopedCapture;
using halvane::testing::ScopedDeadline;
using halvane::testing::TransportTest;
using ::testing::HasSubstr;

namespace {

// 64 KiB, the 65536 that appears as a literal in the expected message below; the two have to
// change together.
constexpr std::size_t kCap = 64u << 10;

// Uses steady_clock, so a change of the system's time during a test cannot bend the measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A kilobyte's count from /proc/self/status ("VmRSS:", "VmHWM:").
std::size_t status_kib(const std::string& key) {
    // Reads the file word by word and takes the number after the matching word, so the key has to
    // include its colon. An absent key gives 0. The file counts in units of 1024 bytes, which is
    // why callers shift the result left by 10.
    std::ifstream status("/proc/self/status");
    std::size_t kib = 0;
    for (std::string word; status >> word;)
        if (word == key) status >> kib;
    return kib;
}

using HostileFetchTest = TransportTest;

// Each failure of the transport's bounds, as every fetcher reports it, with the cache on.
TEST_F(HostileFetchTest, TheTransportsBoundsAreRequestFailuresOfEveryFetcher) {
    // A small cap keeps the first case cheap: the server offers 655360 bytes, ten times what is
    // let through. The brotli body is only 106 bytes on the wire, so it must be refused for its
    // encoding and not for its size.
    ScopedBodyCap cap(kCap);
    const struct {
        const char* what;
        HostileServer::Script script;
        std::string message;  // the transport's text; {url} stands for the address
    } cases[] = {
        {"a body past the cap", flood_body(response_head({{"Connection", "close"}}), kCap * 10),
         "Response body from {url} is larger than 65536 bytes"},
        {"a brotli bomb nobody asked for",
         raw_reply(response_head({{"Content-Encoding", "br"}, {"Content-Length", "106"}}) +
                   std::string(brotli_zeros_64000_kib())),
         "Response from {url} uses content encoding br, which was not requested"},
        {"a header line of a megabyte", raw_reply("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1u << 20, 'a') + "\r\n\r\n"),
         "Response header from {url} is longer than libcurl accepts"},
    };
    for (const auto& c : cases) {
        // A new server for each case, so the address changes as well and has to be put into the
        // expected message at run time.
        HostileServer server(c.script);
        const std::string address = server.base_url() + "/page";
        std::string text = c.message;
        // Replaces the five characters of {url}. Every message in the table must contain the mark,
        // since replace throws std::out_of_range when find comes back with npos.
        text.replace(text.find("{url}"), 5, address);
        // fetch_html passes the transport's text on unchanged, while the other two put their own
        // prefix before it.
        EXPECT_EQ(error_of<OrlithHTTPError>([&] { fetchers::fetch_html(address, 5.0, 60); }), text) << c.what;
        EXPECT_EQ(error_of<OrlithHTTPError>([&] { fetchers::fetch_json(address, 5.0, 60); }),
                  "Orlith API request failed: " + text)
            << c.what;
        EXPECT_EQ(error_of<OrlithHTTPError>([&] { fetchers::fetch_post(address, FormData{{"a", "1"}}, 5.0, 60); }),
                  "Orlith API request failed: " + text)
            << c.what;
        // The calls asked for caching with a ttl of 60, so an empty cache means that a refused
        // response leaves no entry behind.
        EXPECT_EQ(cache::detail::GLOBAL_CACHE().size(), 0u) << c.what;
    }
}

TEST_F(HostileFetchTest, AnAddressWithControlBytesIsRefusedBeforeTheThrottleAndTheWireAndNothingIsStored) {
    server().route("GET", "/company/ABC", Reply::html("page"));
    // The zero byte is added as a counted string, because a literal holding it would end there.
    // Cut at that byte, the address would be the routed page /company/ABC, so a request count of 0
    // also shows that no shortened address was sent.
    const std::string address = url("/company/ABC") + std::string(1, '\0') + "/x";
    // The address is quoted in its repr form, so the message shows the control byte in escaped
    // form instead of carrying it raw.
    const std::string message = "Invalid URL " + halvane::util::repr_str(address) + ": control characters are not allowed";
    EXPECT_EQ(error_of<ValueError>([&] { fetchers::fetch_html(address, 5.0, 60); }), message);
    EXPECT_EQ(error_of<ValueError>([&] { fetchers::fetch_json(address, 5.0, 60); }), message);
    EXPECT_EQ(error_of<ValueError>([&] { fetchers::fetch_post(address, FormData{{"a", "1"}}, 5.0, 60); }), message);
    EXPECT_EQ(server().request_count(), 0u);
    EXPECT_EQ(cache::detail::GLOBAL_CACHE().size(), 0u);
    EXPECT_EQ(fetchers::detail::_last_request_time(), std::nullopt);  // no start was counted
}

TEST_F(HostileFetchTest, ADripEndsAtTheDeadlineWithTheDeadlinesSecondsInTheMessage) {
    ScopedDeadline deadline(0.5);
    // 1000 bytes in steps of 0.05 s would take about 50 s, yet no single pause comes near the
    // callers' time-outs. Only a limit on the whole transfer can end it.
    HostileServer server(drip_body(response_head({{"Content-Length", "1000"}}), 1000, 0.05));
    const std::string address = server.base_url() + "/series";
    // The message names the 0.5 s of the deadline, although the calls below pass time-outs of 5.0
    // and 10.0 s: the limit that ended the transfer is the one reported.
    const std::string message = "Orlith API request timed out after 0.5 seconds: " + address;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of<OrlithTimeoutError>([&] { fetchers::fetch_json(address, 5.0, 60); }), message);
    // The bound leaves a second of slack for a busy machine and is still far below the time-outs
    // passed in, so it tells the deadline apart from them.
    EXPECT_LT(seconds_since(start), 1.5);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of<OrlithTimeoutError>([&] { fetchers::fetch_post(address, FormData{}, 10.0); }), message);
    EXPECT_LT(seconds_since(start), 1.5);
    start = std::chrono::steady_clock::now();
    EXPECT_THAT(error_of<OrlithTimeoutError>([&] { fetchers::fetch_html(address, 5.0); }), HasSubstr("timed out"));
    EXPECT_LT(seconds_since(start), 1.5);
    EXPECT_EQ(cache::detail::GLOBAL_CACHE().size(), 0u);
}

TEST_F(HostileFetchTest, ADrippingMonthFreesItsPoolWorkerAtTheDeadline) {
    namespace hist = halvane::endpoints::historical;
    ScopedDeadline deadline(0.5);
    HostileServer server(drip_body(response_head({{"Content-Length", "1000"}}), 1000, 0.05));
    // The month download builds its address from the portal's base, so the base is pointed at the
    // dripping server for this test.
    halvane::endpoints::constants::set_portal_base_url(server.base_url());
    ScopedCapture log;
    const auto start = std::chrono::steady_clock::now();
    // The range touches January and February, which makes two months for two workers. Each month's
    // time-out is logged as a warning, and since no month brought any data the caller gets
    // OrlithNotFoundError instead of a time-out.
    EXPECT_THROW(hist::get_historical_data("ABC", {.start_date = "2025-01-01", .end_date = "2025-02-01",
                                                   .max_workers = 2, .show_progress = false}),
                 OrlithNotFoundError);
    EXPECT_LT(seconds_since(start), 1.5);
    auto warnings = log.messages(spdlog::level::warn);
    // The workers may finish in either order, so the warnings are sorted before they are compared.
    std::sort(warnings.begin(), warnings.end());
    const std::string tail = ": Orlith API request timed out after 0.5 seconds: " + server.base_url() + "/historical";
    EXPECT_EQ(warnings, (std::vector<std::string>{"HTTP error fetching ABC for 1/2025" + tail,
                                                  "HTTP error fetching ABC for 2/2025" + tail}));
}

// The body is refused once it reaches the cap, so what the call holds at its peak is the cap and
// the growth of its buffer, never the ten times as much the server offers.
TEST_F(HostileFetchTest, PeakMemoryOfAPageTenTimesTheCapStaysUnderTwiceTheCap) {
    // 16 MiB, the 16777216 bytes in the expected message. A cap this large makes the body's buffer
    // stand out against the ordinary ups and downs of the process's memory.
    constexpr std::size_t cap = 16u << 20;
    ScopedBodyCap scoped(cap);
    HostileServer server(flood_body(response_head({{"Connection", "close"}}), cap * 10));
    const std::string address = server.base_url() + "/board";
    {
        // The inner block closes the stream, which flushes the write; the reset has to reach the
        // kernel before the baseline is read.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak resident size starts again from the present one
    }
    const std::size_t before = status_kib("VmRSS:") << 10;
    EXPECT_EQ(error_of<OrlithHTTPError>([&] { fetchers::fetch_html(address, 5.0); }),
              "Response body from " + address + " is larger than 16777216 bytes");
    const std::size_t peak = status_kib("VmHWM:") << 10;
    // The server offers 160 MiB and may send less than 80. The limit is well above the cap because
    // bytes already taken by the socket buffers count as sent even if the client never reads them.
    EXPECT_LT(server.bytes_sent(), cap * 10 / 2);  // the transfer was ended, not read to its end
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory resident";
#endif
    // Both figures are unsigned byte counts and the limit is 32 MiB: room for the full 16 MiB body
    // and for a second buffer while it grows, but not for the 160 MiB on offer.
    EXPECT_LT(peak - before, 2 * cap) << "peak grew by " << (peak - before) << " bytes";
}

}  // namespace
