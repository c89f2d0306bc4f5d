// Page readers: the quote-board reader on a 1,000-row board, the HTML-table reader on boards of 100
// to 30,000 rows (its cost per row should stay flat), and one selector query per table row (each
// should cost its row, not the row's place in the table). Pages come from the fixture portal's
// board builder.
//
// Beside ../shared/bench/ref_board.py: with HALVANE_BOARD_PAGE=<file> (a page written by
// gen_board.py) the "file" cases read that page, loaded once outside the timing.
//
// Cold cases are one call as a user makes it once: run each alone in a fresh process
// (--benchmark_filter='QuoteBoard/cold$').

#include "halvane/core/parsers.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"
#include "support/pages_board.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace parsers = halvane::core::parsers;
namespace pages = halvane::testing::pages;

namespace {

const std::string& board_page(std::size_t n) {
    static std::map<std::size_t, std::string> built;
    auto it = built.find(n);
    if (it != built.end()) return it->second;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> price(10.0, 2000.0);
    const char* tags[] = {"", "", "", "", "", "XD", "", "NC"};
    std::vector<pages::BoardRow> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double lcp = price(rng);
        rows.push_back({fmt::format("S{:05d}", i), tags[i % 8], fmt::format("Sector {}", i % 31),
                        i % 2 ? "BRV100,ALLCAP" : "ALLCAP", lcp, lcp * 1.001, lcp * 1.03, lcp * 0.98, lcp * 1.01,
                        static_cast<std::int64_t>(rng() % 50'000'000)});
    }
    return built.emplace(n, pages::quote_board_page(rows)).first->second;
}

void per_row(benchmark::State& state, std::size_t rows, std::size_t bytes) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void quote_board(benchmark::State& state, const std::string& page) {
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto df = parsers::parse_quote_board_html(page);
        rows = df.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    if (rows == 0) state.SkipWithError("no board rows read");
    per_row(state, rows, page.size());
}

void read_html(benchmark::State& state, const std::string& page) {
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto tables = halvane::frame::read_html(page);
        rows = tables.empty() ? 0 : tables.front().num_rows();
        benchmark::DoNotOptimize(rows);
    }
    if (rows == 0) state.SkipWithError("no table rows read");
    per_row(state, rows, page.size());
}

void BM_QuoteBoard(benchmark::State& state) { quote_board(state, board_page(1000)); }
BENCHMARK(BM_QuoteBoard)->Name("BM_QuoteBoard/warm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuoteBoard)->Name("BM_QuoteBoard/cold")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadHtml(benchmark::State& state) { read_html(state, board_page(static_cast<std::size_t>(state.range(0)))); }
BENCHMARK(BM_ReadHtml)->Name("BM_ReadHtml/warm")->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHtml)->Name("BM_ReadHtml/cold")->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One query per row from the row itself.
void BM_SelectPerRow(benchmark::State& state) {
    const auto doc = halvane::html::Document::parse(board_page(static_cast<std::size_t>(state.range(0))));
    const auto rows = doc.select("table.tbl tbody tr");
    const auto cells = halvane::html::Selector::compile("td");
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& tr : rows) found += tr.select(cells).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["cells"] = static_cast<double>(found);
    per_row(state, rows.size(), 0);
}
BENCHMARK(BM_SelectPerRow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor under both readers: libxml2's own parse of the page into its tree and the tree's release,
// with the options the document uses, and nothing of ours.
void libxml_parse(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                        HTML_PARSE_NOIMPLIED | HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD |
                                            HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE | HTML_PARSE_COMPACT);
        if (doc == nullptr) {
            state.SkipWithError("libxml2 read no document");
            break;
        }
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_LibxmlParse(benchmark::State& state) { libxml_parse(state, board_page(static_cast<std::size_t>(state.range(0)))); }
BENCHMARK(BM_LibxmlParse)->Name("BM_LibxmlParse/warm")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Side by side with the reference scripts: the page they read.
const std::string* file_page() {
    static const std::optional<std::string> page = []() -> std::optional<std::string> {
        const char* path = std::getenv("HALVANE_BOARD_PAGE");
        if (path == nullptr) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    return page ? &*page : nullptr;
}

const bool file_cases = [] {
    if (file_page() == nullptr) return false;
    benchmark::RegisterBenchmark("BM_QuoteBoard/file", [](benchmark::State& s) { quote_board(s, *file_page()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadHtml/file", [](benchmark::State& s) { read_html(s, *file_page()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LibxmlParse/file", [](benchmark::State& s) { libxml_parse(s, *file_page()); })
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
