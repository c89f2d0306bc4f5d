/*
 * Checks numeric kernels that read spans of doubles: rolling windows, exponential means, changes,
 * fills, selections, reductions and pair statistics. NaN stands for a missing value, while an
 * infinity counts as present. Most tests are tables: a kernel bound to its parameters, an input
 * and the expected rows, sent through run and compared by same. Rolling kernels are also held
 * against naive, which recomputes each window alone in long double, so an error carried from one
 * window to the next shows up. The caller supplies the output, which must be as long as the input.
 */
#include "halvane/core/errors.hpp"
#include "halvane/frame/kernels.hpp"

#include "ops_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace halvane::frame::kernels {
namespace {

// Missing in an input, no result in an expectation. NaN does not equal itself, so rows that may
// hold it are compared with same or std::isnan and not with ==.
constexpr double N = kNaN;
constexpr double Inf = HUGE_VAL;
using Vec = std::vector<double>;

using halvane::frame::testing::same;

using Windowed = std::function<void(std::span<const double>, std::span<double>)>;

Vec run(const Windowed& f, const Vec& x) {
    // The prefill is a number no case expects, so a row that the kernel leaves unwritten shows as
    // a mismatch and cannot pass for a zero.
    Vec out(x.size(), -999.0);
    f(x, out);
    return out;
}

TEST(RollingKernels, HandComputedWindows) {
    struct Case {
        const char* what;
        Windowed f;
        Vec x, want;
    };
    // Each factory returns a closure that copies its parameters, so it stays valid after the
    // factory has returned and can be stored in the table.
    const auto mean = [](std::size_t w, std::size_t mp) {
        return [=](std::span<const double> x, std::span<double> o) { rolling_mean(x, o, w, mp); };
    };
    const auto sum = [](std::size_t w, std::size_t mp) {
        return [=](std::span<const double> x, std::span<double> o) { rolling_sum(x, o, w, mp); };
    };
    const auto var = [](std::size_t w, std::size_t mp, std::size_t ddof) {
        return [=](std::span<const double> x, std::span<double> o) { rolling_var(x, o, w, mp, ddof); };
    };
    const auto sd = [](std::size_t w) {
        return [=](std::span<const double> x, std::span<double> o) { rolling_std(x, o, w); };
    };
    const auto mn = [](std::size_t w, std::size_t mp) {
        return [=](std::span<const double> x, std::span<double> o) { rolling_min(x, o, w, mp); };
    };
    const auto mx = [](std::size_t w, std::size_t mp) {
        return [=](std::span<const double> x, std::span<double> o) { rolling_max(x, o, w, mp); };
    };
    // Some rows by hand. The mean with min_periods 1 over 1, NaN, 3 is (1 + 3) / 2 = 2, and the
    // last window holds no value, so NaN. The sum over -Inf and Inf is NaN. Once an infinity has
    // left the window the result is finite again: 2 and 3 give 2.5. The last sample std is over 3,
    // 4, 6: squared deviations add up to 14/3, halved 7/3. In the ddof case a window of one value
    // stays NaN although min_periods is 1.
    const Case cases[] = {
        {"mean of a complete window only", mean(3, 3), {1, 2, 3, 4}, {N, N, 2, 3}},
        {"a NaN voids every window holding it", mean(2, 2), {1, N, 3, 4, 5}, {N, N, N, 3.5, 4.5}},
        {"mean with min_periods 1 skips NaN", mean(3, 1), {1, N, 3, N, N, N}, {1, 1, 2, 3, 3, N}},
        {"window longer than the series", mean(5, 5), {1, 2, 3}, {N, N, N}},
        {"window 1 is the value itself", mean(1, 1), {4, N, 6}, {4, N, 6}},
        {"sum", sum(2, 2), {1, N, 3, 4}, {N, N, N, 7}},
        {"sum of an empty window with min_periods 0 is 0", sum(2, 0), {N, N, 1}, {0, 0, 1}},
        {"sum with infinities", sum(2, 2), {1, Inf, 2, -Inf, Inf}, {N, Inf, Inf, -Inf, N}},
        {"mean with an infinity", mean(2, 2), {1, -Inf, 2, 3}, {N, -Inf, -Inf, 2.5}},
        {"sample std", sd(3), {1, 2, 3, 4, 6}, {N, N, 1, 1, std::sqrt(7.0 / 3.0)}},
        {"std of window 1 has no sample form", sd(1), {1, 2, 3}, {N, N, N}},
        {"sample var skipping windows with NaN", var(2, 2, 1), {1, 3, N, 4, 6}, {N, 2, N, N, 2}},
        {"population var", var(2, 2, 0), {1, 3, 6}, {N, 1, 2.25}},
        {"var needs more values than ddof", var(3, 1, 1), {5, N, 7, N}, {N, N, 2, N}},
        {"var of a window holding an infinity", var(2, 2, 1), {1, Inf, 2, 3}, {N, N, N, 0.5}},
        {"min", mn(3, 3), {3, 1, 2, 5, 4}, {N, N, 1, 1, 2}},
        {"max", mx(3, 3), {3, 1, 2, 5, 4}, {N, N, 3, 5, 5}},
        {"min voided by a NaN", mn(2, 2), {1, N, 3, 2}, {N, N, N, 2}},
        {"min skipping NaN with min_periods 1", mn(2, 1), {5, N, 3, N, N}, {5, 5, 3, 3, N}},
        {"max with ties and infinities", mx(2, 2), {2, 2, -Inf, Inf, 1}, {N, 2, 2, Inf, Inf}},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(run(c.f, c.x), c.want)) << c.what;
}

// Result storage is not zero-filled before a kernel writes it, so every kernel must write every row:
// two outputs prefilled differently come back the same, bit for bit.
TEST(AllKernels, WriteEveryRowOfTheirOutput) {
    std::mt19937_64 gen(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    Vec x(1000), y(1000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Gaps and infinities at strides that do not line up with the gaps of y, so windows with
        // none, one or both kinds occur and the special branches have to write their rows too.
        x[i] = i % 97 == 5 ? N : (i % 211 == 7 ? Inf : 100.0 + noise(gen));
        y[i] = i % 89 == 3 ? N : 50.0 + noise(gen);
    }
    const std::vector<std::uint8_t> cond = [&] {
        std::vector<std::uint8_t> c(x.size());
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = i % 3 == 0;
        return c;
    }();
    // The lambdas that need y or cond hold them by reference, so both must outlive this table.
    const std::pair<const char*, Windowed> kernels[] = {
        {"rolling_sum", [](auto a, auto o) { rolling_sum(a, o, 7, 3); }},
        {"rolling_mean", [](auto a, auto o) { rolling_mean(a, o, 7); }},
        {"rolling_var", [](auto a, auto o) { rolling_var(a, o, 7, 2, 0); }},
        {"rolling_std", [](auto a, auto o) { rolling_std(a, o, 7); }},
        {"rolling_min", [](auto a, auto o) { rolling_min(a, o, 7, 1); }},
        {"rolling_max", [](auto a, auto o) { rolling_max(a, o, 7); }},
        {"rolling_apply", [](auto a, auto o) { rolling_apply(a, o, 7, [](auto w) { return w[0]; }); }},
        {"rolling_cov", [&](auto a, auto o) { rolling_cov(a, y, o, 7, 2); }},
        {"rolling_corr", [&](auto a, auto o) { rolling_corr(a, y, o, 7); }},
        {"ewm_mean", [](auto a, auto o) { ewm_mean(a, o, {.alpha = 0.2, .min_periods = 3}); }},
        {"ewm_mean unadjusted", [](auto a, auto o) { ewm_mean(a, o, {.alpha = 0.2, .adjust = false, .ignore_na = true}); }},
        {"shift", [](auto a, auto o) { shift(a, o, 3); }},
        {"diff", [](auto a, auto o) { diff(a, o, -2); }},
        {"pct_change", [](auto a, auto o) { pct_change(a, o, 1); }},
        {"cumsum", [](auto a, auto o) { cumsum(a, o); }},
        {"cumprod", [](auto a, auto o) { cumprod(a, o); }},
        {"cummax", [](auto a, auto o) { cummax(a, o); }},
        {"cummin", [](auto a, auto o) { cummin(a, o); }},
        {"ffill", [](auto a, auto o) { ffill(a, o); }},
        {"bfill", [](auto a, auto o) { bfill(a, o); }},
        {"fillna", [](auto a, auto o) { fillna(a, o, 0.0); }},
        {"clip", [](auto a, auto o) { clip(a, o, 99.0, 101.0); }},
        {"abs", [](auto a, auto o) { abs(a, o); }},
        {"where", [&](auto a, auto o) { where(a, cond, y, o); }},
        {"mask", [&](auto a, auto o) { mask(a, cond, -1.0, o); }},
        {"maximum", [&](auto a, auto o) { maximum(a, y, o); }},
    };
    for (const auto& [name, f] : kernels) {
        Vec first(x.size(), -999.0), second(x.size(), 12345.0);
        f(x, first);
        f(x, second);
        // Bytes are compared because NaN rows would fail ==. A kernel that reads its output before
        // writing it would differ here as well.
        EXPECT_EQ(std::memcmp(first.data(), second.data(), x.size() * sizeof(double)), 0) << name;
    }
}

TEST(RollingKernels, RejectBadWindowsAndLengths) {
    const Vec x{1, 2, 3};
    // One slot too few for x, to provoke the length check.
    Vec out(3), short_out(2);
    EXPECT_THROW(rolling_mean(x, out, 0), ValueError);
    // min_periods 3 could never be met in a window of 2, so it is refused and does not quietly
    // give all NaN.
    EXPECT_THROW(rolling_mean(x, out, 2, 3), ValueError);
    EXPECT_THROW(rolling_max(x, out, 0), ValueError);
    EXPECT_THROW(rolling_std(x, short_out, 2), ValueError);
    EXPECT_THROW(rolling_corr(x, Vec{1, 2}, out, 2), ValueError);
    // A window function that holds nothing to call is refused as a ValueError like the other bad
    // arguments.
    EXPECT_THROW(rolling_apply(x, out, 2, WindowFn{}), ValueError);
    // EXPECT_THROW sees only the type; the message needs the exception itself.
    try {
        rolling_sum(x, out, 0);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "window must be at least 1");
    }
}

TEST(RollingKernels, EqualValuesGiveExactMeanAndZeroVariance) {
    // 0.1 summed three times is not 0.3: the exact answers must not depend on summation.
    const Vec x{1, 7, 0.1, 0.1, 0.1, 0.1, N, 0.1};
    Vec m(x.size()), v(x.size()), s(x.size());
    // The 1 and the 7 pass through the window first, so a running sum would carry their rounding
    // into rows 4 and 5, where the window holds only 0.1.
    rolling_mean(x, m, 3);
    rolling_var(x, v, 3);
    // min_periods 1 lets row 7 qualify with its two present values; by default a window must be
    // complete and the NaN would void it.
    rolling_std(x, s, 3, 1);
    EXPECT_EQ(m[4], 0.1);
    EXPECT_EQ(m[5], 0.1);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 0.0);
    EXPECT_EQ(s[7], 0.0);  // 0.1, NaN, 0.1
    EXPECT_GT(v[3], 0.0);  // 7, 0.1, 0.1
}

