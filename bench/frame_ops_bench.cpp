// Throughput of the table operations over 10^6 doubles (items/s = values/s), with a memcpy of the same
// array as the yardstick, and a group-by of 10^6 rows over 1,000 keys.
#include "halvane/frame/groupby.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/frame/stats.hpp"
#include "halvane/frame/window.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace k = halvane::frame::kernels;
namespace hf = halvane::frame;

namespace {

// Length of the shared arrays, 8 MB each as doubles. The kernels that take two inputs rely on both
// having this length.
constexpr std::size_t kN = 1'000'000;

// A price-like random walk around 100 with a few gaps.
const std::vector<double>& prices() {
    // Filled once, on the first call, and shared from then on. The fixed seed makes the values the
    // same in each run.
    static const std::vector<double> v = [] {
        std::vector<double> x(kN);
        std::mt19937_64 gen(42);
        std::normal_distribution<double> step(0.0, 0.01);
        double p = 100.0;
        for (auto& e : x) {
            // Steps are relative to the current value: a draw of 0.01 takes 100 to 101, and the
            // same draw then takes 101 to 102.01.
            p *= 1.0 + step(gen);
            e = p;
        }
        return x;
    }();
    return v;
}

// The walk plus independent noise with a deviation of 0.5. The two series are clearly related but
// not equal, so the correlations have real work to do.
const std::vector<double>& other_prices() {
    static const std::vector<double> v = [] {
        std::vector<double> x(prices());
        std::mt19937_64 gen(7);
        std::normal_distribution<double> noise(0.0, 0.5);
        for (auto& e : x) e += noise(gen);
        return x;
    }();
    return v;
}

// Common frame for the kernels. Input and output exist before the loop, so a kernel's time
// includes no allocation but its own. Giving out the pointer and then clobbering memory forces the
// results to be written, so the compiler cannot drop the work. The output is reused and keeps its
// old values when f writes only part of it.
template <class F>
void run(benchmark::State& state, F f) {
    const auto& x = prices();
    std::vector<double> out(x.size());
    for (auto _ : state) {
        f(x, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
    // Counts the bytes of the input once, 8 MB per iteration, even for kernels that read a second
    // array or write little.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * x.size() * sizeof(double)));
}

void BM_Memcpy(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { std::memcpy(out.data(), x.data(), x.size() * sizeof(double)); });
}
BENCHMARK(BM_Memcpy);

// A second yardstick beside memcpy: one multiplication per value, as the compiler handles a simple
// loop.
void BM_PlainLoop(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) {
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[i] * 2.0;
    });
}
BENCHMARK(BM_PlainLoop);

void BM_RollingMean(benchmark::State& state) {
    const auto w = static_cast<std::size_t>(state.range(0));
    run(state, [w](const auto& x, auto& out) { k::rolling_mean(x, out, w); });
}
// A short and a long window: a similar rate for both means that the cost per value does not grow
// with the window.
BENCHMARK(BM_RollingMean)->Arg(20)->Arg(250);

void BM_RollingStd(benchmark::State& state) {
    const auto w = static_cast<std::size_t>(state.range(0));
    run(state, [w](const auto& x, auto& out) { k::rolling_std(x, out, w); });
}
BENCHMARK(BM_RollingStd)->Arg(20)->Arg(250);

void BM_RollingMin(benchmark::State& state) {
    const auto w = static_cast<std::size_t>(state.range(0));
    run(state, [w](const auto& x, auto& out) { k::rolling_min(x, out, w); });
}
BENCHMARK(BM_RollingMin)->Arg(14)->Arg(250);

void BM_RollingMax(benchmark::State& state) {
    const auto w = static_cast<std::size_t>(state.range(0));
    run(state, [w](const auto& x, auto& out) { k::rolling_max(x, out, w); });
}
BENCHMARK(BM_RollingMax)->Arg(14)->Arg(250);

void BM_RollingCorr(benchmark::State& state) {
    // Fetched before run() starts its loop, so the noise series is not built on the clock.
    const auto& y = other_prices();
    run(state, [&](const auto& x, auto& out) { k::rolling_corr(x, y, out, 30); });
}
BENCHMARK(BM_RollingCorr);

void BM_EwmMean(benchmark::State& state) {
    // The smoothing factor is worked out once, outside the loop. Only the middle of the three
    // options is given; the other two stay empty.
    const k::EwmParams p{k::ewm_alpha(std::nullopt, 20.0, std::nullopt)};
    run(state, [&](const auto& x, auto& out) { k::ewm_mean(x, out, p); });
}
BENCHMARK(BM_EwmMean);

void BM_PctChange(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { k::pct_change(x, out, 1); });
}
BENCHMARK(BM_PctChange);

void BM_Cumprod(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { k::cumprod(x, out); });
}
BENCHMARK(BM_Cumprod);

void BM_Shift(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { k::shift(x, out, 1); });
}
BENCHMARK(BM_Shift);

// A reduction yields one number, and storing it in out[0] puts it behind the same barrier as the
// full arrays. Items still count the values read, so the rate compares with the other kernels.
void BM_Sum(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { out[0] = k::sum(x); });
}
BENCHMARK(BM_Sum);

void BM_Mean(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { out[0] = k::mean(x); });
}
BENCHMARK(BM_Mean);

void BM_Var(benchmark::State& state) {
    run(state, [](const auto& x, auto& out) { out[0] = k::var(x); });
}
BENCHMARK(BM_Var);

