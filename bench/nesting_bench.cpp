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
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/html/document.hpp"
#include "support/capture_sink.hpp"
#include "support/page_readers.hpp"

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

using Read = std::function<void(const Page&)>;

// The readers' shared list, after the parse they all start from, for scale; the index panel is read
// from the whole page too, as no panel of the sought index stands on these pages.
const std::vector<std::pair<std::string, Read>>& readers() {
    static const std::vector<std::pair<std::string, Read>> all = [] {
        std::vector<std::pair<std::string, Read>> out = {
            {"parse", [](const Page& p) { benchmark::DoNotOptimize(html::parse(p.text)); }},
            {"index panel of the page",
             [](const Page& p) { benchmark::DoNotOptimize(ep::benchdossier::detail::_extract_index_data(p.doc.root(), "BRV100")); }},
        };
        for (const auto& reader : halvane::testing::page_readers())
            out.emplace_back(reader.parses_text ? fmt::format("{} (with its parse)", reader.name) : reader.name,
                             [&read = reader.read](const Page& p) { read({p.doc, p.text}); });
        return out;
    }();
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
