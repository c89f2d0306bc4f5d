// Moving averages, Bollinger bands, MACD, RSI and the OHLCV indicators: hand-computed values, the
// first valid row of each, the column check and the map form.

#include "halvane/analysis/indicators.hpp"

#include "frame/detail_buffer.hpp"
#include "halvane/analysis/performance.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/frame/buffer.hpp"
#include "halvane/frame/ops.hpp"
#include "tables.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace ind = halvane::analysis::indicators;
using halvane::ValueError;
using halvane::analysis::FrameMap;
using namespace analysis_tests;

namespace {

/// Position of the first non-NaN value, or the length when there is none.
std::size_t first_valid(const Series& s) {
    const auto v = s.float64_data();
    std::size_t i = 0;
    while (i < v.size() && std::isnan(v[i])) ++i;
    return i;
}

Vec ramp(std::size_t n, double start = 100.0) {
    Vec p;
    for (std::size_t i = 0; i < n; ++i) p.push_back(start + static_cast<double>((i * 7) % 5) + 0.5 * static_cast<double>(i));
    return p;
}

DataFrame ramp_hlc(std::size_t n) {
    const Vec c = ramp(n);
    Vec h, l;
    for (std::size_t i = 0; i < n; ++i) {
        h.push_back(c[i] + 1.0 + static_cast<double>(i % 3));
        l.push_back(c[i] - 1.0 - static_cast<double>(i % 2));
    }
    return hlc(h, l, c);
}

/// got[i] within rel * scale[i] of want[i]; NaN and infinities exactly where they are wanted.
void expect_within(const Series& got, const Vec& want, const Vec& scale, double rel = 1e-12) {
    const auto g = got.float64_data();
    ASSERT_EQ(g.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]) || std::isinf(want[i])) {
            ASSERT_TRUE(std::isnan(want[i]) ? std::isnan(g[i]) : g[i] == want[i]) << "row " << i << ": got " << g[i] << ", want " << want[i];
        } else {
            ASSERT_LE(std::fabs(g[i] - want[i]), rel * scale[i]) << "row " << i << ": got " << g[i] << ", want " << want[i];
        }
    }
}

/// Relative to the value, or absolute below 1 (the means of few small gains, an RSI near 0).
Vec magnitudes(const Vec& x) {
    Vec out;
    for (const double v : x) out.push_back(std::max(1.0, std::fabs(v)));
    return out;
}

}  // namespace

TEST(MovingAverages, HandComputedValues) {
    expect_values(ind::moving_average(prices({1, 2, 3, 4}), 3), {NaN, NaN, 2, 3});
    expect_values(ind::moving_average(prices({1, 2}), 3), {NaN, NaN});
    expect_values(ind::exponential_moving_average(prices({1, 2, 3}), 3), {1, 5.0 / 3, 17.0 / 7}, 1e-15);
    expect_values(ind::exponential_moving_average(prices({10, 11})), {10, 10.525}, 1e-15);

    // A missing price blanks the windows that hold it.
    expect_values(ind::moving_average(prices({1, 2, NaN, 4, 5, 6}), 2), {NaN, 1.5, NaN, NaN, 4.5, 5.5});
    // A bad tick leaves the windows after it as they are.
    expect_values(ind::moving_average(prices({100, 3e21, 3030.0546513391264, 3140.6632170133107, 3120.0761526111132,
                                              3100.2271739525677}),
                                      2),
                  {NaN, 1.5e21, 1.5e21, 3085.3589341762186, 3130.3696848122117, 3110.1516632818402}, 1e-15);

    const Series ma = ind::moving_average(prices_on({5, 6, 7}, {1, 2, 3}, "LCP"), 2);
    EXPECT_EQ(ma.name(), "LCP");
    EXPECT_EQ(labels_of(ma), (Labels{5, 6, 7}));
}

TEST(MovingAverages, ExponentialMeanWithAGapGoesOn) {
    // 1, 2, gap, 4 with span 3 (decay 1/2): the gap ages the earlier weights, so 4 weighs 1 against
    // 2 at 1/4 and 1 at 1/8.
    const Series ema = ind::exponential_moving_average(prices({1, 2, NaN, 4}), 3);
    expect_values(ema, {1, 5.0 / 3, 5.0 / 3, (4 + 0.25 * 2 + 0.125 * 1) / 1.375}, 1e-15);
    expect_values(ind::exponential_moving_average(prices({NaN, NaN, 3}), 5), {NaN, NaN, 3});
}

