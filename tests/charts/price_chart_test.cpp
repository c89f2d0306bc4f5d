/*
 * Checks price charts at two levels: create_price_chart, called by symbol, and the drawers in
 * charts::detail, called directly on the axes of a new figure. Tests on the fixture first serve a
 * table under a symbol, then inspect the returned figure's artists, axes and titles together with
 * the log, so no pixels are compared. The plain tests skip fetching and logging and hand a drawer
 * its table, which makes missing columns, gaps and empty tables easy to set up. The rule for date
 * axes has its own test, as it depends on the period alone.
 */
#include "charts/chart_support.hpp"

#include "halvane/core/errors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using halvane::testing::artists_of;
using halvane::testing::ChartTest;
using halvane::testing::daily;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::is_number;
using halvane::testing::kNaN;
using halvane::testing::rising;
using testing::ElementsAre;
namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;
namespace plot = halvane::plot;
namespace fs = std::filesystem;

// 20 daily rows from 2024-02-20 (OPEN, CLOSE, VOLUME): every third row closes at its open.
frame::DataFrame twenty_rows() {
    // The rows cycle through three cases. Row 0 opens and closes at 100, row 1 rises from 100.5 to
    // 101, and row 2 falls from 103 to 102. Over 20 rows that makes 7 flat rows and 13 with a
    // body. HIGH and LOW are left out, so the drawers have to derive them.
    std::vector<double> close, open, volume;
    for (int i = 0; i < 20; ++i) {
        close.push_back(100 + i);
        open.push_back(i % 3 == 0 ? 100 + i : (i % 3 == 1 ? 99.5 + i : 101 + i));
        volume.push_back(1000 + 10 * i);
    }
    return daily(2024, 2, 20, close, open, volume);
}

// Gives 0, 1, ... n - 1 as doubles, the x positions expected when bars are placed by row and not
// by date.
std::vector<double> iota(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
    return v;
}

