// The numeric kernels under the analysis modules, on plain arrays: window rules, exactness on equal
// values and large offsets, exponential weights, filled price changes, correlation and percentiles.

#include "analysis/detail_numeric.hpp"
#include "halvane/frame/kernels.hpp"
#include "tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace d = halvane::analysis::detail;
namespace k = halvane::frame::kernels;
using analysis_tests::exact_window_deviations;
using analysis_tests::exact_window_means;
using analysis_tests::expect_values;
using analysis_tests::Inf;
using analysis_tests::NaN;
using analysis_tests::Vec;

namespace {

// Hands one kernel the input and an output of the same length, then returns what it wrote. The
// output is filled with -12345 beforehand, a value the expected results here do not contain, so a
// row the kernel forgets to write shows up as a mismatch instead of passing as a zero.
template <class F>
Vec run(const Vec& x, F f) {
    Vec out(x.size(), -12345.0);
    f(d::Values(x), d::Out(out));
    return out;
}

}  // namespace

// Each case gives one input, one window and the four expected columns, so mean, deviation, minimum
// and maximum are held to the same rule: a row has a result only when its window is complete and
// holds no NaN.
TEST(RollingWindows, HandComputedCases) {
    struct Case {
        const char* what;
        Vec x;
        std::size_t w;
        Vec mean, stdev, min, max;
    };
    // The deviation is the sample one, divided by w - 1: the window {3, 4} gives sqrt(0.5 / 1),
    // and a window of one divides by zero and gives NaN. An infinity is no gap: minimum and
    // maximum order it like other values, while the mean becomes infinite, or NaN when both signs
    // meet. The last row of "infinities", {3, 4}, must be finite again, so an infinity may not
    // linger in a running sum, where taking it off again would leave NaN.
    const Case cases[] = {
        {"complete windows only", {1, 2, 3, 4}, 3, {NaN, NaN, 2, 3}, {NaN, NaN, 1, 1}, {NaN, NaN, 1, 2}, {NaN, NaN, 3, 4}},
        {"a gap blanks every window holding it", {1, NaN, 3, 4, 5, 6}, 2,
         {NaN, NaN, NaN, 3.5, 4.5, 5.5}, {NaN, NaN, NaN, std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5)},
         {NaN, NaN, NaN, 3, 4, 5}, {NaN, NaN, NaN, 4, 5, 6}},
        {"window of one", {5, NaN, 7}, 1, {5, NaN, 7}, {NaN, NaN, NaN}, {5, NaN, 7}, {5, NaN, 7}},
        {"window longer than the data", {1, 2}, 3, {NaN, NaN}, {NaN, NaN}, {NaN, NaN}, {NaN, NaN}},
        {"no rows", {}, 2, {}, {}, {}, {}},
        {"infinities", {1, Inf, 2, -Inf, 3, 4}, 2,
         {NaN, Inf, Inf, -Inf, -Inf, 3.5}, {NaN, NaN, NaN, NaN, NaN, std::sqrt(0.5)},
         {NaN, 1, 2, -Inf, -Inf, 3}, {NaN, Inf, Inf, 2, 3, 4}},
        {"both infinities in one window", {Inf, -Inf, 1}, 2, {NaN, NaN, -Inf}, {NaN, NaN, NaN}, {NaN, -Inf, -Inf}, {NaN, Inf, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_values(run(c.x, [&](auto x, auto o) { d::rolling_mean(x, c.w, o); }), c.mean);
        expect_values(run(c.x, [&](auto x, auto o) { d::rolling_std(x, c.w, o); }), c.stdev);
        expect_values(run(c.x, [&](auto x, auto o) { k::rolling_min(x, o, c.w); }), c.min);
        expect_values(run(c.x, [&](auto x, auto o) { k::rolling_max(x, o, c.w); }), c.max);
    }
}

TEST(RollingWindows, EqualValuesGiveExactlyTheirValueAndZeroDeviation) {
    // 0.1 is not a binary fraction: a running sum of it would drift off the exact mean.
    Vec x(500, 0.1);
    // A ramp of large values comes before the flat part, so the sums carry rounding from values
    // near 1e6 when the 0.1s arrive, and that residue has to vanish too.
    for (std::size_t i = 0; i < 100; ++i) x[i] = 1e6 + static_cast<double>(i);
    for (const std::size_t w : {2u, 3u, 7u, 20u, 64u}) {
        const Vec m = run(x, [&](auto a, auto o) { d::rolling_mean(a, w, o); });
        const Vec s = run(x, [&](auto a, auto o) { d::rolling_std(a, w, o); });
        // The first window holding nothing but 0.1 ends at row 99 + w; the check starts one row
        // later. Equality is exact because callers may compare a deviation with zero.
        for (std::size_t i = 100 + w; i < x.size(); ++i) {
            ASSERT_EQ(m[i], 0.1) << "w " << w << " row " << i;
            ASSERT_EQ(s[i], 0.0) << "w " << w << " row " << i;
        }
    }
}

TEST(RollingWindows, AgreeWithDirectComputationOnLongNoisyData) {
    // Large offsets with a small spread, gaps, a level jump: the sliding sums must stay exact enough.
    std::mt19937_64 gen(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const struct {
        const char* what;
        double offset;
        double spread;
    } shapes[] = {{"prices", 100.0, 1.0}, {"large offset", 1e9, 1.0}, {"returns", 0.0, 0.01}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Vec x(5000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = shape.offset + shape.spread * noise(gen);
        // The gap blanks the w windows that hold row 777, and the sums have to recover their
        // precision after it.
        x[777] = NaN;
        // Windows across row 2500 have a deviation hundreds of times the usual one or more. Once
        // the jump has passed through, the small deviation must come back without the rounding of
        // the large one.
        for (std::size_t i = 2500; i < x.size(); ++i) x[i] += 1000.0 * shape.spread;  // a jump
        for (const std::size_t w : {2u, 5u, 20u, 250u}) {
            SCOPED_TRACE(w);
            expect_values(run(x, [&](auto a, auto o) { d::rolling_mean(a, w, o); }), exact_window_means(x, w), 1e-13);
            const Vec s = run(x, [&](auto a, auto o) { d::rolling_std(a, w, o); });
            const Vec want = exact_window_deviations(x, w);
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (std::isnan(want[i])) {
                    ASSERT_TRUE(std::isnan(s[i])) << i;
                } else {
                    // The tolerance scales with the expected deviation, not with the values: at an
                    // offset of 1e9 and a spread of 1, an error of about 1e-12 is allowed, so
                    // squares of the raw values, near 1e18, could not simply be subtracted.
                    ASSERT_NEAR(s[i], want[i], 1e-12 * want[i]) << i;
                }
            }
        }
    }
}

TEST(RollingWindows, ColumnAndBlockMeansTakeTheAccumulatorsStepsBitForBit) {
    // The column form and the block form (which the average true range feeds) take RollingMean's
    // sums without its per-row window record; RSI and the other indicators push values one at a time.
    // All must give the same bits, equal runs, gaps and infinities included.
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    Vec clean(3000);
    for (std::size_t i = 0; i < clean.size(); ++i) clean[i] = 1e6 + std::round(noise(gen) * 4.0) / 4.0;  // ticks repeat
    for (std::size_t i = 1000; i < 1100; ++i) clean[i] = 0.1;                                           // a flat stretch
    Vec gaps = clean;
    // Gaps sit at the very start, alone, and side by side at 1999 and 2000, where the windows 2,
    // 20 and 250 have a block boundary between them.
    for (const std::size_t at : {0u, 1u, 2u, 500u, 1999u, 2000u, 2950u}) gaps[at] = NaN;
    // The two infinities are five rows apart: windows of 20 and more can hold both and give NaN,
    // while windows of 1 and 2 see them one at a time. The one at row 1500 has no opposite near
    // it.
    gaps[700] = Inf;
    gaps[705] = -Inf;
    gaps[1500] = Inf;
    // Comparing bytes tells 0.0 from -0.0, which == would not. NaNs are matched apart from that,
    // since their payload bits carry no meaning here.
    const auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0 || (std::isnan(a) && std::isnan(b)); };
    for (const auto& [what, x] : {std::pair{"clean", clean}, std::pair{"gaps and infinities", gaps}}) {
        // The sizes cover a window of one, a window as long as the data (3000) and one longer than
        // it (4000), where no row ever completes a window. With 99 the last block is short: 30
        // blocks take 2970 rows and leave 30.
        for (const std::size_t w : {1u, 2u, 20u, 99u, 250u, 3000u, 4000u}) {
            SCOPED_TRACE(testing::Message() << what << ", window " << w);
            const Vec column = run(x, [&](auto a, auto o) { d::rolling_mean(a, w, o); });
            Vec blocks(x.size());
            d::BlockMean block(w, x.size());
            // One round per block: take the slot, fill it with the number of rows next_block()
            // gives, then step, which writes the means of those rows. The count has to come from
            // next_block() and not from w, or the copy would run past the end of x on a short last
            // block.
            for (std::size_t b = 0; b < x.size(); b += w) {
                double* slot = block.slot();
                std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(b), block.next_block(), slot);
                block.step(slot, blocks.data() + b);
            }
            d::RollingMean acc(w, x.size());
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double pushed = acc.push(x[i]);
                ASSERT_TRUE(same_bits(pushed, column[i])) << "row " << i << ": " << column[i] << " against " << pushed;
                ASSERT_TRUE(same_bits(pushed, blocks[i])) << "row " << i << ": " << blocks[i] << " against " << pushed;
            }
            // The flat stretch covers rows 1000 to 1099, so a window of up to 100 ending at row
            // 1099 holds only 0.1 in both inputs and must give it back exactly.
            if (w <= 100) {
                EXPECT_EQ(column[1099], 0.1);
            }
            // The input with gaps contains NaN, which equals nothing, so this comparison picks out
            // the clean one.
            if (x == clean) expect_values(column, exact_window_means(x, w), 1e-13);
        }
    }
}