TEST(BollingerBands, BandsAroundTheMovingAverage) {
    const auto [ma, upper, lower] = ind::bollinger_bands(prices({1, 2, 3, 4}), 3, std::nullopt, 2.0);
    expect_values(ma, {NaN, NaN, 2, 3});
    expect_values(upper, {NaN, NaN, 4, 5});
    expect_values(lower, {NaN, NaN, 0, 1});
    EXPECT_EQ(upper.name(), "CLOSE");

    const auto flat = ind::bollinger_bands(prices({0.3, 0.3, 0.3, 0.3}), 2);
    for (const auto* s : {&flat.ma, &flat.upper, &flat.lower}) expect_values(*s, {NaN, 0.3, 0.3, 0.3}, 0.0);

    const auto one = ind::bollinger_bands(prices({5, 6}), 1);
    expect_values(one.ma, {5, 6});
    expect_values(one.upper, {NaN, NaN});
    expect_values(one.lower, {NaN, NaN});
}

TEST(Macd, LinesFromTheFirstPrice) {
    const auto lines = ind::macd(prices({1, 2, 3, 5, 4}), {.fast = 2, .slow = 3, .signal = 2});
    expect_values(lines.macd_line, {0.0, 0.08333333333333333, 0.18681318681318682, 0.425, 0.1711543588376433}, 1e-13);
    expect_values(lines.signal_line, {0.0, 0.0625, 0.1485629754860524, 0.335157967032967, 0.2253704276625437}, 1e-13);
    expect_values(lines.histogram, {0.0, 0.020833333333333332, 0.0382502113271344, 0.08984203296703297, -0.05421606882490041},
                  1e-13);

    const auto single = ind::macd(prices({42}));
    for (const auto* s : {&single.macd_line, &single.signal_line, &single.histogram}) expect_values(*s, {0.0}, 0.0);
    const auto flat = ind::macd(prices(Vec(60, 0.7)));
    for (const auto* s : {&flat.macd_line, &flat.signal_line, &flat.histogram}) expect_values(*s, Vec(60, 0.0), 0.0);
    // Leading gaps stay missing in all three lines.
    expect_values(ind::macd(prices({NaN, 3, 4})).histogram, {NaN, 0.0, ind::macd(prices({3, 4})).histogram.float64_data()[1]});
}

TEST(Macd, LinesAreTheMovingAveragesBitForBit) {
    // macd takes its averages from exponential_moving_average, and Bollinger's middle band is the
    // moving average: the same values to the last bit, gaps and an odd length included.
    Vec p = ramp(1001);
    p[10] = NaN;
    p[500] = NaN;
    const DataFrame df = prices(p);
    const auto lines = ind::macd(df, {.fast = 12, .slow = 26, .signal = 9});
    const Series fast_ema = ind::exponential_moving_average(df, 12);
    const Series slow_ema = ind::exponential_moving_average(df, 26);
    const auto fast = fast_ema.float64_data();
    const auto slow = slow_ema.float64_data();
    const auto line = lines.macd_line.float64_data();
    const auto signal = lines.signal_line.float64_data();
    Vec diff(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) diff[i] = fast[i] - slow[i];
    expect_values(line, diff, 0.0);
    const auto values = [](const Series& s) { return Vec(s.float64_data().begin(), s.float64_data().end()); };
    expect_values(signal, values(ind::exponential_moving_average(prices(diff), 9)), 0.0);
    expect_values(ind::bollinger_bands(df, 20).ma, values(ind::moving_average(df, 20)), 0.0);
    const DataFrame clean = prices(ramp(300));
    expect_values(ind::bollinger_bands(clean, 20).ma, values(ind::moving_average(clean, 20)), 0.0);
}

TEST(Rsi, SimpleMeansOfGainsAndLosses) {
    expect_values(ind::rsi(prices({10, 11, 10, 12}), 2), {NaN, NaN, 50, 200.0 / 3});
    struct Case {
        const char* what;
        Vec p;
        double last;
    };
    const Case cases[] = {
        {"rising", {1, 2, 3, 4, 5}, 100.0},
        {"falling", {5, 4, 3, 2, 1}, 0.0},
        {"flat", {3, 3, 3, 3, 3}, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_values(ind::rsi(prices(c.p), 3), {NaN, NaN, NaN, c.last, c.last});
    }
    // The first value stands one row after the first complete window of changes; period wins.
    const DataFrame long_table = prices(ramp(40));
    EXPECT_EQ(first_valid(ind::rsi(long_table)), 14u);
    EXPECT_EQ(first_valid(ind::rsi(long_table, 20)), 20u);
    EXPECT_EQ(first_valid(ind::rsi(long_table, 20, 10)), 10u);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::rsi(long_table, 20, 0); }), "period must be at least 1, got 0");

    const FrameMap tables = {{"B", long_table}, {"A", prices(ramp(30, 50))}};
    const auto out = ind::rsi(tables, 20, 10);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, "B");
    EXPECT_EQ(out[1].first, "A");
    EXPECT_EQ(first_valid(out[0].second), 10u);
    EXPECT_EQ(first_valid(out[1].second), 10u);
}

