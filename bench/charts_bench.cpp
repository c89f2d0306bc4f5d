// Chart benchmarks: the price chart of 250 rows (candlesticks and volume, 12 x 8 in) saved at 300 dpi
// with the tight box, and the correlation heat map of 30 symbols x 250 rows (18 x 16 in) rendered at
// 300 dpi, each as data, model (the chart call: figure, artists, layout), rasterising, PNG encoding,
// and all together as a user calls it; and the indicator columns of 10^6 rows (values/s). The
// */cold cases run once, first, in a fresh process: what a user pays for one chart.
//
// Beside ../shared/bench/ref_chart.py, which draws the same two pictures through the most widely used
// plotting library from the data these charts drew: with HALVANE_BENCH_CHART_DATA naming a folder,
// the case BM_ReferenceInputs writes there, from the two figures as drawn, ohlcv.csv (the table the
// price chart drew), heat_matrix.csv, heat_texts.csv and heat_labels.csv (the heat map's cells, its
// cell texts and its labels); `bench/reference/compare.py charts` does that first, then runs both
// sides alternately.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/charts.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/ops.hpp"
#include "halvane/frame/stats.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/files.hpp"
#include "plot/sample_figures.hpp"
#include "render_support.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_prices.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;
namespace plot = halvane::plot;
namespace plots = halvane::testing::plots;

using halvane::bench::kDpi;
constexpr std::int64_t kDayNs = 86'400'000'000'000;
constexpr std::int64_t kLastDay = 1'767'225'600;  // 2026-01-01

std::string scratch(const char* name) { return halvane::bench::scratch("halvane_charts_bench_", name); }

frame::Index dates(const std::vector<double>& days) {
    std::vector<std::int64_t> ns;
    for (const double d : days) ns.push_back(static_cast<std::int64_t>(d) * kDayNs);
    return frame::Index(frame::Column::datetime(std::move(ns)), "DATE");
}

// 250 trading days of OHLCV, the walk the figure benchmarks draw.
const frame::DataFrame& prices() {
    static const frame::DataFrame df = [] {
        const plots::Ohlcv d = plots::sample_ohlcv(250);
        return frame::DataFrame::from_columns({{"OPEN", frame::Column::float64(d.open)},
                                               {"HIGH", frame::Column::float64(d.high)},
                                               {"LOW", frame::Column::float64(d.low)},
                                               {"CLOSE", frame::Column::float64(d.close)},
                                               {"VOLUME", frame::Column::float64(d.volume)}},
                                              dates(d.dates));
    }();
    return df;
}

// 30 symbols of 250 closes driven by three shared factors.
const std::vector<frame::DataFrame>& universe() {
    static const std::vector<frame::DataFrame> tables = [] {
        std::mt19937_64 rng(7);
        std::normal_distribution<double> z(0, 0.01);
        const plots::Ohlcv d = plots::sample_ohlcv(250);
        std::vector<std::vector<double>> factors(3, std::vector<double>(250));
        for (auto& f : factors)
            for (auto& v : f) v = z(rng);
        std::vector<frame::DataFrame> out;
        for (std::size_t i = 0; i < 30; ++i) {
            const double load = 0.3 + 0.6 * static_cast<double>(i % 5) / 4.0;
            std::vector<double> close(250);
            double c = 100;
            for (std::size_t t = 0; t < 250; ++t) {
                c *= 1 + load * factors[i % 3][t] * (i % 7 == 3 ? -1 : 1) + 0.5 * z(rng);
                close[t] = c;
            }
            out.push_back(frame::DataFrame::from_columns({{"CLOSE", frame::Column::float64(std::move(close))}}, dates(d.dates)));
        }
        return out;
    }();
    return tables;
}

std::vector<std::string> symbols() {
    std::vector<std::string> out;
    for (int i = 0; i < 30; ++i) out.push_back(fmt::format("SYM{}", i + 1));
    return out;
}

// The charts read the tables above; "ABC" is the price table, "SYMn" the heat map's symbols.
void use_tables() {
    charts::set_data_source({.history = [](std::string_view symbol, std::string_view) -> std::optional<frame::DataFrame> {
        if (symbol == "ABC") return prices();
        if (symbol.starts_with("SYM")) return universe().at(std::stoul(std::string(symbol.substr(3))) - 1);
        return std::nullopt;
    }});
}

charts::FigurePtr price_chart(std::optional<std::string> path = std::nullopt) {
    use_tables();
    return charts::create_price_chart("ABC", {.save_path = std::move(path)});
}