// Reference: each window computed on its own, in long double.
Vec naive(const Vec& x, std::size_t w, std::size_t mp, const std::function<double(const std::vector<long double>&)>& f,
          std::size_t need) {
    // need is the number of values the statistic itself requires: 0 for a sum, 1 for a mean or an
    // extreme, 2 for a sample variance. It holds even when mp is lower.
    Vec out(x.size());
    for (std::size_t t = 0; t < x.size(); ++t) {
        std::vector<long double> vals;
        // The comparison comes before the subtraction because these are unsigned: with w = 5, row
        // 2 starts at 0 since 3 - 5 would wrap, and row 6 starts at 2.
        for (std::size_t i = t + 1 >= w ? t + 1 - w : 0; i <= t; ++i)
            if (!std::isnan(x[i])) vals.push_back(x[i]);
        // This guard keeps f from windows it cannot handle. With mp = 0 and need = 1 an empty
        // window gives NaN and f never sees the empty list, which min_element could not
        // dereference. With need = 0 the sum of an empty window is 0.
        out[t] = vals.size() >= std::max(mp, need) ? f(vals) : N;
    }
    return out;
}

// Expects at least one value; an empty list would give 0 / 0.
long double lmean(const std::vector<long double>& v) {
    long double s = 0;
    for (auto e : v) s += e;
    return s / static_cast<long double>(v.size());
}
// Subtracts the mean before squaring and divides by n - 1, so the list needs two values or more;
// the callers pass need = 2 to naive for that.
double lvar(const std::vector<long double>& v) {
    const long double m = lmean(v);
    long double s = 0;
    for (auto e : v) s += (e - m) * (e - m);
    return static_cast<double>(s / static_cast<long double>(v.size() - 1));
}