TEST(PriceIndicators, ShareTheColumnErrorsAndWindowChecks) {
    const DataFrame df = prices({1, 2, 3});
    const std::string missing = "Column 'Close' not found in DataFrame. Available columns: ['CLOSE']";
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::moving_average(df, 2, "Close"); }), missing);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::bollinger_bands(df, 2, "Close"); }), missing);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::macd(df, {.column = "Close"}); }), missing);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::rsi(df, 2, std::nullopt, "Close"); }), missing);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::exponential_moving_average(df, 2, "Close"); }), missing);

    // A window far beyond the data costs nothing and completes nowhere.
    constexpr int huge = std::numeric_limits<int>::max();
    expect_values(ind::moving_average(df, huge), {NaN, NaN, NaN});
    expect_values(ind::bollinger_bands(df, huge).upper, {NaN, NaN, NaN});
    expect_values(ind::rsi(df, huge), {NaN, NaN, NaN});
    expect_values(ind::stochastic(hlc({2, 3, 4}, {1, 2, 3}, {2, 2, 2}), {.k_window = huge, .d_window = huge}).d_percent,
                  {NaN, NaN, NaN});
    expect_values(ind::adx(hlc({2, 3, 4}, {1, 2, 3}, {2, 2, 2}), {.window = huge}), {NaN, NaN, NaN});

    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::moving_average(df, 0); }), "window must be at least 1, got 0");
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::exponential_moving_average(df, -3); }), "window must be at least 1, got -3");
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::macd(df, {.slow = 0}); }), "slow must be at least 1, got 0");
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::macd(df, {.signal = -1}); }), "signal must be at least 1, got -1");
}

TEST(IndicatorWindows, BelowOneIsAValueErrorOfTheCall) {
    // Every window and period, checked before any column is read.
    const DataFrame bars = ramp_hlc(30);
    const struct {
        const char* name;
        std::function<void(int)> call;
    } cases[] = {
        {"window", [&](int w) { (void)ind::moving_average(bars, w, "Close"); }},
        {"window", [&](int w) { (void)ind::exponential_moving_average(bars, w, "Close"); }},
        {"window", [&](int w) { (void)ind::bollinger_bands(bars, w, "Close"); }},
        {"fast", [&](int w) { (void)ind::macd(bars, {.fast = w, .column = "Close"}); }},
        {"slow", [&](int w) { (void)ind::macd(bars, {.slow = w, .column = "Close"}); }},
        {"signal", [&](int w) { (void)ind::macd(bars, {.signal = w, .column = "Close"}); }},
        {"window", [&](int w) { (void)ind::rsi(bars, w, std::nullopt, "Close"); }},
        {"period", [&](int w) { (void)ind::rsi(bars, 14, w, "Close"); }},
        {"k_window", [&](int w) { (void)ind::stochastic(bars, {.k_window = w}); }},
        {"d_window", [&](int w) { (void)ind::stochastic(bars, {.d_window = w}); }},
        {"window", [&](int w) { (void)ind::williams_r(bars, {.window = w}); }},
        {"window", [&](int w) { (void)ind::cci(bars, {.window = w}); }},
        {"window", [&](int w) { (void)ind::atr(bars, {.window = w}); }},
        {"window", [&](int w) { (void)ind::adx(bars, {.window = w}); }},
        {"window", [&](int w) { (void)halvane::analysis::stats::volatility(bars, w, "Close"); }},
    };
    for (const auto& c : cases) {
        for (const int w : {0, -1}) {
            EXPECT_EQ(message_of<ValueError>([&] { c.call(w); }), fmt::format("{} must be at least 1, got {}", c.name, w));
        }
    }
}

TEST(PriceIndicators, MapsGiveEachTableItsOwnResult) {
    const FrameMap tables = {{"Z", prices({1, 2, 3, 4})}, {"A", prices({4, 6, 8}, "LCP")}};
    const auto ma = ind::moving_average(tables, 2);
    ASSERT_EQ(ma.size(), 2u);
    EXPECT_EQ(ma[0].first, "Z");
    EXPECT_EQ(ma[1].first, "A");
    expect_values(ma[0].second, {NaN, 1.5, 2.5, 3.5});
    expect_values(ma[1].second, {NaN, 5, 7});
    const auto bands = ind::bollinger_bands(tables, 3);
    expect_values(bands[1].second.upper, {NaN, NaN, 10});
    const auto lines = ind::macd(tables);
    EXPECT_TRUE(lines[1].second.histogram.equals(ind::macd(tables[1].second).histogram));
}

TEST(RangeOscillators, HandComputedValues) {
    const DataFrame df = hlc({10, 12, 11, 13}, {8, 9, 9, 10}, {9, 11, 10, 12});
    const auto [k, d] = ind::stochastic(df, {.k_window = 3, .d_window = 2});
    expect_values(k, {NaN, NaN, 50, 75});
    expect_values(d, {NaN, NaN, NaN, 62.5});
    EXPECT_FALSE(k.name().has_value());
    expect_values(ind::williams_r(df, {.window = 3}), {NaN, NaN, -50, -25});
    expect_values(ind::cci(df, {.window = 3}), {NaN, NaN, 12.5, 100});

    // First values with the defaults: %K at row 13, %D at row 15, %R at 13, CCI at 19.
    const DataFrame longer = ramp_hlc(40);
    const auto lines = ind::stochastic(longer);
    EXPECT_EQ(first_valid(lines.k_percent), 13u);
    EXPECT_EQ(first_valid(lines.d_percent), 15u);
    EXPECT_EQ(first_valid(ind::williams_r(longer)), 13u);
    EXPECT_EQ(first_valid(ind::cci(longer)), 19u);
}

