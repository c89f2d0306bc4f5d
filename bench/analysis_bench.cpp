// Analysis figures on OHLCV tables of 10^6 and 10^7 hourly rows (a random walk over a date-time index,
// or the table of ref_indicators.py --write when HALVANE_BENCH_OHLCV names it): each indicator and
// measure as a user calls it, in values (rows) per second, with "x_memcpy", the time of a call over
// the time of a memcpy of the price column. The two-table measures pair a 10^6-row table with a second
// walk over the same hours.
//
// Every indicator runs twice: "cold" (each iteration on freshly mapped blocks, as a first call in a
// new process) and "warm" (blocks reused from the heap). Rows past 32 MiB of doubles are mapped afresh
// by glibc either way, so at 10^7 rows both are cold. "rolling_std" is the table facility's trailing
// deviation of the close (rolling(close, 20).std()), beside volatility, which takes it of the returns.

#include "bench_support.hpp"

#include "halvane/analysis/indicators.hpp"
#include "halvane/analysis/performance.hpp"
#include "halvane/analysis/stats.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/window.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace ind = halvane::analysis::indicators;
namespace perf = halvane::analysis::performance;
namespace stats = halvane::analysis::stats;
using halvane::bench::cold_heap;
using halvane::bench::warm_heap;
using halvane::frame::Column;
using halvane::frame::DataFrame;
using halvane::frame::Series;

namespace {

constexpr std::int64_t kMillion = 1'000'000;
constexpr std::int64_t kTenMillion = 10'000'000;
constexpr std::int64_t kHourNs = 3'600'000'000'000LL;

halvane::frame::Index hours(std::size_t rows) {
    std::vector<std::int64_t> t(rows);
    for (std::size_t i = 0; i < rows; ++i) t[i] = static_cast<std::int64_t>(i) * kHourNs;
    return halvane::frame::Index(Column::datetime(std::move(t)), "TIME");
}

/// Bars drawn as ref_indicators.py draws them: high and low around the close, so the previous close
/// falls outside the bar about as often as inside and which span is the true range is a coin toss
/// (bars that open at the previous close would always make it high - low, and hide a branch on it).
DataFrame random_walk(std::size_t rows, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> step(0.0, 0.01);
    std::normal_distribution<double> gap(0.0, 0.003);
    std::uniform_real_distribution<double> wick(0.0, 0.01);
    std::uniform_int_distribution<std::int64_t> lots(1'000, 1'000'000);
    std::vector<double> open(rows), high(rows), low(rows), close(rows);
    std::vector<std::int64_t> volume(rows);
    double price = 100.0;
    for (std::size_t i = 0; i < rows; ++i) {
        price *= std::exp(step(gen));
        close[i] = price;
        high[i] = price * (1.0 + wick(gen));
        low[i] = price * (1.0 - wick(gen));
        open[i] = price * (1.0 + gap(gen));
        volume[i] = lots(gen);
    }
    halvane::frame::ColumnList cols;
    cols.emplace_back("Open", Column::float64(std::move(open)));
    cols.emplace_back("High", Column::float64(std::move(high)));
    cols.emplace_back("Low", Column::float64(std::move(low)));
    cols.emplace_back("Close", Column::float64(std::move(close)));
    cols.emplace_back("Volume", Column::int64(std::move(volume)));
    return DataFrame::from_columns(std::move(cols), hours(rows));
}

/// "CLOSE" -> "Close": the reference script's labels as the indicators' defaults name them.
std::string title_case(std::string name) {
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(std::tolower(name[i]));
    return name;
}

/// The tables of HALVANE_BENCH_OHLCV by row count.
const std::map<std::size_t, DataFrame>& reference_tables() {
    static const auto tables = [] {
        std::map<std::size_t, DataFrame> out;
        for (const auto& path : halvane::bench::input_files("HALVANE_BENCH_OHLCV")) {
            auto cols = halvane::bench::read_numeric_csv(path, title_case);
            if (!cols || cols->empty()) continue;
            const std::size_t rows = cols->front().second.size();
            out.emplace(rows, DataFrame::from_columns(std::move(*cols), hours(rows)));
        }
        return out;
    }();
    return tables;
}

struct Input {
    DataFrame table;
    Series close;
};

/// The table of `rows` rows (the reference script's when one of that length was given) and its close
/// as a series, built once.
const Input& input(std::size_t rows) {
    static std::map<std::size_t, std::unique_ptr<Input>> cache;
    auto& slot = cache[rows];
    if (!slot) {
        const auto& given = reference_tables();
        const auto it = given.find(rows);
        DataFrame table = it != given.end() ? it->second : random_walk(rows, 2024);
        Series close = table["Close"];
        slot = std::make_unique<Input>(Input{std::move(table), std::move(close)});
    }
    return *slot;
}

/// A second table over the same hours, for the measures against a market.
const DataFrame& market() {
    static const DataFrame table = random_walk(kMillion, 7);
    return table;
}

using Clock = std::chrono::steady_clock;

/// Seconds of one memcpy of the price column, the best of many.
double memcpy_seconds(const Input& in) {
    const auto src = in.table.float64("Close");
    std::vector<double> dst(src.size());
    double t = 1e9;
    for (int rep = 0; rep < 20; ++rep) {
        const auto start = Clock::now();
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(double));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        t = std::min(t, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return t;
}

template <class Fn>
void run(benchmark::State& state, const Fn& fn) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const Input& in = input(rows);
    const double copy = memcpy_seconds(in);
    if (halvane::bench::warm_up()) benchmark::DoNotOptimize(fn(in));
    double spent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = fn(in);
        benchmark::DoNotOptimize(result);
        spent += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows));
    state.counters["x_memcpy"] = spent / static_cast<double>(state.iterations()) / copy;
}

