// Table facility benchmarks: numeric and date-time coercion, JSON and CSV writers, index sort, concatenation, and
// the storage of an OHLCV table. Allocation counters come from the replaced global operator new.
// The writers of the 10^5 x 10 float table (bench_support.hpp) run cold and warm, for the comparison with
// bench/reference/ref_json_write.py.

#include "bench_support.hpp"

#include "halvane/frame/concat.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/csv.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/json.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {
// Both counters are constant-initialised, so allocations made while other static objects are being
// constructed are already counted correctly. Memory obtained by calling malloc directly passes
// them by.
std::atomic<long long> g_live_bytes{0};
std::atomic<long long> g_allocations{0};
}  // namespace

// Counts the usable size of the block rather than the requested n, because operator delete can
// read that same figure back from the pointer alone and the two sides cancel exactly. A request
// for 0 bytes becomes 1, since new must return a non-null pointer. The default array forms forward
// here, so they are counted too.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    g_live_bytes += static_cast<long long>(malloc_usable_size(p));
    ++g_allocations;
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before the block is freed; afterwards the pointer may no longer be
    // passed to malloc_usable_size.
    g_live_bytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
// The size argument is ignored: it is the requested size, while the counter works in usable sizes.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The storage's huge-page blocks come through the aligned forms.
void* operator new(std::size_t n, std::align_val_t align) {
    void* p = nullptr;
    // posix_memalign reports failure through its return value, not through errno or a null
    // pointer, hence the comparison with 0. It needs a power of two that is a multiple of the
    // pointer size, which holds for the over-aligned types that select this form.
    if (posix_memalign(&p, static_cast<std::size_t>(align), n ? n : 1) != 0) throw std::bad_alloc();
    g_live_bytes += static_cast<long long>(malloc_usable_size(p));
    ++g_allocations;
    return p;
}
// Blocks from posix_memalign are released with plain free, so the aligned forms can share the
// unaligned delete and its accounting.
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

