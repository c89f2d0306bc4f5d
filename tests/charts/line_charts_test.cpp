// The charts drawn over dates: technical analysis, rolling correlation, multi-symbol and index
// comparison.

#include "charts/chart_support.hpp"

#include "halvane/frame/ops.hpp"
#include "halvane/frame/stats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using halvane::testing::artists_of;
using halvane::testing::ChartTest;
using halvane::testing::daily;
using halvane::testing::error;
using halvane::testing::first_present;
using halvane::testing::info;
using halvane::testing::is_number;
using halvane::testing::kNaN;
using halvane::testing::legend_labels;
using halvane::testing::rising;
using halvane::testing::walk;
using halvane::testing::warning;
using testing::ElementsAre;
namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;
namespace plot = halvane::plot;

using Labels = std::vector<std::string>;

// Builds n days of closes with an open 1% below the close on even rows and 1% above it on odd
// rows, so rising and falling days alternate from a rising first day. The volume is a constant
// 1000.
frame::DataFrame priced(std::size_t n, unsigned seed) {
    std::vector<double> close = walk(n, seed), open(n), volume(n, 1000);
    for (std::size_t i = 0; i < n; ++i) open[i] = close[i] * (i % 2 ? 1.01 : 0.99);
    return daily(2024, 1, 1, close, open, volume);
}

class LineChartTest : public ChartTest {};

}  // namespace

TEST_F(LineChartTest, TechnicalChartStacksPriceVolumeAndRsiOverTheDates) {
    serve("vesk", priced(60, 1));
    const auto fig = charts::create_technical_analysis_chart("vesk", "6mo");
    ASSERT_TRUE(fig);
    ASSERT_EQ(fig->num_axes(), 3u);
    // The price panel gets three fifths of the panel height, the volume and RSI panels one fifth
    // each.
    EXPECT_EQ(fig->height_ratios(), (std::vector<double>{3, 1, 1}));
    EXPECT_EQ(fig->size().width, 14);
    EXPECT_FALSE(fig->suptitle());
    EXPECT_EQ(fig->layout().kind, plot::LayoutKind::Tight);

    const plot::Axes& price = fig->axes(0);
    const plot::Axes& volume = fig->axes(1);
    const plot::Axes& osc = fig->axes(2);
    EXPECT_EQ(price.title()->text, "vesk Technical Analysis (6mo)");
    EXPECT_EQ(price.title()->weight, plot::Weight::Bold);
    // The legend order is also the drawing order, which the indexes into `lines` below rely on.
    EXPECT_EQ(legend_labels(price), (Labels{"Close Price", "SMA 20", "SMA 50"}));
    EXPECT_TRUE(price.legend_shown());
    const auto lines = artists_of<plot::Line>(price);
    EXPECT_EQ(lines[0]->color, plot::Color("black"));
    // An average has its first value on the last row of its first full window: row 19 for 20
    // closes, row 49 for 50. Sixty rows are enough to show both.
    EXPECT_EQ(first_present(lines[1]->y), 19u);
    EXPECT_EQ(first_present(lines[2]->y), 49u);

    const auto bars = artists_of<plot::Bars>(volume);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->x, lines[0]->x);  // under the closes of the same rows
    EXPECT_EQ(bars[0]->x.front(), plot::date_value(2024, 1, 1));
    // Row 0 opens at 0.99 of its close and is green; row 1 opens at 1.01 of it and is red.
    EXPECT_EQ(bars[0]->color(0), plot::Color("green"));
    EXPECT_EQ(bars[0]->color(1), plot::Color("red"));  // close below open
    EXPECT_FALSE(volume.legend_shown());

    // The RSI curve itself is left out of the legend, which names just the two reference lines.
    EXPECT_EQ(legend_labels(osc), (Labels{"Overbought", "Oversold"}));
    EXPECT_EQ(osc.ylim(), (std::pair<double, double>{0, 100}));
    EXPECT_EQ(osc.ylabel()->text, "RSI");
    EXPECT_EQ(artists_of<plot::HLine>(osc)[0]->dash, plot::Dash::Dashed);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fig->axes(i).xaxis().date_locator(), plot::DateLocator::months(1)) << i;
        EXPECT_EQ(fig->axes(i).grid().alpha, 0.3) << i;
    }
    // `this->` is needed because the local `lines` hides the fixture's method of that name.
    EXPECT_THAT(this->lines(), ElementsAre(info("Creating technical analysis chart for vesk (period: 6mo)"),
                                           info("Successfully created technical analysis chart for vesk")));
}

