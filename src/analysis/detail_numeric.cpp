#include "analysis/detail_numeric.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <vector>

namespace halvane::analysis::detail {

double nan_mean(Values x) noexcept {
    std::size_t count = 0;
    for (const double v : x) count += present(v);
    if (count == 0) return kNaN;
    return pairwise_sum(0, x.size(), [&](std::size_t i) { return select(present(x[i]), x[i], 0.0); }) /
           static_cast<double>(count);
}

namespace {

/// Values scaled by a power of two and summed with the rounding error of each step gathered apart;
/// the scale keeps every partial sum finite.
struct ScaledSum {
    double scale;
    double sum = 0.0;
    double comp = 0.0;
    void add(const double* x, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) compensated_add(sum, comp, x[i] * scale);
    }
    double total() const noexcept { return sum + comp; }
};

/// The exponent e of the largest magnitude: every value lies below 2^e.
int magnitude(const double* a, std::size_t na, const double* b, std::size_t nb) noexcept {
    double top = 0.0;
    for (std::size_t i = 0; i < na; ++i) top = std::max(top, std::fabs(a[i]));
    for (std::size_t i = 0; i < nb; ++i) top = std::max(top, std::fabs(b[i]));
    int e = 0;
    std::frexp(top, &e);
    return e;
}

}  // namespace

double direct_mean(const double* a, std::size_t na, const double* b, std::size_t nb) noexcept {
    // Each value over 2^e, 2^e above the count: no partial sum can pass the largest double, and only
    // values far below the others' rounding lose bits.
    const std::size_t n = na + nb;
    const int e = static_cast<int>(std::bit_width(n));
    ScaledSum s{std::ldexp(1.0, -e)};
    s.add(a, na);
    s.add(b, nb);
    return std::ldexp(s.total() / static_cast<double>(n), e);
}

double direct_std(const double* a, std::size_t na, const double* b, std::size_t nb) noexcept {
    const std::size_t n = na + nb;
    if (n < 2) return kNaN;
    // Scaled below 1 by the largest magnitude, deviations stay below 2 and their squares below 4.
    const int e = magnitude(a, na, b, nb);
    const double scale = std::ldexp(1.0, -e);
    ScaledSum s{scale};
    s.add(a, na);
    s.add(b, nb);
    const double mean = s.total() / static_cast<double>(n);
    double c1 = 0.0, m2 = 0.0;
    const auto deviate = [&](const double* x, std::size_t m) {
        for (std::size_t i = 0; i < m; ++i) {
            const double dev = x[i] * scale - mean;
            c1 += dev;
            m2 += dev * dev;
        }
    };
    deviate(a, na);
    deviate(b, nb);
    const double centred = m2 - c1 * c1 / static_cast<double>(n);
    return centred > 0.0 ? std::ldexp(std::sqrt(centred / static_cast<double>(n - 1)), e) : 0.0;
}

namespace {
template <class Acc>
void run_over(Values x, Acc acc, Out out) {
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = acc.push(x[i]);
}
}  // namespace

void rolling_mean(Values x, std::size_t w, Out out) {
    assert(w >= 1);
    const std::size_t n = x.size();
    if (w == 1) {  // each value is a window of equal values
        if (out.data() != x.data()) std::copy(x.begin(), x.end(), out.begin());
        return;
    }
    if (w > n) {
        std::fill(out.begin(), out.end(), kNaN);
        return;
    }
    BlockMean mean(w, n);
    const bool in_place = out.data() == x.data();
    for (std::size_t b = 0; b < n; b += w) {
        const double* block = x.data() + b;
        if (in_place) {  // the block is about to be written over: read from a copy
            double* copy = mean.slot();
            std::copy_n(block, mean.next_block(), copy);
            block = copy;
        }
        mean.step(block, out.data() + b);
    }
}
void rolling_std(Values x, std::size_t w, Out out) { run_over(x, RollingStd(w, x.size()), out); }
void ewm_mean(Values x, double alpha, Out out) {
    Ewm ewm(alpha);
    ewm.run(x.data(), out.data(), x.size());
}

double mean_abs_dev(Values window, double mean) noexcept {
    const double* x = window.data();
    return pairwise_sum(0, window.size(), [&](std::size_t j) { return std::fabs(x[j] - mean); }) /
           static_cast<double>(window.size());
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
