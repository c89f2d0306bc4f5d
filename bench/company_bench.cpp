// Company, filings and dividend pages: a generated 300 KB company page (2 tabs x 40 items,
// 3 x 100 announcements, 80 financial rows x 8 years) parsed and then read by each reader; a reports
// page of 1,000 rows; a dividend page with a 500-row history; and each endpoint end to end against the
// fixture server, the throttle's wait removed by the manual clock. The first two benchmarks are the
// process's first reading and first request (cold); the rest run warm.

#include "halvane/core/fetchers.hpp"
#include "halvane/core/parse.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_company.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <functional>

namespace {

using halvane::testing::FixtureServer;
using halvane::testing::Reply;
namespace pages = halvane::testing::pages;
namespace ep = halvane::endpoints;
using Doc = halvane::html::Document;

// The index picks one of six text shapes in turn, so a run of 40 items gives the readers grouped
// numbers, percentages, ranges, missing marks and plain integers: 13 of the 40 are "N/A" or "-".
std::string stat_value(int i) {
    switch (i % 6) {
        // The zero padding keeps the group after the comma three digits wide: i = 0 gives
        // "1,000.00" and i = 6 gives "7,222.06" (6 * 37 = 222).
        case 0: return fmt::format("{},{:03d}.{:02d}", 1 + i, (i * 37) % 1000, i % 100);
        case 1: return fmt::format("{}.{:02d}%", i % 10, i % 100);
        // A range in one cell, its two numbers split by a spaced em dash: i = 2 gives "92.50 —
        // 112.75".
        case 2: return fmt::format("{}.50 \u2014 {}.75", 90 + i, 110 + i);
        case 3: return "N/A";
        case 4: return "-";
        default: return fmt::format("{}", 1000 * i);
    }
}

// Everything here follows from loop indices, with no random source, so each run measures the same
// page. Changing a count or a text changes the page size, and with it the byte rates reported by
// the company benchmarks.
pages::CompanyPage big_company_page() {
    pages::CompanyPage page;
    page.name = "Benchmark Holdings";
    // Both tabs carry the same 40 labels and values, so only the tab name tells "Statistic 7" of
    // one from that of the other.
    for (const char* tab : {"REG", "Intraday"}) {
        pages::StatsTab t{tab, {}};
        for (int i = 0; i < 40; ++i) t.items.push_back({fmt::format("Statistic {}", i), stat_value(i)});
        page.tabs.push_back(std::move(t));
    }
    page.market_data = {{"Market Cap", "29,178,240,000"}, {"Free Float", "35.00%"}, {"Beta", "N/A"}};
    page.trading_info = {{"Turnover", "30,268,870"}, {"Trades", "562"}};
    page.bid_ask = {{"Bid Price", "93.47"}, {"Bid Volume", "1,562"}, {"Ask Price", "93.57"}, {"Ask Volume", "1,762"}};
    for (int panel = 0; panel < 3; ++panel) {
        std::vector<pages::Announcement> rows;
        // Days stop at 28 so that every month, February included, gets a valid date: i = 13 gives
        // 2025-02-14. The dates are not in order, and they repeat from i = 84, the first common
        // multiple of 12 and 28.
        for (int i = 0; i < 100; ++i)
            rows.push_back({fmt::format("2025-{:02d}-{:02d}", 1 + i % 12, 1 + i % 28),
                            fmt::format("Announcement {} of panel {}: notice to the exchange on the company's affairs, "
                                        "with the board's statement attached for shareholders",
                                        i, panel),
                            fmt::format("BIG/2025/{}-{}.png", panel, i), fmt::format("/download/document/BIG-{}-{}.pdf", panel, i)});
        // The row index restarts in each panel; the panel number in the titles and file names is
        // what keeps the 300 announcements distinct.
        page.announcements.push_back(std::move(rows));
    }
    page.description = "Benchmark Holdings is listed on the Orlith exchange in the Banks sector.";
    page.people = {{"CEO", "2019", "Amina Haddad"}, {"Chairperson", "2015", "Tomas Varga"}, {"Company Secretary", "2020", "Leila Okafor"}};
    page.address = "Unit 4, Harbour Road, Orlith City";
    page.website = "https://www.big.example";
    for (int i = 0; i < 10; ++i) page.equity.push_back({fmt::format("Equity {}", i), fmt::format("{},000", 100 + i)});
    // Eight headers for each table, 2017 to 2024; the quarter follows the year modulo 4, so the
    // quarterly ones begin Q2 2017, Q3 2018, Q4 2019, Q1 2020. The cell loop below must also make
    // eight passes for the rows to line up with them.
    for (int y = 2017; y < 2025; ++y) {
        page.annual_headers.push_back(std::to_string(y));
        page.quarterly_headers.push_back(fmt::format("Q{} {}", 1 + y % 4, y));
    }
    // Each pass adds one row to both tables, which makes the 80 financial rows out of 40 passes.
    for (int r = 0; r < 40; ++r) {
        pages::TableRow annual{fmt::format("Line item {}", r), {}}, quarterly{fmt::format("Line item {}", r), {}};
        for (int y = 0; y < 8; ++y) {
            // Row r = 2, year index y = 3 gives "3,393,037" here and "3,213" in the quarterly
            // table; without the padding the last group would read "37".
            annual.cells.push_back(fmt::format("{},{:03d},{:03d}", 1 + r, (y * 131) % 1000, (r * 17 + y) % 1000));
            quarterly.cells.push_back(fmt::format("{},{:03d}", 1 + r, (y * 71) % 1000));
        }
        page.annual.push_back(std::move(annual));
        page.quarterly.push_back(std::move(quarterly));
    }
    for (int r = 0; r < 20; ++r) page.ratios.push_back({fmt::format("Ratio {}", r), {"10.5", "11.25", "12.00", "9.75"}});
    return page;
}

// Every third row is annual, and each filing is dated in the year after its period ends. Odd rows
// link from the site root and even rows relative to the page, so both link forms are read. Row 26
// is "Quarterly", 2001-12-31, 2002-03-20, "reports/BIG-26.pdf".
pages::ReportsPage thousand_reports() {
    pages::ReportsPage page;
    for (int i = 0; i < 1000; ++i)
        page.rows.push_back({i % 3 == 0 ? "Annual" : "Quarterly", fmt::format("{}-12-31", 2000 + i % 25),
                             fmt::format("{}-03-20", 2001 + i % 25),
                             i % 2 ? fmt::format("/download/document/BIG-{}.pdf", i) : fmt::format("reports/BIG-{}.pdf", i)});
    return page;
}

pages::DividendPage long_dividend_history() {
    pages::DividendPage page;
    page.cards = {{"Dividend Yield", "4.25%"},          {"Annual Dividend", "3.50"}, {"Ex-Dividend Date", "2025-03-10"},
                  {"Payout Frequency", "Semi-Annual"},  {"Payout Ratio", "45.00%"},  {"Dividend Growth", "5.00%"}};
    // One payment a year from 1600 to 2099, oldest first: 500 rows with distinct dates, all with
    // four-digit years.
    for (int i = 0; i < 500; ++i)
        page.history.push_back({fmt::format("{}-03-10", 1600 + i), "1.10", fmt::format("{}-03-11", 1600 + i),
                                fmt::format("{}-03-31", 1600 + i)});
    return page;
}

// The portal's menus around the company block: nested lists of links, as a real page carries, so the
// page is about 300 KB and every reader walks past them.
std::string with_navigation(std::string page) {
    // 70 groups of 25 links, plus a heading link for each group, put 1,820 anchors ahead of the
    // company block.
    std::string nav = "<nav class=\"menu\"><ul class=\"menu__list\">\n";
    for (int g = 0; g < 70; ++g) {
        nav += fmt::format("<li class=\"menu__group\"><a class=\"menu__link\" href=\"/sector/{0}\">Sector {0}</a><ul>", g);
        for (int i = 0; i < 25; ++i)
            nav += fmt::format("<li class=\"menu__item\"><a class=\"menu__link\" href=\"/company/S{0}{1}\" title=\"Company "
                               "S{0}{1}\">S{0}{1}</a></li>",
                               g, i);
        nav += "</ul></li>\n";
    }
    nav += "</ul></nav>\n";
    // The 6 is the length of "<body>", so the menu lands just inside the tag. The page must hold
    // that tag literally, without attributes: a failed find plus 6 would wrap round to position 5
    // instead of throwing.
    page.insert(page.find("<body>") + 6, nav);
    return page;
}

// Members are initialised in the order declared, so each text must stay above the document parsed
// from it. The texts are kept because the parse benchmarks, the byte counts and the server routes
// use them too.
struct Pages {
    std::string company = with_navigation(pages::company_page(big_company_page()));
    std::string reports = pages::reports_page(thousand_reports());
    std::string dividend = pages::dividend_page(long_dividend_history());
    Doc company_doc = halvane::html::parse(company);
    Doc reports_doc = halvane::html::parse(reports);
    Doc dividend_doc = halvane::html::parse(dividend);
};

// Built on the first call and shared from then on. Benchmarks call it before their timed loop, so
// generating and parsing the pages is not measured.
const Pages& page_set() {
    static const Pages p;
    return p;
}

// The server is a member, so it is constructed before the constructor body asks for its base URL.
struct Portal {
    FixtureServer server;
    Portal() {
        // The throttle's wait goes by on the manual clock.
        halvane::util::set_clock(std::make_shared<halvane::util::ManualClock>());
        // Both sites point at the one server and are told apart by path alone. Nothing here
        // restores these settings or the clock, so they hold for the benchmarks that run
        // afterwards.
        ep::constants::set_portal_base_url(server.base_url());
        ep::constants::set_quote_site_base_url(server.base_url());
        const auto& p = page_set();
        server.route("GET", "/company/BIG", Reply::html(p.company));
        server.route("GET", "/company/reports/BIG", Reply::html(p.reports));
        server.route("GET", "/quote/orlith/BIG/dividend/", Reply::html(p.dividend));
    }
};

// The constructor calls page_set(), so the pages are complete before the portal is and, as statics
// are destroyed in reverse order, outlive it.
Portal& portal() {
    static Portal p;
    return p;
}

// Call this after the timed loop, when iterations() is the final count. A page of 307,200 bytes
// shows as a page_KB of 300.
void bytes(benchmark::State& state, const std::string& page) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
    state.counters["page_KB"] = static_cast<double>(page.size()) / 1024.0;
}

