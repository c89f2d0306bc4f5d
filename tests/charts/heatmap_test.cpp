// The correlation heat maps of symbols and of indices.

#include "charts/chart_support.hpp"

#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using halvane::testing::artists_of;
using halvane::testing::ChartTest;
using halvane::testing::daily;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::kNaN;
using halvane::testing::walk;
using halvane::testing::warning;
using testing::ElementsAre;
namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;
namespace plot = halvane::plot;

using Labels = std::vector<std::string>;

// Gives the one heat map on the figure's first axes. A wrong count is reported by the expectation,
// and `at(0)` then throws on an empty list instead of reading past it. The reference points into
// the figure, so the figure must outlive it.
const plot::HeatMap& heatmap_of(const plot::Figure& fig) {
    const auto maps = artists_of<plot::HeatMap>(fig.axes(0));
    EXPECT_EQ(maps.size(), 1u);
    return *maps.at(0);
}

class HeatmapTest : public ChartTest {
protected:
    /// n symbols "S1", "S2", ... of 60 days moving with a common walk, each by its own weight, so the
    /// coefficients spread from weak to strong.
    Labels serve_symbols(std::size_t n) {
        // Seed and weight depend on the position alone, so S1 is the same series however many
        // symbols are served, and a later, longer call just overwrites the earlier tables with
        // equal ones. The weight runs 0, 0.1, ... 0.9 and starts again at S11.
        Labels out;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string s = fmt::format("S{}", i + 1);
            serve(s, daily(2024, 1, 1, walk(60, static_cast<unsigned>(i + 1), static_cast<double>(i % 10) / 10)));
            out.push_back(s);
        }
        return out;
    }
};

}  // namespace

TEST_F(HeatmapTest, SizeBandsSetTheFigureTheLinesAndTheCellTexts) {
    struct Case {
        std::size_t n;
        double width, height, text_size, linewidth;
        double threshold;  // 0: every cell written by the drawer
    };
    // The sizes sit on both sides of each band edge: 15 and 16, 20 and 21, 30 and 31. Crossing 15
    // shrinks the text and starts hiding weak cells, crossing 20 enlarges the figure and thins the
    // lines, and crossing 30 enlarges it again and raises the threshold from 0.6 to 0.7.
    const Case cases[] = {{2, 12, 10, 9, 0.5, 0},   {15, 12, 10, 9, 0.5, 0},   {16, 12, 10, 8, 0.5, 0.6},
                          {20, 12, 10, 8, 0.5, 0.6}, {21, 18, 16, 8, 0.3, 0.6}, {30, 18, 16, 8, 0.3, 0.6},
                          {31, 24, 20, 7, 0.3, 0.7}};
    for (const auto& c : cases) {
        const Labels symbols = serve_symbols(c.n);
        const auto fig = charts::create_correlation_heatmap(symbols);
        ASSERT_TRUE(fig) << c.n;
        EXPECT_EQ(fig->size().width, c.width) << c.n;
        EXPECT_EQ(fig->size().height, c.height) << c.n;
        const plot::HeatMap& heat = heatmap_of(*fig);
        EXPECT_EQ(heat.rows, c.n);
        EXPECT_EQ(heat.text_size, c.text_size) << c.n;
        EXPECT_EQ(heat.linewidth, c.linewidth) << c.n;
        EXPECT_TRUE(heat.all_labels);
        EXPECT_TRUE(heat.square);
        EXPECT_EQ(heat.cmap.name(), "RdYlBu_r");
        EXPECT_EQ(heat.colorbar.shrink, 0.8);
        ASSERT_TRUE(heat.texts);
        // A series correlates with itself at 1, so the diagonal passes every threshold and is
        // written in each band.
        EXPECT_EQ(heat.cell_text(0, 0), "1.00") << c.n;
        if (c.threshold == 0) {
            EXPECT_EQ(heat.texts->format, ".2f") << c.n;
            EXPECT_TRUE(heat.texts->table.empty()) << c.n;
        } else {
            // Above 15 symbols the texts come from a ready-made table instead of a number format,
            // since a format alone cannot leave single cells empty.
            EXPECT_EQ(heat.texts->format, "") << c.n;
            std::size_t blank = 0;
            // The expected text is rebuilt from the unrounded coefficient. With a threshold of
            // 0.6, a value of -0.72 is written as "-0.72" because the sign is ignored, and 0.598
            // stays blank although it would round to 0.60.
            for (std::size_t i = 0; i < c.n * c.n; ++i) {
                const double v = heat.values[i];
                const std::string expected = std::abs(v) >= c.threshold ? halvane::util::format_fixed(v, 2) : "";
                EXPECT_EQ(heat.texts->table[i], expected) << c.n << " cell " << i << " = " << v;
                blank += expected.empty();
            }
            // Without a hidden cell the loop would also pass for a map that ignores the threshold,
            // so the served weights have to yield some weak pairs.
            EXPECT_GT(blank, 0u) << c.n;
        }
        const plot::Axes& ax = fig->axes(0);
        EXPECT_EQ(ax.title()->text, "Stock Correlation Matrix - " + std::to_string(c.n) + " Symbols (1y)");
        EXPECT_EQ(ax.title()->pad, 20);
        EXPECT_EQ(ax.xlabel()->text, "Stocks");
        EXPECT_EQ(ax.xlabel()->size, 12);
        EXPECT_EQ(ax.xaxis().tick_label_style().rotation, 90);
        EXPECT_EQ(ax.yaxis().tick_label_style().ha, plot::HAlign::Right);
        EXPECT_EQ(fig->layout().kind, plot::LayoutKind::TightRect);
        EXPECT_EQ(fig->layout().rect, (plot::Box{0.05, 0.05, 0.95, 0.95}));
    }
}