TEST(RangeOscillators, RangeEdges) {
    // A close at the highest high, then at the lowest low, of a window with a range.
    const DataFrame edges = hlc({10, 12, 11}, {8, 9, 7}, {9, 12, 7});
    expect_values(ind::stochastic(edges, {.k_window = 2, .d_window = 1}).k_percent, {NaN, 100, 0});
    expect_values(ind::williams_r(edges, {.window = 2}), {NaN, 0, -100});
    // A flat stretch has no range: 0 / 0.
    const DataFrame flat = hlc({10, 10, 10}, {10, 10, 10}, {10, 10, 10});
    expect_values(ind::stochastic(flat, {.k_window = 2, .d_window = 1}).k_percent, {NaN, NaN, NaN});
    expect_values(ind::williams_r(flat, {.window = 2}), {NaN, NaN, NaN});
    expect_values(ind::cci(flat, {.window = 2}), {NaN, NaN, NaN});
    // Also where the window's sum does not divide back to the level (0.1 * 3 is 0.30000000000000004):
    // the deviation is taken from the same mean, which is the level itself.
    for (const double level : {0.1 * 3, 5.0, 1.0 / 3, 1e9 + 0.1}) {
        const DataFrame still = hlc(Vec(25, level), Vec(25, level), Vec(25, level));
        for (const int window : {14, 20}) {
            SCOPED_TRACE(testing::Message() << level << " window " << window);
            expect_values(ind::cci(still, {.window = window}), Vec(25, NaN));
        }
    }
    // A close above a range of zero width: x / 0.
    expect_values(ind::stochastic(hlc({10, 10}, {10, 10}, {10, 11}), {.k_window = 2, .d_window = 1}).k_percent, {NaN, Inf});
    // Short tables and tables without rows.
    expect_values(ind::williams_r(hlc({1, 2}, {0, 1}, {1, 1})), {NaN, NaN});
    EXPECT_EQ(ind::cci(no_rows({"High", "Low", "Close"})).size(), 0u);
}

TEST(OhlcvColumns, CheckNamesTheAbsentColumns) {
    halvane::frame::ColumnList upper;
    for (const char* c : {"HIGH", "LOW", "CLOSE"}) upper.emplace_back(c, Column::float64({1, 2}));
    const DataFrame portal = DataFrame::from_columns(std::move(upper));
    const std::string all_three = "Columns ['High', 'Low', 'Close'] not found in DataFrame. Available columns: ['HIGH', 'LOW', 'CLOSE']";
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::stochastic(portal); }), all_three);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::williams_r(portal); }), all_three);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::cci(portal); }), all_three);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::atr(portal); }), all_three);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::adx(portal); }), all_three);
    // The portal's names passed explicitly.
    EXPECT_NO_THROW((void)ind::atr(portal, {.window = 1, .high_col = "HIGH", .low_col = "LOW", .close_col = "CLOSE"}));

    halvane::frame::ColumnList four;
    for (const char* c : {"Open", "High", "Close", "Volume"}) four.emplace_back(c, Column::float64({1, 2}));
    const DataFrame no_low = DataFrame::from_columns(std::move(four));
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::williams_r(no_low); }),
              "Columns ['Low'] not found in DataFrame. Available columns: ['Open', 'High', 'Close', 'Volume']");
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::vwap(no_low); }),
              "Columns ['Low'] not found in DataFrame. Available columns: ['Open', 'High', 'Close', 'Volume']");
    EXPECT_NO_THROW((void)ind::obv(no_low));

    const DataFrame no_volume = hlc({1, 2}, {1, 2}, {1, 2});
    const std::string volume = "Columns ['Volume'] not found in DataFrame. Available columns: ['High', 'Low', 'Close']";
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::obv(no_volume); }), volume);
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::vwap(no_volume); }), volume);
    // A name given twice and absent is listed twice; nothing is computed before the check.
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::stochastic(no_rows({"Close"}), {.high_col = "X", .low_col = "X"}); }),
              "Columns ['X', 'X'] not found in DataFrame. Available columns: ['Close']");
    EXPECT_EQ(message_of<ValueError>([&] { (void)ind::cci(DataFrame()); }),
              "Columns ['High', 'Low', 'Close'] not found in DataFrame. Available columns: []");
}