// A window function as callers write one: the mean absolute deviation of the window.
void BM_RollingApply(benchmark::State& state) {
    const auto w = static_cast<std::size_t>(state.range(0));
    // Two passes: first the mean, then the average distance from it. For 1, 2, 6 the mean is 3,
    // the distances are 2, 1 and 3, and the result is 2. An empty window would divide by zero and
    // give NaN.
    const k::WindowFn mad = [](std::span<const double> v) {
        double m = 0.0;
        for (const double e : v) m += e;
        m /= static_cast<double>(v.size());
        double d = 0.0;
        for (const double e : v) d += std::fabs(e - m);
        return d / static_cast<double>(v.size());
    };
    run(state, [&](const auto& x, auto& out) { k::rolling_apply(x, out, w, mad); });
}
// Unlike a running sum, the callback reads its whole window twice, so its work grows with the
// width: 6 reads for a window of 3 and 40 for one of 20.
BENCHMARK(BM_RollingApply)->Arg(3)->Arg(20);

void BM_Corr(benchmark::State& state) {
    const auto& y = other_prices();
    run(state, [&](const auto& x, auto& out) { out[0] = k::corr(x, y); });
}
BENCHMARK(BM_Corr);

// ---- the same through series (index shared, one result vector) ----

const hf::Series& price_series() {
    // Copies the prices into a series once; the range index has the same length as the data.
    static const hf::Series s(hf::Index::range(kN), prices(), "CLOSE");
    return s;
}

// Counterpart of run() for series. Here f returns a new object, so creating and freeing the result
// is part of each iteration. Set against the kernel with the same window, the difference is the
// cost of the series layer.
template <class F>
void run_series(benchmark::State& state, F f) {
    const auto& s = price_series();
    for (auto _ : state) {
        auto r = f(s);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}

void BM_SeriesRollingMean(benchmark::State& state) {
    run_series(state, [](const hf::Series& s) { return hf::rolling(s, 20).mean(); });
}
BENCHMARK(BM_SeriesRollingMean);

void BM_SeriesRollingStd(benchmark::State& state) {
    run_series(state, [](const hf::Series& s) { return hf::rolling(s, 20).std(); });
}
BENCHMARK(BM_SeriesRollingStd);

void BM_SeriesEwmMean(benchmark::State& state) {
    run_series(state, [](const hf::Series& s) { return hf::ewm(s, {.span = 20}).mean(); });
}
BENCHMARK(BM_SeriesEwmMean);

void BM_SeriesCorr(benchmark::State& state) {
    // Static, so it is built once and the lambda can use it without a capture. Its range index is
    // made separately but matches that of price_series().
    static const hf::Series other(hf::Index::range(kN), other_prices());
    run_series(state, [](const hf::Series& s) { return hf::corr(s, other); });
}
BENCHMARK(BM_SeriesCorr);

// ---- group-by: 10^6 rows over 1,000 keys, items = rows ----

// Keys: 0 one int64 column, 1 one text column, 2 a text column and an int64 column (40 x 25 pairs).
hf::DataFrame keyed_table(int keys) {
    std::mt19937_64 gen(5);
    // Both bounds are included, which gives the 1,000 possible keys.
    std::uniform_int_distribution<std::int64_t> key(0, 999);
    std::vector<std::int64_t> ids(kN);
    for (auto& id : ids) id = key(gen);
    hf::ColumnList cols;
    if (keys == 0) {
        cols.emplace_back("KEY", hf::Column::int64(std::move(ids)));
    } else {
        std::vector<std::string> names(kN);
        // The names must be made before the ids are reduced below. With two key columns, id 537
        // becomes SYM0021 here (537 / 25 = 21) and day 12 there (537 - 525). Quotient and
        // remainder together identify the id, so all three layouts form the same groups.
        for (std::size_t i = 0; i < kN; ++i) names[i] = fmt::format("SYM{:04d}", keys == 1 ? ids[i] : ids[i] / 25);
        cols.emplace_back("KEY", hf::Column::text(std::move(names)));
        if (keys == 2) {
            for (auto& id : ids) id %= 25;
            cols.emplace_back("DAY", hf::Column::int64(std::move(ids)));
        }
    }
    // The two value columns are copies of the shared arrays; their names serve the aggregation and
    // say nothing about the contents.
    cols.emplace_back("CHANGE", hf::Column::float64(prices()));
    cols.emplace_back("VOLUME", hf::Column::float64(other_prices()));
    return hf::DataFrame::from_columns(std::move(cols));
}

void BM_GroupByMeanSum(benchmark::State& state) {
    // All three tables are built on the first call, whichever kind runs first, and kept for later
    // calls, so the construction stays out of the loop.
    static const hf::DataFrame tables[] = {keyed_table(0), keyed_table(1), keyed_table(2)};
    const auto kind = state.range(0);
    const hf::DataFrame& df = tables[kind];
    const hf::Labels keys = kind == 2 ? hf::Labels{"KEY", "DAY"} : hf::Labels("KEY");
    for (auto _ : state) {
        // Grouping is repeated inside the loop, so the time covers finding the groups as well as
        // the mean and the sum.
        const auto g = hf::groupby(df, keys);
        auto r = g.agg({{"CHANGE", hf::Agg::Mean}, {"VOLUME", hf::Agg::Sum}});
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * df.num_rows()));
    state.SetLabel(kind == 0 ? "int64 keys" : kind == 1 ? "text keys" : "text and int64 keys");
}
BENCHMARK(BM_GroupByMeanSum)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// One call, as a user makes it.
BENCHMARK(BM_GroupByMeanSum)->Name("BM_GroupByMeanSum/cold")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