charts::FigurePtr heat_chart() {
    use_tables();
    return charts::create_correlation_heatmap(symbols());
}

void save_price_chart(benchmark::State& state) {
    if (!price_chart(scratch("price.png"))) state.SkipWithError("no price chart");
}

void save_heat_chart(benchmark::State& state) {
    const auto fig = heat_chart();
    if (!fig) return state.SkipWithError("no heat map");
    fig->save(scratch("heat.png"), kDpi, false);
}

// ---- the reference's inputs --------------------------------------------------------------------

// Numbers with 17 significant digits: the reference reads back the same doubles.
std::string digits(double v) { return fmt::format("{:.17g}", v); }

void write_reference_inputs(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    // The price chart draws the table its data source gives, row by row.
    const frame::DataFrame& p = prices();
    if (!price_chart()) throw std::runtime_error("no price chart");
    std::string csv = "DATE,OPEN,HIGH,LOW,CLOSE,VOLUME\n";
    const auto ns = p.index().level(0).datetime_data();
    const plot::DateFormatter day("%Y-%m-%d");
    for (std::size_t i = 0; i < p.num_rows(); ++i) {
        csv += day(static_cast<double>(ns[i] / kDayNs));
        for (const char* c : {"OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"}) {
            csv += ',';
            csv += digits(p.float64(c)[i]);
        }
        csv += '\n';
    }
    halvane::util::write_file_atomically((dir / "ohlcv.csv").string(), csv);
    // The heat map's cells, texts and labels as the chart computed them.
    const auto fig = heat_chart();
    const plot::HeatMap* heat = fig ? fig->axes(0).heatmap() : nullptr;
    if (!heat) throw std::runtime_error("no heat map");
    std::string matrix, texts;
    for (std::size_t r = 0; r < heat->rows; ++r) {
        for (std::size_t c = 0; c < heat->cols; ++c) {
            if (c) matrix += ',', texts += ',';
            matrix += digits(heat->value(r, c));
            texts += heat->cell_text(r, c).value_or("");
        }
        matrix += '\n';
        texts += '\n';
    }
    halvane::util::write_file_atomically((dir / "heat_matrix.csv").string(), matrix);
    halvane::util::write_file_atomically((dir / "heat_texts.csv").string(), texts);
    halvane::util::write_file_atomically((dir / "heat_labels.csv").string(), fmt::format("{}\n", fmt::join(heat->col_labels, ",")));
}

void BM_ReferenceInputs(benchmark::State& state, std::string dir) {
    for (auto _ : state) write_reference_inputs(dir);
}

// Registered only where a folder is named, so that a plain run writes nothing.
const bool registered_inputs = [] {
    if (const char* dir = std::getenv("HALVANE_BENCH_CHART_DATA"); dir && *dir)
        benchmark::RegisterBenchmark("BM_ReferenceInputs", BM_ReferenceInputs, std::string(dir))->Iterations(1);
    return true;
}();

// ---- first call in the process ----------------------------------------------------------------

