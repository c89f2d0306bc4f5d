// The ticker and market facade: the board lookup on a 1,000-row board (exact label, recorded code,
// a miss with its message; and the label rule of a board built by hand), the ticker's board and quick
// figures from the warm response cache, a 5-year history written to CSV, the sector breakdown over
// 40 sectors and 1,000 board rows (beside the two pages' reading alone and a filter of the board per
// sector, the way the breakdown is not built), and the indices breakdown of the five sample indices from the warm cache.
// The "/cold" runs are one call each, as a user makes it once: run each alone in a fresh process
// (--benchmark_filter=BM_SectorBreakdown/cold).

#include "halvane/core/cache.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/quote_board.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/market.hpp"
#include "halvane/ticker.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/log.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_board.hpp"
#include "support/pages_sectors.hpp"
#include "support/portal.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

namespace {

using halvane::OrlithTicker;
using halvane::frame::DataFrame;
using halvane::frame::Value;
using halvane::testing::FixtureServer;
using halvane::testing::Reply;
namespace pages = halvane::testing::pages;
namespace market = halvane::market;

constexpr int kRows = 1000;
constexpr int kSectors = 40;

/// 1,000 board rows in 40 sectors; "ABC" and "TGT" (tagged XD, labelled "TGTXD") stand in the middle.
const std::vector<pages::BoardRow>& board_rows() {
    static const std::vector<pages::BoardRow> rows = [] {
        std::mt19937_64 rng(29);
        std::uniform_real_distribution<double> price(10.0, 2000.0);
        const char* tags[] = {"", "", "", "", "", "XD", "", "NC"};
        std::vector<pages::BoardRow> out;
        for (int i = 0; i < kRows; ++i) {
            pages::BoardRow r;
            r.symbol = i == kRows / 2 ? "ABC" : i == kRows / 2 + 1 ? "TGT" : fmt::format("S{:03d}", i);
            r.status = i == kRows / 2 + 1 ? "XD" : i == kRows / 2 ? "" : tags[i % 8];
            r.sector = fmt::format("Sector {:02d}", i % kSectors);
            r.listed_in = "BRV100,BRVALLCAP";
            r.lcp = std::round(price(rng) * 100) / 100;
            r.open = r.lcp * 1.001;
            r.high = r.lcp * 1.03;
            r.low = r.lcp * 0.98;
            r.current = r.lcp * (0.97 + 0.06 * static_cast<double>(rng() % 1000) / 1000.0);
            r.volume = static_cast<std::int64_t>(rng() % 50'000'000);
            out.push_back(std::move(r));
        }
        return out;
    }();
    return rows;
}

const std::string& board_page() {
    static const std::string page = pages::quote_board_page(board_rows());
    return page;
}

const std::string& summary_page() {
    static const std::string page = [] {
        std::vector<pages::SectorSummaryRow> rows;
        for (int s = 0; s < kSectors; ++s)
            rows.push_back({fmt::format("{:04d}", 801 + s), fmt::format("Sector {:02d}", s), "1,234", "5", "2",
                            "12,345,678", "12.34"});
        return pages::sector_summary_page(rows, {});
    }();
    return page;
}

/// The sample portal, with the 1,000-row board and the 40-sector summary in place of its own; the
/// clock stands still, so cached pages stay for the whole run, and the library's lines go nowhere.
struct Portal {
    FixtureServer server;
    Portal() {
        // Standing at the real time, so the periods' windows meet the sample market's days.
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        halvane::util::set_clock(std::make_shared<halvane::util::ManualClock>(now));
        halvane::util::library_sinks()->set_sinks({});
        halvane::endpoints::constants::set_portal_base_url(server.base_url());
        halvane::testing::install_sample_portal(server, halvane::testing::SampleMarket::standard());
        server.route("GET", "/market-watch", Reply::html(board_page()));
        server.route("GET", "/sector-summary", Reply::html(summary_page()));
        halvane::core::cache::cache_clear();
        halvane::core::fetchers::detail::_reset_throttle();
    }
    std::string symbol() const { return halvane::testing::SampleMarket::standard().companies().front().symbol; }
};

Portal& portal() {
    static Portal p;
    return p;
}

const DataFrame& read_board() {
    static const DataFrame board = halvane::core::parsers::parse_quote_board_html(board_page());
    return board;
}

const DataFrame& hand_built_board() {
    static const DataFrame board = [] {
        DataFrame b = read_board().copy();
        b.attrs() = halvane::Json::object();
        return b;
    }();
    return board;
}

void lookup(benchmark::State& state, const DataFrame& board, const char* symbol, std::size_t expected_rows) {
    const OrlithTicker t(symbol);
    std::size_t rows = 0;
    for (auto _ : state) {
        try {
            rows = t._find_symbol_in_quote_board(board).num_rows();
        } catch (const halvane::OrlithNotFoundError& e) {
            rows = 0;
            benchmark::DoNotOptimize(e.what());
        }
        benchmark::DoNotOptimize(rows);
    }
    if (rows != expected_rows) state.SkipWithError("wrong rows");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FindExact(benchmark::State& state) { lookup(state, read_board(), "ABC", 1); }
void BM_FindByCode(benchmark::State& state) { lookup(state, read_board(), "TGT", 1); }
void BM_FindMiss(benchmark::State& state) { lookup(state, read_board(), "NONE", 0); }
void BM_FindByLabelWithoutCodes(benchmark::State& state) { lookup(state, hand_built_board(), "TGT", 1); }

void BM_QuoteBoardCached(benchmark::State& state) {
    portal();
    const OrlithTicker t("TGT");
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = t.quote_board().num_rows();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != 1) state.SkipWithError("TGT not on the board");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(board_page().size()));
}

