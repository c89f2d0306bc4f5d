/*
 * Pins down the table behind the charts: closes go in, and moving averages, exponential averages
 * and an RSI come out, checked against values worked out by hand. The fixture tests hand a table
 * to the fake data source with `serve`, call `get_chart_data`, then read back the recorded fetches
 * and log lines. The plain tests skip the source and call `_add_technical_indicators` directly,
 * which changes the table it is given. Where `first_present` equals the row count, the column
 * holds no value.
 */
#include "charts/chart_support.hpp"

#include "halvane/core/errors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using halvane::testing::ChartTest;
using halvane::testing::daily;
using halvane::testing::error;
using halvane::testing::first_present;
using halvane::testing::floats;
using halvane::testing::kNaN;
using halvane::testing::rising;
namespace charts = halvane::endpoints::charts;
namespace frame = halvane::frame;

class ChartDataTest : public ChartTest {};

}  // namespace

TEST_F(ChartDataTest, AddsTheFiveIndicatorColumnsToAFetchedCopy) {
    const frame::DataFrame served = rising(15);
    serve("VESK", served);
    const auto data = charts::get_chart_data("VESK", "6mo");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->columns(), (std::vector<std::string>{"CLOSE", "SMA_20", "SMA_50", "EMA_12", "EMA_26", "RSI"}));
    // Fifteen rows cannot fill a window of 20 or 50, so both columns exist but are NaN throughout.
    EXPECT_EQ(first_present(floats(*data, "SMA_20")), 15u);
    EXPECT_EQ(first_present(floats(*data, "SMA_50")), 15u);
    const auto ema12 = floats(*data, "EMA_12");
    EXPECT_DOUBLE_EQ(ema12[0], 1.0);
    // The average divides by the weights seen so far. With a decay of 11/13, row 1 is (2 + 11/13)
    // / (1 + 11/13) = 37/24; the plain recursion would give 1 + 2/13.
    EXPECT_DOUBLE_EQ(ema12[1], 37.0 / 24.0);
    EXPECT_DOUBLE_EQ(floats(*data, "EMA_26")[0], 1.0);
    const auto rsi = floats(*data, "RSI");
    // The window is 14 rows, and row 0, with no earlier close, counts as no change, so the first
    // value lands on row 13.
    EXPECT_EQ(first_present(rsi), 13u);
    EXPECT_EQ(rsi[13], 100.0);
    EXPECT_EQ(rsi[14], 100.0);
    EXPECT_EQ(served.columns(), (std::vector<std::string>{"CLOSE"}));  // the source's table is left alone
    EXPECT_EQ(periods_fetched(), (std::vector<std::string>{"6mo"}));
    EXPECT_TRUE(lines().empty());
}

TEST_F(ChartDataTest, NoDataGivesNoTableAndNoLine) {
    // A known symbol with zero rows is treated like an unknown one.
    serve("EMPTY", daily(2024, 1, 1, {}));
    EXPECT_FALSE(charts::get_chart_data("NONE"));
    EXPECT_FALSE(charts::get_chart_data("EMPTY"));
    EXPECT_TRUE(lines().empty());
}

TEST_F(ChartDataTest, AnErrorIsLoggedWithTheSymbolAsGiven) {
    frame::DataFrame no_close = rising(5);
    no_close.rename({{"CLOSE", "PRICE"}});
    serve("vesk", no_close);
    EXPECT_FALSE(charts::get_chart_data("vesk"));
    EXPECT_THAT(lines(), testing::ElementsAre(error("Error getting chart data for vesk: 'CLOSE'. Available columns: ['PRICE']")));
}

TEST(TechnicalIndicators, WorkInPlaceAndReplaceExistingColumns) {
    frame::DataFrame df = rising(30);
    df.set("RSI", frame::Value("stale"));
    frame::DataFrame& out = charts::detail::_add_technical_indicators(df);
    EXPECT_EQ(&out, &df);
    // The replaced RSI keeps its place ahead of the averages, while new columns go to the end.
    EXPECT_EQ(df.columns(), (std::vector<std::string>{"CLOSE", "RSI", "SMA_20", "SMA_50", "EMA_12", "EMA_26"}));
    const auto sma20 = floats(df, "SMA_20");
    EXPECT_EQ(first_present(sma20), 19u);
    EXPECT_DOUBLE_EQ(sma20[19], 10.5);  // mean of 1 .. 20
    EXPECT_EQ(first_present(floats(df, "SMA_50")), 30u);
    EXPECT_EQ(first_present(floats(df, "RSI")), 13u);
}