TEST_F(LineChartTest, TechnicalChartPanelsCoverThePricePanelsDates) {
    // The RSI has no value on the first 13 rows and the bars reach half a bar past the ends: the
    // panels still span the same dates and tick the same months.
    serve("VESK", priced(250, 3));
    const auto fig = charts::create_technical_analysis_chart("VESK", "1y");
    ASSERT_TRUE(fig);
    const plot::Axes& price = fig->axes(0);
    // The price panel's view is the reference. Its limits must be set explicitly, as the next
    // check shows, because panels left to scale themselves would each fit their own data.
    const plot::Limits dates = price.view_limits();
    EXPECT_EQ(price.xlim(), (std::pair<double, double>{dates.x0, dates.x1}));
    // The view starts a little before the first date, so the margin around the data is part of
    // what the other panels have to copy.
    EXPECT_LT(dates.x0, plot::date_value(2024, 1, 1));
    for (std::size_t i = 1; i < 3; ++i) {
        const plot::Axes& ax = fig->axes(i);
        EXPECT_EQ(ax.view_limits().x0, dates.x0) << i;
        EXPECT_EQ(ax.view_limits().x1, dates.x1) << i;
        // Equal limits alone would not prove equal ticks, so positions and labels are compared as
        // well.
        EXPECT_EQ(ax.major_ticks(plot::AxisId::X), price.major_ticks(plot::AxisId::X)) << i;
    }
    EXPECT_EQ(price.major_ticks(plot::AxisId::X).front().label, "Jan 2024");

    // Without a single close the price panel has no dates to give: the others keep their own.
    serve("NOCLOSE", daily(2024, 1, 1, std::vector<double>(30, kNaN), std::vector<double>(30, 1), std::vector<double>(30, 5)));
    const auto blank = charts::create_technical_analysis_chart("NOCLOSE");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->axes(0).xlim());
    // The first bar stands on January 1, so a view starting after December 30 is fitted to the
    // bars and not to some default range.
    EXPECT_GT(blank->axes(1).view_limits().x0, plot::date_value(2023, 12, 30));
}

TEST_F(LineChartTest, ChartsOverARowIndexWithoutDatesKeepTheirNumbers) {
    frame::DataFrame numbered = priced(60, 4);
    // Replaces the dates with row numbers 0 to 59 while keeping the prices, so a difference from
    // the dated charts comes from the index alone.
    numbered.set_row_index(frame::Index::range(60));
    serve("NUM", numbered);
    serve("ALSO", numbered);
    // One chart of each kind drawn over dates, with a window of 5 for the correlation. `f` in the
    // messages below is the position in this array.
    const charts::FigurePtr figs[] = {charts::create_technical_analysis_chart("NUM"),
                                      charts::create_rolling_correlation_chart("NUM", "ALSO", "1y", 5),
                                      charts::create_multi_symbol_chart({"NUM"}), charts::create_index_comparison_chart(Labels{"NUM"})};
    for (std::size_t f = 0; f < std::size(figs); ++f) {
        ASSERT_TRUE(figs[f]) << f;
        for (std::size_t i = 0; i < figs[f]->num_axes(); ++i) {
            const plot::Axes& ax = figs[f]->axes(i);
            EXPECT_FALSE(ax.xaxis().date_locator()) << f << " " << i;
            EXPECT_EQ(ax.xaxis().value_kind(), plot::AxisValues::Numbers) << f << " " << i;
            // `is_number` wants the whole label to parse, so a date such as "Jan 2024" or "01/07"
            // fails it.
            for (const auto& t : ax.major_ticks(plot::AxisId::X)) EXPECT_TRUE(is_number(t.label)) << f << " " << i << ": " << t.label;
        }
    }
}

