// Insight-engine figures: the three single-table functions on one daily table of 10^5 rows, the two map
// functions over 100 holdings of 1,250 rows on the same dates (random walks with a volume column).
//
// Each function is timed as a user calls it, once per process ("cold", registered first, a single
// call) and repeatedly ("warm"). The warm runs also time, in the same loop, the statistics, indicator
// and performance calls the function makes, and report "outside_pct": the share of the function's time
// spent outside them (building maps, the rules, the volume average of detect_patterns).

#include "halvane/analysis/indicators.hpp"
#include "halvane/analysis/insights.hpp"
#include "halvane/analysis/performance.hpp"
#include "halvane/analysis/stats.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/stats.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ind = halvane::analysis::indicators;
namespace ins = halvane::analysis::insights;
namespace perf = halvane::analysis::performance;
namespace stats = halvane::analysis::stats;
using halvane::analysis::FrameMap;
using halvane::frame::Column;
using halvane::frame::DataFrame;
using halvane::frame::Series;

namespace {

constexpr std::size_t kRows = 100'000;
constexpr std::size_t kHoldings = 100;
constexpr std::size_t kHoldingRows = 1'250;
constexpr std::int64_t kDay = 86'400'000'000'000LL;

DataFrame random_walk(std::size_t rows, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> step(0.0005, 0.015);
    std::uniform_real_distribution<double> lots(1e4, 5e5);
    std::vector<double> close(rows), volume(rows);
    std::vector<std::int64_t> days(rows);
    double price = 100.0;
    for (std::size_t i = 0; i < rows; ++i) {
        price *= std::exp(step(gen));
        close[i] = price;
        volume[i] = std::floor(lots(gen));
        days[i] = static_cast<std::int64_t>(i) * kDay;
    }
    halvane::frame::ColumnList cols;
    cols.emplace_back("CLOSE", Column::float64(std::move(close)));
    cols.emplace_back("VOLUME", Column::float64(std::move(volume)));
    return DataFrame::from_columns(std::move(cols), halvane::frame::Index(Column::datetime(std::move(days)), "DATE"));
}

const DataFrame& big_table() {
    static const DataFrame table = random_walk(kRows, 2024);
    return table;
}

const FrameMap& holdings() {
    static const FrameMap map = [] {
        FrameMap m;
        for (std::size_t i = 0; i < kHoldings; ++i) {
            std::string symbol = "S";
            symbol += std::to_string(i);
            m.emplace_back(std::move(symbol), random_walk(kHoldingRows, 100 + i));
        }
        return m;
    }();
    return map;
}

// The statistics, indicator and performance calls each function makes, in its order.

void stock_calls(const DataFrame& df) {
    benchmark::DoNotOptimize(halvane::frame::mean(stats::volatility(df)));
    benchmark::DoNotOptimize(perf::cumulative_returns(df));
    benchmark::DoNotOptimize(perf::sharpe_ratio(df, 0.08));
    benchmark::DoNotOptimize(perf::sortino_ratio(df, 0.08));
    benchmark::DoNotOptimize(perf::max_drawdown(df));
    benchmark::DoNotOptimize(perf::win_rate(df));
    benchmark::DoNotOptimize(perf::annualized_return(df));
    benchmark::DoNotOptimize(perf::annualized_volatility(df));
    benchmark::DoNotOptimize(ind::rsi(df));
    benchmark::DoNotOptimize(ind::macd(df));
    benchmark::DoNotOptimize(ind::bollinger_bands(df));
    benchmark::DoNotOptimize(stats::detail::_get_price_column(df));
}

void signal_calls(const DataFrame& df) {
    benchmark::DoNotOptimize(ind::rsi(df));
    benchmark::DoNotOptimize(ind::macd(df));
    benchmark::DoNotOptimize(ind::moving_average(df, 20));
    benchmark::DoNotOptimize(stats::detail::_get_price_column(df));
    benchmark::DoNotOptimize(ind::bollinger_bands(df));
    benchmark::DoNotOptimize(stats::detail::_get_price_column(df));
}

void pattern_calls(const DataFrame& df) {
    benchmark::DoNotOptimize(stats::detail::_get_price_column(df));
    benchmark::DoNotOptimize(ind::moving_average(df, 20));
    if (df.num_rows() >= 50) benchmark::DoNotOptimize(ind::moving_average(df, 50));
    benchmark::DoNotOptimize(ind::bollinger_bands(df));
    benchmark::DoNotOptimize(ind::rsi(df));
    benchmark::DoNotOptimize(ind::macd(df));
    benchmark::DoNotOptimize(stats::returns(df));
}

void portfolio_calls(const FrameMap& map) {
    for (const auto& [symbol, df] : map) stock_calls(df);
    for (const auto& [symbol, df] : map) {
        benchmark::DoNotOptimize(stats::returns(df));
        benchmark::DoNotOptimize(halvane::frame::mean(stats::volatility(df)));
        benchmark::DoNotOptimize(perf::sharpe_ratio(df, 0.08));
    }
    for (std::size_t i = 0; i < map.size(); ++i)
        for (std::size_t j = i + 1; j < map.size(); ++j)
            benchmark::DoNotOptimize(stats::correlation(map[i].second, map[j].second));
}

void sentiment_calls(const FrameMap& map) {
    for (const auto& [symbol, df] : map) signal_calls(df);
}

using Clock = std::chrono::steady_clock;

double seconds_of(const auto& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Times `fn` under the benchmark's own clock; the warm runs also time `calls` beside it.
template <class Fn, class Calls>
void run(benchmark::State& state, const Fn& fn, const Calls& calls, bool compare) {
    (void)big_table();  // the tables are built before the timed loop
    (void)holdings();
    double in_fn = 0;
    double in_calls = 0;
    for (auto _ : state) {
        in_fn += seconds_of([&] { benchmark::DoNotOptimize(fn()); });
        if (compare) {
            state.PauseTiming();
            in_calls += seconds_of(calls);
            state.ResumeTiming();
        }
    }
    if (compare) state.counters["outside_pct"] = 100.0 * (in_fn - in_calls) / in_fn;
}

void BM_interpret_stock(benchmark::State& s, bool warm) {
    run(s, [] { return ins::interpret_stock(big_table(), "BIG"); }, [] { stock_calls(big_table()); }, warm);
}
void BM_generate_trading_signals(benchmark::State& s, bool warm) {
    run(s, [] { return ins::generate_trading_signals(big_table(), "BIG"); }, [] { signal_calls(big_table()); }, warm);
}
void BM_detect_patterns(benchmark::State& s, bool warm) {
    run(s, [] { return ins::detect_patterns(big_table(), "BIG"); }, [] { pattern_calls(big_table()); }, warm);
}
void BM_interpret_portfolio(benchmark::State& s, bool warm) {
    run(s, [] { return ins::interpret_portfolio(holdings()); }, [] { portfolio_calls(holdings()); }, warm);
}
void BM_market_sentiment_analysis(benchmark::State& s, bool warm) {
    run(s, [] { return ins::market_sentiment_analysis(holdings()); }, [] { sentiment_calls(holdings()); }, warm);
}

// The cold runs come first, one call each, before any warm run has touched the heap.
#define HALVANE_COLD(fn) BENCHMARK_CAPTURE(fn, cold, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
#define HALVANE_WARM(fn) BENCHMARK_CAPTURE(fn, warm, true)->Unit(benchmark::kMillisecond)->UseRealTime()

HALVANE_COLD(BM_interpret_stock);
HALVANE_COLD(BM_generate_trading_signals);
HALVANE_COLD(BM_detect_patterns);
HALVANE_COLD(BM_interpret_portfolio);
HALVANE_COLD(BM_market_sentiment_analysis);
HALVANE_WARM(BM_interpret_stock);
HALVANE_WARM(BM_generate_trading_signals);
HALVANE_WARM(BM_detect_patterns);
HALVANE_WARM(BM_interpret_portfolio);
HALVANE_WARM(BM_market_sentiment_analysis);

}  // namespace
