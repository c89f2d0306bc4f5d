// Every chart at the edges of the figure sizes a caller may give: tiny and huge sides give a chart
// that renders (or, past the image's pixel limit, the drawing error), a side past the largest the
// figure error in the chart's error line.

#include "charts/chart_support.hpp"

#include "halvane/errors.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using halvane::testing::ChartTest;
using halvane::testing::daily;
using halvane::testing::walk;
namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;
namespace plot = halvane::plot;

using Labels = std::vector<std::string>;

std::uint32_t be32(const std::string& s, std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(s.at(i + k));
    return v;
}

class FigureSizeTest : public ChartTest {
protected:
    void SetUp() override {
        ChartTest::SetUp();
        // 60 days of every index and of six symbols in two sectors, with opens and volumes.
        const Labels symbols = {"BRV100", "BRV30", "HLM30", "ALLCAP", "AAA", "AAB", "AAC", "BBA", "BBB", "BBC"};
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            std::vector<double> close = walk(60, static_cast<unsigned>(i + 1), 0.5), open(60), volume(60, 1000);
            for (std::size_t d = 0; d < 60; ++d) open[d] = close[d] * (d % 2 ? 1.01 : 0.99);
            serve(symbols[i], daily(2024, 1, 1, close, open, volume));
        }
        const Labels board_symbols(symbols.begin() + 4, symbols.end());
        std::vector<frame::Value> sectors;
        for (const auto& s : board_symbols) sectors.emplace_back(s[0] == 'A' ? "Banks" : "Energy");
        serve_board(frame::DataFrame::from_columns(
            {{"Sector", frame::Column::from_values(sectors)},
             {"Change %", frame::Column::float64({1, -2, 0.5, 3, -1, 2})},
             {"Volume", frame::Column::float64({100, 200, 300, 400, 500, 600})}},
            frame::Index(frame::Column::text(board_symbols), "Symbol")));
    }
};

using Chart = std::function<charts::FigurePtr(plot::FigSize)>;

const std::vector<std::pair<std::string, Chart>>& every_chart() {
    static const std::vector<std::pair<std::string, Chart>> all = {
        {"candlestick", [](plot::FigSize s) { return charts::create_price_chart("AAA", {.figsize = s}); }},
        {"ohlc", [](plot::FigSize s) { return charts::create_price_chart("AAA", {.chart_type = "ohlc", .figsize = s}); }},
        {"line", [](plot::FigSize s) { return charts::create_price_chart("AAA", {.chart_type = "line", .figsize = s}); }},
        {"technical", [](plot::FigSize s) { return charts::create_technical_analysis_chart("AAA", "1y", s); }},
        {"rolling correlation", [](plot::FigSize s) { return charts::create_rolling_correlation_chart("AAA", "BBB", "1y", 10, s); }},
        {"multi-symbol", [](plot::FigSize s) { return charts::create_multi_symbol_chart({"AAA", "BBB"}, {.figsize = s}); }},
        {"index comparison", [](plot::FigSize s) { return charts::create_index_comparison_chart(std::nullopt, "1y", s); }},
        {"correlation heat map", [](plot::FigSize s) { return charts::create_correlation_heatmap({"AAA", "BBB", "BBC"}, "1y", s); }},
        {"index heat map", [](plot::FigSize s) { return charts::create_index_correlation_heatmap(std::nullopt, "1y", s); }},
        {"sector performance", [](plot::FigSize s) { return charts::create_sector_performance_chart("1y", s); }},
        {"sector heat map", [](plot::FigSize s) { return charts::create_sector_correlation_heatmap("1y", s); }},
    };
    return all;
}

}  // namespace

TEST_F(FigureSizeTest, EveryChartAtTinyAndHugeSizes) {
    // The index heat map at 1e-300 inches wide took memory without end: its thinned labels' step
    // ran away. Images of under 16 rows broke the band size's bounds.
    const plot::FigSize sizes[] = {{1e-300, 1}, {1e-20, 1}, {1e-10, 1}, {1, 1e-300}, {1, 1e-20},  {1e-300, 1e-300},
                                   {0.05, 0.05}, {0.5, 0.1}, {1e300, 1}, {1, 1e300}, {1e300, 1e300}};
    const double dpi = 20;
    for (const auto& [name, chart] : every_chart()) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(fmt::format("{} at {} x {}", name, size.width, size.height));
            const auto fig = chart(size);
            ASSERT_TRUE(fig);
            for (const auto& line : lines()) EXPECT_NE(line.level, spdlog::level::err) << line.message;
            // The image is round(inches x dpi) pixels each way, at least one; past 32767 a side it is
            // refused before drawing.
            const double w = std::max(std::round(fig->size().width * dpi), 1.0), h = std::max(std::round(fig->size().height * dpi), 1.0);
            if (w > 32767 || h > 32767) {
                EXPECT_THROW((void)fig->render_png(dpi), halvane::Error);
                continue;
            }
            for (const bool tight : {false, true}) {
                const std::string png = fig->render_png(dpi, tight);
                ASSERT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
                if (tight) continue;
                EXPECT_EQ(be32(png, 16), w);
                EXPECT_EQ(be32(png, 20), h);
            }
        }
    }
}

TEST_F(FigureSizeTest, ASidePastTheLargestIsTheChartsError) {
    const auto fig = charts::create_index_correlation_heatmap(std::nullopt, "1y", {1e307, 8});
    EXPECT_FALSE(fig);
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), halvane::testing::error("Error creating index correlation heatmap: Figure size must be at most "
                                                     "1e+306 inches a side, got 1e+307 x 8"));
}