TEST_F(HeatmapTest, AGivenFigureSizeIsOnlyRaisedToTheBandsMinimum) {
    const Labels symbols = serve_symbols(25);
    struct Case {
        plot::FigSize given, used;
    };
    // The minimum for 25 symbols is 18 x 16, and each side is raised on its own: 20 x 10 keeps its
    // width and becomes 20 x 16, while 30 x 25 is already large enough and stays.
    for (const auto& c : {Case{{12, 10}, {18, 16}}, Case{{20, 10}, {20, 16}}, Case{{30, 25}, {30, 25}}}) {
        const auto fig = charts::create_correlation_heatmap(symbols, "1y", c.given);
        ASSERT_TRUE(fig);
        EXPECT_EQ(fig->size().width, c.used.width);
        EXPECT_EQ(fig->size().height, c.used.height);
    }
}

TEST_F(HeatmapTest, SymbolsWithoutDataAreLeftOutButCounted) {
    serve("A", daily(2024, 1, 1, walk(40, 1, 0.5)));
    serve("C", daily(2024, 1, 1, walk(40, 3, 0.5)));
    serve("E", daily(2024, 1, 1, {}));
    // Five names are asked for, but B is unknown, E has no rows and A comes twice. The repeat is
    // fetched again yet gives one row, so the title says 2 symbols while the closing log line
    // counts all 5 as requested.
    const auto fig = charts::create_correlation_heatmap({"A", "B", "C", "A", "E"}, "6mo");
    ASSERT_TRUE(fig);
    EXPECT_EQ(fetched(), (Labels{"A", "B", "C", "A", "E"}));
    const plot::HeatMap& heat = heatmap_of(*fig);
    EXPECT_EQ(heat.row_labels, (Labels{"A", "C"}));
    EXPECT_EQ(fig->axes(0).title()->text, "Stock Correlation Matrix - 2 Symbols (6mo)");
    EXPECT_THAT(lines(), ElementsAre(info("Creating correlation heatmap for ['A', 'B', 'C', 'A', 'E'] (period: 6mo)"),
                                     warning("No data available for B"), warning("No data available for E"),
                                     info("Successfully created correlation heatmap for 5 symbols")));

    // Taken after the first chart so that its figure is not counted. Both calls below must give up
    // before a figure is made, the first with A alone having data, the second with nothing to
    // fetch.
    const auto before = plot::Figure::created_count();
    EXPECT_FALSE(charts::create_correlation_heatmap({"A", "B", "E"}));
    EXPECT_FALSE(charts::create_correlation_heatmap({}));
    EXPECT_EQ(plot::Figure::created_count(), before);
    EXPECT_THAT(lines(), ElementsAre(info("Creating correlation heatmap for ['A', 'B', 'E'] (period: 1y)"),
                                     warning("No data available for B"), warning("No data available for E"),
                                     error("Need at least 2 symbols with data for correlation analysis"),
                                     info("Creating correlation heatmap for [] (period: 1y)"),
                                     error("Need at least 2 symbols with data for correlation analysis")));
}

