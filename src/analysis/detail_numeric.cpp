#include "analysis/detail_numeric.hpp"

#include <algorithm>
#include <cmath>

namespace halvane::analysis::detail {

namespace {

/// False for NaN and both infinities, without a library call.
inline bool finite(double v) noexcept { return (v - v) == 0.0; }

/// The non-finite values of a trailing window, counted as they enter and leave it.
struct Census {
    std::size_t nan = 0;
    std::size_t pos = 0;
    std::size_t neg = 0;

    void add(double v) noexcept {
        if (finite(v)) return;
        if (v != v) ++nan;
        else if (v > 0) ++pos;
        else ++neg;
    }
    void remove(double v) noexcept {
        if (finite(v)) return;
        if (v != v) --nan;
        else if (v > 0) --pos;
        else --neg;
    }
    bool all_finite() const noexcept { return nan + pos + neg == 0; }
    /// The mean of a window that holds a non-finite value.
    double nonfinite_mean() const noexcept {
        if (nan > 0 || (pos > 0 && neg > 0)) return kNaN;
        return pos > 0 ? kInf : -kInf;
    }
};

/// Length of the run of equal present values ending at x[i], given the run ending at x[i - 1].
inline std::size_t next_run(Values x, std::size_t i, std::size_t run) noexcept {
    const double v = x[i];
    if (!present(v)) return 0;
    return (i > 0 && v == x[i - 1]) ? run + 1 : 1;
}

/// A sum with the Kahan-Babuska (Neumaier) compensation: values can enter and leave a window for a
/// million rows without the running total drifting from the window's true sum.
struct CompensatedSum {
    double sum = 0.0;
    double comp = 0.0;

    void add(double v) noexcept {
        const double t = sum + v;
        comp += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    double value() const noexcept { return sum + comp; }
};

/// Sums of the finite values of a window taken about a shift K close to their mean, so that large
/// offsets (prices around 1e9 with a spread of 1) cost no precision. The sums are rebuilt from the
/// window's values every w rows, and at once whenever the deviation they give has cancelled against
/// the squares that went through them (a level shift followed by a quiet stretch): the rounding of
/// the sliding updates is then larger than the answer allows.
struct ShiftedSums {
    double k = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double mass = 0.0;  // squares added and removed since the last rebuild