// ---- cold: the first reading and the first request of the process ----

void BM_ColdFirstQuoteReading(benchmark::State& state) {
    // The page is already parsed at this point, so the cold figure covers the extraction alone and
    // not the parser.
    const auto& p = page_set();
    for (auto _ : state) benchmark::DoNotOptimize(ep::company::detail::_extract_comprehensive_quote_data(p.company_doc, "BIG"));
}
// Benchmarks run in the order they are registered, so this and the next must stay above the
// others; a single iteration keeps warm passes from being averaged in.
BENCHMARK(BM_ColdFirstQuoteReading)->Unit(benchmark::kMicrosecond)->Iterations(1);

void BM_ColdFirstQuoteRequest(benchmark::State& state) {
    // Starts the server and builds the pages outside the timing.
    portal();
    for (auto _ : state) benchmark::DoNotOptimize(ep::company::get_quote("BIG"));
}
// Wall-clock time, because the wait for the server's reply is not CPU time of the calling thread.
BENCHMARK(BM_ColdFirstQuoteRequest)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseRealTime();

// ---- warm: parse, then each reader of the parsed page ----

void BM_CompanyPageParse(benchmark::State& state) {
    const auto& p = page_set();
    // The temporary document is destroyed within the iteration, so the figure includes freeing the
    // tree.
    for (auto _ : state) benchmark::DoNotOptimize(halvane::html::parse(p.company));
    bytes(state, p.company);
}
BENCHMARK(BM_CompanyPageParse)->Unit(benchmark::kMicrosecond);