TEST(RollingWindows, WindowsOfValuesNearTheLargestDoubleKeepTheirFiniteResults) {
    // A window of finite values has a finite mean, however near the largest double they are; the
    // block sums add them in another order, and their partial sums can overflow. Every form: the
    // column, in place, pushed one at a time; and the deviation, whose square sums overflow sooner.
    std::mt19937_64 gen(34);
    std::uniform_real_distribution<double> size(0.5e308, 1.7e308);
    Vec walk(400);
    // About one value in four is negative, so many neighbours share a sign and add up past the
    // largest double (about 1.8e308), while others cancel.
    for (auto& v : walk) v = (gen() % 4 == 0 ? -1.0 : 1.0) * size(gen);
    walk[50] = NaN;
    walk[120] = Inf;
    walk[300] = 3.0;  // an ordinary value among them
    // In the second case the last window is -1e308, 1e308, 1e308: its sum is 1e308 and its mean a
    // third of that, but its last two values alone add to 2e308, which overflows. The third case
    // has a first window of 1.5e308 and 1.6e308, whose sum overflows though the mean is 1.55e308.
    const struct {
        const char* what;
        Vec x;
        std::size_t w;
    } cases[] = {
        {"two that cancel", {-1e308, 1e308}, 2},
        {"a sum past the largest double", {1, 2, -1e308, 1e308, 1e308}, 3},
        {"a head past it, a tail below it", {1.5e308, 1.6e308, 1.7e308, -1.7e308, 1e308}, 2},
        {"of both signs, with a gap and an infinity", walk, 2},
        {"of both signs, window 5", walk, 5},
        {"of both signs, window 14", walk, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The allowed error is taken from the mean of the absolute values, because the mean itself
        // can cancel to almost nothing. For -1e308 and 1e308 the mean is 0, which would allow no
        // error at all; the scale is 1e308 and allows 1e294.
        Vec magnitude(c.x.size());
        std::transform(c.x.begin(), c.x.end(), magnitude.begin(), [](double v) { return std::fabs(v); });
        const Vec want = exact_window_means(c.x, c.w);
        const Vec scale = exact_window_means(magnitude, c.w);
        const auto expect_means = [&](const Vec& got) {
            for (std::size_t i = 0; i < want.size(); ++i) {
                // A difference of infinities is NaN and would fail the tolerance check, so
                // infinite means are compared by equality and missing ones by isnan.
                if (!std::isfinite(want[i])) {
                    ASSERT_TRUE(std::isnan(want[i]) ? std::isnan(got[i]) : got[i] == want[i]) << "row " << i << ": " << got[i];
                } else {
                    ASSERT_LE(std::fabs(got[i] - want[i]), 1e-14 * scale[i]) << "row " << i << ": " << got[i] << " against " << want[i];
                }
            }
        };
        expect_means(run(c.x, [&](auto a, auto o) { d::rolling_mean(a, c.w, o); }));
        Vec in_place = c.x;
        // Input and output are the same array here, so a retry after an overflow cannot count on
        // reading the original values back from it.
        d::rolling_mean(in_place, c.w, in_place);
        expect_means(in_place);
        d::RollingMean acc(c.w, c.x.size());
        Vec pushed;
        for (const double v : c.x) pushed.push_back(acc.push(v));
        expect_means(pushed);

        const Vec sd = run(c.x, [&](auto a, auto o) { d::rolling_std(a, c.w, o); });
        const Vec want_sd = exact_window_deviations(c.x, c.w);
        for (std::size_t i = 0; i < want_sd.size(); ++i) {
            // An infinite mean leaves no deviation to measure, since infinity minus infinity is
            // NaN; that row is expected as NaN whatever the direct computation gives.
            if (std::isnan(want_sd[i]) || std::isinf(want[i])) {
                ASSERT_TRUE(std::isnan(sd[i])) << "row " << i << ": " << sd[i];
            } else if (std::isinf(want_sd[i])) {  // a spread past the largest double
                // Values of 1.7e308 and -1.7e308 deviate by about 2.4e308, which no double holds,
                // so infinity is the right answer. -1e308 and 1e308 deviate by about 1.41e308,
                // which fits although their squares do not, and must come out finite.
                ASSERT_EQ(sd[i], want_sd[i]) << "row " << i;
            } else {
                ASSERT_LE(std::fabs(sd[i] - want_sd[i]), 1e-12 * want_sd[i]) << "row " << i << ": " << sd[i] << " against " << want_sd[i];
            }
        }
    }
}

TEST(RollingWindows, ALargeValueLeavesNoTraceOnceItHasLeft) {
    // A bad tick far above the prices: while it stands in the window the sums hold little else, and
    // what they dropped of the small values must not be missing once it has left.
    // Relative to each value, however small (a window of few gains).
    const auto expect_relative = [](const Vec& got, const Vec& want, double rel) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (std::isnan(want[i])) {
                ASSERT_TRUE(std::isnan(got[i])) << "row " << i << ": " << got[i];
            } else {
                ASSERT_LE(std::fabs(got[i] - want[i]), rel * std::fabs(want[i])) << "row " << i << ": " << got[i] << " against " << want[i];
            }
        }
    };
    // Runs the mean as a column, in place and pushed value by value, so that no form can keep the
    // rounding left by a large value that another one sheds.
    const auto each_form = [&](const Vec& x, std::size_t w, const Vec& want, double rel) {
        SCOPED_TRACE(w);
        expect_relative(run(x, [&](auto a, auto o) { d::rolling_mean(a, w, o); }), want, rel);
        Vec in_place = x;
        d::rolling_mean(in_place, w, in_place);
        expect_relative(in_place, want, rel);
        d::RollingMean acc(w, x.size());
        Vec pushed;
        for (const double v : x) pushed.push_back(acc.push(v));
        expect_relative(pushed, want, rel);
    };
    // Near 3e21 neighbouring doubles lie 524288 apart, so adding 3030.05 to it changes nothing.
    // Row 3 averages 3030.05 and 3140.66 to 3085.36; a sum that only took 3e21 off again would
    // have lost the 3030.05.
    each_form({100, 3e21, 3030.0546513391264, 3140.6632170133107, 3120.0761526111132, 3100.2271739525677}, 2,
              {NaN, 1.5e21, 1.5e21, 3085.3589341762186, 3130.3696848122117, 3110.1516632818402}, 1e-15);

    std::mt19937_64 gen(28);
    std::normal_distribution<double> noise(0.0, 1.0);
    const struct {
        const char* what;
        double outlier;
        bool gains;  // the positive part of the changes of a walk, zeros at random
        bool gap;
    } shapes[] = {{"prices, a tick of 1e9 times", 1e9, false, false},
                  {"prices, a tick of 1e15 times", 1e15, false, true},
                  {"gains, a tick of 1e9 times", 1e9, true, false},
                  {"gains, a tick of 1e12 times", 1e12, true, true}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Vec x(6000);
        double p = 100.0;
        for (auto& v : x) {
            // Each step is about 1% of the current price. As gains, the falls turn into zeros, so
            // about half the values are exactly 0.
            const double step = p * 0.01 * noise(gen);
            p += step;
            v = shape.gains ? std::max(step, 0.0) : p;
        }
        // One tick stands alone and two are adjacent, so the second enters while the first may
        // still be in the window, and the sums recover only after both have left.
        for (const std::size_t at : {300u, 2000u, 2001u}) x[at] = 100.0 * shape.outlier;
        if (shape.gap) x[4000] = NaN;
        for (const std::size_t w : {2u, 14u, 20u, 250u}) each_form(x, w, exact_window_means(x, w), 1e-14);
        // The deviation's sums are rebuilt when they cancel: it keeps its usual precision.
        expect_relative(run(x, [&](auto a, auto o) { d::rolling_std(a, 20, o); }), exact_window_deviations(x, 20), 1e-12);
    }
}