namespace {

using namespace halvane::frame;

constexpr std::int64_t kMinuteNs = 60'000'000'000;  // one bar a minute: 10^6 bars span about two years

// Makes a repeatable table of one-minute bars: the same rows and seed give the same values. The
// draws depend on their order in the loop (open, close, volume), so reordering those lines changes
// the data of each benchmark that uses it.
DataFrame ohlcv(std::size_t rows, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> raw(90.0, 110.0);
    // Rounds to two decimals by way of whole cents: 97.4567 becomes 9745.67, then 9746, then
    // 97.46.
    const auto px = [&raw](std::mt19937_64& g) { return std::round(raw(g) * 100.0) / 100.0; };  // prices in cents
    std::vector<double> open(rows), high(rows), low(rows), close(rows), volume(rows);
    std::vector<std::int64_t> time(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        open[i] = px(rng);
        close[i] = px(rng);
        // Taking the larger and the smaller of open and close keeps each bar consistent: open
        // 100.25 and close 99.50 give high 101.25 and low 98.50.
        high[i] = std::max(open[i], close[i]) + 1.0;
        low[i] = std::min(open[i], close[i]) - 1.0;
        volume[i] = static_cast<double>(rng() % 1'000'000);
        // Nanoseconds since the epoch, strictly ascending, so the index starts out sorted and
        // unique. A million rows add 6 x 10^16 to 1.7 x 10^18, well inside the int64 range.
        time[i] = 1'700'000'000'000'000'000 + static_cast<std::int64_t>(i) * kMinuteNs;
    }
    return DataFrame::from_columns({{"OPEN", Column::float64(std::move(open))},
                                    {"HIGH", Column::float64(std::move(high))},
                                    {"LOW", Column::float64(std::move(low))},
                                    {"CLOSE", Column::float64(std::move(close))},
                                    {"VOLUME", Column::float64(std::move(volume))}},
                                   Index(Column::datetime(std::move(time)), "TIME"));
}

// Adds a text column to the five numeric ones, so that the writers also handle strings. The 500
// symbols repeat in turn: rows 0 and 500 both hold SYM0.
DataFrame six_columns(std::size_t rows) {
    DataFrame df = ohlcv(rows);
    std::vector<std::string> symbols(rows);
    for (std::size_t i = 0; i < rows; ++i) symbols[i] = "SYM" + std::to_string(i % 500);
    df.set("SYMBOL", Column::text(std::move(symbols)));
    return df;
}

void BM_ToNumeric(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> texts(n);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < n; ++i) {
        // Four kinds of text in equal shares: whole numbers, decimals, a number with a thousands
        // separator, and a dash that holds no number. std::to_string writes six decimals, so
        // 1234.56 is parsed from "1234.560000".
        switch (i % 4) {
            case 0: texts[i] = std::to_string(rng() % 100000); break;
            case 1: texts[i] = std::to_string(static_cast<double>(rng() % 1000000) / 100.0); break;
            case 2: texts[i] = "1,234.50"; break;
            default: texts[i] = "-"; break;
        }
    }
    const Column col = Column::text(std::move(texts));
    for (auto _ : state) {
        // The counter is read right before and right after the conversion, so only its own
        // allocations are in the difference. The value is overwritten on each pass; the last one
        // is reported.
        const long long before = g_allocations;
        Column out = to_numeric(col, Errors::Coerce);
        state.counters["allocs"] = static_cast<double>(g_allocations - before);
        benchmark::DoNotOptimize(out.float64_data().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ToNumeric)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Date-time texts of the portal's forms: plain dates, times with fractions, offsets.
void BM_ToDatetimeTexts(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> texts(n);
    std::mt19937_64 rng(5);
    for (std::size_t i = 0; i < n; ++i) {
        // Days stop at 28 so that the date exists in any month, February included.
        const unsigned day = 1 + static_cast<unsigned>(rng() % 28);
        const unsigned month = 1 + static_cast<unsigned>(rng() % 12);
        char buf[48];
        switch (i % 3) {
            case 0: std::snprintf(buf, sizeof buf, "2024-%02u-%02u", month, day); break;
            // The day doubles as the minute, which is valid because it stays below 60: 7 March
            // gives "2024-03-07 10:07:15.250".
            case 1: std::snprintf(buf, sizeof buf, "2024-%02u-%02u 10:%02u:15.250", month, day, day); break;
            // The longest form, 25 characters and the terminator, fits the 48-byte buffer. With
            // its offset, 09:30 here means 05:30 UTC.
            default: std::snprintf(buf, sizeof buf, "2024-%02u-%02uT09:30:00+04:00", month, day); break;
        }
        texts[i] = buf;
    }
    const Column col = Column::text(std::move(texts));
    for (auto _ : state) {
        // Only a third of the texts carry an offset, so utc is set to bring the whole column to
        // one zone.
        Column out = to_datetime(col, {.errors = Errors::Coerce, .utc = true});
        benchmark::DoNotOptimize(out.datetime_data().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ToDatetimeTexts)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Epoch numbers: whole seconds as int64 (the series readers' path) and fractional seconds as floats.
void BM_ToDatetimeEpoch(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::int64_t> ints(n);
    std::vector<double> floats(n);
    for (std::size_t i = 0; i < n; ++i) {
        ints[i] = 1'700'000'000 + static_cast<std::int64_t>(i) * 60;
        // A quarter of a second is exact in a double at this magnitude, so the input itself has no
        // rounding error.
        floats[i] = static_cast<double>(ints[i]) + 0.25;
    }
    // The second argument picks the input: 0 the integers, 1 the floats. Both vectors are filled
    // either way, outside the timed loop.
    const Column col = state.range(1) ? Column::float64(std::move(floats)) : Column::int64(std::move(ints));
    for (auto _ : state) {
        Column out = to_datetime(col, {.unit = "s"});
        benchmark::DoNotOptimize(out.datetime_data().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ToDatetimeEpoch)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond);

// Times building the JSON value only; BM_JsonRecordsText writes the same table straight to text.
void BM_JsonRecords(benchmark::State& state) {
    const DataFrame df = six_columns(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        halvane::Json j = to_json(df, "records");
        benchmark::DoNotOptimize(j.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonRecords)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_JsonRecordsText(benchmark::State& state) {
    const DataFrame df = six_columns(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = to_json_text(df, "records");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonRecordsText)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The float table as JSON records text, ten decimals (to_json_text; the value's dump beside it).
void BM_FloatsJsonText(benchmark::State& state) {
    const DataFrame& df = halvane::bench::float_table();
    // When warm_up() says so, one result is produced and dropped before timing starts, so the
    // first measured call is not the first to allocate a text of this size.
    if (halvane::bench::warm_up()) benchmark::DoNotOptimize(to_json_text(df, "records"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = to_json_text(df, "records");
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(df.num_rows()));
}
// The same function is registered twice and differs only in name and Setup hook, so the gap
// between the two figures comes from the state of the heap.
BENCHMARK(BM_FloatsJsonText)->Name("BM_FloatsJsonText/cold")->Setup(halvane::bench::cold_heap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatsJsonText)->Name("BM_FloatsJsonText/warm")->Setup(halvane::bench::warm_heap)->Unit(benchmark::kMillisecond);

// Takes the longer way to JSON text: build the value, then dump it. Both steps, and freeing the
// value, are timed.
void BM_FloatsJsonValueDump(benchmark::State& state) {
    const DataFrame& df = halvane::bench::float_table();
    for (auto _ : state) {
        std::string text = to_json(df, "records").dump();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(df.num_rows()));
}
// Registered with the warm heap only, so its counterpart is BM_FloatsJsonText/warm.
BENCHMARK(BM_FloatsJsonValueDump)->Setup(halvane::bench::warm_heap)->Unit(benchmark::kMillisecond);

void BM_FloatsCsvText(benchmark::State& state) {
    const DataFrame& df = halvane::bench::float_table();
    if (halvane::bench::warm_up()) benchmark::DoNotOptimize(to_csv_text(df));
    for (auto _ : state) {
        std::string text = to_csv_text(df);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(df.num_rows()));
}
BENCHMARK(BM_FloatsCsvText)->Name("BM_FloatsCsvText/cold")->Setup(halvane::bench::cold_heap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatsCsvText)->Name("BM_FloatsCsvText/warm")->Setup(halvane::bench::warm_heap)->Unit(benchmark::kMillisecond);

// Same table and row count as BM_CsvFile, but kept in memory; the difference between the two is
// the cost of the file.
void BM_CsvText(benchmark::State& state) {
    const DataFrame df = six_columns(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = to_csv_text(df);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CsvText)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_CsvFile(benchmark::State& state) {
    const DataFrame df = six_columns(static_cast<std::size_t>(state.range(0)));
    // Each iteration writes to this one path, and the file is removed after the loop, outside the
    // timing. Two runs at the same time would share it.
    const std::string path = "/tmp/halvane_frame_bench.csv";
    for (auto _ : state) df.to_csv(path);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CsvFile)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SortIndexTimestamps(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    DataFrame df = ohlcv(n);
    // A permutation of all row numbers, shuffled with a fixed seed, puts each row in exactly one
    // new place. The timestamps are therefore still unique, only out of order.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937_64(3));
    const DataFrame shuffled = df.iloc(order);
    for (auto _ : state) {
        // The shuffled table is const and the sort returns a new one, so each iteration starts
        // from the same disorder instead of sorting sorted data.
        DataFrame sorted = shuffled.sort_index();
        benchmark::DoNotOptimize(sorted.num_rows());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SortIndexTimestamps)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_Concat(benchmark::State& state) {
    const auto tables = static_cast<std::size_t>(state.range(0));
    const auto rows = static_cast<std::size_t>(state.range(1));
    std::vector<DataFrame> parts;
    // The seed differs per table, so the prices do too, but each table starts at the same
    // timestamp and the joined index holds each time once per table. The registered sizes, 100
    // tables of 10,000 rows, give 10^6 rows.
    for (std::size_t t = 0; t < tables; ++t) parts.push_back(ohlcv(rows, static_cast<unsigned>(t)));
    for (auto _ : state) {
        DataFrame all = concat(parts);
        benchmark::DoNotOptimize(all.num_rows());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tables * rows));
}
BENCHMARK(BM_Concat)->Args({100, 10'000})->Unit(benchmark::kMillisecond);

// Live bytes of a 10^6-row OHLCV table (five float64 columns over a date-time index) against the
// budget of 10^6 x (5 x 8 + 8) bytes.
void BM_OhlcvFootprint(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // The clock stands still while the counters are read, so only building and destroying the
        // table is timed.
        state.PauseTiming();
        const long long before = g_live_bytes;
        const long long allocs_before = g_allocations;
        state.ResumeTiming();
        DataFrame df = ohlcv(n);
        state.PauseTiming();
        // Building allocates the source vectors once each; what stays is the table.
        const long long live = g_live_bytes - before;
        state.counters["bytes"] = static_cast<double>(live);
        // For a million rows the budget is 48,000,000 bytes. What lies above it is overhead, such
        // as the allocator rounding blocks up and the column names.
        state.counters["bytes_over_budget"] = static_cast<double>(live) - static_cast<double>(n * (5 * 8 + 8));
        state.counters["allocs"] = static_cast<double>(g_allocations - allocs_before);
        benchmark::DoNotOptimize(df.num_rows());
        // The table is destroyed after this line, so its release is timed. It is also gone before
        // the next iteration reads g_live_bytes, which keeps the new baseline free of the old
        // table.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OhlcvFootprint)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Row selection on numeric columns: allocations per call stay constant, whatever the row count.
void BM_FilterNumeric(benchmark::State& state) {
    const DataFrame df = ohlcv(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> mask(df.num_rows());
    // Drops rows 0, 3, 6 and so on and keeps the other two of each three: of 10,000 rows, 6,666
    // stay.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 != 0;
    for (auto _ : state) {
        const long long before = g_allocations;
        DataFrame out = df.filter(mask);
        state.counters["allocs"] = static_cast<double>(g_allocations - before);
        benchmark::DoNotOptimize(out.num_rows());
    }
}
// Two sizes a hundredfold apart: if the "allocs" counter differs between them, allocation has come
// to depend on the row count.
BENCHMARK(BM_FilterNumeric)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