// Large offsets with a unit spread, windows that cross many block boundaries; with and without NaN
// gaps (the gap-free series takes the dense path).
void check_against_reference(const Vec& x) {
    struct Case {
        std::size_t w, mp;
    };
    // The inputs have 700 rows. A window of 699 is full on the last two rows only, and one of 800
    // never fills, so each of its rows is a partial window. Window 1 leaves the variance NaN
    // throughout.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{5, 3}, Case{20, 20}, Case{64, 10}, Case{699, 1}, Case{800, 0}}) {
        Vec got(x.size());
        rolling_mean(x, got, c.w, c.mp);
        EXPECT_TRUE(same(got, naive(x, c.w, c.mp, [](const auto& v) { return double(lmean(v)); }, 1)))
            << "mean w=" << c.w;
        rolling_sum(x, got, c.w, c.mp);
        const Vec want_sum = naive(x, c.w, c.mp, [](const auto& v) {
            long double t = 0;
            for (auto e : v) t += e;
            return double(t);
        }, 0);
        EXPECT_TRUE(same(got, want_sum)) << "sum w=" << c.w;
        rolling_var(x, got, c.w, c.mp);
        const Vec want_var = naive(x, c.w, c.mp, lvar, 2);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Both must be NaN on the same rows. This comes first because a NaN on either side
            // would make the distance below meaningless.
            ASSERT_EQ(std::isnan(got[i]), std::isnan(want_var[i])) << "var w=" << c.w << " at " << i;
            if (!std::isnan(got[i])) {
                // The allowed error is relative to the variance, which is near 1/12 here. Squares
                // of values near 1e9 are near 1e18, where neighbouring doubles lie 128 apart, so a
                // kernel that subtracts sums of raw squares would miss by far.
                EXPECT_NEAR(got[i], want_var[i], 1e-12 * want_var[i]) << "var w=" << c.w << " at " << i;
            }
        }
        Vec lo(x.size()), hi(x.size());
        rolling_min(x, lo, c.w, c.mp);
        rolling_max(x, hi, c.w, c.mp);
        // need = 1 keeps empty lists out of min_element, also in the case with min_periods 0.
        EXPECT_TRUE(same(lo, naive(x, c.w, c.mp, [](const auto& v) { return double(*std::min_element(v.begin(), v.end())); }, 1)))
            << "min w=" << c.w;
        EXPECT_TRUE(same(hi, naive(x, c.w, c.mp, [](const auto& v) { return double(*std::max_element(v.begin(), v.end())); }, 1)))
            << "max w=" << c.w;
    }
}

TEST(RollingKernels, MatchWindowByWindowReferenceAcrossBlocks) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Vec x(700);
    // The offset is a billion times the spread, which makes lost digits visible. The fixed seed
    // repeats the same series on each run.
    for (auto& v : x) v = 1e9 + u(gen);
    {
        SCOPED_TRACE("dense");
        check_against_reference(x);
    }
    // Gaps 37 rows apart: some windows of 20 stay complete and others hold one gap, while each
    // full window of 64 holds at least one. The dense check has to come first, since the gaps are
    // written into the same vector.
    for (std::size_t i = 13; i < x.size(); i += 37) x[i] = N;
    {
        SCOPED_TRACE("with gaps");
        check_against_reference(x);
    }
}

TEST(RollingKernels, WindowsOfValuesNearTheLargestDoubleKeepTheirFiniteResults) {
    // Each value enters the sums as its difference from the block's first value, and those
    // differences overflow where the window's own sum, mean or deviation does not: -1e308 beside
    // 1e308. Gaps, an infinity and partial windows (min_periods below the window) among them.
    std::mt19937_64 gen(34);
    // The largest double is about 1.8e308, so two values of one sign usually pass it while two of
    // opposite sign do not.
    std::uniform_real_distribution<double> size(0.5e308, 1.7e308);
    Vec walk(300);
    // About one value in three is negative, which mixes windows that overflow with windows that
    // cancel.
    for (auto& v : walk) v = (gen() % 3 == 0 ? -1.0 : 1.0) * size(gen);
    walk[40] = walk[41] = N;
    walk[200] = Inf;
    // One small value among huge ones, so a window also has to take in terms of very different
    // size.
    walk[250] = 2.5;
    struct Case {
        const char* what;
        Vec x;
        std::size_t w, mp;
    };
    // In the second case the last window is -1e308 + 1e308 + 1e308 = 1e308. In the third, row 1
    // sums to 2e308 and must be Inf, then row 2 must come back to 1e308: an overflow in one window
    // may not stick to the next.
    const Case cases[] = {
        {"two that cancel", {-1e308, 1e308}, 2, 2},
        {"three whose sum is finite", {1, 2, -1e308, 1e308, 1e308}, 3, 3},
        {"a sum back below the largest double", {1e308, 1e308, -1e308, 5}, 3, 1},
        {"both signs, window 2", walk, 2, 2},
        {"both signs, window 7 of at least 4", walk, 7, 4},
        {"both signs, partial windows", walk, 20, 1},
    };
    // The reference relies on long double reaching further than double; where both have the same
    // range, these sums would overflow too.
    const auto lsum = [](const std::vector<long double>& v) {
        long double t = 0;
        for (auto e : v) t += e;
        return t;
    };
    // Returned as long double so that the root can be taken before narrowing. For -1e308 and 1e308
    // the variance is 2e616, which becomes Inf as a double, while the deviation, about 1.41e308,
    // still fits.
    const auto lvar_of = [&](const std::vector<long double>& v) {
        const long double m = lsum(v) / static_cast<long double>(v.size());
        long double q = 0;
        for (auto e : v) q += (e - m) * (e - m);
        return q / static_cast<long double>(v.size() - 1);
    };
    // The scale of a window's rounding: the mean of its magnitudes (times the window for the sum: the
    // sum of the magnitudes itself can pass the largest double).
    const auto lmagnitude = [](const std::vector<long double>& v) {
        long double t = 0;
        for (auto e : v) t += std::fabs(e);
        return t;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Stat {
            const char* name;
            std::function<void(std::span<const double>, std::span<double>)> f;
            Vec want, scale;
        };
        // want and scale are built by naive with the same window and min_periods, so they are NaN
        // on the same rows. For var and std the scale is the result itself, which makes their
        // tolerance relative.
        const Stat stats[] = {
            {"sum", [&](auto x, auto o) { rolling_sum(x, o, c.w, c.mp); },
             naive(c.x, c.w, c.mp, [&](const auto& v) { return double(lsum(v)); }, 0),
             naive(c.x, c.w, c.mp, [&](const auto& v) { return v.empty() ? 0.0 : double(lmagnitude(v) / v.size()); }, 0)},
            {"mean", [&](auto x, auto o) { rolling_mean(x, o, c.w, c.mp); },
             naive(c.x, c.w, c.mp, [](const auto& v) { return double(lmean(v)); }, 1),
             naive(c.x, c.w, c.mp, [&](const auto& v) { return double(lmagnitude(v) / v.size()); }, 1)},
            {"var", [&](auto x, auto o) { rolling_var(x, o, c.w, c.mp); },
             naive(c.x, c.w, c.mp, [&](const auto& v) { return double(lvar_of(v)); }, 2),
             naive(c.x, c.w, c.mp, [&](const auto& v) { return double(lvar_of(v)); }, 2)},
            {"std", [&](auto x, auto o) { rolling_std(x, o, c.w, c.mp); },
             naive(c.x, c.w, c.mp, [&](const auto& v) { return double(std::sqrt(lvar_of(v))); }, 2),
             naive(c.x, c.w, c.mp, [&](const auto& v) { return double(std::sqrt(lvar_of(v))); }, 2)},
        };
        for (const auto& st : stats) {
            const Vec got = run(st.f, c.x);
            for (std::size_t i = 0; i < got.size(); ++i) {
                const double want = st.want[i];
                // NaN and infinite expectations must be met exactly, as no distance can be
                // measured from them.
                if (!std::isfinite(want) || !std::isfinite(st.scale[i])) {
                    ASSERT_TRUE(std::isnan(want) ? std::isnan(got[i]) : got[i] == want)
                        << st.name << " at " << i << ": got " << got[i] << ", want " << want;
                } else {
                    // The scale of a sum is the mean magnitude, so the tolerance is multiplied by
                    // the window: for w = 20 it is 2e-12 times that mean. The name is turned into
                    // a std::string because comparing two char pointers would compare addresses.
                    const double terms = st.name == std::string("sum") ? static_cast<double>(c.w) : 1.0;
                    ASSERT_LE(std::fabs(got[i] - want), 1e-13 * terms * st.scale[i])
                        << st.name << " at " << i << ": got " << got[i] << ", want " << want;
                }
            }
        }
    }
}