TEST(RollingWindowsDeathTest, AWindowOfNoRowsStopsBeforeItCanLoop) {
    // A window of 0 would never advance to the next block; the public entry points refuse it first
    // (IndicatorWindows.BelowOneIsAValueErrorOfTheCall), and the accumulators assert it.
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    const Vec x = {1, 2, 3};
    Vec out(x.size());
    // The statement runs in a child process and must end there with a message matching the failed
    // assertion's text. A call that returned would fail the test.
    EXPECT_DEATH(d::rolling_mean(x, 0, out), "w >= 1");
    EXPECT_DEATH(d::rolling_std(x, 0, out), "w >= 1");
    EXPECT_DEATH(d::RollingMean(0, x.size()), "w >= 1");
    EXPECT_DEATH(d::BlockMean(0, x.size()), "w >= 1");
#endif
}

TEST(ExponentialWeights, AgreeWithDirectSumsOnLongDataWithGaps) {
    std::mt19937_64 gen(9);
    std::normal_distribution<double> noise(0.0, 1.0);
    Vec x(20001);  // odd: the last row is stepped alone
    // The first five rows are missing, so the weights start late; after that one row in 641 is a
    // gap, which falls at changing distances from any even stepping.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 641 == 3 || i < 5 ? NaN : 100.0 + noise(gen);
    for (const double span : {1.0, 3.0, 12.0, 26.0, 200.0}) {
        SCOPED_TRACE(span);
        // A span of 1 gives alpha 1, so the factor 1 - alpha is 0 and each present value wipes out
        // the past. Larger spans age more slowly: 3 gives a factor of 0.5, and 200 about 0.99.
        const double alpha = 2.0 / (span + 1.0);
        const Vec got = run(x, [&](auto a, auto o) { d::ewm_mean(a, alpha, o); });
        // The definition in long double: both sums age on every row, present values add.
        long double num = 0, den = 0;
        Vec want(x.size(), NaN);
        double last = NaN;
        for (std::size_t i = 0; i < x.size(); ++i) {
            num *= 1.0L - alpha;
            den *= 1.0L - alpha;
            if (!std::isnan(x[i])) {
                num += x[i];
                den += 1.0L;
                // The quotient is taken only on a present row. On a gap both sums age by the same
                // factor and their ratio stands, but with alpha 1 they are both 0 and dividing
                // would give NaN instead of the last value.
                last = static_cast<double>(num / den);
            }
            want[i] = last;
        }
        expect_values(got, want, 1e-13);
    }
}