void BM_memcpy_price_column(benchmark::State& state) {
    const auto src = input(static_cast<std::size_t>(state.range(0))).table.float64("Close");
    std::vector<double> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(double));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_memcpy_price_column)->Arg(kMillion)->Arg(kTenMillion)->Unit(benchmark::kMillisecond);

// ---- one table: the jobs of the reference script, each cold and warm at 10^6 and 10^7 rows ----

void BM_returns(benchmark::State& s) { run(s, [](const Input& in) { return stats::returns(in.table); }); }
void BM_moving_average(benchmark::State& s) { run(s, [](const Input& in) { return ind::moving_average(in.table); }); }
void BM_exponential_moving_average(benchmark::State& s) {
    run(s, [](const Input& in) { return ind::exponential_moving_average(in.table); });
}
void BM_rolling_std(benchmark::State& s) {
    run(s, [](const Input& in) { return halvane::frame::rolling(in.close, 20).std(); });
}
void BM_bollinger_bands(benchmark::State& s) { run(s, [](const Input& in) { return ind::bollinger_bands(in.table); }); }
void BM_macd(benchmark::State& s) { run(s, [](const Input& in) { return ind::macd(in.table); }); }
void BM_rsi(benchmark::State& s) { run(s, [](const Input& in) { return ind::rsi(in.table); }); }
void BM_atr(benchmark::State& s) { run(s, [](const Input& in) { return ind::atr(in.table); }); }
void BM_adx(benchmark::State& s) { run(s, [](const Input& in) { return ind::adx(in.table); }); }
void BM_obv(benchmark::State& s) { run(s, [](const Input& in) { return ind::obv(in.table); }); }
void BM_max_drawdown(benchmark::State& s) { run(s, [](const Input& in) { return perf::max_drawdown(in.table); }); }

#define HALVANE_BOTH_HEAPS(fn)                                                                               \
    BENCHMARK(fn)->Name(#fn "/cold")->Setup(cold_heap)->Arg(kMillion)->Arg(kTenMillion)->Unit(benchmark::kMillisecond); \
    BENCHMARK(fn)->Name(#fn "/warm")->Setup(warm_heap)->Arg(kMillion)->Arg(kTenMillion)->Unit(benchmark::kMillisecond)

HALVANE_BOTH_HEAPS(BM_returns);
HALVANE_BOTH_HEAPS(BM_moving_average);
HALVANE_BOTH_HEAPS(BM_exponential_moving_average);
HALVANE_BOTH_HEAPS(BM_rolling_std);
HALVANE_BOTH_HEAPS(BM_bollinger_bands);
HALVANE_BOTH_HEAPS(BM_macd);
HALVANE_BOTH_HEAPS(BM_rsi);
HALVANE_BOTH_HEAPS(BM_atr);
HALVANE_BOTH_HEAPS(BM_adx);
HALVANE_BOTH_HEAPS(BM_obv);
HALVANE_BOTH_HEAPS(BM_max_drawdown);

// ---- further measures, 10^6 rows on a warm heap ----

void BM_volatility(benchmark::State& s) { run(s, [](const Input& in) { return stats::volatility(in.table); }); }
void BM_stochastic(benchmark::State& s) { run(s, [](const Input& in) { return ind::stochastic(in.table); }); }
void BM_cci(benchmark::State& s) { run(s, [](const Input& in) { return ind::cci(in.table); }); }
void BM_vwap(benchmark::State& s) { run(s, [](const Input& in) { return ind::vwap(in.table); }); }
void BM_performance_summary(benchmark::State& s) {
    run(s, [](const Input& in) { return perf::performance_summary(in.table); });
}
void BM_drawdown(benchmark::State& s) { run(s, [](const Input& in) { return perf::drawdown(in.table); }); }
void BM_correlation(benchmark::State& s) {
    run(s, [](const Input& in) { return stats::correlation(in.table, market()); });
}
void BM_beta(benchmark::State& s) { run(s, [](const Input& in) { return stats::beta(in.table, market()); }); }
void BM_information_ratio(benchmark::State& s) {
    run(s, [](const Input& in) { return perf::information_ratio(in.table, market()); });
}
void BM_treynor_ratio(benchmark::State& s) {
    run(s, [](const Input& in) { return perf::treynor_ratio(in.table, market()); });
}
void BM_jensen_alpha(benchmark::State& s) {
    run(s, [](const Input& in) { return perf::jensen_alpha(in.table, market()); });
}

#define HALVANE_WARM(fn) BENCHMARK(fn)->Setup(warm_heap)->Arg(kMillion)->Unit(benchmark::kMillisecond)

HALVANE_WARM(BM_volatility);
HALVANE_WARM(BM_stochastic);
HALVANE_WARM(BM_cci);
HALVANE_WARM(BM_vwap);
HALVANE_WARM(BM_performance_summary);
HALVANE_WARM(BM_drawdown);
HALVANE_WARM(BM_correlation);
HALVANE_WARM(BM_beta);
HALVANE_WARM(BM_information_ratio);
HALVANE_WARM(BM_treynor_ratio);
HALVANE_WARM(BM_jensen_alpha);

}  // namespace
