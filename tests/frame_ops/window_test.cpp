/*
 * Checks rolling windows and exponentially weighted means over a short series of prices. A window
 * object is built first from a series and its parameters, and each statistic is then computed from
 * that object as a new series. Results carry the input's labels and name, except that pairing with
 * a second series gives the union of both indexes. Positions without enough values are expected as
 * N.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/ops.hpp"
#include "halvane/frame/window.hpp"

#include "ops_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

namespace halvane::frame {
namespace {

using namespace halvane::frame::testing;
using ::testing::ElementsAre;

// Labels are d0, d1 and so on. They are built before v is moved, because the loop reads its size.
Series prices(std::vector<double> v) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < v.size(); ++i) labels.push_back(fmt::format("d{}", i));
    return labelled(std::move(labels), std::move(v), "CLOSE");
}

// Unless min_periods is given, a window needs all its values, so a window of 3 starts with two N.
// With min_periods 1 the first means are 1 and (1 + 2) / 2 = 1.5. A window of 1 has no sample
// deviation, since its divisor would be 0, and a window longer than the series is nowhere
// complete.
TEST(RollingSeries, CompleteWindowsOverTheSeriesIndex) {
    const Series p = prices({1, 2, 3, 4});
    struct Case {
        const char* what;
        Series got;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"mean", rolling(p, 3).mean(), {N, N, 2, 3}},
        {"sum", rolling(p, 2).sum(), {N, 3, 5, 7}},
        {"sample std", rolling(p, 3).std(), {N, N, 1, 1}},
        {"population var", rolling(p, 2).var(0), {N, 0.25, 0.25, 0.25}},
        {"min", rolling(p, 2).min(), {N, 1, 2, 3}},
        {"max", rolling(p, 2).max(), {N, 2, 3, 4}},
        {"min_periods 1", rolling(p, 3, 1).mean(), {1, 1.5, 2, 3}},
        {"window 1 std", rolling(p, 1).std(), {N, N, N, N}},
        {"longer than the series", rolling(p, 5).mean(), {N, N, N, N}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(floats(c.got), c.want)) << c.what;
        EXPECT_EQ(c.got.name(), "CLOSE") << c.what;
        EXPECT_THAT(labels_of(c.got.index()), ElementsAre("d0", "d1", "d2", "d3")) << c.what;
    }
}

// The gap at d2 lies in the windows of 3 ending at d2, d3 and d4, so the first mean is (4 + 5 + 6)
// / 3 = 5 at d5.
TEST(RollingSeries, AMissingPriceVoidsEveryWindowHoldingIt) {
    const Series p = prices({1, 2, N, 4, 5, 6, 7});
    EXPECT_TRUE(same(floats(rolling(p, 3).mean()), {N, N, N, N, N, 5, 6}));
    EXPECT_TRUE(same(floats(rolling(p, 2).max()), {N, 2, N, N, 5, 6, 7}));
    // The exponential mean carries on through the gap.
    EXPECT_TRUE(same(floats(ewm(p, {.alpha = 1.0}).mean()), {1, 2, 2, 4, 5, 6, 7}));
}

TEST(RollingSeries, EqualPricesGiveZeroDeviation) {
    // Bands of a constant price equal the mean.
    const Series p = prices(std::vector<double>(30, 101.35));
    // Summing twenty copies of 101.35 can round, because the number has no exact binary form. The
    // checks below are exact on purpose: a tiny nonzero deviation or a mean off by the last bit
    // must fail.
    const Series sd = rolling(p, 20).std();
    const Series ma = rolling(p, 20).mean();
    // Position 19 ends the first complete window of 20.
    for (std::size_t i = 19; i < p.size(); ++i) {
        EXPECT_EQ(sd.iat(i).as_float(), 0.0) << i;
        EXPECT_EQ(ma.iat(i).as_float(), 101.35) << i;
    }
}

TEST(RollingSeries, WindowsOfValuesNearTheLargestDoubleKeepTheirFiniteResults) {
    // A window's values enter its sums as differences from a value of its block, which overflow
    // where the window's own results do not.
    const Series cancel = prices({-1e308, 1e308});
    const Series three = prices({1, 2, -1e308, 1e308, 1e308});
    struct Case {
        const char* what;
        Series got;
        std::vector<double> want;
    };
    // For -1e308, 1e308, 1e308 the deviations from the mean are -4/3, 2/3 and 2/3 of 1e308. Their
    // squares add up to 8/3, and half of that is 4/3, so the deviation is 2 / sqrt(3), about
    // 1.15e308. That is still finite, while the variance of about 1.3e616 is not.
    const Case cases[] = {
        {"mean of two that cancel", rolling(cancel, 2).mean(), {N, 0}},
        {"sum of two that cancel", rolling(cancel, 2).sum(), {N, 0}},
        {"means whose sums pass the largest double", rolling(three, 3).mean(), {N, N, -1e308 / 3, 2.0 / 3, 1e308 / 3}},
        {"a deviation whose variance passes it", rolling(prices({-1e308, 1e308, 1e308}), 3).std(),
         {N, N, 1e308 * (2 / std::sqrt(3.0))}},
        {"partial windows around a gap", rolling(prices({1e308, N, -1e308, 1e308}), 3, 1).mean(), {1e308, 1e308, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(floats(c.got), c.want)) << c.what;
}

TEST(RollingSeries, BadWindowsAreValueErrors) {
    // Window and min_periods are signed, so that negative arguments arrive as given and can be
    // named in the message. min_periods may be 0 but not more than the window.
    const Series p = prices({1, 2, 3});
    EXPECT_TRUE(throws<ValueError>([&] { (void)rolling(p, 0); }, "window must be at least 1 (got 0)"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)rolling(p, -3); }, "window must be at least 1 (got -3)"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)rolling(p, 2, 3); }, "min_periods 3 must be <= window 2"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)rolling(p, 2, -1); }, "min_periods must be >= 0 (got -1)"));
    // The series has no name here, so the message says only what it holds.
    EXPECT_TRUE(throws<TypeError>([&] { (void)rolling(Series::from_values({"a"}), 1).mean(); },
                                  "rolling mean needs numbers: series holds object"));
}

TEST(RollingSeries, ApplyCallsTheFunctionOnCompleteWindowsOnly) {
    // Typical prices 9, 32/3, 10, 35/3: mean absolute deviation 16/27 on both complete windows.
    const Series tp = prices({9, 32.0 / 3, 10, 35.0 / 3});
    // Counts the calls: four prices have two complete windows of 3, and the function must not run
    // for the two incomplete ones at the start.
    int calls = 0;
    const Series mad = rolling(tp, 3).apply([&](std::span<const double> w) {
        ++calls;
        // The divisions by 3 rely on the window width. For 9, 32/3, 10 the mean is 89/9 and the
        // distances are 8/9, 7/9 and 1/9, which average 16/27.
        double m = 0;
        for (double v : w) m += v / 3;
        double s = 0;
        for (double v : w) s += std::fabs(v - m) / 3;
        return s;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(same(floats(mad), {N, N, 16.0 / 27, 16.0 / 27}));
}

TEST(RollingSeries, CorrelationWithAnotherSeries) {
    // The window 2, 3, 4 against 4, 6, 9 has products of deviations adding up to 5, so the
    // covariance is 5 / 2 = 2.5. In the last window the sum is -5, giving -2.5.
    const Series a = prices({1, 2, 3, 4, 5});
    const Series b = prices({2, 4, 6, 9, 1});
    // Last window: 3, 4, 5 against 6, 9, 1.
    EXPECT_TRUE(same(floats(rolling(a, 3).corr(b)), {N, N, 1, 15 / std::sqrt(228.0), -15 / std::sqrt(588.0)}));
    EXPECT_TRUE(same(floats(rolling(a, 3).cov(b)), {N, N, 2, 2.5, -2.5}));
    // Other labels: the union, each side missing where it lacks a label.
    const Series c = labelled({"d1", "d2", "d3", "d9"}, {4, 6, 9, 0}, "CLOSE");
    const Series r = rolling(a, 2).corr(c);
    EXPECT_THAT(labels_of(r.index()), ElementsAre("d0", "d1", "d2", "d3", "d4", "d9"));
    EXPECT_TRUE(same(floats(r), {N, N, 1, 1, N, N}));
}

TEST(EwmSeries, SpanAlphaCom) {
    // The three parameters name the same weight: 2 / (3 + 1), 0.5 and 1 / (1 + 1). Weights halve
    // going back, so the last mean is (3 + 0.5 * 2 + 0.25 * 1) / 1.75 = 17/7. Without adjust each
    // step is half the old mean plus half the new value: 1.5, then 2.25.
    const Series p = prices({1, 2, 3});
    EXPECT_TRUE(same(floats(ewm(p, {.span = 3}).mean()), {1, 5.0 / 3, 17.0 / 7}));
    EXPECT_TRUE(same(floats(ewm(p, {.alpha = 0.5}).mean()), {1, 5.0 / 3, 17.0 / 7}));
    EXPECT_TRUE(same(floats(ewm(p, {.com = 1}).mean()), {1, 5.0 / 3, 17.0 / 7}));
    EXPECT_TRUE(same(floats(ewm(p, {.span = 3, .adjust = false}).mean()), {1, 1.5, 2.25}));
    EXPECT_TRUE(same(floats(ewm(p, {.span = 3, .min_periods = 2}).mean()), {N, 5.0 / 3, 17.0 / 7}));
    EXPECT_DOUBLE_EQ(ewm(p, {.span = 20}).alpha(), 2.0 / 21);
    // By default a gap still ages the older values: 1 has weight 0.25, giving (3 + 0.25) / 1.25 =
    // 2.6. With ignore_na its weight is 0.5, giving 3.5 / 1.5 = 7/3.
    const Series gap = prices({1, N, 3});
    EXPECT_TRUE(same(floats(ewm(gap, {.span = 3}).mean()), {1, 1, 2.6}));
    EXPECT_TRUE(same(floats(ewm(gap, {.span = 3, .ignore_na = true}).mean()), {1, 1, 7.0 / 3}));
    const Series e = ewm(gap, {.span = 3}).mean();
    EXPECT_EQ(e.name(), "CLOSE");
    EXPECT_THAT(labels_of(e.index()), ElementsAre("d0", "d1", "d2"));
}

// Exactly one of com, span and alpha has to be set; none and two at once fail with different
// messages.
TEST(EwmSeries, ParametersAreChecked) {
    const Series p = prices({1, 2});
    EXPECT_TRUE(throws<ValueError>([&] { (void)ewm(p, {}); }, "one of com, span or alpha is required"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)ewm(p, {.com = 1, .span = 3}); }, "com, span and alpha are mutually exclusive"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)ewm(p, {.span = 0.5}); }, "span must be >= 1 (got 0.5)"));
    EXPECT_TRUE(throws<ValueError>([&] { (void)ewm(p, {.span = 3, .min_periods = -1}); }, "min_periods must be >= 0 (got -1)"));
}

TEST(WindowObjects, KeepATemporaryAlive) {
    // Built from a temporary, the window object owns its copy; computing later reads valid data.
    const Rolling r = rolling(prices({1, 2, 3, 4}) * 2.0, 2);
    const Ewm e = ewm(prices({2, 4}), {.alpha = 1.0});
    EXPECT_TRUE(same(floats(r.mean()), {N, 3, 5, 7}));
    EXPECT_TRUE(same(floats(e.mean()), {2, 4}));
    // A copy computes on its own and keeps the parameters. The min_periods of 2 was not given
    // above; it follows the window.
    const Rolling copy = r;
    EXPECT_TRUE(same(floats(copy.max()), {N, 4, 6, 8}));
    EXPECT_EQ(copy.window(), 2u);
    EXPECT_EQ(copy.min_periods(), 2u);
    // Integer input is read as numbers.
    const Series v(Column::int64({1, 2, 3}));
    EXPECT_TRUE(same(floats(rolling(v, 2).sum()), {N, 3, 5}));
}

}  // namespace
}  // namespace halvane::frame