// Serves the twenty rows as VESK and gives each test a directory path of its own for saved images.
class PriceChartTest : public ChartTest {
protected:
    void SetUp() override {
        ChartTest::SetUp();
        serve("VESK", twenty_rows());
        dir_ = fs::temp_directory_path() / ("halvane_charts_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Only clears leftovers and does not create the directory, so a test that saves starts
        // with the path missing.
        fs::remove_all(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        ChartTest::TearDown();
    }
    fs::path dir_;
};

}  // namespace

TEST_F(PriceChartTest, CandlesticksOverRowPositionsCarryTheRowsDatesUnderThePeriodsRule) {
    const auto fig = charts::create_price_chart("VESK");
    ASSERT_TRUE(fig);
    ASSERT_EQ(fig->num_axes(), 2u);
    // The price axes get three quarters of the height and the volume axes one quarter.
    EXPECT_EQ(fig->height_ratios(), (std::vector<double>{3, 1}));
    ASSERT_TRUE(fig->suptitle());
    EXPECT_EQ(fig->suptitle()->text, "VESK Price Chart (1y)");
    EXPECT_EQ(fig->suptitle()->size, 16);
    EXPECT_EQ(fig->suptitle()->weight, plot::Weight::Bold);
    EXPECT_EQ(fig->layout().kind, plot::LayoutKind::Tight);

    const plot::Axes& price = fig->axes(0);
    const plot::Axes& volume = fig->axes(1);
    for (const plot::Axes* ax : {&price, &volume}) {
        ASSERT_TRUE(ax->xaxis().date_formatter());
        EXPECT_EQ(ax->xaxis().date_formatter()->pattern(), "%b %Y");
        EXPECT_EQ(ax->xaxis().date_locator(), plot::DateLocator::months(2));
        EXPECT_EQ(ax->xaxis().row_dates().size(), 20u);
        // Row 0 is 20 February 2024, and February has 29 days that year, so 1 March is row 10. The
        // tick stands at that row position, not at a date value. No other month begins within the
        // rows.
        EXPECT_THAT(ax->major_ticks(plot::AxisId::X), ElementsAre(plot::Tick{10, "Mar 2024"}));
        EXPECT_EQ(ax->grid().alpha, 0.3);
    }
    EXPECT_EQ(price.ylabel()->text, "Price");
    EXPECT_EQ(volume.ylabel()->text, "Volume");

    const auto segments = artists_of<plot::Segments>(price);
    ASSERT_EQ(segments.size(), 2u);
    ASSERT_EQ(segments[0]->segments.size(), 20u);  // wicks
    EXPECT_EQ(segments[0]->width, 0.8);
    // Without HIGH and LOW a wick spans open to close.
    EXPECT_EQ(segments[0]->segments[1].y0, 100.5);
    // Row 1 opens at 99.5 + 1 = 100.5 and closes at 100 + 1 = 101, and the wick runs from the
    // lower to the higher.
    EXPECT_EQ(segments[0]->segments[1].y1, 101);
    const auto bodies = artists_of<plot::Rectangle>(price);
    ASSERT_EQ(bodies.size(), 13u);  // rows whose open differs from the close
    // Row 0 is flat and has no rectangle, so the first body belongs to row 1. Its left edge is
    // half of the 0.7 width before the row position, which centres the body on the wick.
    EXPECT_EQ(bodies[0]->x, 1 - 0.35);
    EXPECT_EQ(bodies[0]->width, 0.7);
    // Row 1 closes above its open and is green. The next body is row 2, which opens at 103, closes
    // at 102 and is red.
    EXPECT_EQ(bodies[0]->face, plot::Color("green"));
    EXPECT_EQ(bodies[1]->face, plot::Color("red"));
    // These are rows 0, 3, 6, 9, 12, 15 and 18. Together with the 13 bodies they account for all
    // 20 rows.
    EXPECT_EQ(segments[1]->segments.size(), 7u);  // flat lines where they are equal

    const auto bars = artists_of<plot::Bars>(volume);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->x, iota(20));
    EXPECT_EQ(bars[0]->heights[19], 1190);
    EXPECT_EQ(bars[0]->alpha, 0.7);

    EXPECT_THAT(lines(), ElementsAre(info("Creating candlestick chart for VESK (period: 1y)"),
                                     info("Successfully created candlestick chart for VESK")));
}

TEST_F(PriceChartTest, ChartTypesAreMatchedExactlyAfterTheFetch) {
    // Case matters: "ohlc" is a valid type and "OHLC" is not. An empty type is refused as well and
    // does not fall back to the candlestick.
    for (const char* type : {"Line", "OHLC", ""}) {
        const auto before = plot::Figure::created_count();
        EXPECT_FALSE(charts::create_price_chart("VESK", {.chart_type = type})) << type;
        // lines() hands over only what was logged since its previous call, so each round of the
        // loop sees just its own two messages.
        EXPECT_THAT(lines(), ElementsAre(info(std::string("Creating ") + type + " chart for VESK (period: 1y)"),
                                         error(std::string("Unsupported chart type: ") + type)));
        // One figure is created even though none is returned, which shows that the type is checked
        // after the figure has been set up.
        EXPECT_EQ(plot::Figure::created_count(), before + 1);
    }
    const auto before = plot::Figure::created_count();
    // Both the symbol and the type are bad here. The missing data is reported and no figure is
    // created, so the fetch is checked before the type.
    EXPECT_FALSE(charts::create_price_chart("NONE", {.chart_type = "Line"}));
    EXPECT_THAT(lines(), ElementsAre(info("Creating Line chart for NONE (period: 1y)"),
                                     error("No historical data available for NONE")));
    EXPECT_EQ(plot::Figure::created_count(), before);
}