TEST(OhlcvColumns, MapsFailWholeOrKeepOrder) {
    const FrameMap good = {{"Q", hlc({10, 12, 11}, {9, 10, 8}, {9.5, 11.5, 9})}, {"A", ramp_hlc(5)}};
    const auto out = ind::atr(good, {.window = 2});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, "Q");
    EXPECT_EQ(out[1].first, "A");
    expect_values(out[0].second, {NaN, NaN, 3.0});
    EXPECT_TRUE(out[1].second.equals(ind::atr(good[1].second, {.window = 2})));
    const FrameMap bad = {{"Q", good[0].second}, {"B", prices({1, 2})}};
    EXPECT_THROW((void)ind::adx(bad), ValueError);
    EXPECT_THROW((void)ind::vwap(bad), ValueError);
}

TEST(TrueRange, AverageTrueRangeAndDirectionalIndex) {
    const DataFrame three = hlc({10, 12, 11}, {9, 10, 8}, {9.5, 11.5, 9});
    expect_values(ind::atr(three, {.window = 1}), {NaN, 2.5, 3.5});
    expect_values(ind::atr(three, {.window = 2}), {NaN, NaN, 3.0});
    expect_values(ind::adx(three, {.window = 1}), {NaN, 100, 100});
    expect_values(ind::adx(three, {.window = 2}), {NaN, NaN, NaN});

    const DataFrame six = hlc({10, 12, 11, 13, 15, 14}, {9, 10, 8, 11, 13, 12}, {9.5, 11.5, 9, 12.5, 14, 13});
    expect_values(ind::atr(six, {.window = 2}), {NaN, NaN, 3.0, 3.75, 3.25, 2.25});
    expect_values(ind::adx(six, {.window = 2}), {NaN, NaN, NaN, 0.0, 50.0, 200.0 / 3});

    // First values with the default window: ATR at row 14, ADX at row 27.
    const DataFrame longer = ramp_hlc(40);
    EXPECT_EQ(first_valid(ind::atr(longer)), 14u);
    EXPECT_EQ(first_valid(ind::adx(longer)), 27u);
    expect_values(ind::atr(ramp_hlc(14)), Vec(14, NaN));
    expect_values(ind::adx(ramp_hlc(27)), Vec(27, NaN));

    // Nothing ever moves: no directional movement, a true range of 0, so dx and ADX are NaN.
    const DataFrame flat = hlc(Vec(8, 10), Vec(8, 10), Vec(8, 10));
    expect_values(ind::adx(flat, {.window = 2}), Vec(8, NaN));
    // A missing close blanks the next row's true range.
    expect_values(ind::atr(hlc({10, 12, 11, 13}, {9, 10, 8, 12}, {9.5, NaN, 9, 12.5}), {.window = 1}), {NaN, 2.5, NaN, 4});
}

namespace {

/// The indicators built on trailing means by their formulas: row by row in double, as the indicators
/// compute them, with every mean summed afresh per window in long double, so that no sum of a
/// window's values rounds away what it holds or overflows. %D is the mean of three %K of `w` rows.
/// `band_terms` and `cci_terms` are the scales of the terms that cancel in the lower band and in
/// CCI's numerator.
struct ByFormula {
    Vec ma, upper, lower, band_terms, rsi, d_percent, cci, cci_terms, atr, adx;
};

ByFormula by_formula(const Vec& high, const Vec& low, const Vec& close, std::size_t w, double num_std = 2.0,
                     std::size_t d_window = 3) {
    const std::size_t n = close.size();
    Vec gain(n, NaN), loss(n, NaN), tr(n, NaN), plus_dm(n, 0.0), minus_dm(n, 0.0), tp(n);
    for (std::size_t i = 0; i < n; ++i) {
        tp[i] = (high[i] + low[i] + close[i]) / 3.0;
        if (i == 0) continue;
        const double delta = close[i] - close[i - 1];
        gain[i] = delta > 0 ? delta : 0.0;
        loss[i] = delta < 0 ? -delta : 0.0;
        tr[i] = std::max({high[i] - low[i], std::fabs(high[i] - close[i - 1]), std::fabs(low[i] - close[i - 1])});
        const double up = high[i] - high[i - 1];
        const double down = low[i - 1] - low[i];
        plus_dm[i] = up > down && up > 0 ? up : 0.0;
        minus_dm[i] = down > up && down > 0 ? down : 0.0;
    }
    ByFormula f;
    f.ma = exact_window_means(close, w);
    const Vec sd = exact_window_deviations(close, w);
    for (std::size_t i = 0; i < n; ++i) {
        f.upper.push_back(f.ma[i] + num_std * sd[i]);
        f.lower.push_back(f.ma[i] - num_std * sd[i]);
        f.band_terms.push_back(std::max(1.0, std::fabs(f.ma[i]) + num_std * sd[i]));
    }
    const Vec g = exact_window_means(gain, w), l = exact_window_means(loss, w);
    for (std::size_t i = 0; i < n; ++i) f.rsi.push_back(100.0 - 100.0 / (1.0 + g[i] / l[i]));
    Vec k(n, NaN);
    for (std::size_t i = w - 1; i < n; ++i) {
        const double lo = *std::min_element(low.begin() + static_cast<std::ptrdiff_t>(i + 1 - w), low.begin() + static_cast<std::ptrdiff_t>(i + 1));
        const double hi = *std::max_element(high.begin() + static_cast<std::ptrdiff_t>(i + 1 - w), high.begin() + static_cast<std::ptrdiff_t>(i + 1));
        k[i] = 100.0 * ((close[i] - lo) / (hi - lo));
    }
    f.d_percent = exact_window_means(k, d_window);
    const Vec sma = exact_window_means(tp, w);
    f.cci.assign(n, NaN);
    f.cci_terms.assign(n, 1.0);
    for (std::size_t i = w - 1; i < n; ++i) {
        long double dev = 0;
        for (std::size_t j = i + 1 - w; j <= i; ++j) dev += std::fabs(tp[j] - static_cast<long double>(sma[i]));
        const double mad = static_cast<double>(dev / static_cast<long double>(w));
        f.cci[i] = (tp[i] - sma[i]) / (0.015 * mad);
        f.cci_terms[i] = std::max(1.0, (std::fabs(tp[i]) + std::fabs(sma[i])) / (0.015 * mad));
    }
    f.atr = exact_window_means(tr, w);
    const Vec pm = exact_window_means(plus_dm, w), mm = exact_window_means(minus_dm, w);
    Vec dx(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double plus_di = 100.0 * pm[i] / f.atr[i];
        const double minus_di = 100.0 * mm[i] / f.atr[i];
        dx[i] = 100.0 * std::fabs(plus_di - minus_di) / (plus_di + minus_di);
    }
    f.adx = exact_window_means(dx, w);
    return f;
}

}  // namespace

