#include "analysis/detail_numeric.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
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
template <class Acc>
void run_over(Values x, Acc acc, Out out) {
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = acc.push(x[i]);
}
}  // namespace

void rolling_mean(Values x, std::size_t w, Out out) {
    const std::size_t n = x.size();
    bool finite = true;
    for (const double v : x) finite &= (v - v) == 0.0;
    if (!finite || out.data() == x.data()) {
        run_over(x, RollingMean(w, n), out);
        return;
    }
    if (w > n) {
        std::fill(out.begin(), out.end(), kNaN);
        return;
    }
    if (w == 1) {  // each value is a window of equal values
        std::copy(x.begin(), x.end(), out.begin());
        return;
    }
    // The same sums as RollingMean::push, so the same bits, with nothing to track but the run of equal
    // values; the tails of each block for the next are summed while its heads are, beside them.
    const double inv_w = 1.0 / static_cast<double>(w);
    std::vector<double> tails(w + 1, 0.0);
    std::vector<double> next(w + 1, 0.0);
    double prev = kNaN;
    std::size_t run_start = 0;
    const auto block = [&](std::size_t b, std::size_t len, auto with_tails) {
        double head = 0.0;
        double tail = 0.0;
        for (std::size_t k = 0; k < len; ++k) {
            const std::size_t t = b + k;
            const double v = x[t];
            head += v;
            if constexpr (with_tails) {
                tail = x[b + w - 1 - k] + tail;
                next[w - 1 - k] = tail;
            }
            run_start += (t - run_start) & (0 - static_cast<std::size_t>(!(v == prev)));
            prev = v;
            out[t] = t + 1 < w ? kNaN : (run_start + w <= t + 1 ? v : (tails[k + 1] + head) * inv_w);
        }
    };
    std::size_t b = 0;
    for (; b + w <= n; b += w) {
        block(b, w, std::true_type{});
        tails.swap(next);
    }
    if (b < n) block(b, n - b, std::false_type{});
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