TEST_F(PriceChartTest, OhlcBarsAreThreeSegmentsPerRow) {
    auto fig = charts::create_price_chart("VESK", {.chart_type = "ohlc"});
    ASSERT_TRUE(fig);
    const auto segments = artists_of<plot::Segments>(fig->axes(0));
    ASSERT_EQ(segments.size(), 2u);
    // Each of the 20 rows has one low-to-high range in the first artist and two ticks, for open
    // and close, in the second: 20 + 40 = 60.
    EXPECT_EQ(segments[0]->segments.size() + segments[1]->segments.size(), 60u);

    // Three filler rows put the row under test at position 3, where a mix-up of row index and
    // segment index would show.
    std::vector<double> o{1, 1, 1, 10}, h{2, 2, 2, 12}, l{0, 0, 0, 9}, c{1, 1, 1, 11};
    frame::DataFrame full = daily(2024, 1, 1, c, o);
    full.set("HIGH", h);
    full.set("LOW", l);
    serve("FULL", full);
    fig = charts::create_price_chart("FULL", {.chart_type = "ohlc", .show_volume = false});
    ASSERT_TRUE(fig);
    const auto bars = artists_of<plot::Segments>(fig->axes(0));
    EXPECT_EQ(bars[0]->width, 1);
    EXPECT_EQ(bars[1]->width, 2);
    // The x ends come from adding or subtracting 0.2, which doubles can't hold exactly, so they
    // are compared with a tolerance. The prices are carried over unchanged and must match exactly.
    const auto same = [](const plot::Segment& a, const plot::Segment& b) {
        return std::abs(a.x0 - b.x0) < 1e-12 && a.y0 == b.y0 && std::abs(a.x1 - b.x1) < 1e-12 && a.y1 == b.y1;
    };
    EXPECT_TRUE(same(bars[0]->segments[3], {3, 9, 3, 12}));
    // The second artist holds two segments per row, so row 3 owns indexes 6 and 7. The open tick
    // reaches left from 3 to 2.8 and the close tick right from 3 to 3.2.
    EXPECT_TRUE(same(bars[1]->segments[6], {2.8, 10, 3, 10}));
    EXPECT_TRUE(same(bars[1]->segments[7], {3, 11, 3.2, 11}));
}

TEST_F(PriceChartTest, SavingCreatesTheMissingDirectoriesAndLogsInOrder) {
    // SetUp leaves dir_ itself missing, so three levels have to be created: dir_, "a" and "b".
    const fs::path path = dir_ / "a" / "b" / "vesk.png";
    ASSERT_TRUE(charts::create_price_chart("VESK", {.save_path = path.string()}));
    ASSERT_TRUE(fs::is_regular_file(path));
    std::ifstream in(path, std::ios::binary);
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    // A PNG file begins with these eight bytes. None of them is zero, so comparing with a C string
    // covers the whole signature.
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
    EXPECT_THAT(lines(), ElementsAre(info("Creating candlestick chart for VESK (period: 1y)"), info("Chart saved to " + path.string()),
                                     info("Successfully created candlestick chart for VESK")));

    // An empty save path means no saving: the chart is still returned, and the "Chart saved to"
    // message is absent.
    ASSERT_TRUE(charts::create_price_chart("VESK", {.save_path = ""}));
    EXPECT_THAT(lines(), ElementsAre(info("Creating candlestick chart for VESK (period: 1y)"),
                                     info("Successfully created candlestick chart for VESK")));
}

TEST_F(PriceChartTest, AFailedSaveIsAnErrorAndLeavesNoFile) {
    fs::create_directories(dir_);
    // A plain file stands where the save needs a directory, so creating the parent fails whatever
    // rights the test runs with. The temporary stream closes at the end of the statement, so the
    // file is complete before the chart is made.
    std::ofstream(dir_ / "file") << "not a directory";
    const fs::path path = dir_ / "file" / "vesk.png";
    EXPECT_FALSE(charts::create_price_chart("VESK", {.save_path = path.string()}));
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], info("Creating candlestick chart for VESK (period: 1y)"));
    EXPECT_EQ(logged[1].level, spdlog::level::err);
    // Only the prefix is compared, since the rest of the message describes the failure in the file
    // system.
    EXPECT_THAT(logged[1].message, testing::StartsWith("Error creating chart for VESK: "));
    EXPECT_FALSE(fs::exists(path));

    // dir_ exists by now, so the extension is the only obstacle left, and its message can be
    // compared in full.
    EXPECT_FALSE(charts::create_price_chart("VESK", {.save_path = (dir_ / "vesk.jpg").string()}));
    EXPECT_THAT(lines().back(), error("Error creating chart for VESK: Unsupported image format: .jpg"));
    EXPECT_FALSE(fs::exists(dir_ / "vesk.jpg"));
}

