#pragma once
// Numeric kernels of the analysis modules: single passes over contiguous float64 data with NaN as the
// missing marker (infinities are values). They allocate nothing per element; the caller provides the
// output, which must have the input's length and must not overlap it.
//
// Window rules (trailing windows of w rows): the value at row t covers rows t-w+1..t and is NaN while
// t < w-1 and whenever one of those rows is NaN. A window of equal values gives exactly its value as
// mean and exactly 0 as deviation.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace halvane::analysis::detail {

using Values = std::span<const double>;
using Out = std::span<double>;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline bool present(double x) noexcept { return x == x; }

/// Pairwise sum of f(first) .. f(first + n - 1): blocks of up to 128 terms summed on eight
/// accumulators, longer runs split in halves, so the rounding error grows with log n, not n.
template <class F>
double pairwise_sum(std::size_t first, std::size_t n, const F& f) {
    if (n < 8) {
        double r = 0.0;
        for (std::size_t i = 0; i < n; ++i) r += f(first + i);
        return r;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = f(first + j);
        std::size_t i = 8;
        const std::size_t whole = n - n % 8;
        for (; i < whole; i += 8)
            for (std::size_t j = 0; j < 8; ++j) r[j] += f(first + i + j);
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += f(first + i);
        return res;
    }
    std::size_t half = n / 2;
    half -= half % 8;
    return pairwise_sum(first, half, f) + pairwise_sum(first + half, n - half, f);
}

// ---- reductions that skip NaN ----
// The mapped forms reduce f(0) .. f(n - 1) without storing them; f returns NaN for a value that does
// not take part, and is called more than once per index.

template <class F>
std::size_t mapped_count(std::size_t n, const F& f) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += present(f(i));
    return c;
}

template <class F>
double mapped_sum(std::size_t n, const F& f) {
    return pairwise_sum(0, n, [&](std::size_t i) {
        const double v = f(i);
        return present(v) ? v : 0.0;
    });
}

/// Mean of the present values; NaN when there is none.
template <class F>
double mapped_mean(std::size_t n, const F& f) {
    const std::size_t c = mapped_count(n, f);
    return c ? mapped_sum(n, f) / static_cast<double>(c) : kNaN;
}

/// Variance of the present values with divisor count - ddof; NaN when count <= ddof; exactly 0 when
/// they are all equal (NaN when that value is infinite).
template <class F>
double mapped_var(std::size_t n, const F& f, int ddof = 1) {
    std::size_t c = 0;
    bool equal = true;
    double first = kNaN;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = f(i);
        if (!present(v)) continue;
        if (c++ == 0) first = v;
        equal &= v == first;
    }
    if (static_cast<double>(c) <= ddof) return kNaN;
    if (equal) return (first - first) == 0.0 ? 0.0 : kNaN;
    const double mean = mapped_sum(n, f) / static_cast<double>(c);
    const double ssq = pairwise_sum(0, n, [&](std::size_t i) {
        const double v = f(i);
        const double e = present(v) ? v - mean : 0.0;
        return e * e;
    });
    return ssq / (static_cast<double>(c) - ddof);
}


/// Count of present (non-NaN) values.
std::size_t count_present(Values x) noexcept;
/// True when every present value equals the first present one (also for none or one).
bool present_values_equal(Values x) noexcept;
/// Sum of present values; 0 when there is none.
double nan_sum(Values x) noexcept;
/// Mean of present values; NaN when there is none.
double nan_mean(Values x) noexcept;
/// Variance of present values with divisor count - ddof; NaN when count <= ddof; exactly 0 when the
/// present values are all equal.
double nan_var(Values x, int ddof = 1) noexcept;
/// Square root of nan_var.
double nan_std(Values x, int ddof = 1) noexcept;
/// Least / greatest present value; NaN when there is none.
double nan_min(Values x) noexcept;
double nan_max(Values x) noexcept;

/// Pearson correlation over the rows where both values are present: NaN with fewer than two such rows
/// or when either side is constant over them; clipped to -1..1. `a` and `b` have one length.
double pearson(Values a, Values b) noexcept;

/// Linear-interpolation percentile of all values at fraction q (0..1) of the sorted order; NaN when a
/// value is NaN or there is none. Reorders `scratch`, which holds a copy of the values.
double percentile_linear(std::vector<double>& scratch, double q);

// ---- trailing windows (w >= 1) ----

/// Mean over each complete window. A window holding +inf gives +inf, -inf gives -inf, both NaN.
void rolling_mean(Values x, std::size_t w, Out out);
/// Sample standard deviation (divisor w - 1) over each complete window; NaN everywhere for w == 1
/// and for windows holding an infinity.
void rolling_std(Values x, std::size_t w, Out out);
/// Least / greatest value of each complete window.
void rolling_min(Values x, std::size_t w, Out out);
void rolling_max(Values x, std::size_t w, Out out);
/// Mean absolute deviation from the window's own mean (divisor w), recomputed per complete window.
void rolling_mean_abs_dev(Values x, std::size_t w, Out out);

// ---- exponential weighting ----

/// Exponentially weighted mean with adjusted weights and smoothing factor alpha: the value at row t is
/// sum (1-alpha)^(t-i) x_i / sum (1-alpha)^(t-i) over the present x_i, i <= t. A NaN row ages the
/// weights of the earlier rows and repeats the previous value; rows before the first present value are
/// NaN.
void ewm_mean(Values x, double alpha, Out out);

// ---- price changes ----

/// One-period simple returns of a price column whose gaps are filled forward and then backward:
/// out[i - 1] = p[i] / p[i - 1] - 1 for i = 1 .. n-1 (a previous price of 0 gives +-inf, or NaN when
/// the price is 0 too). `out` has n - 1 elements (none for n == 0). Returns the number of NaN results.
std::size_t filled_pct_change(Values prices, Out out) noexcept;

}  // namespace halvane::analysis::detail