// The callback returns nothing, so each one must pass its own result to DoNotOptimize. Rates are
// given over the size of the HTML text, which makes them comparable with the parse benchmark.
void company_reader(benchmark::State& state, const std::function<void(const Doc&)>& read) {
    const auto& p = page_set();
    for (auto _ : state) read(p.company_doc);
    bytes(state, p.company);
}

BENCHMARK_CAPTURE(company_reader, stats_items, [](const Doc& d) {
    benchmark::DoNotOptimize(halvane::core::parse::extract_stats_items(d));
})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(company_reader, quote, [](const Doc& d) {
    benchmark::DoNotOptimize(ep::company::detail::_extract_comprehensive_quote_data(d, "BIG"));
})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(company_reader, snapshot, [](const Doc& d) {
    benchmark::DoNotOptimize(ep::snapshot::detail::_extract_snapshot_data(d, "BIG"));
})->Unit(benchmark::kMicrosecond);
// Times extraction and table building together; subtract the snapshot case for the table's share.
// The result is dereferenced without a check, so the generated page must keep yielding a snapshot.
BENCHMARK_CAPTURE(company_reader, snapshot_table, [](const Doc& d) {
    const auto map = ep::snapshot::detail::_extract_snapshot_data(d, "BIG");
    benchmark::DoNotOptimize(ep::snapshot::detail::_snapshot_dict_to_dataframe(*map, "BIG"));
})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(company_reader, fundamentals, [](const Doc& d) {
    benchmark::DoNotOptimize(ep::firmbasics::detail::_parse_fundamentals_html(d, "BIG"));
})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(company_reader, announcements, [](const Doc& d) {
    benchmark::DoNotOptimize(ep::announcements::detail::_parse_announcements_html(d, "BIG"));
})->Unit(benchmark::kMicrosecond);

