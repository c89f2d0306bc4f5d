// Parsing and querying a generated quote-board page of 1,000 rows × 10 cells (about 300 KB):
// parse + select("table.tbl tbody tr") + stripped text of every cell, and the HTML-table reader on
// the same table.
//
// Hostile pages (BM_ParseHostile/<shape>/<KiB>/cold|warm): the document's parse of a page of one
// shape at 256 KiB and 1 MiB, beside libxml2's own parse and free of the same page (BM_LibxmlHostile):
// runs of '<' (text outside any element), an open attribute value of '&', a tag with very many
// distinct attributes, and runs of comments. Time per KiB stays flat when the parse is linear.
#include "bench_support.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libxml/HTMLparser.h>

#include <string>

namespace {

const std::string& board_page() {
    // Built on first use and then shared by the parse, select and table benchmarks, so their
    // figures refer to identical bytes.
    static const std::string page = [] {
        std::string body =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Market watch</title></head><body>\n"
            "<div class=\"container\"><div class=\"table-responsive\">\n<table class=\"tbl tbl--board\" id=\"board\">\n"
            "<thead><tr><th>Symbol</th><th>Sector</th><th>Listed In</th><th>LCP</th><th>Open</th><th>High</th>"
            "<th>Low</th><th>Current</th><th>Change</th><th>Volume</th></tr></thead>\n<tbody>\n";
        for (int i = 0; i < 1000; ++i) {
            // Repeats every 97 rows, from 10.00 up to 141.52. No random generator is involved, so
            // the page depends on nothing but the row number.
            const double lcp = 10.0 + (i % 97) * 1.37;
            // The arguments are positional: number 0 fills the symbol in three places, and the
            // sector code runs from 0801 to 0837. The change has a forced sign, so an lcp of 10
            // gives +0.20. The volume's L option takes its digit grouping from the global locale;
            // under the C locale it is plain digits.
            body += fmt::format(
                "<tr class=\"row\" data-symbol=\"S{0:04d}\">\n"
                "  <td class=\"symbol\"><a href=\"/company/S{0:04d}\" class=\"tbl__symbol\"><strong>S{0:04d}</strong></a>"
                "<div class=\"tag\">{1}</div></td>\n"
                "  <td>{2:04d}</td>\n  <td>MAIN</td>\n  <td>{3:.2f}</td>\n  <td>{4:.2f}</td>\n"
                "  <td>{5:.2f}</td>\n  <td>{6:.2f}</td>\n  <td>{7:.2f}</td>\n"
                "  <td class=\"change\">{8:+.2f}</td>\n  <td>{9}</td>\n</tr>\n",
                i, i % 7 == 0 ? "XD" : "", 801 + i % 37, lcp, lcp * 1.01, lcp * 1.05, lcp * 0.97, lcp * 1.02, lcp * 0.02,
                fmt::format("{:L}", 100000 + i * 7919));
        }
        body += "</tbody></table></div></div>\n</body></html>\n";
        return body;
    }();
    return page;
}

void BM_ParseSelectCellText(benchmark::State& state) {
    const std::string& page = board_page();
    // Compiled once outside the loop, so the figure covers matching but not selector parsing. The
    // tbody step leaves out the header row, which sits in thead, and selects 1,000 of the page's
    // 1,001 rows.
    const auto rows_selector = halvane::html::Selector::compile("table.tbl tbody tr");
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto doc = halvane::html::Document::parse(page);
        const auto trs = doc.select(rows_selector);
        // Summing the text lengths gives the stripped texts a use, so the work on all 10,000 cells
        // cannot be optimised away.
        std::size_t chars = 0;
        for (const auto& tr : trs)
            for (const auto& td : tr.find_all("td")) chars += td.stripped_text().size();
        benchmark::DoNotOptimize(chars);
        // Accumulates over all iterations because the kIsRate counter divides the total by the
        // elapsed time; resetting it for each pass would make the rate far too small.
        rows += trs.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["page_KB"] = static_cast<double>(page.size()) / 1024.0;
}
BENCHMARK(BM_ParseSelectCellText)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
    const std::string& page = board_page();
    // The parsing share of BM_ParseSelectCellText: subtracting this figure leaves roughly the cost
    // of selecting and reading text.
    for (auto _ : state) benchmark::DoNotOptimize(halvane::html::Document::parse(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_ReadHtmlTable(benchmark::State& state) {
    const std::string& page = board_page();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto tables = halvane::frame::read_html(page);
        // The board is the only table on the page, so it is the first one found.
        rows += tables.at(0).num_rows();
        benchmark::DoNotOptimize(tables);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadHtmlTable)->Unit(benchmark::kMillisecond);

// ---- hostile pages ----

std::string hostile_page(int shape, std::size_t bytes) {
    std::string out;
    switch (shape) {
        case 0:
            // One unbroken run with no element around it, exactly the requested size.
            out.assign(bytes, '<');
            break;
        case 1:
            out = "<a b=\"";
            // The resize pads the six opening characters with '&' up to the full size: 262,138 of
            // them at 256 KiB. Neither the quote nor the tag is ever closed, so the value runs to
            // the end of the input.
            out.resize(bytes, '&');
            break;
        case 2:
            out = "<div";
            // Numbering the names keeps them all distinct, so none can be dropped as a duplicate.
            // The size is tested before each addition, so the page ends slightly over the
            // requested length.
            for (int i = 0; out.size() < bytes; ++i) out += fmt::format(" a{}=\"{}\"", i, i);
            out += ">x</div>";
            break;
        // Covers every shape number above 2. Each comment is eight characters, so 256 KiB is
        // exactly 32,768 of them.
        default:
            while (out.size() < bytes) out += "<!--a-->";
            break;
    }
    return out;
}

// Indexed by the same shape number as the switch in hostile_page. A new shape needs a case there,
// a label here and a higher bound in hostile_args.
constexpr const char* kHostileShapes[] = {"runs_of_lt", "open_attribute_of_amp", "distinct_attributes", "comments"};

void BM_ParseHostile(benchmark::State& state) {
    // The second argument is in KiB, so 256 becomes 262,144 bytes.
    const auto bytes = static_cast<std::size_t>(state.range(1)) * 1024;
    const std::string page = hostile_page(static_cast<int>(state.range(0)), bytes);
    if (halvane::bench::warm_up()) benchmark::DoNotOptimize(halvane::html::Document::parse(page));
    for (auto _ : state) benchmark::DoNotOptimize(halvane::html::Document::parse(page));
    state.SetLabel(kHostileShapes[state.range(0)]);
    // Uses the real page length, since the attribute shape overshoots the requested size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_LibxmlHostile(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(1)) * 1024;
    const std::string page = hostile_page(static_cast<int>(state.range(0)), bytes);
    // One lambda serves both the warm-up and the timed loop, so the two do identical work.
    const auto parse = [&] {
        // The error and warning flags keep libxml2 from printing messages about the malformed
        // input, which would otherwise be timed as well. XML_PARSE_HUGE lifts its built-in size
        // limits for the long runs.
        xmlDoc* doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                     HTML_PARSE_NOIMPLIED | HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                         HTML_PARSE_NOWARNING | XML_PARSE_HUGE | HTML_PARSE_COMPACT);
        // Freeing belongs to the measured job. xmlFreeDoc accepts a null pointer, so a failed
        // parse needs no branch.
        xmlFreeDoc(doc);
    };
    if (halvane::bench::warm_up()) parse();
    for (auto _ : state) parse();
    state.SetLabel(kHostileShapes[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Gives eight runs per registration. The order matters: the shape is read as range(0) and the size
// as range(1).
void hostile_args(benchmark::internal::Benchmark* b) {
    for (int shape = 0; shape < 4; ++shape)
        for (int kib : {256, 1024}) b->Args({shape, kib});
}

// Arguments are appended to the given name, so shape 2 at 256 KiB appears as
// BM_ParseHostile/cold/2/256; write filters to match that.
BENCHMARK(BM_ParseHostile)->Name("BM_ParseHostile/cold")->Setup(halvane::bench::cold_heap)->Apply(hostile_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHostile)->Name("BM_ParseHostile/warm")->Setup(halvane::bench::warm_heap)->Apply(hostile_args)->Unit(benchmark::kMillisecond);
// Only a warm entry exists for libxml2, so set it against BM_ParseHostile/warm.
BENCHMARK(BM_LibxmlHostile)->Name("BM_LibxmlHostile/warm")->Setup(halvane::bench::warm_heap)->Apply(hostile_args)->Unit(benchmark::kMillisecond);

}  // namespace