TEST_F(LineChartTest, LegendsLeaveTheEndsOfTheSeriesInSight) {
    // Rising series end in the upper right, where a fixed legend would cover them.
    serve("A", rising(250, 100));
    serve("B", rising(250, 50));
    const auto multi = charts::create_multi_symbol_chart({"A", "B"});
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->axes(0).legend_location(), plot::LegendLoc::UpperLeft);

    // An RSI of 25 for the first half and 75 for the second (rises of 3 against falls of 1): its end
    // stands in the upper right and the reference lines cross every corner, so the legend takes the
    // middle of the right edge, between the lines and below the RSI's end.
    std::vector<double> close{100};
    // Fourteen changes hold seven of each kind. In the first half gains are 7 and losses 21, so
    // the RSI is 100 - 100 / (1 + 7/21) = 25; in the second half they swap and give 75. The closes
    // fall from 100 to 38 and climb back to 99, so they stay positive.
    for (int i = 1; i < 120; ++i) close.push_back(close.back() + (i < 60 ? (i % 2 ? -3 : 1) : (i % 2 ? 3 : -1)));
    serve("ZIG", daily(2024, 1, 1, close, close, std::vector<double>(close.size(), 10)));
    const auto technical = charts::create_technical_analysis_chart("ZIG");
    ASSERT_TRUE(technical);
    EXPECT_EQ(technical->axes(2).legend_location(), plot::LegendLoc::CenterRight);
}

TEST_F(LineChartTest, TechnicalChartReportsMissingDataAndColumns) {
    // The figure count is compared before the NOOPEN case, so it covers the two failures that
    // happen while the data is fetched.
    const auto before = plot::Figure::created_count();
    EXPECT_FALSE(charts::create_technical_analysis_chart("NONE"));
    EXPECT_THAT(lines(), ElementsAre(info("Creating technical analysis chart for NONE (period: 1y)"),
                                     error("No chart data available for NONE")));
    frame::DataFrame renamed = rising(5);
    renamed.rename({{"CLOSE", "PRICE"}});
    serve("NOCLOSE", renamed);
    EXPECT_FALSE(charts::create_technical_analysis_chart("NOCLOSE"));
    // A missing close is logged twice: first by the data step with the cause, then by the chart,
    // which sees no more than that there is no table.
    EXPECT_THAT(lines(), ElementsAre(info("Creating technical analysis chart for NOCLOSE (period: 1y)"),
                                     error("Error getting chart data for NOCLOSE: 'CLOSE'. Available columns: ['PRICE']"),
                                     error("No chart data available for NOCLOSE")));
    EXPECT_EQ(plot::Figure::created_count(), before);

    // This table has closes but neither opens nor volumes. The error lists the indicator columns,
    // so the data step has succeeded and the failure comes later, while the chart is built.
    serve("NOOPEN", rising(30));
    EXPECT_FALSE(charts::create_technical_analysis_chart("NOOPEN"));
    EXPECT_THAT(lines(), ElementsAre(info("Creating technical analysis chart for NOOPEN (period: 1y)"),
                                     error("Error creating technical analysis chart for NOOPEN: 'OPEN'. Available columns: "
                                           "['CLOSE', 'SMA_20', 'SMA_50', 'EMA_12', 'EMA_26', 'RSI']")));
}