TEST(TrailingMeans, ABadTickLeavesNoTraceInAnyIndicatorOnceItHasLeft) {
    // Random walks with one bar at 10^9 or 10^12 times the price: every indicator built on trailing
    // means against the same formulas over means summed afresh per window.
    std::mt19937_64 gen(2028);
    std::normal_distribution<double> step(0.0, 0.01);
    std::uniform_real_distribution<double> wick(0.0, 0.01);
    const std::size_t n = 700;
    for (const double tick : {1e9, 1e12}) {
        Vec high(n), low(n), close(n);
        double p = 100.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double open = p;
            p *= std::exp(step(gen));
            close[i] = p;
            high[i] = std::max(open, p) * (1.0 + wick(gen));
            low[i] = std::min(open, p) * (1.0 - wick(gen));
        }
        const std::size_t at = 100 + gen() % 400;
        high[at] *= tick;
        low[at] *= tick;
        close[at] *= tick;
        const DataFrame df = hlc(high, low, close);
        for (const std::size_t w : {2u, 14u, 20u}) {
            SCOPED_TRACE(testing::Message() << "a tick of " << tick << " times at row " << at << ", window " << w);
            const int iw = static_cast<int>(w);
            const ByFormula want = by_formula(high, low, close, w);
            expect_within(ind::moving_average(df, iw, "Close"), want.ma, magnitudes(want.ma));
            const auto bands = ind::bollinger_bands(df, iw, "Close");
            expect_within(bands.ma, want.ma, magnitudes(want.ma));
            expect_within(bands.upper, want.upper, want.band_terms);
            expect_within(bands.lower, want.lower, want.band_terms);
            expect_within(ind::rsi(df, iw, std::nullopt, "Close"), want.rsi, magnitudes(want.rsi));
            expect_within(ind::stochastic(df, {.k_window = iw, .d_window = 3}).d_percent, want.d_percent,
                          magnitudes(want.d_percent));
            expect_within(ind::cci(df, {.window = iw}), want.cci, want.cci_terms);
            expect_within(ind::atr(df, {.window = iw}), want.atr, magnitudes(want.atr));
            expect_within(ind::adx(df, {.window = iw}), want.adx, magnitudes(want.adx));
        }
    }
}