TEST(RollingKernels, StdStaysExactOnLargeOffsets) {
    // 1e9 + 0, 1, 0, 1, ...: every window of 20 holds ten of each, variance 5/19.
    Vec x(100000);
    // Each value in a window of 20 lies 0.5 from the mean, so the squares add up to 20 * 0.25 = 5,
    // divided by 19. The length gives any drift from adding and removing values 100000 rows to
    // grow.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1e9 + static_cast<double>(i % 2);
    Vec v(x.size());
    rolling_var(x, v, 20);
    // Row 19 ends the first complete window. ASSERT stops at the first bad row, where EXPECT could
    // print thousands.
    for (std::size_t i = 19; i < x.size(); ++i) ASSERT_NEAR(v[i], 5.0 / 19.0, 1e-12) << i;
}

TEST(RollingKernels, ExtremesOnSortedRuns) {
    // Rising and falling runs: the extreme sits at either end of each window.
    Vec x;
    // The values climb from 0 to 49 and then fall from 50 to 1. While they climb, the maximum is
    // the newest value and the minimum the oldest, about to leave; while they fall it is the
    // reverse. Both the removal and the replacement of an extreme get exercised.
    for (int i = 0; i < 50; ++i) x.push_back(i);
    for (int i = 50; i > 0; --i) x.push_back(i);
    Vec lo(x.size()), hi(x.size());
    rolling_min(x, lo, 7);
    rolling_max(x, hi, 7);
    EXPECT_TRUE(same(lo, naive(x, 7, 7, [](const auto& v) { return double(*std::min_element(v.begin(), v.end())); }, 1)));
    EXPECT_TRUE(same(hi, naive(x, 7, 7, [](const auto& v) { return double(*std::max_element(v.begin(), v.end())); }, 1)));
}

TEST(RollingKernels, ApplyRunsOnlyOnQualifyingWindows) {
    // Mean absolute deviation of the typical prices 9, 32/3, 10, 35/3: 16/27 on both complete windows.
    const Vec tp{9, 32.0 / 3, 10, 35.0 / 3};
    int calls = 0;
    // For the first window the mean is 89/9 and the distances are 8/9, 7/9 and 1/9, together 16/9,
    // divided by 3 gives 16/27. The second window has the same three distances around 97/9.
    const WindowFn mad = [&](std::span<const double> w) {
        ++calls;
        EXPECT_EQ(w.size(), 3u);
        double m = 0;
        for (double v : w) m += v;
        m /= 3;
        double s = 0;
        for (double v : w) s += std::fabs(v - m);
        return s / 3;
    };
    Vec out(tp.size());
    rolling_apply(tp, out, 3, mad);
    // Four rows with a window of 3 have two complete windows; the function must not be called for
    // the first two rows.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(same(out, {N, N, 16.0 / 27, 16.0 / 27}));

    calls = 0;
    // Of the five complete windows of 2, two hold the NaN at row 2, which leaves three calls with
    // the sums 3, 9 and 11.
    const Vec gap{1, 2, N, 4, 5, 6};
    Vec out2(gap.size());
    rolling_apply(gap, out2, 2, [&](std::span<const double> w) {
        ++calls;
        return w[0] + w[1];
    });
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(same(out2, {N, 3, N, N, 9, 11}));
}

TEST(RollingKernels, CorrelationAndCovariance) {
    struct Case {
        const char* what;
        Vec x, y;
        std::size_t w;
        Vec corr, cov;
    };
    // The last window of the first case has x = 2, 3, 4 and y = 4, 6, 9: the products of
    // deviations add up to 5, the squares to 2 and 38/3. The covariance is 5 / 2 and the
    // correlation 5 / sqrt(76/3), which equals 15 / sqrt(228). A constant side has covariance 0
    // but no correlation, since its deviation is 0.
    const Case cases[] = {
        {"perfect and imperfect", {1, 2, 3, 4}, {2, 4, 6, 9}, 3, {N, N, 1, 15 / std::sqrt(228.0)}, {N, N, 2, 2.5}},
        {"opposite", {1, 2, 3}, {3, 2, 1}, 2, {N, -1, -1}, {N, -0.5, -0.5}},
        {"a constant side", {1, 1, 1, 2}, {1, 2, 3, 4}, 3, {N, N, N, std::sqrt(3.0) / 2}, {N, N, 0, 0.5}},
        {"a missing pair voids the window", {1, 2, N, 4, 5}, {1, 2, 3, 4, 6}, 2, {N, 1, N, N, 1}, {N, 0.5, N, N, 1}},
        {"an infinity voids the window", {1, Inf, 3, 4}, {1, 2, 3, 5}, 2, {N, N, N, 1}, {N, N, N, 1}},
    };
    for (const auto& c : cases) {
        Vec r(c.x.size()), v(c.x.size());
        rolling_corr(c.x, c.y, r, c.w);
        // The window is passed again as min_periods, so a covariance needs a complete window just
        // as the correlation above does.
        rolling_cov(c.x, c.y, v, c.w, c.w);
        EXPECT_TRUE(same(r, c.corr)) << c.what;
        EXPECT_TRUE(same(v, c.cov)) << c.what;
    }
}

