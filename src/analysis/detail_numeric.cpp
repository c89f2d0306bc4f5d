#include "analysis/detail_numeric.hpp"

#include <algorithm>
#include <cmath>

namespace halvane::analysis::detail {

namespace {

/// False for NaN and both infinities, without a library call.
inline bool finite(double v) noexcept { return (v - v) == 0.0; }

}  // namespace

std::size_t count_present(Values x) noexcept {
    std::size_t c = 0;
    for (const double v : x) c += present(v);
    return c;
}

bool present_values_equal(Values x) noexcept {
    std::size_t i = 0;
    while (i < x.size() && !present(x[i])) ++i;
    if (i == x.size()) return true;
    const double first = x[i];
    bool equal = true;
    for (; i < x.size(); ++i) equal &= !present(x[i]) || x[i] == first;
    return equal;
}

double nan_sum(Values x) noexcept {
    return mapped_sum(x.size(), [&](std::size_t i) { return x[i]; });
}

double nan_mean(Values x) noexcept {
    return mapped_mean(x.size(), [&](std::size_t i) { return x[i]; });
}

double nan_var(Values x, int ddof) noexcept {
    return mapped_var(x.size(), [&](std::size_t i) { return x[i]; }, ddof);
}

double nan_std(Values x, int ddof) noexcept { return std::sqrt(nan_var(x, ddof)); }

double pearson(Values a, Values b) noexcept {
    const std::size_t len = std::min(a.size(), b.size());
    auto both = [&](std::size_t i) { return present(a[i]) && present(b[i]); };
    std::size_t n = 0;
    std::size_t first = len;
    bool a_const = true;
    bool b_const = true;
    for (std::size_t i = 0; i < len; ++i) {
        if (!both(i)) continue;
        if (first == len) first = i;
        a_const &= a[i] == a[first];
        b_const &= b[i] == b[first];
        ++n;
    }
    if (n < 2 || a_const || b_const) return kNaN;
    const double dn = static_cast<double>(n);
    const double ma = pairwise_sum(0, len, [&](std::size_t i) { return both(i) ? a[i] : 0.0; }) / dn;
    const double mb = pairwise_sum(0, len, [&](std::size_t i) { return both(i) ? b[i] : 0.0; }) / dn;
    const double sxy = pairwise_sum(0, len, [&](std::size_t i) { return both(i) ? (a[i] - ma) * (b[i] - mb) : 0.0; });
    const double sxx = pairwise_sum(0, len, [&](std::size_t i) {
        const double d = both(i) ? a[i] - ma : 0.0;
        return d * d;
    });
    const double syy = pairwise_sum(0, len, [&](std::size_t i) {
        const double d = both(i) ? b[i] - mb : 0.0;
        return d * d;
    });
    const double divisor = std::sqrt(sxx * syy);
    if (!(divisor != 0.0)) return kNaN;
    const double r = sxy / divisor;
    if (r > 1.0) return 1.0;
    if (r < -1.0) return -1.0;
    return r;
}

double percentile_linear(std::vector<double>& v, double q) {
    const std::size_t n = v.size();
    if (n == 0) return kNaN;
    for (const double x : v)
        if (!present(x)) return kNaN;
    const double h = static_cast<double>(n - 1) * q;
    std::size_t lo;
    std::size_t hi;
    if (h >= static_cast<double>(n - 1)) {
        lo = hi = n - 1;
    } else if (h < 0) {
        lo = hi = 0;
    } else {
        lo = static_cast<std::size_t>(std::floor(h));
        hi = lo + 1;
    }
    const double t = h - std::floor(h);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lo), v.end());
    const double a = v[lo];
    const double b = hi == lo ? a : *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(hi), v.end());
    if (hi == lo) return a;
    // Interpolated from the nearer end, so t near 1 keeps the precision of b.
    const double diff = b - a;
    return t >= 0.5 ? b - diff * (1.0 - t) : a + diff * t;
}

namespace {
template <class Acc>
void run_over(Values x, Acc acc, Out out) {
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = acc.push(x[i]);
}
}  // namespace