TEST_F(PriceChartTest, OptionsShapeTheFigure) {
    auto fig = charts::create_price_chart("VESK", {.period = "6mo", .chart_type = "line", .show_volume = false,
                                                   .figsize = {8, 5}, .title = ""});
    ASSERT_TRUE(fig);
    EXPECT_EQ(fig->num_axes(), 1u);
    EXPECT_EQ(fig->size().width, 8);
    // An empty title counts as given and replaces the default text, unlike an empty save path,
    // which counts as not given.
    EXPECT_EQ(fig->suptitle()->text, "");
    const plot::Axes& ax = fig->axes(0);
    EXPECT_EQ(ax.ylabel()->text, "Price");
    EXPECT_EQ(ax.xaxis().date_formatter()->pattern(), "%b %Y");
    EXPECT_EQ(ax.xaxis().date_locator(), plot::DateLocator::months(1));
    // The line chart is drawn over the dates themselves, its area down to zero.
    const auto line = artists_of<plot::Line>(ax);
    const auto fill = artists_of<plot::Fill>(ax);
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(line[0]->x.front(), plot::date_value(2024, 2, 20));
    EXPECT_EQ(line[0]->label, "Close Price");
    EXPECT_EQ(line[0]->width, 2);
    // The x values are dates already, so the axis needs no table from row positions to dates as
    // the candlestick's does.
    EXPECT_TRUE(ax.xaxis().row_dates().empty());
    EXPECT_EQ(fill[0]->y2, 0);
    EXPECT_EQ(fill[0]->alpha, 0.3);
    // The line's label registers a legend entry, but the legend itself stays hidden.
    EXPECT_TRUE(ax.legend_entries().size() == 1 && !ax.legend_shown());

    fig = charts::create_price_chart("VESK", {.title = "Custom"});
    EXPECT_EQ(fig->suptitle()->text, "Custom");
}

TEST_F(PriceChartTest, ARowIndexWithoutDatesKeepsTheDrawersOwnNumbers) {
    frame::DataFrame numbered = twenty_rows();
    // Swaps the dates for the numbers 0 to 19. Without dates the period's locator and formatter
    // must not be installed, or row numbers would be read as dates.
    numbered.set_row_index(frame::Index::range(20));
    serve("NUM", numbered);
    for (const char* type : {"candlestick", "ohlc", "line"}) {
        const auto fig = charts::create_price_chart("NUM", {.chart_type = type});
        ASSERT_TRUE(fig) << type;
        for (std::size_t i = 0; i < fig->num_axes(); ++i) {
            const plot::Axis& x = fig->axes(i).xaxis();
            EXPECT_FALSE(x.date_locator()) << type << " " << i;
            EXPECT_FALSE(x.date_formatter()) << type << " " << i;
            // The slanted, right-aligned labels are kept even where the date rule is not applied.
            EXPECT_EQ(x.tick_label_style().rotation, 45) << type << " " << i;
            EXPECT_EQ(x.tick_label_style().ha, plot::HAlign::Right) << type << " " << i;
            const auto ticks = fig->axes(i).major_ticks(plot::AxisId::X);
            EXPECT_GE(ticks.size(), 3u) << type << " " << i;
            for (const auto& t : ticks) EXPECT_TRUE(is_number(t.label)) << type << " " << i << ": " << t.label;
        }
    }
    // The candlestick keeps its every-tenth-row labels.
    const auto fig = charts::create_price_chart("NUM");
    // Twenty rows give a step of 20 / 10 = 2, so the labels are the even row numbers up to 18.
    const auto& own = fig->axes(0).xaxis().fixed_ticks();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->labels, (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "12", "14", "16", "18"}));
}

