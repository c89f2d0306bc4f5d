// Analysis figures on one OHLCV table of 10^6 hourly rows (a random walk over a date-time index): each
// indicator and measure as a user calls it, in values (rows) per second, with "x_memcpy", the time of a
// call over the time of a memcpy of the price column. The two-table measures pair it with a second walk
// over the same hours.

#include "halvane/analysis/indicators.hpp"
#include "halvane/analysis/performance.hpp"
#include "halvane/analysis/stats.hpp"
#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ind = halvane::analysis::indicators;
namespace perf = halvane::analysis::performance;
namespace stats = halvane::analysis::stats;
using halvane::frame::Column;
using halvane::frame::DataFrame;

namespace {

constexpr std::size_t kRows = 1'000'000;

DataFrame random_walk(std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> step(0.0, 0.01);
    std::uniform_real_distribution<double> wick(0.0, 0.01);
    std::uniform_int_distribution<std::int64_t> lots(1'000, 500'000);
    std::vector<double> open(kRows), high(kRows), low(kRows), close(kRows);
    std::vector<std::int64_t> volume(kRows), hours(kRows);
    double price = 100.0;
    for (std::size_t i = 0; i < kRows; ++i) {
        open[i] = price;
        price *= std::exp(step(gen));
        close[i] = price;
        high[i] = std::max(open[i], close[i]) * (1.0 + wick(gen));
        low[i] = std::min(open[i], close[i]) * (1.0 - wick(gen));
        volume[i] = lots(gen);
        hours[i] = static_cast<std::int64_t>(i) * 3'600'000'000'000LL;
    }
    halvane::frame::ColumnList cols;
    cols.emplace_back("Open", Column::float64(std::move(open)));
    cols.emplace_back("High", Column::float64(std::move(high)));
    cols.emplace_back("Low", Column::float64(std::move(low)));
    cols.emplace_back("Close", Column::float64(std::move(close)));
    cols.emplace_back("Volume", Column::int64(std::move(volume)));
    return DataFrame::from_columns(std::move(cols), halvane::frame::Index(Column::datetime(std::move(hours)), "TIME"));
}

const DataFrame& ohlcv() {
    static const DataFrame table = random_walk(2024);
    return table;
}

/// A second table over the same hours, for the measures against a market.
const DataFrame& market() {
    static const DataFrame table = random_walk(7);
    return table;
}

using Clock = std::chrono::steady_clock;

/// Seconds of one memcpy of the price column, the best of many.
double memcpy_seconds() {
    static const double best = [] {
        const auto src = ohlcv().float64("Close");
        std::vector<double> dst(src.size());
        double t = 1e9;
        for (int rep = 0; rep < 50; ++rep) {
            const auto start = Clock::now();
            std::memcpy(dst.data(), src.data(), src.size() * sizeof(double));
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
            t = std::min(t, std::chrono::duration<double>(Clock::now() - start).count());
        }
        return t;
    }();
    return best;
}

template <class Fn>
void run(benchmark::State& state, const Fn& fn) {
    const DataFrame& df = ohlcv();
    const double copy = memcpy_seconds();
    double spent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = fn(df);
        benchmark::DoNotOptimize(result);
        spent += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
    state.counters["x_memcpy"] = spent / static_cast<double>(state.iterations()) / copy;
}

void BM_memcpy_price_column(benchmark::State& state) {
    const auto src = ohlcv().float64("Close");
    std::vector<double> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(double));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_memcpy_price_column)->Unit(benchmark::kMillisecond);

void BM_returns(benchmark::State& s) { run(s, [](const DataFrame& df) { return stats::returns(df); }); }
void BM_volatility(benchmark::State& s) { run(s, [](const DataFrame& df) { return stats::volatility(df); }); }
void BM_moving_average(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::moving_average(df); }); }
void BM_exponential_moving_average(benchmark::State& s) {
    run(s, [](const DataFrame& df) { return ind::exponential_moving_average(df); });
}
void BM_bollinger_bands(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::bollinger_bands(df); }); }
void BM_macd(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::macd(df); }); }
void BM_rsi(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::rsi(df); }); }
void BM_stochastic(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::stochastic(df); }); }
void BM_atr(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::atr(df); }); }
void BM_adx(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::adx(df); }); }
void BM_obv(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::obv(df); }); }
void BM_vwap(benchmark::State& s) { run(s, [](const DataFrame& df) { return ind::vwap(df); }); }
void BM_max_drawdown(benchmark::State& s) { run(s, [](const DataFrame& df) { return perf::max_drawdown(df); }); }
void BM_performance_summary(benchmark::State& s) {
    run(s, [](const DataFrame& df) { return perf::performance_summary(df); });
}
void BM_drawdown(benchmark::State& s) { run(s, [](const DataFrame& df) { return perf::drawdown(df); }); }
void BM_correlation(benchmark::State& s) {
    run(s, [](const DataFrame& df) { return stats::correlation(df, market()); });
}
void BM_beta(benchmark::State& s) { run(s, [](const DataFrame& df) { return stats::beta(df, market()); }); }
void BM_information_ratio(benchmark::State& s) {
    run(s, [](const DataFrame& df) { return perf::information_ratio(df, market()); });
}
void BM_treynor_ratio(benchmark::State& s) {
    run(s, [](const DataFrame& df) { return perf::treynor_ratio(df, market()); });
}
void BM_jensen_alpha(benchmark::State& s) {
    run(s, [](const DataFrame& df) { return perf::jensen_alpha(df, market()); });
}

BENCHMARK(BM_returns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_volatility)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_moving_average)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exponential_moving_average)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bollinger_bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rsi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stochastic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_adx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_obv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vwap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_max_drawdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_performance_summary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_drawdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_correlation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_beta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_information_ratio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_treynor_ratio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jensen_alpha)->Unit(benchmark::kMillisecond);

}  // namespace
