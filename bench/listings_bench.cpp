// Listings endpoints: cleaning a 1,000- and a 10,000-row listing; get_clearroster on a 1,000-row page
// served by the fixture portal, whole and in its parts (the GET, the parse and reading of the listing
// table, the cleaning); get_clearroster from the cache (the shared table, no copy) and as "json"; each
// query over 1,000 cached rows; the combined rebuild from 1,000 + 200 cached rows; one search stopped
// by the match limit.
//
// Cold figures (one call, registered first) are for a fresh process: run them alone with
// --benchmark_filter=cold.

#include "endpoints/detail_direct_get.hpp"
#include "endpoints/detail_listings.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/util/log.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_listings.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <stdexcept>

namespace cache = halvane::core::cache;
namespace cr = halvane::endpoints::clearroster;
namespace fr = halvane::endpoints::faultroster;
namespace ld = halvane::endpoints::detail;
namespace pages = halvane::testing::pages;
using halvane::frame::DataFrame;
using halvane::testing::FixtureServer;
using halvane::testing::Reply;

namespace {

// Rows take these in turn by i % 10, so a 1,000-row page holds 100 rows of each. BM_QuerySector
// asks for "oil" in lower case, while the page spells it "OIL & GAS EXPLORATION", at rows 2, 12,
// 22 and so on.
const char* const kSectors[] = {"CEMENT", "COMMERCIAL BANKS", "OIL & GAS EXPLORATION", "TEXTILE SPINNING",
                                "FOOD & BEVERAGES", "INV. BANKS / INV. COS. / SECURITIES COS.", "PHARMACEUTICALS",
                                "PAPER & BOARD", "MISCELLANEOUS TRADES", "AUTOMOBILE ASSEMBLER"};
// Taken by i % 6, so a pairing of sector and index text comes round again after 30 rows. "HLM30"
// stands at rows 2, 8, 14 and so on, which is 167 rows of a 1,000-row page.
const char* const kListedIn[] = {"ALLCAPHLMALLCAP", "BRV100BRV30ALLCAP", "HLM30", "", "BRV100PRNMI30", "BRVALLCAP"};

// Builds the same rows for the same arguments, with no random source, so runs can be compared. The
// flag switches the symbol prefix and the clause text; everything else depends on i alone.
std::vector<pages::ListingRow> rows_of(std::size_t n, bool non_compliant) {
    std::vector<pages::ListingRow> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Keeps counts between 5,000,000 and 2,004,999,999. Row 1 gets 12,919,113; row 253 passes
        // the modulus (2,003,535,589) and wraps to 8,535,589.
        const auto shares = static_cast<std::int64_t>(5'000'000 + (i * 7'919'113) % 2'000'000'000);
        // The S and N prefixes keep the symbols of the two listings apart, as in S00042 and
        // N00042. Every 97th row from row 0 has "N/A" in place of its share count, 11 rows in
        // 1,000, so cleaning also meets text that is not a number.
        rows.push_back({fmt::format("{}{:05d}", non_compliant ? "N" : "S", i), fmt::format("Company {}, Limited", i),
                        kSectors[i % std::size(kSectors)], non_compliant ? "5.11.1.(a,b,c),5.11.2(a)" : "", "CDS",
                        i % 97 == 0 ? "N/A" : pages::grouped_count(shares), pages::grouped_count(shares / 4),
                        kListedIn[i % std::size(kListedIn)]});
    }
    return rows;
}

// Builds a compliant page on the first request for a size and keeps it. The returned reference
// stays good as other sizes are added, because std::map does not move its elements.
const std::string& page_of(std::size_t n) {
    static std::map<std::size_t, std::string> pages_by_size;
    auto& page = pages_by_size[n];
    if (page.empty()) page = pages::listing_page(rows_of(n, false));
    return page;
}

DataFrame raw_of(std::size_t n) { return ld::read_listing_table(halvane::html::parse(page_of(n))); }

// Empties the sinks of the library and, separately, those of the faultroster logger, so that
// writing log lines does not enter the timings.
void silence() {
    halvane::util::library_sinks()->set_sinks({});
    halvane::util::sinks_of(*halvane::util::named_logger("halvane.endpoints.faultroster"))->set_sinks({});
}

// The base URL must point at the fixture server before any listing is loaded, so it is set in the
// constructor. The 1,000 and 200 rows routed here are repeated as plain numbers in
// BM_GetClearrosterJson and BM_CombinedRebuild; change them together.
struct Portal {
    FixtureServer server;
    Portal() {
        silence();
        halvane::endpoints::constants::set_portal_base_url(server.base_url());
        server.route("GET", pages::kCompliantListingPath, pages::listing_reply(rows_of(1000, false)));
        server.route("GET", pages::kNonCompliantListingPath, pages::listing_reply(rows_of(200, true), {.non_compliant = true}));
    }
};

// The server starts on the first call and is then shared by all benchmarks that need it.
Portal& portal() {
    static Portal p;
    return p;
}

// Loads both listings before a timed loop. Each cached benchmark has to call it itself, since
// BM_GetClearrosterMiss clears the cache. A failed load throws, so an empty result is never timed
// as a fast query.
void warm_listings() {
    portal();
    if (!cr::get_clearroster() || !fr::get_faultroster()) throw std::runtime_error("the listings did not load");
}

// ---- cleaning ----

void BM_CleanListing(benchmark::State& state) {
    const DataFrame raw = raw_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto clean = cr::detail::_clean_clearroster_data(raw);
        // A table with any other column count is reported as an error, not as a fast cleaning.
        if (clean.num_columns() != 10) state.SkipWithError("cleaning stopped");
        benchmark::DoNotOptimize(clean);
    }
    // Counts rows, so the rates for 1,000 and 10,000 rows can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- the load and its parts ----

void BM_GetClearrosterMiss(benchmark::State& state) {
    portal();
    for (auto _ : state) {
        // Without this, only the first iteration could load the page and the rest would time cache
        // hits. The clearing itself is inside the timed region.
        cache::clear_halvane_cache();
        auto out = cr::get_clearroster();
        if (!out) state.SkipWithError("no listing");
        benchmark::DoNotOptimize(out);
    }
}

// Calls direct_get itself, so no cache clearing is needed between iterations.
void BM_ListingFetch(benchmark::State& state) {
    auto& p = portal();
    const std::string url = p.server.base_url() + pages::kCompliantListingPath;
    for (auto _ : state) benchmark::DoNotOptimize(ld::direct_get(url, ld::listing_headers()));
}

void BM_ListingParseAndRead(benchmark::State& state) {
    const std::string& page = page_of(1000);
    for (auto _ : state) {
        // The document is released at the end of each iteration, so its release is timed too, as
        // it is in BM_ListingParseOnly. The difference between the two is the reading of the
        // table.
        const auto doc = halvane::html::parse(page);
        benchmark::DoNotOptimize(ld::read_listing_table(doc));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

// The loader's work between the GET and the store: what the reference scripts do from page to table.
void BM_PageToTable(benchmark::State& state) {
    const std::string& page = page_of(1000);
    const ld::ListingRules rules{cr::detail::column_mapping, &cr::detail::_normalize_sector_name, false};
    for (auto _ : state) {
        const auto doc = halvane::html::parse(page);
        // Compared with BM_ListingParseAndRead, this adds the cleaning, the indexing by SYMBOL and
        // the beautifying.
        auto cleaned = ld::clean_listing(ld::read_listing_table(doc), rules);
        benchmark::DoNotOptimize(halvane::core::utils::beautify_dataframe(cleaned.table.set_index("SYMBOL")));
    }
}

void BM_ListingParseOnly(benchmark::State& state) {
    const std::string& page = page_of(1000);
    for (auto _ : state) benchmark::DoNotOptimize(halvane::html::parse(page));
}

void BM_GetClearrosterHit(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(cr::get_clearroster());
}

void BM_GetClearrosterJson(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(cr::get_clearroster("json"));
    state.SetItemsProcessed(state.iterations() * 1000);
}

// ---- queries over the cached listing ----

void BM_QuerySector(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(cr::get_symbols_by_sector("oil"));
}

void BM_QueryIndex(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(cr::get_symbols_by_index(" hlm30 "));
}

void BM_QueryLargeCaps(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(cr::get_large_cap_stocks());
}

void BM_QuerySectorSummary(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(cr::get_sector_summary_from_listings());
}

void BM_QueryReason(benchmark::State& state) {
    warm_listings();
    // The pattern reaches the function as 5\.11\.2, its dots escaped to match only dots. All 200
    // non-compliant rows carry 5.11.2 as the second clause of their reason text.
    for (auto _ : state) benchmark::DoNotOptimize(fr::get_non_compliant_by_reason("5\\.11\\.2"));
}

void BM_CombinedRebuild(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) {
        cache::set_cached_combined_listings(nullptr);  // reads back as a miss: the table is built again
        auto out = fr::get_all_listings_combined();
        // 1,200 is the 1,000 compliant plus the 200 non-compliant rows. Both source listings stay
        // cached; only the combined entry is dropped.
        if (!out || out->table().num_rows() != 1200) state.SkipWithError("no combined table");
        benchmark::DoNotOptimize(out);
    }
}

void BM_ComplianceSummary(benchmark::State& state) {
    warm_listings();
    for (auto _ : state) benchmark::DoNotOptimize(fr::get_compliance_summary());
}

// ---- a runaway pattern ----

void BM_SearchStoppedByTheLimit(benchmark::State& state) {
    // The closing "!" keeps $ from matching after the run of a's. Forty a's can be split into
    // groups in 2^39 ways, so a backtracking search would not finish in practical time.
    const std::string subject = std::string(40, 'a') + "!";
    for (auto _ : state) {
        // Compiled inside the loop, so its cost is timed, but outside the try, so a compile error
        // is not taken for the expected stop.
        const ld::Pattern pattern("(a+)+$");
        try {
            (void)pattern.search(subject);
            // Reached only if the search returns; the runtime_error caught below is the expected
            // outcome.
            state.SkipWithError("the search was not stopped");
        } catch (const std::runtime_error&) {
        }
    }
}

}  // namespace

// As a user calls them once: run alone in a fresh process (--benchmark_filter=cold).
BENCHMARK(BM_GetClearrosterMiss)->Name("BM_GetClearrosterMiss/cold")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageToTable)->Name("BM_PageToTable/cold")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanListing)->Name("BM_CleanListing/cold")->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CleanListing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetClearrosterMiss)->UseRealTime()->Unit(benchmark::kMillisecond);
// Real time is used here and for the full load because the calling thread waits on the server, and
// its CPU time would leave that wait out.
BENCHMARK(BM_ListingFetch)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingParseAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageToTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetClearrosterHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetClearrosterJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryLargeCaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuerySectorSummary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryReason)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombinedRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComplianceSummary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchStoppedByTheLimit)->Unit(benchmark::kMillisecond);