// In place, the value that leaves the window was overwritten w rows earlier by a result, so a
// rolling kernel has to keep its own copy of the window. The tolerance of 0 asks for the same
// results as with a separate output.
TEST(RollingWindows, StreamingFormsMayWriteOverTheirInput) {
    const Vec x = {3, 1, NaN, 4, 1, 5, 9, 2, 6, 5, 3, 5};
    for (const std::size_t w : {1u, 2u, 3u, 5u}) {
        for (auto kernel : {&d::rolling_mean, &d::rolling_std}) {
            const Vec apart = run(x, [&](auto a, auto o) { kernel(a, w, o); });
            Vec same = x;
            kernel(same, w, same);
            expect_values(same, apart, 0.0);
        }
        // The window number serves as the span here: 1 gives alpha 1, and 3 gives 0.5.
        const Vec apart = run(x, [&](auto a, auto o) { d::ewm_mean(a, 2.0 / (w + 1.0), o); });
        Vec same = x;
        d::ewm_mean(same, 2.0 / (w + 1.0), same);
        expect_values(same, apart, 0.0);
    }
}

TEST(RollingWindows, MinMaxFollowTheirWindowOverRandomData) {
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec x(3000);
    // Rounding leaves only the whole numbers from -5 to 5, so the extreme of a window usually
    // occurs several times. When one copy leaves, the others must still hold the result.
    for (auto& v : x) v = std::round(u(gen) * 5);  // many ties
    x[100] = NaN;
    for (const std::size_t w : {1u, 2u, 3u, 17u, 400u}) {
        const Vec lo = run(x, [&](auto a, auto o) { k::rolling_min(a, o, w); });
        const Vec hi = run(x, [&](auto a, auto o) { k::rolling_max(a, o, w); });
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Rebuilds each window from scratch as the reference. NaN stands for an incomplete
            // window and for one with a gap: with w = 3, rows 0, 1 and 100 to 102 have no result.
            double mn = NaN, mx = NaN;
            if (i + 1 >= w) {
                mn = Inf;
                mx = -Inf;
                for (std::size_t j = i + 1 - w; j <= i; ++j) {
                    if (std::isnan(x[j])) {
                        mn = mx = NaN;
                        break;
                    }
                    mn = std::min(mn, x[j]);
                    mx = std::max(mx, x[j]);
                }
            }
            if (std::isnan(mn)) {
                ASSERT_TRUE(std::isnan(lo[i]) && std::isnan(hi[i])) << w << " " << i;
            } else {
                ASSERT_EQ(lo[i], mn) << w << " " << i;
                ASSERT_EQ(hi[i], mx) << w << " " << i;
            }
        }
    }
}