TEST(TechnicalIndicators, RsiFollowsTheRisesAndFallsOfItsWindow) {
    struct Case {
        const char* name;
        std::vector<double> close;
        std::size_t row;
        double rsi;  // NaN: none
    };
    std::vector<double> flat(20, 5.0);
    std::vector<double> falling(20);
    for (std::size_t i = 0; i < 20; ++i) falling[i] = 100.0 - static_cast<double>(i);
    // Falls of 1 on the first 5 changes, then 14 rises of 1: the last window holds rises only.
    std::vector<double> turn{10, 9, 8, 7, 6, 5};
    for (int i = 1; i <= 14; ++i) turn.push_back(5 + i);
    // A rise of 2 and a fall of 1 per pair of rows: gains 14/14, losses 7/14 over 14 changes.
    std::vector<double> zigzag{10};
    for (int i = 0; i < 14; ++i) zigzag.push_back(zigzag.back() + (i % 2 == 0 ? 2 : -1));
    // The RSI is 100 - 100 / (1 + gains / losses), so flat closes give 0/0 and no value. Row 18 of
    // `turn` covers the changes of rows 5 to 18, one fall and 13 rises: 100 - 100/14, about 92.86.
    const Case cases[] = {
        {"flat closes", flat, 19, kNaN},
        {"only falls", falling, 19, 0.0},
        {"rises after falls", turn, 19, 100.0},
        {"window still holding a fall", turn, 18, 100.0 - 100.0 / (1.0 + 13.0 / 1.0)},
        {"zigzag", zigzag, 14, 100.0 - 100.0 / (1.0 + 2.0)},
    };
    for (const auto& c : cases) {
        frame::DataFrame df = daily(2024, 1, 1, c.close);
        charts::detail::_add_technical_indicators(df);
        const double got = floats(df, "RSI")[c.row];
        if (std::isnan(c.rsi))
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        else
            EXPECT_NEAR(got, c.rsi, 1e-12) << c.name;
    }
}

TEST(TechnicalIndicators, AMissingCloseCountsAsNoChangeAndKeepsTheAverages) {
    // Thirty rows is the longest table in which no 20-row window escapes the gap: the last one
    // covers rows 10 to 29.
    std::vector<double> close(30);
    for (std::size_t i = 0; i < 30; ++i) close[i] = 100.0 + static_cast<double>(i);
    close[10] = kNaN;
    frame::DataFrame df = daily(2024, 1, 1, close);
    charts::detail::_add_technical_indicators(df);
    const auto sma20 = floats(df, "SMA_20");
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(std::isnan(sma20[i]), i < 30) << i;  // every window holds row 10
    const auto ema = floats(df, "EMA_12");
    // The exponential average carries its last value over the gap, where the simple average loses
    // its value.
    EXPECT_DOUBLE_EQ(ema[10], ema[9]);
    // The changes into and out of the gap count 0: the window at row 23 holds 12 rises of 1.
    const auto rsi = floats(df, "RSI");
    EXPECT_EQ(rsi[23], 100.0);
    EXPECT_EQ(first_present(rsi), 13u);
}

TEST(TechnicalIndicators, ShortTablesGetNaNColumnsAndATableWithoutCloseIsAnError) {
    frame::DataFrame short_table = rising(10);
    charts::detail::_add_technical_indicators(short_table);
    for (const char* c : {"SMA_20", "SMA_50", "RSI"}) EXPECT_EQ(first_present(floats(short_table, c)), 10u) << c;
    EXPECT_EQ(first_present(floats(short_table, "EMA_26")), 0u);

    frame::DataFrame no_close = rising(10);
    no_close.rename({{"CLOSE", "PRICE"}});
    EXPECT_THROW(charts::detail::_add_technical_indicators(no_close), halvane::KeyError);
    // The missing close must be noticed before the first column is written, or a failed call would
    // leave the caller's table half changed.
    EXPECT_EQ(no_close.columns(), (std::vector<std::string>{"PRICE"}));
}