TEST_F(HeatmapTest, PairsAreCorrelatedOverTheDatesBothHave) {
    const auto a = walk(60, 1, 0.6), b = walk(60, 2, 0.6);
    serve("A", daily(2024, 1, 1, a));
    serve("B", daily(2024, 1, 1, b));
    // A late listing, and a constant series whose coefficients are undefined.
    const auto late = walk(60, 3, 0.6);
    // Row 40 of a walk begun on January 1 falls on February 10, so LATE's 20 closes sit on the
    // same dates as A's last 20 and share their common draws. Starting it on another date would
    // shift those draws and lose the link.
    serve("LATE", daily(2024, 2, 10, {late.begin() + 40, late.end()}));
    serve("FLAT", daily(2024, 1, 1, std::vector<double>(60, 7.0)));
    const auto pair = charts::create_correlation_heatmap({"A", "B"});
    const auto all = charts::create_correlation_heatmap({"A", "B", "LATE", "FLAT"});
    ASSERT_TRUE(pair && all);
    const plot::HeatMap& two = heatmap_of(*pair);
    const plot::HeatMap& four = heatmap_of(*all);
    // Exact equality shows that A and B still use all their 60 dates. Cutting every series down to
    // the dates common to the whole table would leave the pair 20 and change its coefficient.
    EXPECT_EQ(four.value(0, 1), two.value(0, 1));
    EXPECT_TRUE(std::isfinite(four.value(0, 2)));
    EXPECT_GT(four.value(0, 2), 0.2);
    // A constant series has no variance, so its coefficients are 0/0. That holds for its own
    // diagonal cell too, and such cells carry no text.
    EXPECT_TRUE(std::isnan(four.value(3, 0)));
    EXPECT_FALSE(four.cell_text(3, 0));
    EXPECT_FALSE(four.cell_text(3, 3));

    frame::DataFrame renamed = daily(2024, 1, 1, a);
    renamed.rename({{"CLOSE", "PRICE"}});
    serve("P", renamed);
    lines();
    // A table without closes fails the whole chart; it is not skipped with a warning as a symbol
    // without data is.
    EXPECT_FALSE(charts::create_correlation_heatmap({"A", "P"}));
    EXPECT_THAT(lines().back(), error("Error creating correlation heatmap: 'CLOSE'. Available columns: ['PRICE']"));
}

TEST_F(HeatmapTest, IndexMapLabelsEveryCellAtAFixedSize) {
    serve("BRV100", daily(2024, 1, 1, walk(40, 1, 0.5)));
    serve("HLM30", daily(2024, 1, 1, walk(40, 2, 0.5)));
    const auto fig = charts::create_index_correlation_heatmap();
    ASSERT_TRUE(fig);
    // With no list given, the four default indices are fetched in this order. Two have no table
    // here, yet the closing log line still counts 4.
    EXPECT_EQ(fetched(), (Labels{"BRV100", "BRV30", "HLM30", "ALLCAP"}));
    EXPECT_EQ(fig->size().width, 10);
    EXPECT_EQ(fig->size().height, 8);
    const plot::HeatMap& heat = heatmap_of(*fig);
    EXPECT_EQ(heat.row_labels, (Labels{"BRV100", "HLM30"}));
    EXPECT_EQ(heat.texts->format, ".2f");
    EXPECT_EQ(heat.linewidth, 0.5);
    EXPECT_FALSE(heat.all_labels);
    EXPECT_EQ(heat.cell_text(1, 1), "1.00");
    const plot::Axes& ax = fig->axes(0);
    EXPECT_EQ(ax.title()->text, "Index Correlation Matrix (1y)");
    EXPECT_EQ(ax.title()->size, 14);
    EXPECT_EQ(ax.xlabel()->text, "Indices");
    EXPECT_EQ(ax.ylabel()->text, "Indices");
    EXPECT_EQ(fig->layout().kind, plot::LayoutKind::Tight);
    EXPECT_THAT(lines(), ElementsAre(info("Creating index correlation heatmap for ['BRV100', 'BRV30', 'HLM30', 'ALLCAP'] (period: 1y)"),
                                     warning("No data available for BRV30"), warning("No data available for ALLCAP"),
                                     info("Successfully created index correlation heatmap for 4 indices")));

    // An explicit empty list is not the same as no list: it is kept empty, as the logged [] shows,
    // and does not fall back to the defaults.
    EXPECT_FALSE(charts::create_index_correlation_heatmap(Labels{}));
    EXPECT_FALSE(charts::create_index_correlation_heatmap(Labels{"BRV100", "NONE"}, "2y"));
    EXPECT_THAT(lines(), ElementsAre(info("Creating index correlation heatmap for [] (period: 1y)"),
                                     error("Need at least 2 indices with data for correlation analysis"),
                                     info("Creating index correlation heatmap for ['BRV100', 'NONE'] (period: 2y)"),
                                     warning("No data available for NONE"),
                                     error("Need at least 2 indices with data for correlation analysis")));
}