void check_rolling_corr(const Vec& x, const Vec& y) {
    Vec got(x.size());
    rolling_corr(x, y, got, 30);
    // Row 29 ends the first complete window of 30; the earlier rows are not looked at.
    for (std::size_t t = 29; t < x.size(); ++t) {
        const auto sx = std::span<const double>(x).subspan(t - 29, 30);
        const auto sy = std::span<const double>(y).subspan(t - 29, 30);
        // Gaps are handled apart because the two functions differ: rolling_corr voids the window,
        // while corr drops the incomplete pair and would still return a number.
        const bool gap = std::any_of(sx.begin(), sx.end(), [](double v) { return std::isnan(v); }) ||
                         std::any_of(sy.begin(), sy.end(), [](double v) { return std::isnan(v); });
        if (gap)
            EXPECT_TRUE(std::isnan(got[t])) << t;
        else
            EXPECT_NEAR(got[t], corr(sx, sy), 1e-9) << t;
    }
}

TEST(RollingKernels, CorrelationMatchesReferenceOnLongSeries) {
    std::mt19937_64 gen(11);
    std::normal_distribution<double> g;
    Vec x(500), y(500);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // An offset of 1e6 under unit noise tests that the means are taken out without losing the
        // small part; y follows x at half its size plus noise of its own, so the correlation stays
        // well away from 0 and 1.
        x[i] = 1e6 + g(gen);
        y[i] = 0.5 * x[i] + g(gen);
    }
    {
        SCOPED_TRACE("dense");
        check_rolling_corr(x, y);
    }
    // One gap in each series at distant rows, so a gap on either side alone must void the 30
    // windows that contain it.
    x[100] = N;
    y[300] = N;
    {
        SCOPED_TRACE("with gaps");
        check_rolling_corr(x, y);
    }
}

// ---- exponential weights ----

TEST(EwmKernel, HandComputedMeans) {
    struct Case {
        const char* what;
        // Set by position in the cases: alpha, adjust, ignore_na, min_periods.
        EwmParams p;
        Vec x, want;
    };
    // With alpha 0.5 each step halves the older weights. Adjusted over 1, 2, 3 the weights are
    // 0.25, 0.5, 1, so 4.25 / 1.75 = 17/7. Across a gap 1 has aged twice: (0.25 + 3) / 1.25 = 2.6;
    // with ignore_na it has aged once: 3.5 / 1.5 = 7/3. In the recursive form a new value weighs
    // alpha instead of 1, so across the gap it is (0.25 * 1 + 0.5 * 3) / 0.75 = 7/3.
    const Case cases[] = {
        {"span 3 adjusted", {0.5, true, false, 0}, {1, 2, 3}, {1, 5.0 / 3, 17.0 / 7}},
        {"a gap keeps ageing the weights", {0.5, true, false, 0}, {1, N, 3}, {1, 1, 2.6}},
        {"a gap skipped with ignore_na", {0.5, true, true, 0}, {1, N, 3}, {1, 1, 7.0 / 3}},
        {"recursive form", {0.5, false, false, 0}, {1, 2, 3}, {1, 1.5, 2.25}},
        {"recursive form across a gap", {0.5, false, false, 0}, {1, N, 3}, {1, 1, 7.0 / 3}},
        {"recursive form skipping the gap", {0.5, false, true, 0}, {1, N, 3}, {1, 1, 2}},
        {"NaN before the first value", {0.5, true, false, 0}, {N, 2, 4}, {N, 2, 10.0 / 3}},
        {"min_periods", {0.5, true, false, 2}, {1, N, 2, 3}, {N, N, 1.8, (0.625 * 1.8 + 3) / 1.625}},
        {"span 20 on two prices", {2.0 / 21, true, false, 0}, {10, 11}, {10, 10.525}},
        {"alpha 1 is the value itself", {1.0, true, false, 0}, {4, N, 6}, {4, 4, 6}},
        {"an infinite first value keeps its weight", {0.5, true, false, 0}, {Inf, 1, 2}, {Inf, Inf, Inf}},
        {"both infinities weighed together", {0.5, true, false, 0}, {Inf, -Inf, 1}, {Inf, N, N}},
        {"recursive form from an infinite value", {0.5, false, false, 0}, {-Inf, N, 1}, {-Inf, -Inf, -Inf}},
        {"alpha 1 leaves an infinity behind", {1.0, true, false, 0}, {1, Inf, 3}, {1, Inf, 3}},
        {"alpha 1 recursive form past an infinity", {1.0, false, false, 0}, {Inf, N, 3}, {Inf, Inf, 3}},
    };
    // In the cases with alpha 1 the older weight falls to 0. An earlier infinity must then be
    // dropped outright, because 0 times Inf is NaN and would spoil each later row. With a smaller
    // alpha the infinity keeps some weight and stays.
    for (const auto& c : cases) {
        Vec out(c.x.size());
        ewm_mean(c.x, out, c.p);
        EXPECT_TRUE(same(out, c.want)) << c.what;
    }
}

TEST(EwmKernel, ConstantSeriesStaysExact) {
    const Vec x(50, 0.1);
    Vec out(x.size());
    ewm_mean(x, out, {ewm_alpha(std::nullopt, 12.0, std::nullopt)});
    // Compared with == on purpose: a weighted sum divided by the sum of weights may miss 0.1 in
    // the last digit.
    for (double v : out) ASSERT_EQ(v, 0.1);
}

