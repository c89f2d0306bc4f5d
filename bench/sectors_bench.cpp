// The sector, performer and order-book readers and endpoints: the order book and the symbol list of
// 1,000 symbols, the sector page of 40 sectors x 25 members (its summary, one sector's members) and
// the performers page of 3 x 100 rows; the endpoints read the page from the response cache, as every
// call within its lifetime does (the cache holds the text, so each call parses the page again).
// The "/cold" runs are one call each, as a user makes it once: run each alone in a fresh process
// (--benchmark_filter=BM_ParseBidladderHtml/cold).

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/bidladder.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_sectors.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>

namespace {

using halvane::frame::DataFrame;
using halvane::testing::FixtureServer;
using halvane::testing::Reply;
namespace pages = halvane::testing::pages;
namespace parsers = halvane::core::parsers;
namespace endpoints = halvane::endpoints;

// The page builders and the checks after the timed loops share these sizes, so changing one here
// moves both together. kSectors must stay at least 1, because the member benchmarks ask for code
// "0801", the first sector built.
constexpr int kSymbols = 1000;
constexpr int kSectors = 40;
constexpr int kMembers = 25;
constexpr int kPerformers = 100;

// The function-local static builds the page on the first call and hands out the same string
// afterwards. Callers fetch it before their timed loop, so generating the text is not measured.
const std::string& ladder_page() {
    static const std::string page = [] {
        // A fixed seed repeats the same draws on every run with the same standard library, so
        // timings compare like with like. Adding, removing or reordering a draw changes every
        // later row.
        std::mt19937_64 rng(17);
        std::uniform_real_distribution<double> price(10.0, 2000.0);
        const char* tags[] = {"", "", "", "", "", "XD", "", "NC"};
        std::vector<pages::BidLadderRow> rows;
        // "ABC" stands in the middle of the book.
        for (int i = 0; i < kSymbols; ++i) {
            // Rounded to two decimals: a draw of 123.4567 becomes 123.46, and the row's two prices
            // are then 123.41 and 123.51.
            const double p = std::round(price(rng) * 100) / 100;
            // With 1,000 symbols "ABC" replaces index 500, and 500 % 8 = 4 picks an empty tag, so
            // the symbol looked up later carries none. Both volumes are multiples of 100, from 100
            // to 50,000.
            rows.push_back({i == kSymbols / 2 ? std::string("ABC") : fmt::format("SYM{:03d}", i), tags[i % 8],
                            fmt::format("Company {} Limited", i), static_cast<std::int64_t>(rng() % 500 + 1) * 100,
                            p - 0.05, p + 0.05, static_cast<std::int64_t>(rng() % 500 + 1) * 100});
        }
        return pages::bid_ladder_page(rows);
    }();
    return page;
}

const std::string& sector_page() {
    static const std::string page = [] {
        std::mt19937_64 rng(19);
        std::uniform_real_distribution<double> price(10.0, 2000.0);
        std::vector<pages::SectorTable> tables;
        for (int s = 0; s < kSectors; ++s) {
            // Codes run from "0801" for s = 0 to "0840" for s = 39, zero-padded to four digits.
            pages::SectorTable t{fmt::format("{:04d}", 801 + s), fmt::format("Sector {}", s), {}};
            for (int m = 0; m < kMembers; ++m) {
                pages::BoardRow r;
                r.symbol = fmt::format("S{:02d}M{:02d}", s, m);
                // Members 4, 13 and 22 of each 25 get the tag, so tagged and untagged rows are
                // mixed within every sector.
                r.status = m % 9 == 4 ? "XD" : "";
                r.lcp = std::round(price(rng) * 100) / 100;
                r.open = r.lcp * 1.001;
                r.high = r.lcp * 1.03;
                r.low = r.lcp * 0.98;
                r.current = r.lcp * (0.97 + 0.06 * static_cast<double>(rng() % 1000) / 1000.0);
                r.volume = static_cast<std::int64_t>(rng() % 50'000'000);
                t.members.push_back({r, r.symbol + " Limited"});
            }
            tables.push_back(std::move(t));
        }
        // The summary rows are derived from the same tables that supply the member lists, so one
        // page serves both the summary and the member benchmarks.
        return pages::sector_summary_page(pages::sector_summary_rows(tables), tables);
    }();
    return page;
}

const std::string& performers_page() {
    static const std::string page = [] {
        std::mt19937_64 rng(23);
        // The generator is captured by reference, so each list continues the sequence and gets
        // different figures under the same symbols P000 to P099. The sign applies to the
        // percentage, and the change follows from it: a price of 200 with -5 percent gives -10.
        const auto list = [&](double sign) {
            std::vector<pages::PerformerRow> rows;
            for (int i = 0; i < kPerformers; ++i) {
                const double p = 10.0 + static_cast<double>(rng() % 200'000) / 100.0;
                const double pct = sign * static_cast<double>(rng() % 1000) / 100.0;
                rows.push_back({fmt::format("P{:03d}", i), p, p * pct / 100.0, pct,
                                static_cast<std::int64_t>(rng() % 50'000'000)});
            }
            return rows;
        };
        return pages::performers_page({list(1), list(1), list(-1)});
    }();
    return page;
}

/// The fixture portal serving the three pages; the library's lines go nowhere.
struct Portal {
    FixtureServer server;
    // The order matters. The server member is constructed before this body, so its address exists
    // when the base URL is set. The routes must stand before the two fetches, and the cache is
    // cleared first so that they start from an empty one.
    Portal() {
        halvane::util::library_sinks()->set_sinks({});
        endpoints::constants::set_portal_base_url(server.base_url());
        server.route("GET", "/bid-ladder", Reply::html(ladder_page()));
        server.route("GET", "/sector-summary", Reply::html(sector_page()));
        halvane::core::cache::cache_clear();
        // The pages in the response cache for 300 s, as the symbol list and the sector endpoints keep them.
        halvane::core::fetchers::fetch_html(endpoints::constants::BIDLADDER_URL(), 30.0, 300.0);
        halvane::core::fetchers::fetch_html(endpoints::constants::SECTOR_SUMMARY_URL(), 30.0, 300.0);
    }
};

// Built once, on the first call, and kept until the process exits. Benchmarks call it ahead of
// their loop so that starting the server and filling the cache stay out of the timing.
Portal& portal() {
    static Portal p;
    return p;
}

// Call it after the loop, when the iteration count is final. Rows and page size are per iteration:
// 10 iterations over 1,000 rows report 10,000 items.
void set_rates(benchmark::State& state, std::size_t rows, const std::string& page) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_ParseBidladderHtml(benchmark::State& state) {
    const std::string& page = ladder_page();
    std::size_t rows = 0;
    for (auto _ : state) {
        const DataFrame df = parsers::parse_bidladder_html(page);
        rows = df.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    // Checked after the loop, so the check costs no measured time; it sees the row count of the
    // last iteration.
    if (rows != kSymbols) state.SkipWithError("order-book rows lost");
    set_rates(state, rows, page);
}

void BM_GetSymbolsCached(benchmark::State& state) {
    portal();
    std::size_t rows = 0;
    for (auto _ : state) {
        const DataFrame df = endpoints::bidladder::get_symbols();
        rows = df.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != kSymbols) state.SkipWithError("symbols lost");
    set_rates(state, rows, ladder_page());
}

void BM_GetOrderbookCached(benchmark::State& state) {
    portal();
    bool found = true;
    for (auto _ : state) {
        const auto book = endpoints::bidladder::get_orderbook("ABC");
        // One failed lookup keeps the flag false for the rest of the run, so a miss in any
        // iteration is reported, not just one in the last. The null test comes before the table is
        // read.
        found = found && book && book->table().num_rows() == 1;
        benchmark::DoNotOptimize(book);
    }
    if (!found) state.SkipWithError("ABC not in the book");
    // Items count the symbols in the whole book, not the single row returned.
    set_rates(state, kSymbols, ladder_page());
}

void BM_ParseSectorSummaryHtml(benchmark::State& state) {
    const std::string& page = sector_page();
    std::size_t rows = 0;
    for (auto _ : state) {
        const DataFrame df = parsers::parse_sector_summary_html(page);
        rows = df.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    // One row per sector is expected, 40 in all, although the page also holds 1,000 member rows.
    if (rows != kSectors) state.SkipWithError("sectors lost");
    set_rates(state, rows, page);
}

// One sector's members read from the parsed page (the document built once).
void BM_ParseSectorConstituentsHtml(benchmark::State& state) {
    // The document below comes straight from the page text, not from the server; the call still
    // applies the process-wide set-up, such as the emptied log sinks.
    portal();
    const halvane::html::Document soup = halvane::html::parse(sector_page());
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto df = endpoints::sectors::detail::_parse_sector_constituents_html(soup, "0801");
        // An empty result counts as 0 rows, which the check below turns into an error instead of a
        // dereference.
        rows = df ? df->num_rows() : 0;
        benchmark::DoNotOptimize(rows);
    }
    if (rows != kMembers) state.SkipWithError("members lost");
    set_rates(state, rows, sector_page());
}

// The endpoint: the whole page parsed on every call, then one sector's members.
void BM_GetSectorConstituentsCached(benchmark::State& state) {
    portal();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto out = endpoints::sectors::get_sector_constituents("0801");
        rows = out ? out->table().num_rows() : 0;
        benchmark::DoNotOptimize(rows);
    }
    if (rows != kMembers) state.SkipWithError("members lost");
    set_rates(state, rows, sector_page());
}

void BM_ParsePerformersHtml(benchmark::State& state) {
    const std::string& page = performers_page();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto lists = parsers::parse_performers_html(page);
        // Reset on every iteration because the loop below adds up the lists; otherwise the total
        // would grow past the expected 3 x 100 = 300.
        rows = 0;
        for (const auto& [key, table] : lists) rows += table.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != 3 * kPerformers) state.SkipWithError("performer rows lost");
    set_rates(state, rows, page);
}

// Registers the function twice: under its own name with the library choosing the iteration count,
// and as "/cold" with exactly one. The plain run is registered first, so without a filter it has
// already warmed the process when the cold one starts. The last semicolon is left to the caller.
#define HALVANE_BENCH(fn, unit)                     \
    BENCHMARK(fn)->Unit(benchmark::unit);           \
    BENCHMARK(fn)->Name(#fn "/cold")->Iterations(1)->Unit(benchmark::unit)

HALVANE_BENCH(BM_ParseBidladderHtml, kMillisecond);
HALVANE_BENCH(BM_GetSymbolsCached, kMillisecond);
HALVANE_BENCH(BM_GetOrderbookCached, kMicrosecond);
HALVANE_BENCH(BM_ParseSectorSummaryHtml, kMillisecond);
HALVANE_BENCH(BM_ParseSectorConstituentsHtml, kMicrosecond);
HALVANE_BENCH(BM_GetSectorConstituentsCached, kMillisecond);
HALVANE_BENCH(BM_ParsePerformersHtml, kMillisecond);

}  // namespace