TEST(TrailingMeans, WindowsOfValuesNearTheLargestDoubleKeepTheirFiniteMeans) {
    // The mean of finite values is finite, while the block sums a window is made of add its values
    // in another order and can pass the largest double. The last window here is -1e308 + 1e308 +
    // 1e308; the one before cancels, so each row is held to the mean of its window's magnitudes.
    const Vec mixed = {1, 2, -1e308, 1e308, 1e308};
    Vec magnitude(mixed.size());
    std::transform(mixed.begin(), mixed.end(), magnitude.begin(), [](double v) { return std::fabs(v); });
    expect_within(ind::moving_average(prices(mixed), 3), exact_window_means(mixed, 3), exact_window_means(magnitude, 3));

    // Values of that size, all positive so that no formula cancels them, each where an indicator
    // sums it: prices for the one-column indicators; a close a hundredth of them on a range of 1, so
    // that %K is of that size; high = low = close for the typical price of CCI; and closes far below
    // highs and lows of that size, for true ranges of that size beside directional movements a
    // hundredth of it (100 times their mean must not overflow).
    std::mt19937_64 gen(34);
    const auto draw = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    const std::size_t n = 60;
    Vec price(n), k_close(n), typical(n), high(n), low(n), close(n);
    for (std::size_t i = 0; i < n; ++i) {
        price[i] = draw(0.6e308, 1.7e308);
        k_close[i] = draw(0.8e306, 1.7e306);
        typical[i] = draw(3.5e307, 5.5e307);
        high[i] = 0.95e308 + draw(0, 1e306);
        low[i] = high[i] - draw(0, 1e306);
        close[i] = draw(0, 1e306);
    }
    const DataFrame one = prices(price, "Close");
    const DataFrame unit_range = hlc(Vec(n, 1.0), Vec(n, 0.0), k_close);
    const DataFrame flat_bars = hlc(typical, typical, typical);
    const DataFrame bars = hlc(high, low, close);
    for (const std::size_t w : {2u, 3u, 5u}) {
        const int iw = static_cast<int>(w);
        const ByFormula p = by_formula(price, price, price, w, 0.5);
        const ByFormula t = by_formula(typical, typical, typical, w);
        const ByFormula b = by_formula(high, low, close, w);
        const ByFormula k = by_formula(Vec(n, 1.0), Vec(n, 0.0), k_close, 1, 2.0, w);
        const auto bands = ind::bollinger_bands(one, iw, std::nullopt, 0.5);
        const struct {
            const char* what;
            Series got;
            const Vec& want;
            Vec scale;
        } cases[] = {
            {"moving average", ind::moving_average(one, iw), p.ma, magnitudes(p.ma)},
            {"Bollinger middle band", bands.ma, p.ma, magnitudes(p.ma)},
            {"Bollinger upper band", bands.upper, p.upper, p.band_terms},
            {"Bollinger lower band", bands.lower, p.lower, p.band_terms},
            {"rsi", ind::rsi(one, iw), p.rsi, magnitudes(p.rsi)},
            {"stochastic %D", ind::stochastic(unit_range, {.k_window = 1, .d_window = iw}).d_percent, k.d_percent,
             magnitudes(k.d_percent)},
            {"cci", ind::cci(flat_bars, {.window = iw}), t.cci, t.cci_terms},
            {"atr", ind::atr(bars, {.window = iw}), b.atr, magnitudes(b.atr)},
            {"adx", ind::adx(bars, {.window = iw}), b.adx, magnitudes(b.adx)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", window " << w);
            EXPECT_GT(std::count_if(c.want.begin(), c.want.end(), [](double v) { return std::isfinite(v); }), 40);
            expect_within(c.got, c.want, c.scale);
        }
    }
}

TEST(TrueRange, EqualMovesCountForNeitherSide) {
    // Row 1 moves up by 2 and down by 2: no directional movement either way, so +DI = -DI = 0 and
    // dx is 0 / 0.
    const DataFrame df = hlc({10, 12}, {8, 6}, {9, 9});
    expect_values(ind::adx(df, {.window = 1}), {NaN, NaN});
}