    void rebuild(Values x, std::size_t first, std::size_t n) noexcept {
        std::size_t cnt = 0;
        for (std::size_t i = first; i < first + n; ++i) cnt += finite(x[i]);
        const double total = pairwise_sum(first, n, [&](std::size_t i) { return finite(x[i]) ? x[i] : 0.0; });
        k = cnt ? total / static_cast<double>(cnt) : 0.0;
        s1 = pairwise_sum(first, n, [&](std::size_t i) { return finite(x[i]) ? x[i] - k : 0.0; });
        s2 = pairwise_sum(first, n, [&](std::size_t i) {
            const double d = finite(x[i]) ? x[i] - k : 0.0;
            return d * d;
        });
        mass = s2;
    }
    void add(double v) noexcept {
        if (!finite(v)) return;
        const double d = v - k;
        s1 += d;
        s2 += d * d;
        mass += d * d;
    }
    void remove(double v) noexcept {
        if (!finite(v)) return;
        const double d = v - k;
        s1 -= d;
        s2 -= d * d;
        mass += d * d;
    }
    /// Sum of squared deviations from the window's mean, w values.
    double centred(double w) const noexcept { return s2 - s1 * s1 / w; }
    bool cancelled(double centred_sum) const noexcept { return centred_sum * 1024.0 < mass; }
};

template <class Better>
void rolling_extreme(Values x, std::size_t w, Out out, const Better& better) {
    const std::size_t n = x.size();
    if (n == 0) return;
    // Indices of the window's candidates, values monotone from front to back, in a ring buffer.
    const std::size_t cap = std::min(w, n) + 1;
    std::vector<std::size_t> ring(cap);
    std::size_t head = 0;
    std::size_t size = 0;
    std::size_t nan = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (!present(v)) ++nan;
        if (i >= w && !present(x[i - w])) --nan;
        if (present(v)) {
            while (size > 0 && !better(x[ring[(head + size - 1) % cap]], v)) --size;
            ring[(head + size) % cap] = i;
            ++size;
        }
        if (size > 0 && ring[head] + w <= i) {
            head = (head + 1) % cap;
            --size;
        }
        out[i] = (i + 1 < w || nan > 0 || size == 0) ? kNaN : x[ring[head]];
    }
}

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

double nan_min(Values x) noexcept {
    double r = kNaN;
    for (const double v : x)
        if (present(v) && !(r <= v)) r = v;
    return r;
}

double nan_max(Values x) noexcept {
    double r = kNaN;
    for (const double v : x)
        if (present(v) && !(r >= v)) r = v;
    return r;
}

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

void rolling_mean(Values x, std::size_t w, Out out) {
    const std::size_t n = x.size();
    const double dw = static_cast<double>(w);
    Census census;
    CompensatedSum sum;
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        census.add(v);
        run = next_run(x, i, run);
        if (finite(v)) sum.add(v);
        if (i >= w) {
            const double old = x[i - w];
            census.remove(old);
            if (finite(old)) sum.add(-old);
        }
        if (i + 1 < w) {
            out[i] = kNaN;
        } else if (!census.all_finite()) {
            out[i] = census.nonfinite_mean();
        } else {
            out[i] = run >= w ? v : sum.value() / dw;
        }
    }
}

void rolling_std(Values x, std::size_t w, Out out) {
    const std::size_t n = x.size();
    if (w < 2) {
        std::fill(out.begin(), out.end(), kNaN);
        return;
    }
    const double dw = static_cast<double>(w);
    Census census;
    ShiftedSums sums;
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        census.add(v);
        run = next_run(x, i, run);
        if (i >= w) census.remove(x[i - w]);
        if (i + 1 < w) {
            out[i] = kNaN;
            continue;
        }
        const std::size_t start = i + 1 - w;
        if (start % w == 0) {
            sums.rebuild(x, start, w);
        } else {
            sums.remove(x[i - w]);
            sums.add(v);
        }
        if (!census.all_finite()) {
            out[i] = kNaN;
            continue;
        }
        if (run >= w) {
            out[i] = 0.0;
            continue;
        }
        double centred = sums.centred(dw);
        if (sums.cancelled(centred)) {
            sums.rebuild(x, start, w);
            centred = sums.centred(dw);
        }
        out[i] = centred > 0.0 ? std::sqrt(centred / (dw - 1.0)) : 0.0;
    }
}

void rolling_min(Values x, std::size_t w, Out out) {
    rolling_extreme(x, w, out, [](double kept, double incoming) { return kept < incoming; });
}

void rolling_max(Values x, std::size_t w, Out out) {
    rolling_extreme(x, w, out, [](double kept, double incoming) { return kept > incoming; });
}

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

void ewm_mean(Values x, double alpha, Out out) {
    const std::size_t n = x.size();
    if (n == 0) return;
    const double decay = 1.0 - alpha;
    double weighted = x[0];
    double old_wt = 1.0;
    out[0] = weighted;
    for (std::size_t i = 1; i < n; ++i) {
        const double cur = x[i];
        const bool observed = present(cur);
        if (present(weighted)) {
            old_wt *= decay;
            if (observed) {
                // Equal values keep the mean exactly as it is.
                if (weighted != cur) weighted = (old_wt * weighted + cur) / (old_wt + 1.0);
                old_wt += 1.0;
            }
        } else if (observed) {
            weighted = cur;
        }
        out[i] = weighted;
    }
}

std::size_t filled_pct_change(Values p, Out out) noexcept {
    const std::size_t n = p.size();
    if (n < 2) return 0;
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