void BM_ReportsThousandRows(benchmark::State& state) {
    const auto& p = page_set();
    // 0 reads the document parsed beforehand and 1 parses the text again in each iteration; the
    // gap between the two is the cost of parsing.
    const bool with_parse = state.range(0) != 0;
    for (auto _ : state) {
        if (with_parse) benchmark::DoNotOptimize(ep::reports::detail::_parse_reports_html(halvane::html::parse(p.reports), "BIG"));
        else benchmark::DoNotOptimize(ep::reports::detail::_parse_reports_html(p.reports_doc, "BIG"));
    }
    // Must match the row count of thousand_reports().
    state.SetItemsProcessed(state.iterations() * 1000);
    bytes(state, p.reports);
}
BENCHMARK(BM_ReportsThousandRows)->ArgName("with_parse")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DividendHistory500(benchmark::State& state) {
    const auto& p = page_set();
    const bool with_parse = state.range(0) != 0;
    for (auto _ : state) {
        if (with_parse) benchmark::DoNotOptimize(ep::dividends::detail::_parse_dividend_history(halvane::html::parse(p.dividend)));
        else benchmark::DoNotOptimize(ep::dividends::detail::_parse_dividend_history(p.dividend_doc));
    }
    // Must match the number of rows in long_dividend_history().
    state.SetItemsProcessed(state.iterations() * 500);
    bytes(state, p.dividend);
}
BENCHMARK(BM_DividendHistory500)->ArgName("with_parse")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reads from the page that also holds the 500-row history, so the summary is timed on a long
// document.
void BM_DividendSummary(benchmark::State& state) {
    const auto& p = page_set();
    for (auto _ : state) benchmark::DoNotOptimize(ep::dividends::detail::_parse_dividend_summary(p.dividend_doc));
}
BENCHMARK(BM_DividendSummary)->Unit(benchmark::kMicrosecond);

// ---- warm: each endpoint end to end ----

void endpoint(benchmark::State& state, const std::function<bool()>& call) {
    // Needed before the first call even when a filter selects a single endpoint, since this is
    // what points the base URLs at the fixture server.
    portal();
    for (auto _ : state)
        if (!call()) state.SkipWithError("no result");
}

// Each endpoint case reduces its result to has_value(), so one that returns nothing is reported as
// an error and not as a fast time.
BENCHMARK_CAPTURE(endpoint, get_quote, [] { return ep::company::get_quote("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(endpoint, get_snapshot, [] { return ep::snapshot::get_snapshot("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(endpoint, get_firmbasics, [] { return ep::firmbasics::get_firmbasics("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(endpoint, get_announcements, [] { return ep::announcements::get_announcements("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
// The same announcements call with "json" as its second argument, to set beside the default above.
BENCHMARK_CAPTURE(endpoint, get_announcements_json, [] {
    return ep::announcements::get_announcements("BIG", "json").has_value();
})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(endpoint, get_reports, [] { return ep::reports::get_reports("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(endpoint, get_dividend_info, [] { return ep::dividends::get_dividend_info("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(endpoint, get_dividend_history, [] { return ep::dividends::get_dividend_history("BIG").has_value(); })
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