TEST(Volume, OnBalanceVolume) {
    halvane::frame::ColumnList cols;
    cols.emplace_back("Close", Column::float64({10, 11, 11, 10}));
    cols.emplace_back("Volume", Column::int64({100, 200, 300, 400}));
    const Series whole = ind::obv(DataFrame::from_columns(std::move(cols)));
    ASSERT_EQ(whole.dtype(), halvane::frame::Dtype::Int64);
    EXPECT_EQ(whole.iat(0).as_int(), 0);
    EXPECT_EQ(whole.iat(1).as_int(), 200);
    EXPECT_EQ(whole.iat(2).as_int(), 200);
    EXPECT_EQ(whole.iat(3).as_int(), -200);

    struct Case {
        const char* what;
        Vec close, volume, want;
    };
    const Case cases[] = {
        {"float volume", {10, 11, 11, 10}, {100, 200, 300, 400}, {0, 200, 200, -200}},
        {"one row", {10}, {500}, {0}},
        {"a missing close stops two rows", {10, NaN, 12, 13}, {1, 2, 4, 8}, {0, 0, 0, 8}},
        {"a missing volume on a move", {10, 11, 12, 12}, {1, NaN, 4, NaN}, {0, NaN, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        halvane::frame::ColumnList t;
        t.emplace_back("Close", Column::float64(c.close));
        t.emplace_back("Volume", Column::float64(c.volume));
        expect_values(ind::obv(DataFrame::from_columns(std::move(t))), c.want);
    }
}

TEST(Volume, OnBalanceVolumeOfIntegersWrapsAsCumsum) {
    // Volumes at the ends of int64: the total wraps in two's complement, as the table facility's
    // integer cumsum of the signed volumes does, rather than overflow.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const Vec close = {10, 11, 12, 11, 10};
    const std::vector<std::int64_t> volume = {5, kMax, kMax, kMin, 1};
    const std::vector<std::int64_t> want = {0, kMax, -2, kMax - 1, kMax - 2};
    // The signed volumes (-kMin wraps to kMin) through cumsum give the same totals.
    const Series signed_volume(Column::int64(std::vector<std::int64_t>{0, kMax, kMax, kMin, -1}));
    const Series summed = halvane::frame::cumsum(signed_volume);

    halvane::frame::ColumnList cols;
    cols.emplace_back("Close", Column::float64(close));
    cols.emplace_back("Volume", Column::int64(volume));
    const Series whole = ind::obv(DataFrame::from_columns(std::move(cols)));
    ASSERT_EQ(whole.dtype(), halvane::frame::Dtype::Int64);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(whole.iat(i).as_int(), want[i]) << i;
        EXPECT_EQ(summed.iat(i).as_int(), want[i]) << i;
    }

    // The nullable type: a missing volume on a move is missing and adds nothing.
    halvane::frame::ColumnList nullable;
    nullable.emplace_back("Close", Column::float64({10, 11, 12, 11, 10, 10}));
    nullable.emplace_back("Volume", Column::nullable_int64({5, kMax, kMax, kMin, 0, 1}, {1, 1, 1, 1, 0, 1}));
    const Series total = ind::obv(DataFrame::from_columns(std::move(nullable)));
    ASSERT_EQ(total.dtype(), halvane::frame::Dtype::NullableInt64);
    const std::vector<std::int64_t> nullable_want = {0, kMax, -2, kMax - 1, 0, kMax - 1};
    for (std::size_t i = 0; i < nullable_want.size(); ++i) {
        if (i == 4) {
            EXPECT_TRUE(total.iat(i).is_missing());
            continue;
        }
        EXPECT_EQ(total.iat(i).as_int(), nullable_want[i]) << i;
    }
}

TEST(Volume, VolumeWeightedAveragePrice) {
    struct Case {
        const char* what;
        Vec high, low, close, volume, want;
    };
    const Case cases[] = {
        {"two rows", {11, 13}, {9, 11}, {10, 12}, {100, 300}, {10, 11.5}},
        {"one row", {11}, {9}, {10}, {5}, {10}},
        {"no volume yet", {11, 13, 15}, {9, 11, 13}, {10, 12, 14}, {0, 0, 100}, {NaN, NaN, 14}},
        {"a missing volume counts nowhere", {11, 13, 15}, {9, 11, 13}, {10, 12, 14}, {100, NaN, 100}, {10, NaN, 12}},
        // The volume of a row without a typical price weighs in neither total.
        {"a missing high counts nowhere", {11, NaN, 13}, {9, 11, 11}, {10, 12, 12}, {100, 200, 300}, {10, NaN, 11.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_values(ind::vwap(hlc(c.high, c.low, c.close, c.volume)), c.want);
    }
    EXPECT_EQ(ind::vwap(no_rows({"High", "Low", "Close", "Volume"})).size(), 0u);
    // No restart at a new day: the total runs over every row of the table.
    const Vec close = {10, 10, 10, 20, 20, 20};
    Vec high, low;
    for (const double c : close) {
        high.push_back(c + 1);
        low.push_back(c - 1);
    }
    const Series all = ind::vwap(hlc(high, low, close, Vec(6, 1)));
    expect_values(all, {10, 10, 10, 12.5, 14, 15});
}

TEST(LargeTables, WithoutHugePagesTheIndicatorsGiveTheSameResults) {
    // Columns and results past the huge-page threshold; the second run as where the kernel refuses
    // huge pages.
    const std::size_t n = halvane::frame::detail::kLargeBlock / sizeof(double) + 4096;
    std::mt19937_64 gen(21);
    std::normal_distribution<double> step(0.0, 0.01);
    Vec close(n), high(n), low(n), volume(n);
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        close[i] = p *= std::exp(step(gen));
        high[i] = close[i] * 1.004;
        low[i] = close[i] * 0.996;
        volume[i] = static_cast<double>(gen() % 100'000);
    }
    const DataFrame df = hlc(high, low, close, volume);
    const auto compute = [&] {
        std::vector<Series> out{ind::moving_average(df), ind::exponential_moving_average(df), ind::rsi(df),
                                ind::atr(df), ind::adx(df), ind::obv(df), halvane::analysis::stats::returns(df),
                                halvane::analysis::performance::drawdown(df)};
        const auto bands = ind::bollinger_bands(df);
        const auto lines = ind::macd(df);
        for (const Series* s : {&bands.upper, &bands.lower, &lines.signal_line, &lines.histogram}) out.push_back(*s);
        return out;
    };
    const auto with = compute();
    halvane::frame::detail::set_huge_pages_for_testing(false);
    const auto without = compute();
    halvane::frame::detail::set_huge_pages_for_testing(true);
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) EXPECT_TRUE(with[i].equals(without[i])) << "result " << i;
}