TEST(CandlestickDrawer, DerivesOnlyTheMissingPriceColumns) {
    struct Case {
        const char* name;
        // An empty optional leaves that column out of the table, so the drawer has to derive it.
        std::optional<double> open, high, low;
        double wick_low, wick_high;
        std::size_t bodies;
    };
    // Every row closes at 11.
    const Case cases[] = {
        {"close only", {}, {}, {}, 11, 11, 0},
        {"open and close", 10, {}, {}, 10, 11, 3},
        {"high given", 10, 13, {}, 10, 13, 3},
        {"all four", 10, 13, 8, 8, 13, 3},
    };
    // A missing open is taken from the close, which makes the row flat. A missing high or low is
    // the larger or smaller of open and close: with open 10, close 11 and high 13 given, the low
    // becomes 10. Columns that are present are used as they are.
    for (const auto& c : cases) {
        frame::DataFrame df = daily(2024, 1, 1, {11, 11, 11});
        if (c.open) df.set("OPEN", std::vector<double>(3, *c.open));
        if (c.high) df.set("HIGH", std::vector<double>(3, *c.high));
        if (c.low) df.set("LOW", std::vector<double>(3, *c.low));
        auto fig = plot::Figure::create({6, 4});
        charts::detail::_create_candlestick_chart(fig->axes(0), df);
        const auto segments = artists_of<plot::Segments>(fig->axes(0));
        ASSERT_EQ(segments.size(), 2u) << c.name;
        EXPECT_EQ(artists_of<plot::Rectangle>(fig->axes(0)).size(), c.bodies) << c.name;
        // Each of the three rows yields either a body or a flat line, so the two counts add up to
        // 3.
        EXPECT_EQ(segments[1]->segments.size(), 3 - c.bodies) << c.name;  // flat lines
        EXPECT_EQ(segments[0]->segments[0].y0, c.wick_low) << c.name;
        EXPECT_EQ(segments[0]->segments[0].y1, c.wick_high) << c.name;
    }
    // The caller's table keeps its columns.
    frame::DataFrame df = daily(2024, 1, 1, {11});
    auto fig = plot::Figure::create({6, 4});
    charts::detail::_create_candlestick_chart(fig->axes(0), df);
    EXPECT_EQ(df.columns(), (std::vector<std::string>{"CLOSE"}));
}

TEST(CandlestickDrawer, SkipsRowsWithoutFourPricesAndKeepsThePositions) {
    // Row 2 has no close and the open of row 4 is not a number, so both are skipped. Rows 0, 1 and
    // 3 remain, and row 1 falls from 101.5 to 100.
    frame::DataFrame df = frame::DataFrame::from_map(
        {{"OPEN", {10.0, frame::Value("101.5"), 10.0, 10.0, frame::Value("n/a")}},
         {"CLOSE", {11.0, 100.0, kNaN, 9.0, 10.0}}});
    df.set_row_index(halvane::testing::days_from(2024, 3, 1, 5));
    auto fig = plot::Figure::create({6, 4});
    charts::detail::_create_candlestick_chart(fig->axes(0), df);
    const auto wicks = artists_of<plot::Segments>(fig->axes(0))[0]->segments;
    ASSERT_EQ(wicks.size(), 3u);
    EXPECT_EQ(wicks[0].x0, 0);
    EXPECT_EQ(wicks[1].x0, 1);
    EXPECT_EQ(wicks[1].y1, 101.5);  // a text holding a number counts as that number
    // The fourth row stays at 3 and does not move up into the gap, so the candles keep lining up
    // with ticks and volume bars placed by row.
    EXPECT_EQ(wicks[2].x0, 3);
    const auto bodies = artists_of<plot::Rectangle>(fig->axes(0));
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1]->face, plot::Color("red"));
    EXPECT_EQ(bodies[2]->face, plot::Color("red"));
    const auto& ticks = fig->axes(0).xaxis().fixed_ticks();
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->labels.front(), "2024-03-01");
    // Ticks are counted over all five rows, including the two that draw nothing.
    EXPECT_EQ(ticks->positions.size(), 5u);

    frame::DataFrame no_close = daily(2024, 1, 1, {1, 2});
    // Without a CLOSE column the candlestick drawer returns quietly, before it has added artists
    // or ticks. The OHLC drawer throws for the same table.
    no_close.rename({{"CLOSE", "PRICE"}});
    auto empty = plot::Figure::create({6, 4});
    charts::detail::_create_candlestick_chart(empty->axes(0), no_close);
    EXPECT_TRUE(empty->axes(0).artists().empty());
    EXPECT_FALSE(empty->axes(0).xaxis().fixed_ticks());
}