void BM_PriceChart_Together_cold(benchmark::State& state) {
    for (auto _ : state) save_price_chart(state);
}
BENCHMARK(BM_PriceChart_Together_cold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Heatmap_Together_cold(benchmark::State& state) {
    for (auto _ : state) save_heat_chart(state);
}
BENCHMARK(BM_Heatmap_Together_cold)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10^6 closes of a seeded random walk.
const frame::DataFrame& million_closes() {
    static const frame::DataFrame df = [] {
        std::mt19937_64 rng(3);
        std::normal_distribution<double> z(0, 0.01);
        std::vector<double> close(1'000'000);
        double c = 100;
        for (auto& v : close) v = c *= 1 + z(rng);
        return frame::DataFrame::from_columns({{"CLOSE", frame::Column::float64(std::move(close))}});
    }();
    return df;
}

void BM_TechnicalIndicators_cold(benchmark::State& state) {
    const frame::DataFrame& base = million_closes();
    frame::DataFrame df;
    for (auto _ : state) {
        state.PauseTiming();
        df = base;  // a fresh table, the previous result released outside the timing
        state.ResumeTiming();
        charts::detail::_add_technical_indicators(df);
        benchmark::DoNotOptimize(df);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_TechnicalIndicators_cold)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- price chart ------------------------------------------------------------------------------

// The 250-day end-of-day series through the default data source: fetched from the fixture portal,
// decoded, read, cut to the period and beautified (the response cache emptied every time).
void BM_PriceChart_Data(benchmark::State& state) {
    static halvane::testing::FixtureServer server;
    std::vector<halvane::testing::DailyBar> bars;
    const plots::Ohlcv d = plots::sample_ohlcv(250);
    const std::int64_t first = kLastDay / 86'400 - 360;
    for (std::size_t i = 0; i < d.size(); ++i)
        bars.push_back({(first + static_cast<std::int64_t>(d.dates[i] - d.dates[0])) * 86'400, d.open[i], d.high[i],
                        d.low[i], d.close[i], static_cast<std::int64_t>(d.volume[i])});
    server.route("GET", "/timeseries/eod/ABC", halvane::testing::Reply::json(halvane::testing::pages::eod_series_json(bars)));
    halvane::endpoints::constants::set_portal_base_url(server.base_url());
    halvane::util::ScopedClock clock(std::make_shared<halvane::util::ManualClock>(static_cast<double>(kLastDay)));
    charts::set_data_source({});
    const auto history = charts::data_source().history;
    for (auto _ : state) {
        halvane::core::cache::cache_clear();
        halvane::core::fetchers::detail::_reset_throttle();
        const auto table = history("ABC", "1y");
        if (!table || table->num_rows() != 250) state.SkipWithError("series not read");
    }
    state.SetItemsProcessed(state.iterations() * 250);
}
BENCHMARK(BM_PriceChart_Data)->Unit(benchmark::kMillisecond);

void BM_PriceChart_Model(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(price_chart());
}
BENCHMARK(BM_PriceChart_Model)->Unit(benchmark::kMillisecond);

void BM_PriceChart_Rasterise(benchmark::State& state) {
    halvane::bench::time_rasterise(state, *price_chart(), true);
}
BENCHMARK(BM_PriceChart_Rasterise)->Unit(benchmark::kMillisecond);

void BM_PriceChart_Encode(benchmark::State& state) {
    halvane::bench::time_encode(state, *price_chart(), true);
}
BENCHMARK(BM_PriceChart_Encode)->Unit(benchmark::kMillisecond);

void BM_PriceChart_Together(benchmark::State& state) {
    for (auto _ : state) save_price_chart(state);
}
BENCHMARK(BM_PriceChart_Together)->Unit(benchmark::kMillisecond);

// ---- correlation heat map ----------------------------------------------------------------------

// What the chart computes before it draws: 30 close series aligned on their dates, their returns and
// the pairwise correlation matrix.
void BM_Heatmap_Data(benchmark::State& state) {
    const auto names = symbols();
    for (auto _ : state) {
        std::vector<std::pair<std::string, frame::Series>> closes;
        for (std::size_t i = 0; i < 30; ++i) closes.emplace_back(names[i], universe()[i]["CLOSE"]);
        benchmark::DoNotOptimize(frame::corr(frame::pct_change(frame::from_series(closes))));
    }
}
BENCHMARK(BM_Heatmap_Data)->Unit(benchmark::kMillisecond);

void BM_Heatmap_Model(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(heat_chart());
}
BENCHMARK(BM_Heatmap_Model)->Unit(benchmark::kMillisecond);

void BM_Heatmap_Rasterise(benchmark::State& state) {
    halvane::bench::time_rasterise(state, *heat_chart(), false);
}
BENCHMARK(BM_Heatmap_Rasterise)->Unit(benchmark::kMillisecond);

void BM_Heatmap_Encode(benchmark::State& state) {
    halvane::bench::time_encode(state, *heat_chart(), false);
}
BENCHMARK(BM_Heatmap_Encode)->Unit(benchmark::kMillisecond);

void BM_Heatmap_Together(benchmark::State& state) {
    for (auto _ : state) save_heat_chart(state);
}
BENCHMARK(BM_Heatmap_Together)->Unit(benchmark::kMillisecond);

// ---- indicator columns -------------------------------------------------------------------------

void BM_TechnicalIndicators(benchmark::State& state) {
    const frame::DataFrame& base = million_closes();
    frame::DataFrame df;
    for (auto _ : state) {
        state.PauseTiming();
        df = base;  // a fresh table, the previous result released outside the timing
        state.ResumeTiming();
        charts::detail::_add_technical_indicators(df);
        benchmark::DoNotOptimize(df);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_TechnicalIndicators)->Unit(benchmark::kMillisecond);

// Leaves no scratch file behind.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove(scratch("price.png"), ec);
        std::filesystem::remove(scratch("heat.png"), ec);
    }
} cleanup;

}  // namespace
