// What a fetch holds at its peak: a page's body and its text, whatever the bytes and the charset, and
// for the monthly history, its workers' requests at once. Bodies come from a raw loopback server that
// sends them from one small buffer, so the heap's peak is the client's.
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/net/session.hpp"
#include "net/heap_meter.hpp"
#include "net/text_bodies.hpp"
#include "support/capture_sink.hpp"
#include "support/hostile_server.hpp"
#include "transport/transport_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace fetchers = halvane::core::fetchers;
using halvane::OrlithHTTPError;
using halvane::testing::error_of;
using halvane::testing::HostileServer;
using halvane::testing::kOneByteCharsets;
using halvane::testing::OneByteCharset;
using halvane::testing::one_byte_body;
using halvane::testing::response_head;
using halvane::testing::ScopedBodyCap;
using halvane::testing::TransportTest;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// What every request costs beside its body and its text.
constexpr std::size_t kRequestCost = 8 * kMiB;

using TextMemoryTest = TransportTest;

TEST_F(TextMemoryTest, AFetchedPageHoldsAtMostItsBodyAndItsText) {
    if (!halvane::testing::heap::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    constexpr std::size_t cap = 16 * kMiB;
    ScopedBodyCap scoped(cap);
    {
        HostileServer warm(one_byte_body('a', 10, "text/html", false));  // the process's first request
        (void)fetchers::fetch_html(warm.base_url() + "/");
    }
    for (const OneByteCharset& c : kOneByteCharsets) {
        for (const std::size_t count : c.counts_at(cap)) {
            HostileServer server(one_byte_body(c.byte, count, c.content_type, false));
            const std::string url = server.base_url() + "/page";
            const bool fits = count * c.utf8.size() <= cap;
            halvane::testing::heap::PeakGrowth growth;
            std::size_t text = 0;
            if (fits)
                text = fetchers::fetch_html(url)->size();
            else
                EXPECT_EQ(error_of<OrlithHTTPError>([&] { fetchers::fetch_html(url); }),
                          "Response body from " + url + " is larger than 16777216 bytes")
                    << c.name;
            EXPECT_EQ(text, fits ? count * c.utf8.size() : 0) << c.name;
            EXPECT_LE(growth.bytes(), 2 * cap + kRequestCost) << c.name << ", " << count << " bytes";
            std::printf("fetch_html %-20s %9zu bytes %-8s peak growth %6.1f MiB\n", c.name, count,
                        fits ? "taken" : "refused", growth.mib());
        }
    }
}

// A JSON fetch decodes its text with the raw body already gone: it holds no more than the text and
// what decoding the text alone takes.
TEST_F(TextMemoryTest, AJsonFetchDecodesWithoutTheRawBody) {
    if (!halvane::testing::heap::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    ScopedBodyCap scoped(16 * kMiB);
    const std::string body = "[\"" + std::string(15 * kMiB, 'a') + "\"]";
    std::size_t decoding = 0;
    {
        const std::string text(body);  // no room to spare past its end, as a fetched text
        halvane::testing::heap::PeakGrowth growth;
        const auto value = fetchers::detail::decode_json(text, "x");
        decoding = growth.bytes();
    }
    HostileServer server([&body](const std::string&, HostileServer::Wire& wire) {
        if (wire.send(response_head({{"Content-Type", "application/json"}, {"Connection", "close"}}))) wire.send(body);
    });
    const std::string url = server.base_url() + "/series";
    (void)fetchers::fetch_json(url);  // the process's first request
    for (const bool post : {false, true}) {
        halvane::testing::heap::PeakGrowth growth;
        const auto value = post ? std::get<fetchers::JsonPtr>(fetchers::fetch_post(url, {}, 5.0, std::nullopt, "json"))
                                : fetchers::fetch_json(url);
        ASSERT_TRUE(value && value->is_array());
        EXPECT_LE(growth.bytes(), body.size() + decoding + 4 * kMiB)
            << (post ? "fetch_post" : "fetch_json") << ": decoding alone " << decoding << " bytes";
    }
}

// The monthly history at its defaults (5 workers, the 64 MiB cap) against months of 64 MiB of bytes
// that are no UTF-8: every month is refused, and the call never holds more than its workers'
// requests at once.
TEST_F(TextMemoryTest, TheMonthlyHistoryHoldsAtMostItsWorkersRequests) {
    if (!halvane::testing::heap::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    namespace hist = halvane::endpoints::historical;
    const std::size_t cap = halvane::net::max_body_bytes();
    const int workers = hist::HistoricalOptions{}.max_workers;
    ASSERT_EQ(cap, 64 * kMiB);
    ASSERT_EQ(workers, 5);
    HostileServer server(one_byte_body('\xFF', cap, "text/html", false));
    halvane::endpoints::constants::set_portal_base_url(server.base_url());
    halvane::testing::ScopedCapture log;
    halvane::testing::heap::PeakGrowth growth;
    EXPECT_THROW(hist::get_historical_data("ABC", {.start_date = "2025-01-01", .end_date = "2025-10-01",
                                                   .show_progress = false}),
                 halvane::OrlithNotFoundError);
    EXPECT_EQ(log.messages(spdlog::level::warn).size(), 10u);
    EXPECT_LE(growth.bytes(), static_cast<std::size_t>(workers) * (2 * cap + kRequestCost));
    std::printf("monthly history, 10 months of 64 MiB of 0xFF, %d workers: peak growth %.1f MiB\n", workers,
                growth.mib());
}

}  // namespace
