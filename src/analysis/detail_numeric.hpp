#pragma once
// Numeric kernels of the analysis modules: single passes over contiguous float64 data with NaN as the
// missing marker (infinities are values). They allocate nothing per element; the caller provides the
// output, which has the input's length.
//
// Window rules (trailing windows of w rows): the value at row t covers rows t-w+1..t and is NaN while
// t < w-1 and whenever one of those rows is NaN. A window of equal values gives exactly its value as
// mean and exactly 0 as deviation.

#include <bit>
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

/// `take ? a : b` by bit masks: the compiler cannot turn it into a branch, which would mispredict on
/// data-dependent choices (the sign of a return).
inline double select(bool take, double a, double b) noexcept {
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(take);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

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
double mapped_sum(std::size_t n, const F& f) {
    return pairwise_sum(0, n, [&](std::size_t i) {
        const double v = f(i);
        return select(present(v), v, 0.0);
    });
}

/// Count, mean and sample-form variance (divisor count - ddof) of the present values of a mapping.
struct MappedStats {
    std::size_t count = 0;
    double mean = kNaN;  // NaN when count is 0
    double var = kNaN;   // NaN when count <= ddof; exactly 0 for equal values (NaN if infinite)
};

/// Two or three passes (count and equality, sum, squared deviations); no branch depends on which
/// values take part.
template <class F>
MappedStats mapped_stats(std::size_t n, const F& f, bool with_var = true, int ddof = 1) {
    MappedStats st;
    std::size_t start = 0;
    while (start < n && !present(f(start))) ++start;
    if (start == n) return st;
    const double first = f(start);
    std::size_t c = 0;
    bool equal = true;
    for (std::size_t i = start; i < n; ++i) {
        const double v = f(i);
        const bool p = present(v);
        c += p;
        equal &= (!p) | (v == first);
    }
    st.count = c;
    st.mean = mapped_sum(n, f) / static_cast<double>(c);
    if (!with_var || static_cast<double>(c) <= ddof) return st;
    if (equal) {
        st.var = (first - first) == 0.0 ? 0.0 : kNaN;
        return st;
    }
    const double mean = st.mean;
    const double ssq = pairwise_sum(0, n, [&](std::size_t i) {
        const double v = f(i);
        const double e = select(present(v), v - mean, 0.0);
        return e * e;
    });
    st.var = ssq / (static_cast<double>(c) - ddof);
    return st;
}

/// Mean of the present values; NaN when there is none.
template <class F>
double mapped_mean(std::size_t n, const F& f) {
    return mapped_stats(n, f, false).mean;
}

template <class F>
double mapped_var(std::size_t n, const F& f, int ddof = 1) {
    return mapped_stats(n, f, true, ddof).var;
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

/// Pearson correlation over the rows where both values are present: NaN with fewer than two such rows
/// or when either side is constant over them; clipped to -1..1. `a` and `b` have one length.
double pearson(Values a, Values b) noexcept;

/// Linear-interpolation percentile of all values at fraction q (0..1) of the sorted order; NaN when a
/// value is NaN or there is none. Reorders `scratch`, which holds a copy of the values.
double percentile_linear(std::vector<double>& scratch, double q);

// ---- trailing windows (w >= 1) ----
// Streaming forms take one value at a time (computed values need not be stored first) and give the
// window's result at that value; the array forms below run them over a column. In-place use of the
// array forms (out aliasing x) is allowed. The per-value steps are forced inline: an indicator keeps
// several accumulators in one loop, and a call per value would cost more than the step itself.

/// Values a window accumulator keeps: the window, or fewer when the data are shorter (such a window
/// never completes, so what it keeps is never read).
inline std::size_t ring_size(std::size_t w, std::size_t rows) noexcept { return w < rows ? w : (rows > 0 ? rows : 1); }

/// What a trailing window holds, kept in O(1) per value: where the last NaN and infinities were and
/// where the current run of equal values began.
class WindowFacts {
public:
    explicit WindowFacts(std::size_t w) noexcept : w_(w) {}
    [[gnu::always_inline]] void push(double v) noexcept {
        if ((v - v) != 0.0) {
            if (v != v) last_nan_ = seen_ + 1;
            else if (v > 0) last_pos_ = seen_ + 1;
            else last_neg_ = seen_ + 1;
        }
        if (!(v == prev_)) run_start_ = seen_;
        prev_ = v;
        ++seen_;
    }
    std::size_t window() const noexcept { return w_; }
    std::size_t seen() const noexcept { return seen_; }
    bool complete() const noexcept { return seen_ >= w_; }
    // For a complete window only.
    bool has_nan() const noexcept { return last_nan_ > seen_ - w_; }
    bool has_pos_inf() const noexcept { return last_pos_ > seen_ - w_; }
    bool has_neg_inf() const noexcept { return last_neg_ > seen_ - w_; }
    bool all_finite() const noexcept { return !has_nan() && !has_pos_inf() && !has_neg_inf(); }
    bool all_equal() const noexcept { return run_start_ + w_ <= seen_; }
    /// The mean of a complete window that holds a NaN or an infinity.
    double nonfinite_mean() const noexcept {
        if (has_nan() || (has_pos_inf() && has_neg_inf())) return kNaN;
        return has_pos_inf() ? kInf : -kInf;
    }

private:
    std::size_t w_;
    std::size_t seen_ = 0;
    std::size_t last_nan_ = 0;  // position + 1 of the last occurrence, 0 for none
    std::size_t last_pos_ = 0;
    std::size_t last_neg_ = 0;
    std::size_t run_start_ = 0;
    double prev_ = kNaN;
};

/// Trailing mean: NaN until the window is complete and while it holds a NaN; +inf or -inf while it
/// holds that infinity (NaN for both); a window of equal values gives exactly that value. The running
/// total is compensated (Kahan-Babuska), so it does not drift over millions of rows.
class RollingMean {
public:
    /// `rows`, when known, bounds the memory kept: a window longer than the data never completes.
    explicit RollingMean(std::size_t w, std::size_t rows = SIZE_MAX) : facts_(w), ring_(ring_size(w, rows), 0.0) {}
    [[gnu::always_inline]] double push(double v) noexcept {
        const double old = ring_[pos_];
        ring_[pos_] = v;
        pos_ = pos_ + 1 == ring_.size() ? 0 : pos_ + 1;
        facts_.push(v);
        const double delta = (((v - v) == 0.0) ? v : 0.0) - (((old - old) == 0.0) ? old : 0.0);
        const double t = sum_ + delta;
        // Both corrections are computed so that the choice is a select, not a branch on the data.
        const double small_delta = (sum_ - t) + delta;
        const double small_sum = (delta - t) + sum_;
        comp_ += std::fabs(sum_) >= std::fabs(delta) ? small_delta : small_sum;
        sum_ = t;
        if (!facts_.complete()) return kNaN;
        if (!facts_.all_finite()) return facts_.nonfinite_mean();
        if (facts_.all_equal()) return v;
        return (sum_ + comp_) / static_cast<double>(facts_.window());
    }

private:
    WindowFacts facts_;
    std::vector<double> ring_;
    std::size_t pos_ = 0;
    double sum_ = 0.0;
    double comp_ = 0.0;
};

/// Trailing sample standard deviation (divisor w - 1): NaN until complete, for w == 1, and while the
/// window holds a NaN or an infinity; exactly 0 for equal values. The sums are taken about a shift
/// close to the window's mean (values around 1e9 with a spread of 1 keep their precision), rebuilt from
/// the window every max(w, 64) values and at once when the deviation has cancelled against what went
/// through the sums (a level shift followed by a quiet stretch).
class RollingStd {
public:
    /// `rows`, when known, bounds the memory kept: a window longer than the data never completes.
    explicit RollingStd(std::size_t w, std::size_t rows = SIZE_MAX)
        : facts_(w),
          ring_(ring_size(w, rows), 0.0),
          rebuild_every_(w < 64 ? 64 : w),
          inv_w_(1.0 / static_cast<double>(w)),
          inv_w1_(1.0 / (static_cast<double>(w) - 1.0)) {}
    [[gnu::always_inline]] double push(double v) noexcept {
        const std::size_t w = facts_.window();
        const double old = ring_[pos_];
        ring_[pos_] = v;
        pos_ = pos_ + 1 == ring_.size() ? 0 : pos_ + 1;
        facts_.push(v);
        if (!facts_.complete() || w < 2) return kNaN;
        if (facts_.seen() == w || ++since_rebuild_ == rebuild_every_) {
            rebuild();
        } else {
            const double dn = ((v - v) == 0.0) ? v - k_ : 0.0;
            const double dold = ((old - old) == 0.0) ? old - k_ : 0.0;
            s1_ += dn - dold;
            s2_ += dn * dn - dold * dold;
            mass_ += dn * dn + dold * dold;
        }
        if (!facts_.all_finite()) return kNaN;
        if (facts_.all_equal()) return 0.0;
        double centred = s2_ - s1_ * s1_ * inv_w_;
        if (centred * 1024.0 < mass_) {
            rebuild();
            centred = s2_ - s1_ * s1_ * inv_w_;
        }
        return centred > 0.0 ? std::sqrt(centred * inv_w1_) : 0.0;
    }

private:
    void rebuild() noexcept {
        const std::size_t w = ring_.size();
        std::size_t cnt = 0;
        double total = 0.0;
        for (std::size_t j = 0; j < w; ++j) {
            const double v = ring_[j];
            const bool f = (v - v) == 0.0;
            cnt += f;
            total += f ? v : 0.0;
        }
        k_ = cnt ? total / static_cast<double>(cnt) : 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        for (std::size_t j = 0; j < w; ++j) {
            const double v = ring_[j];
            const double d = (v - v) == 0.0 ? v - k_ : 0.0;
            s1 += d;
            s2 += d * d;
        }
        s1_ = s1;
        s2_ = s2;
        mass_ = s2;
        since_rebuild_ = 0;
    }

    WindowFacts facts_;
    std::vector<double> ring_;
    std::size_t pos_ = 0;
    std::size_t since_rebuild_ = 0;
    std::size_t rebuild_every_;
    double inv_w_;
    double inv_w1_;
    double k_ = 0.0;
    double s1_ = 0.0;
    double s2_ = 0.0;
    double mass_ = 0.0;
};

/// Exponentially weighted mean with adjusted weights and smoothing factor alpha: the value at row t is
/// sum (1-alpha)^(t-i) x_i / sum (1-alpha)^(t-i) over the present x_i, i <= t. A NaN row ages the
/// weights of the earlier rows and repeats the previous value; rows before the first present value are
/// NaN. A value equal to the current mean leaves it exactly as it is, so a constant stays constant.
class Ewm {
public:
    explicit Ewm(double alpha) noexcept : decay_(1.0 - alpha) {}
    [[gnu::always_inline]] double push(double x) noexcept {
        if (!started_) {
            if (x != x) return kNaN;
            started_ = true;
            num_ = x;
            den_ = 1.0;
            mean_ = x;
            return x;
        }
        num_ *= decay_;
        den_ *= decay_;
        if (x == x) {
            num_ += x;
            den_ += 1.0;
            if (x != mean_) mean_ = num_ / den_;
        }
        return mean_;
    }

private:
    double decay_;
    double num_ = 0.0;
    double den_ = 0.0;
    double mean_ = kNaN;
    bool started_ = false;
};

void rolling_mean(Values x, std::size_t w, Out out);
void rolling_std(Values x, std::size_t w, Out out);
/// Trailing minimum / maximum: NaN until the window is complete and while it holds a NaN. Blocks of w
/// rows with running extremes from both ends, so no branch depends on the data. No aliasing here.
void rolling_min(Values x, std::size_t w, Out out);
void rolling_max(Values x, std::size_t w, Out out);
/// Mean absolute deviation from the window's own mean (divisor w), recomputed per complete window; NaN
/// for windows that are not complete or hold a NaN. No aliasing here.
void rolling_mean_abs_dev(Values x, std::size_t w, Out out);
void ewm_mean(Values x, double alpha, Out out);

// ---- price changes ----

/// One-period simple returns of a price column whose gaps are filled forward and then backward:
/// out[i - 1] = p[i] / p[i - 1] - 1 for i = 1 .. n-1 (a previous price of 0 gives +-inf, or NaN when
/// the price is 0 too). `out` has n - 1 elements (none for n == 0). Returns the number of NaN results.
std::size_t filled_pct_change(Values prices, Out out) noexcept;

}  // namespace halvane::analysis::detail
