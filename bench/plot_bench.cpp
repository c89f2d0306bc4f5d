// Figure benchmarks: the 250-row candlestick + volume figure (12 x 8 in, 300 dpi, tight box) and the
// 30 x 30 annotated correlation heat map (18 x 16 in, 300 dpi), each as model build (artists and
// layout), rasterising, PNG encoding, and all together as a chart saves it. The */cold cases run
// once, first, in a fresh process: what a user pays for one chart (font loading included).
//
// These are the gallery's figures (tests/plot/sample_figures.hpp); the pictures that
// ../shared/bench/ref_chart.py draws the same way are the chart benchmark's (charts_bench.cpp).

#include "plot/sample_figures.hpp"
#include "render_support.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace plot = halvane::plot;
namespace plots = halvane::testing::plots;

using halvane::bench::kDpi;

const plots::Ohlcv& prices() {
    static const plots::Ohlcv d = plots::sample_ohlcv(250);
    return d;
}

std::string scratch(const char* name) { return halvane::bench::scratch("halvane_bench_", name); }

void save_candles() {
    const auto fig = plots::candlestick_figure(prices());
    fig->save(scratch("candle.png"), kDpi, true);
}

void save_heat() {
    const auto fig = plots::heatmap_figure(30);
    fig->save(scratch("heat.png"), kDpi, false);
}

// ---- first call in the process ----------------------------------------------------------------

void BM_Candlestick_Together_cold(benchmark::State& state) {
    for (auto _ : state) save_candles();
}
BENCHMARK(BM_Candlestick_Together_cold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HeatMap_Together_cold(benchmark::State& state) {
    for (auto _ : state) save_heat();
}
BENCHMARK(BM_HeatMap_Together_cold)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- warm -------------------------------------------------------------------------------------

void BM_Candlestick_Model(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plots::candlestick_figure(prices()));
}
BENCHMARK(BM_Candlestick_Model)->Unit(benchmark::kMillisecond);

void BM_Candlestick_Rasterise(benchmark::State& state) {
    halvane::bench::time_rasterise(state, *plots::candlestick_figure(prices()), true);
}
BENCHMARK(BM_Candlestick_Rasterise)->Unit(benchmark::kMillisecond);

void BM_Candlestick_Encode(benchmark::State& state) {
    halvane::bench::time_encode(state, *plots::candlestick_figure(prices()), true);
}
BENCHMARK(BM_Candlestick_Encode)->Unit(benchmark::kMillisecond);

void BM_Candlestick_Together(benchmark::State& state) {
    for (auto _ : state) save_candles();
}
BENCHMARK(BM_Candlestick_Together)->Unit(benchmark::kMillisecond);

void BM_HeatMap_Model(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plots::heatmap_figure(30));
}
BENCHMARK(BM_HeatMap_Model)->Unit(benchmark::kMillisecond);

void BM_HeatMap_Rasterise(benchmark::State& state) {
    halvane::bench::time_rasterise(state, *plots::heatmap_figure(30), false);
}
BENCHMARK(BM_HeatMap_Rasterise)->Unit(benchmark::kMillisecond);

void BM_HeatMap_Encode(benchmark::State& state) {
    halvane::bench::time_encode(state, *plots::heatmap_figure(30), false);
}
BENCHMARK(BM_HeatMap_Encode)->Unit(benchmark::kMillisecond);

void BM_HeatMap_Together(benchmark::State& state) {
    for (auto _ : state) save_heat();
}
BENCHMARK(BM_HeatMap_Together)->Unit(benchmark::kMillisecond);

// Leaves no scratch file behind.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove(scratch("candle.png"), ec);
        std::filesystem::remove(scratch("heat.png"), ec);
    }
} cleanup;

}  // namespace