TEST(EwmKernel, SmoothingFactorFromExactlyOneParameter) {
    // The arguments are com, span and alpha. A com of 1 gives 1 / (1 + 1), a span of 3 gives 2 /
    // (3 + 1), both 0.5, and alpha passes through unchanged. A com of 0 gives 1, the upper end of
    // the allowed range.
    EXPECT_DOUBLE_EQ(ewm_alpha(1.0, std::nullopt, std::nullopt), 0.5);
    EXPECT_DOUBLE_EQ(ewm_alpha(std::nullopt, 3.0, std::nullopt), 0.5);
    EXPECT_DOUBLE_EQ(ewm_alpha(std::nullopt, std::nullopt, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(ewm_alpha(0.0, std::nullopt, std::nullopt), 1.0);
    struct Bad {
        std::optional<double> com, span, alpha;
        const char* message;
    };
    const Bad bad[] = {
        {std::nullopt, std::nullopt, std::nullopt, "one of com, span or alpha is required"},
        {1.0, 3.0, std::nullopt, "com, span and alpha are mutually exclusive"},
        {-1.0, std::nullopt, std::nullopt, "com must be >= 0 (got -1.0)"},
        {std::nullopt, 0.5, std::nullopt, "span must be >= 1 (got 0.5)"},
        {std::nullopt, std::nullopt, 0.0, "alpha must satisfy 0 < alpha <= 1 (got 0.0)"},
        {std::nullopt, std::nullopt, 1.5, "alpha must satisfy 0 < alpha <= 1 (got 1.5)"},
    };
    for (const auto& b : bad) {
        try {
            (void)ewm_alpha(b.com, b.span, b.alpha);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << b.message;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

// ---- changes, running values, fills ----

TEST(ChangeKernels, ShiftDiffAndPercentChange) {
    struct Case {
        const char* what;
        Windowed f;
        Vec x, want;
    };
    // A positive count takes the value from that many rows earlier, a negative one from later
    // rows. Rows whose partner lies outside the series become NaN.
    const auto sh = [](std::ptrdiff_t k) { return [=](std::span<const double> x, std::span<double> o) { shift(x, o, k); }; };
    const auto df = [](std::ptrdiff_t k) { return [=](std::span<const double> x, std::span<double> o) { diff(x, o, k); }; };
    const auto pc = [](std::ptrdiff_t k) {
        return [=](std::span<const double> x, std::span<double> o) { pct_change(x, o, k); };
    };
    // The smallest ptrdiff_t has no positive counterpart, so a kernel may not simply negate the
    // count. The divisions by zero follow IEEE rules: 0/0 is NaN, 5/0 is Inf and -2/0 is -Inf,
    // while 0/5 - 1 is -1. Looking ahead, the change is taken against the later row: 1/2 - 1 =
    // -0.5.
    const Case cases[] = {
        {"shift down", sh(1), {1, 2, 3}, {N, 1, 2}},
        {"shift up", sh(-1), {1, 2, 3}, {2, 3, N}},
        {"shift by 0", sh(0), {1, N, 3}, {1, N, 3}},
        {"shift past the end", sh(5), {1, 2, 3}, {N, N, N}},
        {"shift far back", sh(-5), {1, 2, 3}, {N, N, N}},
        {"shift by the largest count", sh(std::numeric_limits<std::ptrdiff_t>::min()), {1, 2}, {N, N}},
        {"shift empty", sh(1), {}, {}},
        {"diff", df(1), {1, 4, N, 10}, {N, 3, N, N}},
        {"diff over 2 rows", df(2), {1, 4, 9, 16}, {N, N, 8, 12}},
        {"diff ahead", df(-1), {1, 4, 9}, {-3, -5, N}},
        {"pct_change", pc(1), {100, 110, 99}, {N, 0.1, -0.1}},
        {"a previous 0 gives inf or NaN", pc(1), {0, 0, 5, 0, -2}, {N, N, Inf, -1, -Inf}},
        {"no filling across a gap", pc(1), {10, N, 12}, {N, N, N}},
        {"pct_change over 2 rows", pc(2), {1, 2, 3, 4}, {N, N, 2, 1}},
        {"pct_change ahead", pc(-1), {1, 2, 4}, {-0.5, -0.5, N}},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(run(c.f, c.x), c.want)) << c.what;
}

TEST(ChangeKernels, RunningValuesSkipNaN) {
    struct Case {
        const char* what;
        Windowed f;
        Vec x, want;
    };
    const Windowed cs = [](auto x, auto o) { cumsum(x, o); };
    const Windowed cp = [](auto x, auto o) { cumprod(x, o); };
    const Windowed cx = [](auto x, auto o) { cummax(x, o); };
    const Windowed cn = [](auto x, auto o) { cummin(x, o); };
    // A gap yields NaN in its own row but leaves the running value alone: the sum goes 1, NaN, 3.
    // In the last case the first value equals the natural starting point of a maximum, so it must
    // not be mistaken for nothing seen yet.
    const Case cases[] = {
        {"cumsum", cs, {1, N, 2, 3}, {1, N, 3, 6}},
        {"cumsum from a leading NaN", cs, {N, N, 2}, {N, N, 2}},
        {"cumprod", cp, {1.1, N, 0.9, 2}, {1.1, N, 0.99, 1.98}},
        {"cummax", cx, {1, 3, N, 2, 5}, {1, 3, N, 3, 5}},
        {"cummin", cn, {4, N, 5, 2, 3}, {4, N, 4, 2, 2}},
        {"cummax with -inf first", cx, {-Inf, N, -5}, {-Inf, N, -5}},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(run(c.f, c.x), c.want)) << c.what;
    // In place.
    Vec x{1, N, 2};
    // Input and output are one vector, so the kernel has to read each row before it writes it and
    // cannot look back at the input afterwards.
    cumsum(x, x);
    EXPECT_TRUE(same(x, {1, N, 3}));
}

TEST(ChangeKernels, FillsClipAndSelection) {
    struct Case {
        const char* what;
        Windowed f;
        Vec x, want;
    };
    // 1 keeps x under where and replaces it under mask, so the two give opposite rows for the same
    // condition.
    const std::vector<std::uint8_t> cond{1, 0, 1, 0};
    const Vec other{10, 20, 30, 40};
    // Gaps with no value on the side a fill takes from stay NaN: the first row for ffill, the last
    // for bfill. A NaN bound of clip means no bound on that side. maximum gives NaN when either
    // side is NaN, unlike the running maximum, which skips it.
    const Case cases[] = {
        {"ffill", [](auto x, auto o) { ffill(x, o); }, {N, 1, N, N, 2, N}, {N, 1, 1, 1, 2, 2}},
        {"bfill", [](auto x, auto o) { bfill(x, o); }, {N, 1, N, N, 2, N}, {1, 1, 2, 2, 2, N}},
        {"infinities are values, not gaps", [](auto x, auto o) { ffill(x, o); }, {1, Inf, N}, {1, Inf, Inf}},
        {"fillna", [](auto x, auto o) { fillna(x, o, 0); }, {N, 1, -Inf}, {0, 1, -Inf}},
        {"clip both", [](auto x, auto o) { clip(x, o, 0, 10); }, {-5, 5, 15, N}, {0, 5, 10, N}},
        {"clip below only", [](auto x, auto o) { clip(x, o, 0, N); }, {-5, 15, Inf}, {0, 15, Inf}},
        {"clip above only", [](auto x, auto o) { clip(x, o, N, 1); }, {-Inf, 2}, {-Inf, 1}},
        {"inverted bounds are swapped", [](auto x, auto o) { clip(x, o, 10, 0); }, {-5, 5, 15}, {0, 5, 10}},
        {"abs", [](auto x, auto o) { abs(x, o); }, {-2, N, -Inf, 3}, {2, N, Inf, 3}},
        {"where with a scalar", [&](auto x, auto o) { where(x, cond, 0.0, o); }, {1, 2, 3, 4}, {1, 0, 3, 0}},
        {"where with values", [&](auto x, auto o) { where(x, cond, other, o); }, {1, 2, 3, 4}, {1, 20, 3, 40}},
        {"mask with a scalar", [&](auto x, auto o) { mask(x, cond, N, o); }, {1, 2, 3, 4}, {N, 2, N, 4}},
        {"mask with values", [&](auto x, auto o) { mask(x, cond, other, o); }, {1, 2, 3, 4}, {10, 2, 30, 4}},
        {"maximum propagates NaN", [](auto x, auto o) { maximum(x, Vec{2, N, 1, 5}, o); }, {1, 2, N, 7}, {2, N, N, 7}},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(run(c.f, c.x), c.want)) << c.what;
    Vec out(3);
    // Three values against two conditions: the lengths must match even though the other side is a
    // scalar.
    EXPECT_THROW(where(Vec{1, 2, 3}, std::vector<std::uint8_t>{1, 0}, 0.0, out), ValueError);
}

// ---- reductions ----

TEST(Reductions, SkipMissingValues) {
    struct Case {
        const char* what;
        Vec x;
        double count, sum, prod, mean, min, max, var, median;
    };
    // With nothing present the sum is 0 and the product 1, and the rest is NaN. One value has no
    // sample variance, as n - 1 is 0. An infinity still has its place in the order, so the median
    // of 1, Inf, 3 is 3, but its variance is NaN. The large offset has four deviations of 0.5, so
    // 1 / 3.
    const Case cases[] = {
        {"empty", {}, 0, 0, 1, N, N, N, N, N},
        {"only NaN", {N, N}, 0, 0, 1, N, N, N, N, N},
        {"one value", {4}, 1, 4, 4, 4, 4, 4, N, 4},
        {"plain", {1, 2, 3, 4}, 4, 10, 24, 2.5, 1, 4, 5.0 / 3, 2.5},
        {"NaN skipped", {1, N, 3}, 2, 4, 3, 2, 1, 3, 2, 2},
        {"an infinity", {1, Inf, 3}, 3, Inf, Inf, Inf, 1, Inf, N, 3},
        {"both infinities", {-Inf, Inf}, 2, N, -Inf, N, -Inf, Inf, N, N},
        {"large offset", {1e9, 1e9 + 1, 1e9, 1e9 + 1}, 4, 4e9 + 2, 1e9 * (1e9 + 1) * 1e9 * (1e9 + 1), 1e9 + 0.5, 1e9, 1e9 + 1, 1.0 / 3, 1e9 + 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<double>(count(c.x)), c.count) << c.what;
        EXPECT_TRUE(same(sum(c.x), c.sum)) << c.what << " sum";
        EXPECT_TRUE(same(prod(c.x), c.prod)) << c.what << " prod";
        EXPECT_TRUE(same(mean(c.x), c.mean)) << c.what << " mean";
        EXPECT_TRUE(same(min(c.x), c.min)) << c.what << " min";
        EXPECT_TRUE(same(max(c.x), c.max)) << c.what << " max";
        EXPECT_TRUE(same(var(c.x), c.var)) << c.what << " var";
        EXPECT_TRUE(same(median(c.x), c.median)) << c.what << " median";
    }
}

TEST(Reductions, DeviationForms) {
    EXPECT_TRUE(same(var(Vec{1, 3}, 0), 1.0));
    // With ddof 0 a single value is divided by 1 and gives 0, where the default divisor would be 0
    // and the result NaN.
    EXPECT_TRUE(same(var(Vec{5}, 0), 0.0));
    EXPECT_TRUE(same(std_dev(Vec{1, 2, 3, 4}), std::sqrt(5.0 / 3)));
    EXPECT_TRUE(same(std_dev(Vec{1, 2, 3, 4}, 0), std::sqrt(1.25)));
    // Equal values: exactly 0 and the mean exactly the value, whatever the summation gives.
    const Vec tenths(10, 0.1);
    EXPECT_EQ(var(tenths), 0.0);
    EXPECT_EQ(std_dev(tenths), 0.0);
    EXPECT_EQ(mean(tenths), 0.1);
    // A negative value with no exact binary form, repeated an odd number of times; its deviation
    // must still be exactly 0.
    const Vec neg(7, -0.08 / 252);
    EXPECT_EQ(std_dev(neg), 0.0);
}

TEST(Reductions, SkewAndKurtosis) {
    // 1, 2, 3, 10: d = -3, -2, -1, 6; sum d^2 = 50, sum d^3 = 180, sum d^4 = 1394.
    const Vec x{1, 2, N, 3, 10};
    // With n = 4 the factor is n * sqrt(n - 1) / (n - 2), so the NaN in x is not counted. The n -
    // 2 below the line is why skew needs three values.
    EXPECT_TRUE(same(skew(x), 4 * std::sqrt(3.0) / 2 * 180 / std::pow(50.0, 1.5)));
    // The divisor is (n - 2)(n - 3), which is 2 * 1 here and would be 0 for three values, so
    // kurtosis needs four. The result is 16.728 - 13.5 = 3.228.
    EXPECT_TRUE(same(kurt(x), 4.0 * 5 * 3 * 1394 / (2.0 * 1 * 2500) - 3.0 * 9 / 2));
    // 1, 2, 4: mean 7/3, d = -4/3, -1/3, 5/3; sum d^2 = 42/9, sum d^3 = 60/27.
    const double g1 = 3 * std::sqrt(2.0) / 1 * (60.0 / 27) / std::pow(42.0 / 9, 1.5);
    struct Case {
        const char* what;
        Vec x;
        double skew, kurt;
    };
    // Equal values would lead to 0 / 0, yet the answer is 0 and not NaN. This includes 0.01, whose
    // rounded mean could leave tiny deviations behind.
    const Case cases[] = {
        {"too few for skew", {1, 2}, N, N},
        {"enough for skew, too few for kurtosis", {1, 2, 4}, g1, N},
        {"equal values", {0.01, 0.01, 0.01, 0.01}, 0, 0},
        {"zeros", {0, 0, 0, 0, 0}, 0, 0},
        {"an infinity", {1, 2, Inf, 4}, N, N},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(skew(c.x), c.skew)) << c.what;
        EXPECT_TRUE(same(kurt(c.x), c.kurt)) << c.what;
    }
}

TEST(Reductions, LinearQuantiles) {
    const Vec returns{0.02, -0.05, 0.04, 0.0, -0.01, 0.05, 0.02, -0.03, 0.03, 0.01};
    // The position is q * (n - 1) = 0.05 * 9 = 0.45, between the two lowest values -0.05 and
    // -0.03: -0.05 + 0.45 * 0.02 = -0.041.
    EXPECT_TRUE(same(quantile(returns, 0.05), -0.041));
    EXPECT_TRUE(same(quantile(returns, 0.0), -0.05));
    EXPECT_TRUE(same(quantile(returns, 1.0), 0.05));
    EXPECT_TRUE(same(quantile(returns, 0.5), 0.015));
    EXPECT_TRUE(same(quantile(Vec{3, 1, 2}, 0.25), 1.5));
    EXPECT_TRUE(same(quantile(Vec{1, N, 3}, 0.5), 2.0));
    // The last argument false stops missing values from being skipped, so one NaN makes the result
    // NaN.
    EXPECT_TRUE(std::isnan(quantile(Vec{1, N, 3}, 0.5, false)));
    EXPECT_TRUE(std::isnan(quantile(Vec{}, 0.5)));
    // The position falls exactly on the first value. Interpolating towards 1 with weight 0 would
    // multiply 0 by Inf and give NaN.
    EXPECT_TRUE(same(quantile(Vec{-Inf, 1, 2}, 0.0), -Inf));
    // NaN belongs in this list because it is neither below 0 nor above 1, so a test for those two
    // alone would let it through.
    for (const double q : {-0.01, 1.01, N}) EXPECT_THROW((void)quantile(returns, q), ValueError) << q;
}

TEST(PairStatistics, PairwiseCompleteCovarianceAndCorrelation) {
    struct Case {
        const char* what;
        Vec x, y;
        double corr, cov;
    };
    // In the hand computed case the means are 2.5 and 2.75, the products of deviations add up to
    // 5.5 and the squares to 5 and 8.75. In the fourth case only (1, 1) and (4, 4) are complete,
    // so the covariance is 1.5 * 1.5 * 2 / 1 = 4.5.
    const Case cases[] = {
        {"perfect", {1, 2, 3}, {2, 4, 6}, 1, 2},
        {"opposite", {0.1, -0.1}, {-0.1, 0.1}, -1, -0.02},
        {"hand computed", {1, 2, 3, 4}, {1, 3, 2, 5}, 5.5 / std::sqrt(5.0 * 8.75), 5.5 / 3},
        {"only complete pairs count", {1, 2, N, 4}, {1, N, 3, 4}, 1, 4.5},
        {"one pair", {1, N}, {2, 3}, N, N},
        {"no pairs", {}, {}, N, N},
        {"a constant side", {1, 1, 1}, {1, 2, 3}, N, 0},
        {"an infinity", {1, Inf, 3}, {1, 2, 3}, N, N},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(corr(c.x, c.y), c.corr)) << c.what;
        EXPECT_TRUE(same(cov(c.x, c.y), c.cov)) << c.what;
    }
    EXPECT_TRUE(same(cov(Vec{1, 2, 3, 4}, Vec{1, 3, 2, 5}, 0), 5.5 / 4));
    EXPECT_THROW((void)corr(Vec{1, 2}, Vec{1}), ValueError);
}

TEST(PairStatistics, CorrelationIsClippedAndStableOnOffsets) {
    std::mt19937_64 gen(3);
    std::normal_distribution<double> g;
    Vec x(1000), y(1000), z(1000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = g(gen);
        y[i] = 3 * x[i] + 1;
        // The same 0, 1 pattern as alt below, raised by 1e9. An offset does not change a
        // correlation, so the two must correlate fully.
        z[i] = 1e9 + static_cast<double>(i % 2);
    }
    const double r = corr(x, y);
    // Rounding can push the quotient just past 1, which would break callers that take acos or
    // sqrt(1 - r * r), so the bound is strict while the nearness to 1 has a tolerance.
    EXPECT_LE(r, 1.0);
    EXPECT_NEAR(r, 1.0, 1e-12);
    EXPECT_EQ(corr(x, x), 1.0);
    Vec alt(1000);
    for (std::size_t i = 0; i < alt.size(); ++i) alt[i] = static_cast<double>(i % 2);
    EXPECT_NEAR(corr(z, alt), 1.0, 1e-12);
}

TEST(PairStatistics, AutocorrelationAtSignedLags) {
    const Vec x{1, 2, 4, 8};
    EXPECT_TRUE(same(autocorr(x, 1), 1.0));   // pairs (2, 1), (4, 2), (8, 4)
    EXPECT_TRUE(same(autocorr(x, -1), 1.0));  // the same pairs, the other way round
    EXPECT_TRUE(same(autocorr(x, 0), 1.0));
    // Lag 1 pairs each value with the one before it, which is the same as correlating the series
    // without its first value and without its last.
    EXPECT_TRUE(same(autocorr(Vec{1, 3, 2, 4}, 1), corr(Vec{3, 2, 4}, Vec{1, 3, 2})));
    EXPECT_TRUE(std::isnan(autocorr(x, 3)));  // one pair
    EXPECT_TRUE(std::isnan(autocorr(x, -7)));
    // This lag cannot be negated within its type, so it has to be recognised as longer than the
    // series before any sign change.
    EXPECT_TRUE(std::isnan(autocorr(x, std::numeric_limits<std::ptrdiff_t>::min())));
    // The shifted parts are constant, so their deviation is 0 and no correlation exists.
    EXPECT_TRUE(std::isnan(autocorr(Vec{1, 1, 1, 1}, 1)));
}

}  // namespace
}  // namespace halvane::frame::kernels