TEST_F(LineChartTest, RollingCorrelationStartsAfterAFullWindowOfCommonReturns) {
    // B lacks the first 5 dates of A and has 3 of its own after A ends.
    std::vector<double> a = walk(60, 1, 0.7), b = walk(58, 2, 0.7);
    serve("A", daily(2024, 1, 1, a));
    serve("B", daily(2024, 1, 6, b));
    const auto fig = charts::create_rolling_correlation_chart("A", "B", "3mo", 30);
    ASSERT_TRUE(fig);
    EXPECT_EQ(fetched(), (Labels{"A", "B"}));
    EXPECT_EQ(periods_fetched(), (Labels{"3mo", "3mo"}));
    const plot::Axes& ax = fig->axes(0);
    EXPECT_EQ(ax.title()->text, "Rolling Correlation: A vs B (30-day window)");
    EXPECT_EQ(ax.title()->size, 14);
    EXPECT_EQ(ax.ylim(), (std::pair<double, double>{-1, 1}));
    EXPECT_EQ(legend_labels(ax), (Labels{"Strong Positive", "Strong Negative"}));
    // Three horizontal lines but two legend entries: one of them is drawn without a label.
    EXPECT_EQ(artists_of<plot::HLine>(ax).size(), 3u);
    EXPECT_EQ(ax.xaxis().date_formatter()->pattern(), "%m/%d");

    // Common dates: 2024-01-06 .. 2024-02-29 (55); returns from the second; the first full window of 30
    // returns ends at the 31st common date, 2024-02-05.
    const auto line = artists_of<plot::Line>(ax)[0];
    // The 55 common dates give 54 returns, since the first date has no earlier close to compare
    // with.
    ASSERT_EQ(line->x.size(), 54u);
    EXPECT_EQ(line->x.front(), plot::date_value(2024, 1, 7));
    const std::size_t first = first_present(line->y);
    // Returns 0 to 29 fill the first window, so the coefficient starts at index 29; January 7 plus
    // 29 days is February 5.
    ASSERT_EQ(first, 29u);
    EXPECT_EQ(line->x[first], plot::date_value(2024, 2, 5));
    // The last window's coefficient is the Pearson correlation of its 30 returns.
    std::vector<double> ra, rb;
    // B starts 5 days after A, so row i of A and row i - 5 of B share a date. Both loops cover
    // January 31 to February 29, and B's last three rows, which lie past A's end, stay out.
    for (std::size_t i = 30; i < 60; ++i) ra.push_back(a[i] / a[i - 1] - 1);
    for (std::size_t i = 25; i < 55; ++i) rb.push_back(b[i] / b[i - 1] - 1);
    EXPECT_NEAR(line->y.back(), frame::corr(frame::Series(ra), frame::Series(rb)), 1e-12);
    EXPECT_THAT(lines().back(), info("Successfully created rolling correlation chart"));
}

TEST_F(LineChartTest, RollingCorrelationFetchesBothBeforeTestingEither) {
    serve("B", rising(40));
    // A has no table, yet B is fetched as well, and one error line names both instead of a warning
    // for each.
    EXPECT_FALSE(charts::create_rolling_correlation_chart("A", "B"));
    EXPECT_EQ(fetched(), (Labels{"A", "B"}));
    EXPECT_THAT(lines(), ElementsAre(info("Creating rolling correlation chart for A vs B (period: 1y)"),
                                     error("No data available for A or B")));
    serve("A", rising(40));
    // With both tables present, a window of 0 gets past the data check and fails in the
    // calculation. Just the start of the message is compared, which leaves its detail free to
    // change.
    EXPECT_FALSE(charts::create_rolling_correlation_chart("A", "B", "1y", 0));
    EXPECT_THAT(lines().back().message, testing::StartsWith("Error creating rolling correlation chart: "));
}