TEST(CandlestickDrawer, LabelsEveryTenthOfTheRows) {
    struct Case {
        std::size_t rows, labels, last;
    };
    // The step is rows / 10 in whole numbers, but at least 1. So 9 and 19 rows label each row, 25
    // rows use step 2 and get 13 labels ending at 24, and 250 rows use step 25 and get 10 labels
    // ending at 225.
    for (const auto& c : {Case{9, 9, 8}, Case{19, 19, 18}, Case{20, 10, 18}, Case{25, 13, 24}, Case{250, 10, 225}}) {
        auto fig = plot::Figure::create({6, 4});
        charts::detail::_create_candlestick_chart(fig->axes(0), rising(c.rows));
        const auto& ticks = fig->axes(0).xaxis().fixed_ticks();
        ASSERT_TRUE(ticks);
        EXPECT_EQ(ticks->positions.size(), c.labels) << c.rows;
        EXPECT_EQ(ticks->positions.back(), static_cast<double>(c.last)) << c.rows;
        EXPECT_EQ(fig->axes(0).xaxis().tick_label_style().rotation, 45);
        EXPECT_EQ(fig->axes(0).xaxis().tick_label_style().ha, plot::HAlign::Right);
    }
    // A row index of numbers is labelled with their text and gives no row dates.
    frame::DataFrame numbered = rising(250);
    numbered.set_row_index(frame::Index::range(250));
    auto fig = plot::Figure::create({6, 4});
    charts::detail::_create_candlestick_chart(fig->axes(0), numbered);
    // With 250 rows the step is 25, so the second label is the text of row 25.
    EXPECT_EQ(fig->axes(0).xaxis().fixed_ticks()->labels[1], "25");
    EXPECT_TRUE(fig->axes(0).xaxis().row_dates().empty());
}

TEST(OhlcDrawer, NeedsACloseOnlyWhenThereAreRows) {
    frame::DataFrame no_close = daily(2024, 1, 1, {1, 2});
    no_close.rename({{"CLOSE", "PRICE"}});
    auto fig = plot::Figure::create({6, 4});
    // The exception comes before anything is drawn, so the axes stay empty and can be used again
    // below.
    EXPECT_THROW(charts::detail::_create_ohlc_chart(fig->axes(0), no_close), halvane::KeyError);
    EXPECT_TRUE(fig->axes(0).artists().empty());
    // head(0) keeps the columns but no rows. CLOSE is still absent, yet with no row to read it is
    // not missed.
    EXPECT_NO_THROW(charts::detail::_create_ohlc_chart(fig->axes(0), no_close.head(0)));
    // Derived highs and lows are missing where the open is.
    frame::DataFrame gap = daily(2024, 1, 1, {11, 12}, {kNaN, 11});
    // Row 0 has no open, so its derived range is NaN at both ends. The row keeps its place in the
    // list, where the candlestick drawer would drop it. Row 1 opens at 11 and closes at 12, which
    // gives the range 11 to 12.
    charts::detail::_create_ohlc_chart(fig->axes(0), gap);
    const auto ranges = artists_of<plot::Segments>(fig->axes(0))[0]->segments;
    EXPECT_TRUE(std::isnan(ranges[0].y0) && std::isnan(ranges[0].y1));
    EXPECT_EQ(ranges[1].y0, 11);
    EXPECT_EQ(ranges[1].y1, 12);
}