void BM_FastInfoCached(benchmark::State& state) {
    portal();
    const OrlithTicker t("ABC");
    std::size_t fields = 0;
    for (auto _ : state) {
        fields = t.fast_info().size();
        benchmark::DoNotOptimize(fields);
    }
    if (fields != 9) state.SkipWithError("fields lost");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(board_page().size()));
}

// The 5-year end-of-day series (cached JSON, read, cut, beautified) written to a CSV file.
void BM_HistoryToCsv(benchmark::State& state) {
    const OrlithTicker t(portal().symbol());
    const auto path = std::filesystem::temp_directory_path() / fmt::format("halvane_ticker_bench_{}.csv", ::getpid());
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = t.history("5y", "1d", path.string()).num_rows();
        benchmark::DoNotOptimize(rows);
    }
    const auto bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    if (rows < 1000) state.SkipWithError("history too short");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

void BM_SectorBreakdown(benchmark::State& state) {
    portal();
    std::int64_t companies = 0;
    for (auto _ : state) {
        const Value::Map out = market::get_sector_breakdown();
        companies = halvane::frame::find(out, "total_companies")->as_int();
        benchmark::DoNotOptimize(companies);
    }
    if (companies != kRows) state.SkipWithError("companies lost");
}

// The two cached pages read, nothing more: what the breakdowns above spend beyond it is their own.
void BM_SectorPagesOnly(benchmark::State& state) {
    portal();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto summary = halvane::endpoints::sectors::get_sector_summary();
        const auto board = halvane::endpoints::quote_board::get_quote_board();
        rows = summary->table().num_rows() + board->table().num_rows();
        benchmark::DoNotOptimize(rows);
    }
    if (rows != kSectors + kRows) state.SkipWithError("rows lost");
}

// For comparison: the same two cached pages, then the board filtered once per summary row.
void BM_SectorFilterPerSector(benchmark::State& state) {
    portal();
    std::size_t companies = 0;
    for (auto _ : state) {
        const auto summary = halvane::endpoints::sectors::get_sector_summary();
        const auto board = halvane::endpoints::quote_board::get_quote_board();
        companies = 0;
        const DataFrame& s = summary->table();
        for (std::size_t r = 0; r < s.num_rows(); ++r)
            companies += board->table().where_equal("Sector", s.column("SECTOR_NAME").at(r)).num_rows();
        benchmark::DoNotOptimize(companies);
    }
    if (companies != kRows) state.SkipWithError("companies lost");
}

void BM_IndicesBreakdown(benchmark::State& state) {
    portal();
    std::int64_t indices = 0;
    for (auto _ : state) {
        const Value::Map out = market::get_indices_breakdown();
        indices = halvane::frame::find(out, "total_indices")->as_int();
        benchmark::DoNotOptimize(indices);
    }
    if (indices != 5) state.SkipWithError("indices lost");
}

#define HALVANE_BENCH(fn, unit)                     \
    BENCHMARK(fn)->Unit(benchmark::unit);           \
    BENCHMARK(fn)->Name(#fn "/cold")->Iterations(1)->Unit(benchmark::unit)

HALVANE_BENCH(BM_FindExact, kNanosecond);
HALVANE_BENCH(BM_FindByCode, kNanosecond);
HALVANE_BENCH(BM_FindMiss, kNanosecond);
HALVANE_BENCH(BM_FindByLabelWithoutCodes, kNanosecond);
HALVANE_BENCH(BM_QuoteBoardCached, kMillisecond);
HALVANE_BENCH(BM_FastInfoCached, kMillisecond);
HALVANE_BENCH(BM_HistoryToCsv, kMillisecond);
HALVANE_BENCH(BM_SectorBreakdown, kMillisecond);
HALVANE_BENCH(BM_SectorPagesOnly, kMillisecond);
HALVANE_BENCH(BM_SectorFilterPerSector, kMillisecond);
HALVANE_BENCH(BM_IndicesBreakdown, kMillisecond);

}  // namespace