TEST_F(LineChartTest, MultiSymbolLinesAreRebasedAndKeepTheirColourSlots) {
    // Three symbols for three cases: plain closes, a table without rows, and a series whose first
    // two closes cannot serve as a base.
    serve("A", daily(2024, 1, 1, {50, 55, 60}));
    serve("B", daily(2024, 1, 1, {}));
    serve("C", daily(2024, 1, 1, {kNaN, 0, 4, 5}));  // rebased on its first finite non-zero close
    const auto fig = charts::create_multi_symbol_chart({"A", "B", "C"});
    ASSERT_TRUE(fig);
    EXPECT_EQ(fig->suptitle()->text, "Multi-Symbol Comparison (1y)");
    EXPECT_EQ(fig->suptitle()->size, 16);
    EXPECT_EQ(fig->layout().kind, plot::LayoutKind::None);
    const plot::Axes& ax = fig->axes(0);
    const auto lines = artists_of<plot::Line>(ax);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->label, "A");
    EXPECT_EQ(lines[0]->color, plot::Color("#8DD3C7"));
    EXPECT_EQ(lines[0]->y[0], 100);
    EXPECT_THAT(lines[0]->y, testing::Pointwise(testing::DoubleEq(), std::vector<double>{100, 110, 120}));
    EXPECT_EQ(lines[1]->label, "C");
    // C keeps the third colour slot although B draws nothing. Numbering the slots as lines are
    // drawn would hand it B's colour, and a symbol's colour would then depend on which others had
    // data.
    EXPECT_EQ(lines[1]->color, plot::Color("#FFED6F"));
    // The base is the 4 in row 2, so that row becomes 100 and the 5 after it 5 / 4 * 100 = 125.
    // Dividing by the NaN or the 0 before it would spoil the whole line.
    EXPECT_EQ(lines[1]->y[2], 100);
    EXPECT_EQ(lines[1]->y[3], 125);
    EXPECT_EQ(lines[1]->width, 2);
    EXPECT_EQ(ax.ylabel()->text, "Price");
    EXPECT_EQ(legend_labels(ax), (Labels{"A", "C"}));
    EXPECT_EQ(ax.xaxis().date_locator(), plot::DateLocator::months(2));
    // The closing line counts the symbols asked for, B included, and not the two lines drawn.
    EXPECT_THAT(this->lines(), ElementsAre(info("Creating multi-symbol chart for ['A', 'B', 'C'] (period: 1y)"),
                                           warning("No data available for B"),
                                           info("Successfully created multi-symbol chart for 3 symbols")));
}

TEST_F(LineChartTest, MultiSymbolOptions) {
    serve("A", daily(2024, 1, 1, {50, 55}));
    serve("Z", daily(2024, 1, 1, {0, 0}));
    // An empty title is a title that was given, so it is used as it stands; leaving the option out
    // yields the default text seen in the test above.
    auto fig = charts::create_multi_symbol_chart({"A"}, {.chart_type = "area", .title = ""});
    ASSERT_TRUE(fig);
    EXPECT_EQ(fig->suptitle()->text, "");
    const auto fills = artists_of<plot::Fill>(fig->axes(0));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->y1, (std::vector<double>{50, 55}));  // raw closes, whatever `normalize` says
    EXPECT_EQ(fills[0]->alpha, 0.3);
    EXPECT_EQ(fills[0]->color, plot::Color("#8DD3C7"));
    // Reading the lines also clears them, so the exact lists further down hold the output of their
    // own call alone.
    lines();

    fig = charts::create_multi_symbol_chart({"A", "Z"}, {.normalize = false});
    EXPECT_EQ(artists_of<plot::Line>(fig->axes(0))[0]->y, (std::vector<double>{50, 55}));
    // Without rebasing no base close is needed, so the zeros of Z are drawn as a second line.
    EXPECT_EQ(artists_of<plot::Line>(fig->axes(0)).size(), 2u);
    lines();

    // Rebasing finds no non-zero close in Z, so it is reported as having no data, but the figure
    // is still returned, without lines.
    fig = charts::create_multi_symbol_chart({"Z"});  // no close to rebase on
    EXPECT_TRUE(artists_of<plot::Line>(fig->axes(0)).empty());
    EXPECT_THAT(lines(), ElementsAre(info("Creating multi-symbol chart for ['Z'] (period: 1y)"),
                                     warning("No data available for Z"),
                                     info("Successfully created multi-symbol chart for 1 symbols")));

    // Nothing to draw is not an error here, unlike in the correlation heat maps: the result is a
    // figure with an empty legend.
    fig = charts::create_multi_symbol_chart({});
    ASSERT_TRUE(fig);
    EXPECT_TRUE(fig->axes(0).legend_shown());
    EXPECT_TRUE(fig->axes(0).legend_entries().empty());
    EXPECT_THAT(lines(), ElementsAre(info("Creating multi-symbol chart for [] (period: 1y)"),
                                     info("Successfully created multi-symbol chart for 0 symbols")));

    frame::DataFrame renamed = rising(3);
    renamed.rename({{"CLOSE", "PRICE"}});
    serve("P", renamed);
    // A has good data, but a missing column in P ends the whole chart instead of dropping that one
    // symbol.
    EXPECT_FALSE(charts::create_multi_symbol_chart({"A", "P"}));
    EXPECT_THAT(lines().back(), error("Error creating multi-symbol chart: 'CLOSE'. Available columns: ['PRICE']"));
}