TEST(VolumeDrawer, ColoursBarsByCloseAgainstOpen) {
    frame::DataFrame df = daily(2024, 1, 1, {101, 100, 99, kNaN}, {100, 100, 100, 100}, {5, 6, 7, 8});
    auto fig = plot::Figure::create({6, 4});
    charts::detail::_create_volume_chart(fig->axes(0), df);
    const auto bars = artists_of<plot::Bars>(fig->axes(0));
    ASSERT_EQ(bars.size(), 1u);
    // Green means the close is at or above the open, so the equal row, 100 against 100, is green.
    // The missing close compares false with everything and falls to red.
    EXPECT_EQ(bars[0]->colors, (std::vector<plot::Color>{"green", "green", "red", "red"}));
    EXPECT_EQ(bars[0]->x, iota(4));
    EXPECT_EQ(fig->axes(0).ylabel()->text, "Volume");

    auto empty = plot::Figure::create({6, 4});
    // With the columns present but no rows, the drawer still succeeds and sets its axis label.
    charts::detail::_create_volume_chart(empty->axes(0), daily(2024, 1, 1, {1}, {1}, {1}).head(0));
    EXPECT_EQ(empty->axes(0).ylabel()->text, "Volume");
    // Here a column the drawer needs is absent, and that throws even with no rows, unlike in the
    // OHLC drawer.
    EXPECT_THROW(charts::detail::_create_volume_chart(empty->axes(0), rising(0)), halvane::KeyError);
}

TEST(DateAxis, ThePeriodChoosesTheRuleAndTheLabelForm) {
    struct Case {
        const char* period;
        const char* format;
        plot::DateLocator locator;
    };
    // The last two rows show the fallback: periods are matched with their case, so "1Y" is not
    // "1y", and it gets the same yearly rule as "5y", as does an empty period.
    const Case cases[] = {
        {"1d", "%H:%M", plot::DateLocator::hours(4)},   {"5d", "%m/%d", plot::DateLocator::days(1)},
        {"1mo", "%m/%d", plot::DateLocator::weeks(1)},  {"3mo", "%m/%d", plot::DateLocator::weeks(2)},
        {"6mo", "%b %Y", plot::DateLocator::months(1)}, {"1y", "%b %Y", plot::DateLocator::months(2)},
        {"2y", "%b %Y", plot::DateLocator::months(3)},  {"5y", "%Y", plot::DateLocator::years(1)},
        {"1Y", "%Y", plot::DateLocator::years(1)},      {"", "%Y", plot::DateLocator::years(1)},
    };
    for (const auto& c : cases) {
        auto fig = plot::Figure::create({6, 4});
        plot::Axes& ax = fig->axes(0);
        charts::detail::_format_x_axis(ax, "1d");  // replaced by the second call
        charts::detail::_format_x_axis(ax, c.period);
        // The second call must replace both the formatter and the locator of the first. A leftover
        // "%H:%M" or four-hour step would fail here for each period except "1d" itself.
        EXPECT_EQ(ax.xaxis().date_formatter()->pattern(), c.format) << c.period;
        EXPECT_EQ(ax.xaxis().date_locator(), c.locator) << c.period;
        EXPECT_EQ(ax.xaxis().tick_label_style().rotation, 45) << c.period;
        EXPECT_EQ(ax.xaxis().tick_label_style().ha, plot::HAlign::Right) << c.period;
    }
}