void rolling_mean(Values x, std::size_t w, Out out) { run_over(x, RollingMean(w, x.size()), out); }
void rolling_std(Values x, std::size_t w, Out out) { run_over(x, RollingStd(w, x.size()), out); }
namespace {

template <bool Max>
void rolling_extreme(Values x, std::size_t w, Out out) {
    const std::size_t n = x.size();
    // A NaN takes no part in the extremes; the windows that hold one are blanked afterwards.
    constexpr double none = Max ? -kInf : kInf;
    auto pick = [](double a, double b) { return Max ? (a > b ? a : b) : (a < b ? a : b); };
    auto value = [&](std::size_t i) { return x[i] == x[i] ? x[i] : none; };
    // suffix[j]: extreme of the previous block from its row j to its end.
    std::vector<double> suffix(std::min(w, n) + 1, none);
    std::size_t last_nan = 0;  // position + 1 of the last NaN, 0 for none
    for (std::size_t start = 0; start < n; start += w) {
        const std::size_t end = std::min(start + w, n);
        double prefix = none;
        for (std::size_t i = start; i < end; ++i) {
            prefix = pick(prefix, value(i));
            const std::size_t j = i - start + 1;  // the window starts at row j of the previous block
            const double r = j < w ? pick(suffix[j], prefix) : prefix;
            if (x[i] != x[i]) last_nan = i + 1;
            out[i] = (i + 1 < w || last_nan + w > i + 1) ? kNaN : r;
        }
        if (end - start == w) {
            double back = none;
            for (std::size_t i = end; i-- > start;) {
                back = pick(back, value(i));
                suffix[i - start] = back;
            }
        }
    }
}

}  // namespace

void rolling_min(Values x, std::size_t w, Out out) { rolling_extreme<false>(x, w, out); }
void rolling_max(Values x, std::size_t w, Out out) { rolling_extreme<true>(x, w, out); }
void ewm_mean(Values x, double alpha, Out out) { run_over(x, Ewm(alpha), out); }

void rolling_mean_abs_dev(Values x, std::size_t w, Out out) {
    const std::size_t n = x.size();
    const double dw = static_cast<double>(w);
    std::size_t nan = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!present(x[i])) ++nan;
        if (i >= w && !present(x[i - w])) --nan;
        if (i + 1 < w || nan > 0) {
            out[i] = kNaN;
            continue;
        }
        const std::size_t first = i + 1 - w;
        const double mean = pairwise_sum(first, w, [&](std::size_t j) { return x[j]; }) / dw;
        out[i] = pairwise_sum(first, w, [&](std::size_t j) { return std::fabs(x[j] - mean); }) / dw;
    }
}

std::size_t filled_pct_change(Values p, Out out) noexcept {
    const std::size_t n = p.size();
    if (n < 2) return 0;
    std::size_t gaps = 0;
    for (const double v : p) gaps += !present(v);
    if (gaps == 0) {
        std::size_t nan = 0;
        for (std::size_t i = 1; i < n; ++i) {
            const double r = p[i] / p[i - 1] - 1.0;
            out[i - 1] = r;
            nan += !present(r);
        }
        return nan;
    }
    std::size_t first = 0;
    while (first < n && !present(p[first])) ++first;
    if (first == n) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n - 1), kNaN);
        return n - 1;
    }
    std::size_t nan = 0;
    // Rows up to the first price take that price (backward fill).
    const double lead = p[first] / p[first] - 1.0;
    for (std::size_t i = 1; i <= first; ++i) out[i - 1] = lead;
    if (first > 0) nan += present(lead) ? 0 : first;
    double prev = p[first];
    for (std::size_t i = first + 1; i < n; ++i) {
        const double cur = present(p[i]) ? p[i] : prev;  // forward fill
        const double r = cur / prev - 1.0;
        out[i - 1] = r;
        nan += !present(r);
        prev = cur;
    }
    return nan;
}

}  // namespace halvane::analysis::detail