TEST_F(LineChartTest, IndexComparisonTakesTheDefaultIndicesInOrder) {
    // Closes of 200 and 210 become 100 and 105 once rebased.
    for (const char* code : {"BRV100", "BRV30", "HLM30"}) serve(code, daily(2024, 1, 1, {200, 210}));
    const auto fig = charts::create_index_comparison_chart();
    ASSERT_TRUE(fig);
    // The default list has three indices here; the index heat map's default also includes ALLCAP.
    EXPECT_EQ(fetched(), (Labels{"BRV100", "BRV30", "HLM30"}));
    const plot::Axes& ax = fig->axes(0);
    const auto lines = artists_of<plot::Line>(ax);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->color, plot::Color("#E41A1C"));
    EXPECT_EQ(lines[1]->color, plot::Color("#FF7F00"));
    EXPECT_EQ(lines[2]->color, plot::Color("#999999"));
    EXPECT_EQ(lines[2]->y, (std::vector<double>{100, 105}));
    // The title sits on the axes and not on the figure, the reverse of the multi-symbol chart.
    EXPECT_FALSE(fig->suptitle());
    EXPECT_EQ(ax.title()->text, "Index Performance Comparison (1y)");
    EXPECT_EQ(ax.title()->weight, plot::Weight::Bold);
    EXPECT_EQ(ax.ylabel()->text, "Performance");
    EXPECT_EQ(fig->layout().kind, plot::LayoutKind::None);
    EXPECT_THAT(this->lines(), ElementsAre(info("Creating index comparison chart for ['BRV100', 'BRV30', 'HLM30'] (period: 1y)"),
                                           info("Successfully created index comparison chart")));
}

TEST_F(LineChartTest, IndexComparisonOfGivenLists) {
    serve("BRV100", daily(2024, 1, 1, {200, 210}));
    // One of the two indices has no table. The chart is drawn from the other, which keeps the
    // first colour slot.
    auto fig = charts::create_index_comparison_chart(Labels{"BRV100", "NONE"}, "5d");
    ASSERT_TRUE(fig);
    EXPECT_EQ(artists_of<plot::Line>(fig->axes(0))[0]->color, plot::Color("#E41A1C"));
    EXPECT_THAT(lines(), ElementsAre(info("Creating index comparison chart for ['BRV100', 'NONE'] (period: 5d)"),
                                     warning("No data available for NONE"),
                                     info("Successfully created index comparison chart")));

    fig = charts::create_index_comparison_chart(Labels{});
    ASSERT_TRUE(fig);
    // `fetched` accumulates over the test, so the two names from the first call and no more show
    // that the empty list was not replaced by the defaults.
    EXPECT_EQ(fetched(), (Labels{"BRV100", "NONE"}));  // nothing more
    EXPECT_TRUE(fig->axes(0).legend_shown());
    EXPECT_TRUE(fig->axes(0).legend_entries().empty());
    EXPECT_THAT(lines(), ElementsAre(info("Creating index comparison chart for [] (period: 1y)"),
                                     info("Successfully created index comparison chart")));
}
