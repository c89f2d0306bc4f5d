// Price endpoints end to end against the fixture portal: the quote board fetched and read, the board
// and a five-year end-of-day series from the response cache, and a year of monthly history on the pool.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/endpoints/pricetrail.hpp"
#include "halvane/endpoints/quote_board.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_board.hpp"
#include "support/pages_prices.hpp"
#include "support/sample_market.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

namespace {

using halvane::testing::FixtureServer;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
namespace pages = halvane::testing::pages;
namespace constants = halvane::endpoints::constants;

// Midnight UTC in epoch seconds. It is passed to the sample market as a fixed constant, so the
// fixture's data does not move with the clock.
constexpr std::int64_t kLastDay = 1'767'225'600;  // 2026-01-01

// Builds the board from the row number alone, so each run serves the same page. Row 0 is S1000
// with lcp 100, open 100.5, high 102, low 98 and current 101.25; row 999 is S1999 with lcp 349.75.
// The offsets keep open and current between low and high.
std::vector<pages::BoardRow> thousand_rows() {
    std::vector<pages::BoardRow> rows;
    for (int i = 0; i < 1000; ++i) {
        pages::BoardRow r;
        r.symbol = fmt::format("S{}", 1000 + i);
        // Twenty of the thousand rows (0, 50, ... 950) carry a status; the rest have an empty one.
        r.status = i % 50 == 0 ? "XD" : "";
        r.sector = fmt::format("Sector {}", i % 30);
        r.listed_in = "BRV100,ALLCAP";
        r.lcp = 100 + i * 0.25;
        r.open = r.lcp + 0.5;
        r.high = r.lcp + 2;
        r.low = r.lcp - 2;
        r.current = r.lcp + 1.25;
        r.volume = 1'000'000 + i;
        rows.push_back(r);
    }
    return rows;
}

// The members are initialised in the order they are declared, before the constructor body runs, so
// the routes are registered with a page and a market that already exist.
struct Portal {
    FixtureServer server;
    std::string board_page = pages::quote_board_page(thousand_rows());
    SampleMarket market{11, 1, 5, kLastDay};
    Portal() {
        // Must happen before the first endpoint call: the endpoints take no address from the
        // benchmarks, so this setting is what points them at the fixture server.
        constants::set_portal_base_url(server.base_url());
        server.route("GET", "/market-watch", Reply::html(board_page));
        pages::install_price_routes(server, market);
    }
};

// Built on the first call and then shared by all four benchmarks, which call it before they touch
// an endpoint.
Portal& portal() {
    static Portal p;
    return p;
}

void BM_QuoteBoardFetched(benchmark::State& state) {
    auto& p = portal();
    for (auto _ : state) {
        // Clearing inside the loop makes each iteration fetch and parse again; otherwise later
        // ones could be answered from the cache.
        halvane::core::cache::cache_clear();
        halvane::core::fetchers::detail::_reset_throttle();  // one request per iteration, no throttle wait
        auto board = halvane::endpoints::quote_board::get_quote_board();
        // 1000 is the row count of thousand_rows(). An empty result or a different count marks the
        // benchmark as failed, so a quick failure is not reported as a fast read.
        if (!board || board->table().num_rows() != 1000) state.SkipWithError("board not read");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.board_page.size()));
}
BENCHMARK(BM_QuoteBoardFetched)->Unit(benchmark::kMillisecond);

void BM_QuoteBoardCached(benchmark::State& state) {
    auto& p = portal();
    // Clear first, then fetch once outside the timed loop, so the first timed call already finds a
    // filled cache.
    halvane::core::cache::cache_clear();
    halvane::endpoints::quote_board::get_quote_board();
    for (auto _ : state) {
        auto board = halvane::endpoints::quote_board::get_quote_board();
        benchmark::DoNotOptimize(board);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.board_page.size()));
}
BENCHMARK(BM_QuoteBoardCached)->Unit(benchmark::kMillisecond);

void BM_HistoryFiveYearsCached(benchmark::State& state) {
    auto& p = portal();
    const std::string symbol = p.market.companies()[0].symbol;
    halvane::core::cache::cache_clear();
    halvane::endpoints::pricetrail::get_history(symbol, "5y");
    // Holds the row count of the last iteration, or 0 if that call returned nothing.
    std::size_t rows = 0;
    for (auto _ : state) {
        auto h = halvane::endpoints::pricetrail::get_history(symbol, "5y");
        rows = h ? h->table().num_rows() : 0;
    }
    state.counters["rows"] = static_cast<double>(rows);
    // Items are counted from the fixture's full history for the company, not from the rows
    // returned; the "rows" counter shows the latter.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.market.companies()[0].history.size()));
}
BENCHMARK(BM_HistoryFiveYearsCached)->Unit(benchmark::kMillisecond);

// Twelve month POSTs on five workers; the throttle spaces their starts 0.5 s apart, so the floor is
// 11 x 0.5 s plus jitter.
void BM_HistoricalTwelveMonths(benchmark::State& state) {
    auto& p = portal();
    const std::string symbol = p.market.companies()[0].symbol;
    using namespace std::chrono;
    const year_month_day start{year{2025}, month{1}, day{1}}, end{year{2025}, month{12}, day{31}};
    for (auto _ : state) {
        // Drops the spacing left by the previous iteration or benchmark; the twelve requests
        // inside the call are still spaced.
        halvane::core::fetchers::detail::_reset_throttle();
        auto h = halvane::endpoints::historical::get_historical_data(
            symbol, {.start_date = start, .end_date = end, .max_workers = 5, .show_progress = false});
        state.counters["rows"] = static_cast<double>(h.num_rows());
    }
    state.counters["floor_s"] = 11 * 0.5;
}
// Wall time is needed because the waiting and the workers' effort do not appear in the main
// thread's CPU time. The count is fixed at two since one iteration takes at least 5.5 s.
BENCHMARK(BM_HistoricalTwelveMonths)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
