// Index endpoints: the constituents reader over a 500-row page, get_index served from the warm cache,
// the snapshot's panel reading (5 panels of 40 stats items), the metric table over 250 to 4,000 keys,
// and the all-indices table on the fixture portal against five bare GETs and parses of the same page.
//
// Cold figures (one call, registered first) are for a fresh process: run them alone with
// --benchmark_filter=cold.

#include "endpoints/detail_direct_get.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/util/log.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_indices.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace bd = halvane::endpoints::benchdossier;
namespace pages = halvane::testing::pages;
using halvane::testing::FixtureServer;
using halvane::testing::Reply;

namespace {

const std::string& roster_page() {
    // Serves both the reader's benchmark and the fixture portal. Its 500 rows are repeated as a
    // literal in the check and the item counts below, which have to change with it.
    static const std::string page = [] {
        std::vector<pages::ConstituentRow> rows;
        for (int i = 0; i < 500; ++i) {
            const double lcp = 50.0 + i * 1.37;
            // Every 25th row has the XD tag, 20 in all. Prices and volumes rise with the row
            // number, so no two rows are alike.
            rows.push_back({fmt::format("S{:03d}", i), i % 25 == 0 ? "XD" : "", fmt::format("Company {} Limited", i),
                            lcp, lcp * 1.004, 0.2, 0.35, 1'000'000 + i * 917, 120.0 + i, 15'000.5 + i * 12.25});
        }
        return pages::constituents_page(rows);
    }();
    return page;
}

void BM_ParseBenchroster(benchmark::State& state) {
    const std::string& page = roster_page();
    for (auto _ : state) {
        auto table = halvane::core::parsers::parse_benchroster_html(page);
        // Tested on every pass, so a read that loses rows is reported as an error and not as a
        // good time.
        if (table.num_rows() != 500) state.SkipWithError("page not read");
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * 500);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

pages::HomeIndex wide_panel(const std::string& code) {
    pages::HomeIndex h;
    h.code = h.name = code;
    h.value = "12,345.67";
    h.change = "-45.10";
    h.percent = "(-0.36%)";
    h.date = "Jan 01, 2026";
    h.price = "12,345.67 -45.10 (-0.36%)";
    for (int i = 0; i < 40; ++i) {
        const double low = 1000.0 + i, high = 2000.0 + i;
        // Cycles through three text forms, 14, 13 and 13 of the 40 items. Item 3 is a range from
        // 1003.00 to 2003.00 with its three numbers attached, item 4 reads "1004.00 - 2004.00
        // (1005.00)" as text alone, and item 5 is the single figure 1005.00.
        if (i % 3 == 0)
            h.stats.push_back({fmt::format("Range {}", i), fmt::format("{:.2f} \u2014 {:.2f}", low, high),
                               std::array<double, 3>{low, high, 1500.0 + i}});
        else if (i % 3 == 1)
            h.stats.push_back({fmt::format("Span {}", i), fmt::format("{:.2f} - {:.2f} ({:.2f})", low, high, low + 1)});
        else
            h.stats.push_back({fmt::format("Figure {}", i), fmt::format("{:.2f}", low)});
    }
    h.metrics = {{"Constituents", "100"}, {"Market Cap (M)", "1,234,567.89"}};
    h.table = {{"Advancers", "40"}, {"Decliners", "50"}, {"Unchanged", "10"}};
    return h;
}

const std::string& home_page() {
    static const std::string page = [] {
        std::vector<pages::HomeIndex> indices;
        // One panel for each sample code. BM_ReadPanels counts its items as 5 panels of 40, so the
        // list must keep five entries for that rate to be right.
        for (const auto& code : pages::kSampleIndices) indices.push_back(wide_panel(code));
        return pages::home_page(indices);
    }();
    return page;
}

void BM_ReadPanels(benchmark::State& state) {
    // Parsing and selecting happen before the loop, so only the extraction from panels already
    // found is timed.
    const auto doc = halvane::html::parse(home_page());
    const auto panels = doc.select(".tabs__panel.marketIndices__details");
    std::size_t keys = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the keys of one reading of all panels, however
        // many iterations ran.
        keys = 0;
        for (const auto& panel : panels) {
            const auto data = bd::detail::_extract_index_data(panel, panel.get("data-name").value_or(""));
            keys += data.size();
            benchmark::DoNotOptimize(data);
        }
    }
    state.counters["keys"] = static_cast<double>(keys);
    state.SetItemsProcessed(state.iterations() * 5 * 40);
}

void BM_CreateIndexDataframe(benchmark::State& state) {
    bd::detail::IndexData data;
    data.set("Index", halvane::frame::Value("BRV100"));
    const auto n = static_cast<int>(state.range(0));
    while (static_cast<int>(data.size()) < n) {
        // The current size is the number in the label, so no label repeats and each set adds a
        // key.
        const std::string label = fmt::format("Metric {}", data.size());
        data.set(label, halvane::frame::Value("1,234.50"));
        // Adds a low, high and current key whenever the count reaches a multiple of four: Metric 3
        // brings the size to 4 and its parts take it to 7, then Metric 7 takes it to 8 and 11. The
        // last step can overshoot, so a request for 250 ends with 251 keys.
        if (data.size() % 4 == 0) {
            data.set(label + " low", halvane::frame::Value(1.0));
            data.set(label + " high", halvane::frame::Value(2.0));
            data.set(label + " current", halvane::frame::Value());
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(bd::detail::_create_index_dataframe(data, "BRV100"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Passes the requested size to the linear fit that Complexity computes over all sizes.
    state.SetComplexityN(state.range(0));
}

struct Portal {
    FixtureServer server;
    // The server member is constructed before this body runs, so its base URL is already available
    // here. The redirect must come before any endpoint call, or requests would go to the address
    // set earlier.
    Portal() {
        // An empty sink list drops the library's log output, which would otherwise be mixed with
        // the results and timed.
        halvane::util::library_sinks()->set_sinks({});
        halvane::endpoints::constants::set_portal_base_url(server.base_url());
        server.route("GET", "/", Reply::html(home_page()));
        server.route("GET", "/indices",
                     Reply::html(pages::overview_page({{"BRV100", "BRV100 Index", 2, 1, 1.5, 0.5, 0.1}})));
        server.route("GET", "/indices/BRV100", Reply::html(roster_page()));
    }
};

Portal& portal() {
    // Started by the first benchmark that needs it and kept until the process ends. Any benchmark
    // that fetches must call portal() first, even if it ignores the result.
    static Portal p;
    return p;
}

void BM_GetIndexWarmCache(benchmark::State& state) {
    portal();
    // The function may run several times, so each run starts from an empty cache and a reset
    // throttle. The checked call below then does the one real fetch and fills the cache before
    // timing starts.
    halvane::core::cache::cache_clear();
    halvane::core::fetchers::detail::_reset_throttle();
    if (!halvane::endpoints::indices::get_index("BRV100")) state.SkipWithError("no constituents");
    for (auto _ : state) benchmark::DoNotOptimize(halvane::endpoints::indices::get_index("BRV100"));
    state.SetItemsProcessed(state.iterations() * 500);
}

void BM_AllBenchglanceDetailed(benchmark::State& state) {
    portal();
    for (auto _ : state) {
        auto out = bd::get_all_benchglance_detailed();
        if (!out) state.SkipWithError("no table");
        benchmark::DoNotOptimize(out);
    }
}

// The floor under the all-indices table: the same five requests and parses, nothing read from them.
void BM_FiveGetsAndParses(benchmark::State& state) {
    auto& p = portal();
    for (auto _ : state)
        for (int i = 0; i < 5; ++i) {
            // The requests run one after another, and each page is parsed and then discarded, so
            // the gap up to BM_AllBenchglanceDetailed is the work beyond fetching and parsing.
            const auto response = halvane::endpoints::detail::direct_get(p.server.base_url(), {});
            benchmark::DoNotOptimize(halvane::html::parse(response.text));
        }
}

}  // namespace

// As a user calls them once: run alone in a fresh process (--benchmark_filter=cold).
BENCHMARK(BM_ParseBenchroster)->Name("BM_ParseBenchroster/cold")->Iterations(1)->Unit(benchmark::kMillisecond);
// Only the extraction is cold here: the home page is built and parsed before the loop, within the
// same call. The cold entries come first because benchmarks run in the order of registration.
BENCHMARK(BM_ReadPanels)->Name("BM_ReadPanels/cold")->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ParseBenchroster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetIndexWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPanels)->Unit(benchmark::kMicrosecond);
// The sizes are the two ends and the powers of four between them: 250, 256, 1,024, 4,096 and
// 16,000.
BENCHMARK(BM_CreateIndexDataframe)->RangeMultiplier(4)->Range(250, 16000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
// Wall-clock time is used because waiting for the portal's replies does not show up as CPU time of
// the calling thread.
BENCHMARK(BM_AllBenchglanceDetailed)->UseRealTime()->Unit(benchmark::kMillisecond);
// Must use the same clock and unit as the entry above for the two to be comparable.
BENCHMARK(BM_FiveGetsAndParses)->UseRealTime()->Unit(benchmark::kMillisecond);