TEST(RollingWindows, MeanAbsoluteDeviationFromTheWindowsMean) {
    // Typical prices 9, 32/3, 10, 35/3: both windows of three deviate by 16/27 on average.
    const Vec tp = {9, 32.0 / 3, 10, 35.0 / 3};
    // The first three prices have the mean 89/9 and lie 8/9, 7/9 and 1/9 away from it; 16/9 over
    // three values is 16/27. The mean is passed in, not computed again.
    EXPECT_NEAR(d::mean_abs_dev(d::Values(tp).first(3), 89.0 / 9), 16.0 / 27, 1e-15);
    EXPECT_NEAR(d::mean_abs_dev(d::Values(tp).last(3), 97.0 / 9), 16.0 / 27, 1e-15);
    // Equal values deviate by nothing from the mean the rolling mean gives them.
    const Vec flat(20, 0.1 * 3);
    Vec mean(flat.size());
    // The window is as long as the data, so only the last row has a mean. It has to be exactly the
    // repeated value, or the deviation from it would not be 0.
    d::rolling_mean(flat, flat.size(), mean);
    EXPECT_EQ(d::mean_abs_dev(flat, mean.back()), 0.0);
}

TEST(ExponentialWeights, AdjustedMeanWithGaps) {
    struct Case {
        const char* what;
        Vec x;
        double span;
        Vec want;
    };
    // Span 3 halves a weight on each row: row 1 is (2 + 0.5) / 1.5 = 5/3. A gap ages as well: in
    // {1, NaN, 3} the 1 weighs 0.25 by the last row, giving (3 + 0.25) / 1.25 = 2.6, where
    // skipping the row would give 3.5 / 1.5.
    const Case cases[] = {
        {"span 3", {1, 2, 3}, 3, {1, 5.0 / 3, 17.0 / 7}},
        {"span 20 on two prices", {10, 11}, 20, {10, 10.525}},
        {"a gap ages the weights and repeats the value", {1, NaN, 3}, 3, {1, 1, 2.6}},
        {"leading gaps stay missing", {NaN, NaN, 4, 6}, 3, {NaN, NaN, 4, 16.0 / 3}},
        {"span 1 follows the data", {3, 8, NaN, 1}, 1, {3, 8, 8, 1}},
        {"no rows", {}, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_values(run(c.x, [&](auto a, auto o) { d::ewm_mean(a, 2.0 / (c.span + 1.0), o); }), c.want, 1e-14);
    }
    // A constant stays exactly constant, so a difference of two such means is exactly 0.
    const Vec flat(300, 0.3);
    for (const double v : run(flat, [](auto a, auto o) { d::ewm_mean(a, 2.0 / 13.0, o); })) ASSERT_EQ(v, 0.3);
}

TEST(PriceChanges, FilledPercentChange) {
    struct Case {
        const char* what;
        Vec p;
        Vec want;
        std::size_t nan;
    };
    // There is one change fewer than there are prices, and the return value counts the NaN
    // changes. From a previous price of 0, no move is 0/0 and gives NaN, while a move gives an
    // infinity with its sign; only the former is counted.
    const Case cases[] = {
        {"gap filled forward", {10, NaN, 12}, {0.0, 0.2}, 0},
        {"leading gaps take the first price", {NaN, NaN, 10, 11}, {0.0, 0.0, 0.1}, 0},
        {"zero previous price", {0, 0, 5, 0, -2}, {NaN, Inf, -1.0, -Inf}, 1},
        {"leading gaps before a zero", {NaN, 0, 1}, {NaN, Inf}, 1},
        {"nothing to fill from", {NaN, NaN, NaN}, {NaN, NaN}, 2},
        {"one row", {5}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vec out(c.want.size(), -1.0);
        EXPECT_EQ(d::filled_pct_change(c.p, out), c.nan);
        expect_values(out, c.want, 1e-15);
    }
}

TEST(Reductions, SkipMissingValues) {
    // An empty sum is 0, but a mean or variance without enough values is NaN, so a caller can tell
    // missing data from a result of zero.
    EXPECT_EQ(k::sum(Vec{}), 0.0);
    EXPECT_EQ(k::sum(Vec{NaN, 1.5, NaN, 2}), 3.5);
    EXPECT_TRUE(std::isnan(d::nan_mean(Vec{NaN})));
    EXPECT_EQ(d::nan_mean(Vec{1, NaN, 2}), 1.5);
    EXPECT_TRUE(std::isnan(k::var(Vec{3})));
    EXPECT_TRUE(std::isnan(k::var(Vec{3, NaN})));
    EXPECT_DOUBLE_EQ(k::var(Vec{1, 2, 3, 4}), 5.0 / 3);
    // The second argument is taken off the count: the squared deviations of 1 to 4 add to 5,
    // divided by 4 - 0 here and by 4 - 1 by default.
    EXPECT_DOUBLE_EQ(k::var(Vec{1, 2, 3, 4}, 0), 1.25);
    EXPECT_TRUE(std::isnan(k::std_dev(Vec{1, Inf, 2})));
    // Two equal infinities still give NaN: the shortcut to exactly 0 for equal values must not
    // apply to them.
    EXPECT_TRUE(std::isnan(k::std_dev(Vec{Inf, Inf})));
    // Equal values that no sum reproduces exactly still deviate by exactly nothing.
    const double q = -0.08 / 252;
    EXPECT_EQ(k::std_dev(Vec(1000, q)), 0.0);
    EXPECT_EQ(k::std_dev(Vec{q, NaN, q, q}), 0.0);
}

TEST(Reductions, SumStaysAccurateOverManyTerms) {
    Vec x(1'000'003, 0.1);
    // Adding a million 0.1s one after another in plain doubles drifts by about 1e-6, a hundred
    // times this tolerance, so the sum has to limit its rounding.
    EXPECT_NEAR(k::sum(x), 100000.3, 1e-8);
    x[5] = NaN;
    EXPECT_NEAR(k::sum(x), 100000.2, 1e-8);
}

TEST(Correlation, PearsonOverPairwiseCompleteRows) {
    struct Case {
        const char* what;
        Vec a, b;
        double want;
    };
    // In the third case only rows 0, 2 and 3 are complete, leaving (1, 1), (2, 2), (3, 4) and 3 /
    // sqrt(2 * 14/3) = 0.98198. A side can also become constant by this: the 5 facing a NaN drops
    // out, and 1, 1 has no variance to divide by.
    const Case cases[] = {
        {"perfect", {1, 2, 3}, {2, 4, 6}, 1.0},
        {"opposite", {1, 2, 3}, {3, 2, 1}, -1.0},
        {"rows with a gap on either side are left out", {1, NaN, 2, 3, 9}, {1, 5, 2, 4, NaN}, 0.9819805060619657},
        {"one complete pair", {1, NaN}, {2, 3}, NaN},
        {"constant side", {1, 1, 1}, {1, 2, 3}, NaN},
        {"constant over the complete rows", {1, 1, 5}, {1, 2, NaN}, NaN},
        {"no rows", {}, {}, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double r = k::corr(c.a, c.b);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(r)) << r;
        } else {
            EXPECT_NEAR(r, c.want, 1e-14);
            // Rounding can push a perfect correlation just above 1, so the bound is checked
            // without tolerance.
            EXPECT_LE(std::fabs(r), 1.0);
        }
    }
}

TEST(Percentile, LinearInterpolationOfTheSortedValues) {
    const Vec ten = {0.02, -0.05, 0.03, -0.01, 0.0, 0.05, 0.01, -0.03, 0.04, 0.02};
    struct Case {
        double q;
        double want;
    };
    // The position is q * (n - 1) in the sorted values. For q = 0.05 that is 0.45, between -0.05
    // and -0.03: -0.05 + 0.45 * 0.02 = -0.041. For 0.5 it is 4.5, halfway between 0.01 and 0.02.
    for (const auto& c : {Case{0.05, -0.041}, Case{0.0, -0.05}, Case{1.0, 0.05}, Case{0.5, 0.015}}) {
        EXPECT_NEAR(k::quantile(ten, c.q, false), c.want, 1e-15) << c.q;
    }
    Vec with_gap = {1, NaN, 2};
    // With false as the last argument a single missing value makes the result NaN, unlike the sums
    // above, which skip it.
    EXPECT_TRUE(std::isnan(k::quantile(with_gap, 0.5, false)));
    Vec none;
    EXPECT_TRUE(std::isnan(k::quantile(none, 0.5, false)));
}
