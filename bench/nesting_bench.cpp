// Every page reader on deeply nested pages: `<html><body>`, then an opening tag (never closed)
// repeated N times, then one text, for eight kinds of element, at N = 1,000, 2,000, 4,000 and 100,000.
// The page is parsed once outside the timing; "parse" is that parse, for scale. A reader's time per
// level should stay flat as N grows.
//
//   nesting_bench --benchmark_filter='Nested/.*/100000/warm'      # every reader, every kind, deep
//   nesting_bench --benchmark_filter='Nested/company quote/'       # one reader at every depth
//
// Cold cases are one call as a user makes it once: run each alone in a fresh process
// (--benchmark_filter='Nested/dividend history/table/100000/cold$').

#include "bench_support.hpp"
#include "endpoints/detail_listings.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/parse.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/bidladder.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/endpoints/performers.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/errors.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"
#include "support/capture_sink.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace ep = halvane::endpoints;
namespace html = halvane::html;
using halvane::bench::cold_heap;
using halvane::bench::warm_heap;

struct Kind {
    const char* name;
    const char* level;  // the opening tags of one level
};

// The kinds of the measurements.
const Kind kKinds[] = {
    {"table", "<table><tr><td>"}, {"div", "<div class=\"c\">"},   {"ul", "<ul><li>"},  {"b", "<b>"},
    {"dl", "<dl><dt>"},           {"span", "<span class=\"c\">"}, {"section", "<section>"}, {"tr", "<tr><td>"},
};

const std::size_t kDepths[] = {1'000, 2'000, 4'000, 100'000};

struct Page {
    std::string text;
    html::Document doc;
};

const Page& page(const Kind& kind, std::size_t depth) {
    static std::map<std::pair<std::string, std::size_t>, std::unique_ptr<Page>> built;
    auto& slot = built[{kind.name, depth}];
    if (!slot) {
        std::string text = "<html><body>";
        for (std::size_t i = 0; i < depth; ++i) text += kind.level;
        text += "x";
        html::Document doc = html::parse(text);
        slot = std::make_unique<Page>(Page{std::move(text), std::move(doc)});
    }
    return *slot;
}

template <class F>
void tolerant(F&& f) {
    try {
        f();
    } catch (const halvane::ValueError&) {
    } catch (const halvane::TypeError&) {
    }
}

using Read = std::function<void(const Page&)>;

const std::vector<std::pair<const char*, Read>>& readers() {
    static const std::vector<std::pair<const char*, Read>> all = {
        {"parse", [](const Page& p) { benchmark::DoNotOptimize(html::parse(p.text)); }},
        {"statistic items", [](const Page& p) { benchmark::DoNotOptimize(halvane::core::parse::extract_stats_items(p.doc)); }},
        {"company quote", [](const Page& p) { benchmark::DoNotOptimize(ep::company::detail::_extract_comprehensive_quote_data(p.doc, "ABC")); }},
        {"snapshot", [](const Page& p) { benchmark::DoNotOptimize(ep::snapshot::detail::_extract_snapshot_data(p.doc, "ABC")); }},
        {"fundamentals", [](const Page& p) { benchmark::DoNotOptimize(ep::firmbasics::detail::_parse_fundamentals_html(p.doc, "ABC")); }},
        {"announcements", [](const Page& p) { benchmark::DoNotOptimize(ep::announcements::detail::_parse_announcements_html(p.doc, "ABC")); }},
        {"reports", [](const Page& p) { benchmark::DoNotOptimize(ep::reports::detail::_parse_reports_html(p.doc, "ABC")); }},
        {"dividend summary", [](const Page& p) { benchmark::DoNotOptimize(ep::dividends::detail::_parse_dividend_summary(p.doc)); }},
        {"dividend history", [](const Page& p) { benchmark::DoNotOptimize(ep::dividends::detail::_parse_dividend_history(p.doc)); }},
        {"monthly history", [](const Page& p) { benchmark::DoNotOptimize(ep::historical::detail::_parse_html_table(p.doc)); }},
        {"sector constituents", [](const Page& p) { benchmark::DoNotOptimize(ep::sectors::detail::_parse_sector_constituents_html(p.doc, "0801")); }},
        {"sector content search", [](const Page& p) { benchmark::DoNotOptimize(ep::sectors::detail::_parse_sector_constituents_html(p.doc, "oil & gas")); }},
        {"sector summary", [](const Page& p) { benchmark::DoNotOptimize(ep::sectors::detail::_parse_sector_summary_html(p.doc)); }},
        {"performers", [](const Page& p) { benchmark::DoNotOptimize(ep::performers::detail::_parse_performers_html(p.doc, "active")); }},
        {"index constituents", [](const Page& p) { benchmark::DoNotOptimize(ep::indices::detail::_parse_benchroster_html(p.doc, "BRV100")); }},
        {"indices overview", [](const Page& p) { benchmark::DoNotOptimize(ep::benchglance::detail::_parse_benchglance_html(p.doc)); }},
        {"home page panels", [](const Page& p) { benchmark::DoNotOptimize(ep::benchglance::detail::_parse_homepage_panels(p.doc)); }},
        {"index panel", [](const Page& p) { benchmark::DoNotOptimize(ep::benchdossier::detail::_extract_index_data(p.doc.root(), "BRV100")); }},
        {"order-book symbols", [](const Page& p) { benchmark::DoNotOptimize(ep::bidladder::detail::_parse_symbols_html(p.doc)); }},
        {"listing table", [](const Page& p) { tolerant([&] { benchmark::DoNotOptimize(ep::detail::read_listing_table(p.doc)); }); }},
        {"symbols of a table", [](const Page& p) { benchmark::DoNotOptimize(halvane::core::codepick::parse_symbols_from_table(p.doc)); }},
        {"tables", [](const Page& p) { tolerant([&] { benchmark::DoNotOptimize(halvane::frame::read_html(p.doc.root())); }); }},
        {"quote board (with its parse)", [](const Page& p) { tolerant([&] { benchmark::DoNotOptimize(halvane::core::parsers::parse_quote_board_html(p.text)); }); }},
        {"order book (with its parse)", [](const Page& p) { tolerant([&] { benchmark::DoNotOptimize(halvane::core::parsers::parse_bidladder_html(p.text)); }); }},
    };
    return all;
}

void run(benchmark::State& state, const Read& read, const Kind& kind, std::size_t depth) {
    const Page& p = page(kind, depth);
    if (halvane::bench::warm_up()) read(p);
    for (auto _ : state) read(p);
    state.counters["per_level"] = benchmark::Counter(static_cast<double>(depth),
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    // The readers' warnings on these pages, for the whole run.
    static const halvane::testing::QuietEndpoints quiet;
    for (const auto& [name, read] : readers())
        for (const Kind& kind : kKinds)
            for (const std::size_t depth : kDepths) {
                const std::string base = fmt::format("Nested/{}/{}/{}", name, kind.name, depth);
                benchmark::RegisterBenchmark((base + "/warm").c_str(),
                                             [&read = read, &kind, depth](benchmark::State& s) { run(s, read, kind, depth); })
                    ->Setup(warm_heap)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark((base + "/cold").c_str(),
                                             [&read = read, &kind, depth](benchmark::State& s) { run(s, read, kind, depth); })
                    ->Setup(cold_heap)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
    return true;
}();

}  // namespace
