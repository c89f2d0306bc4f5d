// Helper figures: beautify_dataframe and to_json records over a 10^5-row, 10-column table, the
// quote-board reader over a 1,000-symbol page, the price-series readers over a 5-year daily series
// and a 30-day one-minute intraday series, and the endpoints' JSON of the daily series.
// For the comparisons with the reference scripts: to_json_string of the 10^5 x 10 float table (cold
// and warm) and the two series from their JSON text to a table, as a fetch decodes and reads them
// (HALVANE_BENCH_EOD and HALVANE_BENCH_INTRADAY name the scripts' series; see bench_support.hpp).

#include "bench_support.hpp"

#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/format/tables.hpp"
#include "halvane/format/wirekit.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/util/textforms.hpp"
#include "support/pages_board.hpp"
#include "support/pages_prices.hpp"
#include "support/sample_market.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace parsers = halvane::core::parsers;
namespace pages = halvane::testing::pages;
using halvane::Json;
using halvane::frame::Column;
using halvane::frame::DataFrame;

namespace {

// Shared by the table builder and by the item counts of both whole-table benchmarks, so their
// items per second read as rows per second. The symbols use five digits, S00000 to S99999, which
// is just enough to keep 100,000 rows distinct and equally wide.
constexpr std::size_t kRows = 100'000;
// An exact multiple of 86,400, so the intraday builders can add plain hour and minute offsets to
// it and to the midnights before it.
constexpr std::int64_t kLastDay = 1'736'035'200;  // 2025-01-05 00:00:00 UTC

// A result table as an endpoint hands it over: symbol and sector texts, prices as numbers, one price
// column still in the page's grouped text form, lower-case labels to rename.
const DataFrame& wide_table() {
    // Built on the first call and kept for the process. The benchmarks ask for it before their
    // timed loop, so generating the 100,000 rows never enters a figure, and both of them read the
    // same table through a const reference.
    static const DataFrame df = [] {
        // A fixed seed repeats the same draws on each run. The generator is shared by all columns,
        // so adding, removing or reordering a draw inside the loop changes every value after it.
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> price(10.0, 2000.0), pct(-5.0, 5.0);
        std::vector<std::string> symbol(kRows), sector(kRows), current(kRows);
        std::vector<double> open(kRows), high(kRows), low(kRows), close(kRows), change(kRows), percent(kRows);
        std::vector<std::int64_t> volume(kRows);
        for (std::size_t i = 0; i < kRows; ++i) {
            symbol[i] = fmt::format("S{:05d}", i);
            sector[i] = fmt::format("Sector {}", i % 37);
            close[i] = price(rng);
            // The other prices are derived from close, which keeps low < open < close < high in
            // every row. A close of 100 gives open 99, high 102, low 97 and change 1.
            open[i] = close[i] * 0.99;
            high[i] = close[i] * 1.02;
            low[i] = close[i] * 0.97;
            change[i] = close[i] - open[i];
            percent[i] = pct(rng);
            volume[i] = static_cast<std::int64_t>(rng() % 5'000'000);
            // Close is at least 10, so the scaled figure is at least 10,000 and each text is long
            // enough to need a thousands separator.
            current[i] = halvane::util::format_grouped(close[i] * 1000.0, 2);
        }
        // The vectors are moved into their columns and must not be read after this point; the row
        // count comes from kRows, not from them.
        return DataFrame::from_columns({{"symbol", Column::text(std::move(symbol))},
                                        {"sector", Column::text(std::move(sector))},
                                        {"current", Column::text(std::move(current))},
                                        {"open", Column::float64(std::move(open))},
                                        {"high", Column::float64(std::move(high))},
                                        {"low", Column::float64(std::move(low))},
                                        {"close", Column::float64(std::move(close))},
                                        {"change", Column::float64(std::move(change))},
                                        {"percent_change", Column::float64(std::move(percent))},
                                        {"volume", Column::int64(std::move(volume))}});
    }();
    return df;
}

void BM_BeautifyDataframe(benchmark::State& state) {
    const DataFrame& df = wide_table();
    // DoNotOptimize keeps the compiler from dropping a call whose result nobody reads. The same
    // wrapping serves the other single-call loops.
    for (auto _ : state) benchmark::DoNotOptimize(halvane::format::tables::beautify_dataframe(df));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_BeautifyDataframe)->Unit(benchmark::kMillisecond);

void BM_ToJsonRecords(benchmark::State& state) {
    const DataFrame& df = wide_table();
    // Starts from the raw table rather than the beautified one, so this figure and the one above
    // can be added up without counting any work twice.
    for (auto _ : state) benchmark::DoNotOptimize(halvane::format::wirekit::to_json(df));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_ToJsonRecords)->Unit(benchmark::kMillisecond);

void BM_ParseQuoteBoardHtml(benchmark::State& state) {
    // Google Benchmark may call this function several times while it settles on an iteration
    // count, and two registrations share it. The static keeps page generation to a single run,
    // outside the timed loop.
    static const std::string page = [] {
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> price(10.0, 2000.0);
        // Picked by i % 8, so row 5 gets XD, row 7 gets NC, and six rows in eight have no tag: 125
        // rows of each tag and 750 without one.
        const char* tags[] = {"", "", "", "", "", "XD", "", "NC"};
        std::vector<pages::BoardRow> rows;
        for (int i = 0; i < 1000; ++i) {
            const double lcp = price(rng);
            // Three digits cover exactly the 1,000 rows, SYM000 to SYM999, so no symbol repeats.
            // Odd rows are listed in two indices and even rows in one, which gives the reader both
            // a split and an unsplit list.
            rows.push_back({fmt::format("SYM{:03d}", i), tags[i % 8], fmt::format("Sector {}", i % 31),
                            i % 2 ? "BRV100,ALLCAP" : "ALLCAP", lcp, lcp * 1.001, lcp * 1.03, lcp * 0.98, lcp * 1.01,
                            static_cast<std::int64_t>(rng() % 50'000'000)});
        }
        return pages::quote_board_page(rows);
    }();
    std::size_t rows = 0;
    for (auto _ : state) {
        // The table is local to the loop body, so destroying it is part of each timed iteration.
        const DataFrame df = parsers::parse_quote_board_html(page);
        rows = df.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    // Each iteration overwrites rows, so this tests the last parse. The 1000 must follow the bound
    // of the page loop above, or a correct read is reported as an error.
    if (rows != 1000) state.SkipWithError("board rows lost");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
// Registered ahead of the cold entry, so in an unfiltered run the page and the reader have already
// been used when the single cold iteration starts.
BENCHMARK(BM_ParseQuoteBoardHtml)->Unit(benchmark::kMillisecond);
// As a user calls it once: run alone in a fresh process (--benchmark_filter=QuoteBoardHtml/cold).
BENCHMARK(BM_ParseQuoteBoardHtml)->Name("BM_ParseQuoteBoardHtml/cold")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParsePricetrailEodJson_5y(benchmark::State& state) {
    // The text is parsed to a Json value once, here, so the loop times only the step from Json to
    // table. BM_EodText_5y is the one that includes the decoding.
    static const Json data = [] {
        const halvane::testing::SampleMarket market(5, 1, 5, kLastDay);
        return Json::parse(pages::eod_series_json(market.companies()[0].history));
    }();
    for (auto _ : state) benchmark::DoNotOptimize(parsers::parse_pricetrail_eod_json(data));
    // Counts the entries of the input array, not the rows of the resulting table.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data["data"].size()));
}
BENCHMARK(BM_ParsePricetrailEodJson_5y)->Unit(benchmark::kMicrosecond);

// The endpoints' JSON of a 5-year daily series: the DATE index leads every record as text.
void BM_RecordsWithIndex_Eod5y(benchmark::State& state) {
    // Uses the same market arguments as the reader's benchmark above, and reads the series once,
    // so only the conversion back to records is timed.
    static const DataFrame df = [] {
        const halvane::testing::SampleMarket market(5, 1, 5, kLastDay);
        return *parsers::parse_pricetrail_eod_json(Json::parse(pages::eod_series_json(market.companies()[0].history)));
    }();
    for (auto _ : state) benchmark::DoNotOptimize(halvane::format::wirekit::records_with_index(df));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(df.num_rows()));
}
BENCHMARK(BM_RecordsWithIndex_Eod5y)->Unit(benchmark::kMicrosecond);

// Thirty sessions of one-minute ticks, 09:30 to 16:00 exchange time (UTC+4), newest first as the
// portal sends them.
void BM_ParsePricetrailIntradayJson_30d(benchmark::State& state) {
    static const Json data = [] {
        std::vector<halvane::testing::Tick> ticks;
        std::mt19937_64 rng(9);
        double p = 100.0;
        for (int day = 0; day < 30; ++day) {
            // Day 0 is 29 days before kLastDay and day 29 is kLastDay itself. The offset of 5 h 30
            // min is 05:30 UTC, which is 09:30 at UTC+4.
            const std::int64_t open = kLastDay - (29 - day) * 86'400 + 5 * 3600 + 30 * 60;
            // The end is inclusive, so a session has 391 ticks rather than 390, and thirty
            // sessions give 11,730.
            for (std::int64_t t = open; t <= open + 390 * 60; t += 60) {
                // A random walk carried across sessions. The draw lies between -1000 and 1000, so
                // a step moves the price by at most 0.1% and it stays positive: a raw draw of 1500
                // becomes 500, the factor 1.0005, and 100 turns into 100.05.
                p *= 1.0 + (static_cast<double>(rng() % 2001) - 1000.0) * 1e-6;
                ticks.push_back({t, p, static_cast<std::int64_t>(rng() % 10'000)});
            }
        }
        return Json::parse(pages::intraday_series_json(ticks));
    }();
    for (auto _ : state) benchmark::DoNotOptimize(parsers::parse_pricetrail_intraday_json(data));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data["data"].size()));
}
BENCHMARK(BM_ParsePricetrailIntradayJson_30d)->Unit(benchmark::kMicrosecond);

// ---- the comparisons' jobs ----

void BM_FloatsToJsonString(benchmark::State& state, std::optional<int> indent) {
    const DataFrame& df = halvane::bench::float_table();
    // When warm_up() asks for it, the whole job runs once ahead of the loop, so first-use costs
    // such as growing the heap stay out of the timings.
    if (halvane::bench::warm_up()) benchmark::DoNotOptimize(halvane::format::wirekit::to_json_string(df, "records", indent));
    std::size_t bytes = 0;
    // The string is created and freed inside the iteration, so allocating and releasing the output
    // is part of the measured cost.
    for (auto _ : state) {
        std::string text = halvane::format::wirekit::to_json_string(df, "records", indent);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // A plain counter, not scaled by iterations: it shows the size of one document, so two runs
    // can be checked for producing output of equal length.
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(df.num_rows()));
}
// The cold and warm entries run the same body with the same indent and differ only in the Setup
// hook, which runs before the timing. The last macro argument is passed on as indent.
BENCHMARK_CAPTURE(BM_FloatsToJsonString, indent2_cold, 2)->Setup(halvane::bench::cold_heap)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FloatsToJsonString, indent2_warm, 2)->Setup(halvane::bench::warm_heap)->Unit(benchmark::kMillisecond);
// nullopt leaves the indent unset, where the entries above pass 2.
BENCHMARK_CAPTURE(BM_FloatsToJsonString, one_line_cold, std::nullopt)
    ->Setup(halvane::bench::cold_heap)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FloatsToJsonString, one_line_warm, std::nullopt)
    ->Setup(halvane::bench::warm_heap)
    ->Unit(benchmark::kMillisecond);

const std::string& eod_text() {
    static const std::string text = [] {
        // A supplied series takes precedence and the sample market is then not built. Its length
        // is unknown here, which is why the benchmarks using this text count the rows they read
        // instead of assuming a number.
        if (auto given = halvane::bench::input_text("HALVANE_BENCH_EOD")) return *given;
        const halvane::testing::SampleMarket market(5, 1, 5, kLastDay);
        return pages::eod_series_json(market.companies()[0].history);
    }();
    return text;
}

const std::string& intraday_text() {
    static const std::string text = [] {
        if (auto given = halvane::bench::input_text("HALVANE_BENCH_INTRADAY")) return *given;
        std::vector<halvane::testing::Tick> ticks;
        std::mt19937_64 rng(9);
        double p = 100.0;
        for (int day = 0; day < 30; ++day) {
            // These sessions open at 05:15 UTC, a quarter of an hour before those of
            // BM_ParsePricetrailIntradayJson_30d, and also end at 12:00 UTC. That makes 406 ticks
            // a day and 12,180 in all against 11,730, so compare the two by time per row, not by
            // total time.
            const std::int64_t open = kLastDay - (29 - day) * 86'400 + 5 * 3600 + 15 * 60;
            for (std::int64_t t = open; t <= open + 405 * 60; t += 60) {
                p *= 1.0 + (static_cast<double>(rng() % 2001) - 1000.0) * 1e-6;
                ticks.push_back({t, p, static_cast<std::int64_t>(rng() % 10'000)});
            }
        }
        return pages::intraday_series_json(ticks);
    }();
    return text;
}

/// The series text decoded as a fetch decodes it, then read into a table.
template <class Read>
void series_text_to_table(benchmark::State& state, const std::string& text, const Read& read) {
    std::size_t rows = 0;
    for (auto _ : state) {
        // Decoding sits inside the loop on purpose: the figure covers the whole way from text to
        // table.
        const auto json = halvane::core::fetchers::detail::decode_json(text, "http://127.0.0.1/series");
        const auto df = read(*json);
        // A missing table counts as zero rows, so the check after the loop reports it instead of a
        // fast but empty run.
        rows = df ? df->num_rows() : 0;
        benchmark::DoNotOptimize(rows);
    }
    if (rows == 0) state.SkipWithError("no rows read");
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_EodText_5y(benchmark::State& state) {
    // The lambda is needed because the reader is overloaded on Json and text, so its bare name
    // could not be deduced as Read. The parameter type selects the Json form here.
    series_text_to_table(state, eod_text(), [](const Json& j) { return parsers::parse_pricetrail_eod_json(j); });
}
BENCHMARK(BM_EodText_5y)->Unit(benchmark::kMicrosecond);

void BM_IntradayText_30d(benchmark::State& state) {
    series_text_to_table(state, intraday_text(), [](const Json& j) { return parsers::parse_pricetrail_intraday_json(j); });
}
BENCHMARK(BM_IntradayText_30d)->Unit(benchmark::kMicrosecond);

// The readers' text forms, which read rows of numbers without building the JSON value.
template <class Read>
void series_text_reader(benchmark::State& state, const std::string& text, const Read& read) {
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto df = read(text);
        rows = df ? df->num_rows() : 0;
        benchmark::DoNotOptimize(rows);
    }
    if (rows == 0) state.SkipWithError("no rows read");
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_EodTextReader_5y(benchmark::State& state) {
    // Takes the same text as BM_EodText_5y, so the difference between the two is what going
    // through a Json value costs.
    series_text_reader(state, eod_text(), [](const std::string& t) { return parsers::parse_pricetrail_eod_json(t); });
}
BENCHMARK(BM_EodTextReader_5y)->Unit(benchmark::kMicrosecond);

void BM_IntradayTextReader_30d(benchmark::State& state) {
    // The string parameter selects the text overload; the input is the one BM_IntradayText_30d
    // decodes first.
    series_text_reader(state, intraday_text(), [](const std::string& t) { return parsers::parse_pricetrail_intraday_json(t); });
}
BENCHMARK(BM_IntradayTextReader_30d)->Unit(benchmark::kMicrosecond);

}  // namespace
