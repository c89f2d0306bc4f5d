#include "halvane/frame/kernels.hpp"

#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include "frame/detail_sum.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace halvane::frame::kernels {

namespace {

using Pos = std::ptrdiff_t;
// Before every window start, even the negative starts of the first rows.
constexpr Pos kNever = std::numeric_limits<Pos>::min() / 2;

inline bool present(double v) noexcept { return v == v; }

void check_out(std::size_t in, std::size_t out) {
    if (in != out)
        throw ValueError(fmt::format("output of {} values for an input of {} values", out, in));
}

void check_same(std::size_t a, std::size_t b) {
    if (a != b) throw ValueError(fmt::format("inputs differ in length ({} and {})", a, b));
}

void check_window(std::size_t window, std::size_t min_periods) {
    if (window < 1) throw ValueError("window must be at least 1");
    if (min_periods > window)
        throw ValueError(fmt::format("min_periods {} must be <= window {}", min_periods, window));
}

using detail::CompensatedSum;

// ---- trailing-window moments ---------------------------------------------------------------------
//
// The series is cut into blocks of `w` rows. Every window ending in block [b, b + w) is the tail of
// the previous block plus the head of the current one, so its sums are one suffix sum of the
// previous block plus one prefix sum of the current block: nothing is ever subtracted, and rounding
// never accumulates beyond one block. Values enter relative to a reference K = x[b], which lies in
// every window ending in the block, so large offsets cancel before squaring.
//
// Infinities count as present values but stay out of the sums; the last +inf / -inf position tells
// whether a window holds one. `prev_diff` (the last present position whose value differs from the
// current run of equal values) tells whether a window's present values are all equal.

struct WindowMoments {
    double n;       // present values (infinities included)
    double s1, s2;  // sums of d and d^2 over the finite values, d = x - K
    double k;       // reference
    bool pinf, minf;
    bool all_equal;  // every present value equals `cur`
    double cur;
    double inv_n;  // 1 / n
};

// ---- windows whose sums overflowed ----
//
// The sums about the reference can pass the largest double where the window's own results do not
// (1e308 beside -1e308: the differences from K overflow, the mean is finite). Such a window is summed
// again from its present values, each scaled by a power of two so that no partial sum can overflow,
// with the rounding error of each step gathered apart. Only these windows pay for it.

struct ScaledSum {
    double scale;
    CompensatedSum sum{};
    void add(double v) noexcept { sum.add(v * scale); }
    double total() const noexcept { return sum.value(); }
};

struct PresentValues {
    std::size_t n = 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
};

PresentValues present_values(std::span<const double> w) noexcept {
    PresentValues p;
    for (const double v : w) {
        if (!present(v)) continue;
        ++p.n;
        p.lo = std::min(p.lo, v);
        p.hi = std::max(p.hi, v);
    }
    return p;
}

// Sum (kMean false) or mean of the present values of a window without infinities.
template <bool kMean>
double direct_sum(std::span<const double> w) noexcept {
    const PresentValues p = present_values(w);
    if (p.n == 0) return kMean ? kNaN : 0.0;
    const double n = static_cast<double>(p.n);
    if (p.lo == p.hi) return kMean ? p.lo : n * p.lo;
    const int e = static_cast<int>(std::bit_width(p.n));  // 2^e above the count
    ScaledSum s{std::ldexp(1.0, -e)};
    for (const double v : w)
        if (present(v)) s.add(v);
    return std::ldexp(kMean ? s.total() / n : s.total(), e);
}

// Variance (kRoot false) or standard deviation of the present values of a window without
// infinities; the deviation is taken before the scale is undone, so it stays finite where only the
// variance overflows.
template <bool kRoot>
double direct_deviation(std::span<const double> w, double ddof) noexcept {
    const PresentValues p = present_values(w);
    const double n = static_cast<double>(p.n);
    if (n <= ddof) return kNaN;
    if (p.lo == p.hi) return 0.0;
    // Below 1 once scaled by the largest magnitude: deviations below 2, squares below 4.
    int e = 0;
    std::frexp(std::max(std::fabs(p.lo), std::fabs(p.hi)), &e);
    ScaledSum s{std::ldexp(1.0, -e)};
    for (const double v : w)
        if (present(v)) s.add(v);
    const double mean = s.total() / n;
    double c1 = 0.0, m2 = 0.0;
    for (const double v : w) {
        if (!present(v)) continue;
        const double d = v * s.scale - mean;
        c1 += d;
        m2 += d * d;
    }
    const double centred = m2 - c1 * c1 / n;
    if (!(centred > 0.0)) return 0.0;
    const double scaled = centred / (n - ddof);
    return kRoot ? std::ldexp(std::sqrt(scaled), e) : std::ldexp(scaled, 2 * e);
}

// A window statistic: its value from the moments, the same from the window's values, and the count
// of present values at or below which it has none (NaN is then no sign of an overflow).
template <class FromMoments, class FromValues>
struct WindowStat {
    FromMoments moments;
    FromValues values;
    double undefined_at_or_below;
};
template <class FromMoments, class FromValues>
WindowStat(FromMoments, FromValues, double) -> WindowStat<FromMoments, FromValues>;  // for clang 14

// The statistic of the window ending at t from its moments, or from its values where the sums
// overflowed: the window holds no infinity and has a value, yet the sums or the result are not
// finite. (The general path; the path without NaN or infinities checks a block at a time.)
template <class Stat>
inline double finish_window(const Stat& stat, const WindowMoments& m, std::span<const double> x, std::size_t t,
                            std::size_t w) {
    const double o = stat.moments(m);
    if (!m.pinf && !m.minf && m.n > stat.undefined_at_or_below &&
        !((o - o) + (m.s1 - m.s1) + (m.s2 - m.s2) == 0.0)) [[unlikely]] {
        const std::size_t start = t + 1 >= w ? t + 1 - w : 0;
        return stat.values(x.subspan(start, t + 1 - start));
    }
    return o;
}

// Rows [begin, end) of the path without NaN or infinities: where a result is not finite and the
// statistic has a value (a window of more values than its minimum), the sums overflowed - an
// overflow in a sum reaches the result - and the window is taken from its values.
template <class Stat>
void repair_overflowed(const Stat& stat, std::span<const double> x, std::span<double> out, std::size_t begin,
                       std::size_t end, std::size_t w) {
    for (std::size_t t = begin; t < end; ++t) {
        const double o = out[t];
        const std::size_t start = t + 1 >= w ? t + 1 - w : 0;
        if ((o - o) == 0.0 || !(static_cast<double>(t + 1 - start) > stat.undefined_at_or_below)) continue;
        out[t] = stat.values(x.subspan(start, t + 1 - start));
    }
}

// The path for series without NaN or infinities, where every row is present and counts follow from
// positions. Gives up (false) at the end of the first block that holds a non-finite value: its sums
// are then non-finite, and the general path recomputes everything.
//
// Overflowed windows cost nothing per row: while the magnitudes of the two blocks a window spans stay
// below `bound`, no sum, square or result can pass the largest double. The backward sums read each
// block once more; they take its largest magnitude on the way, and a block whose windows may have
// overflowed is looked at once that is known.
template <bool kSecond, class Finish>
bool rolling_moments_finite(std::span<const double> x, std::span<double> out, std::size_t w, std::size_t min_periods,
                            Finish finish) {
    const std::size_t n = x.size();
    if (n == 0) return true;
    std::vector<double> s1, s2;
    if (n > w) {
        s1.resize(w + 1);
        if constexpr (kSecond) s2.resize(w + 1);
    }
    const double dw = static_cast<double>(w);
    const double inv_w = 1.0 / dw;
    const std::size_t first_out = min_periods == 0 ? 0 : min_periods - 1;
    const Pos sw = static_cast<Pos>(w);
    // Differences from a value of the window stay within 2 * bound; w of them, their squares, the
    // results (k + s1 / n, n k + s1, s2 - s1^2 / n) within the largest double by a margin.
    constexpr double kMax = std::numeric_limits<double>::max();
    const double bound = kSecond ? std::sqrt(kMax / (16.0 * dw)) : kMax / (16.0 * dw);
    const auto largest = [](const double* v, std::size_t len) {
        double top = 0.0;
        for (std::size_t i = 0; i < len; ++i) top = std::max(top, std::fabs(v[i]));
        return top;
    };
    Pos prev_diff = kNever;
    double last = x[0];
    double older = 0.0;  // the largest magnitude of the block before the previous one
    {  // first block: windows cut at row 0
        const double k = x[0];
        double p1 = 0.0, p2 = 0.0;
        const std::size_t end = std::min(w, n);
        for (std::size_t t = 0; t < end; ++t) {
            const double v = x[t];
            const double d = v - k;
            p1 += d;
            if constexpr (kSecond) p2 += d * d;
            prev_diff = v != last ? static_cast<Pos>(t) - 1 : prev_diff;
            last = v;
            const double cnt = static_cast<double>(t + 1);
            const WindowMoments m{cnt, p1, p2, k, false, false, prev_diff < static_cast<Pos>(t) - sw + 1, v, 1.0 / cnt};
            out[t] = t >= first_out ? finish.moments(m) : kNaN;
        }
        if (!std::isfinite(p1)) return false;
    }
    for (std::size_t b = w; b < n; b += w) {
        const double k = x[b];
        double prev_top = 0.0;
        {  // suffix sums of the previous block, and its largest magnitude
            double a1 = 0.0, a2 = 0.0;
            s1[w] = 0.0;
            if constexpr (kSecond) s2[w] = 0.0;
            const double* base = x.data() + (b - w);
            for (std::size_t j = w; j-- > 0;) {
                const double d = base[j] - k;
                prev_top = std::max(prev_top, std::fabs(base[j]));
                a1 += d;
                s1[j] = a1;
                if constexpr (kSecond) {
                    a2 += d * d;
                    s2[j] = a2;
                }
            }
        }
        // The previous block's windows span it and the one before.
        if (std::max(older, prev_top) > bound) [[unlikely]]
            repair_overflowed(finish, x, out, b == w ? first_out : b - w, b, w);
        older = prev_top;
        double p1 = 0.0, p2 = 0.0;
        const std::size_t end = std::min(b + w, n);
        // The window ending at t = b + j - 1 takes the suffix sums s1[j], s2[j].
        for (std::size_t t = b, j = 1; t < end; ++t, ++j) {
            const double v = x[t];
            const double d = v - k;
            p1 += d;
            if constexpr (kSecond) p2 += d * d;
            const Pos tp = static_cast<Pos>(t);
            prev_diff = v != last ? tp - 1 : prev_diff;
            last = v;
            WindowMoments m{dw, p1 + s1[j], 0.0, k, false, false, prev_diff < tp - sw + 1, v, inv_w};
            if constexpr (kSecond) m.s2 = p2 + s2[j];
            out[t] = finish.moments(m);
        }
        if (!std::isfinite(p1)) return false;
    }
    // The last block, which no backward sum has read.
    const std::size_t last_block = n > w ? (n - 1) / w * w : 0;
    if (std::max(older, largest(x.data() + last_block, n - last_block)) > bound) [[unlikely]]
        repair_overflowed(finish, x, out, last_block == 0 ? first_out : last_block, n, w);
    return true;
}

template <bool kSecond, class Finish>
void rolling_moments(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods,
                     Finish finish) {
    check_window(window, min_periods);
    check_out(x.size(), out.size());
    if (rolling_moments_finite<kSecond>(x, out, window, min_periods, finish)) return;
    const std::size_t n = x.size();
    const std::size_t w = window;
    std::vector<double> sn, s1, s2;
    if (n > w) {
        sn.resize(w + 1);
        s1.resize(w + 1);
        if constexpr (kSecond) s2.resize(w + 1);
    }
    const double mp = static_cast<double>(min_periods);
    Pos last_pinf = kNever, last_minf = kNever, prev_diff = kNever, last_present = kNever;
    bool have_cur = false;
    double cur = 0.0;
    double k = 0.0;
    for (std::size_t b = 0; b < n; b += w) {
        if (std::isfinite(x[b])) k = x[b];
        if (b > 0) {
            sn[w] = 0.0;
            s1[w] = 0.0;
            if constexpr (kSecond) s2[w] = 0.0;
            for (std::size_t j = w; j-- > 0;) {
                const double v = x[b - w + j];
                double c = 0.0, d = 0.0;
                if (present(v)) {
                    c = 1.0;
                    if (std::isfinite(v)) d = v - k;
                }
                sn[j] = sn[j + 1] + c;
                s1[j] = s1[j + 1] + d;
                if constexpr (kSecond) s2[j] = s2[j + 1] + d * d;
            }
        }
        double pn = 0.0, p1 = 0.0, p2 = 0.0;
        const std::size_t end = std::min(b + w, n);
        for (std::size_t t = b; t < end; ++t) {
            const double v = x[t];
            const Pos tp = static_cast<Pos>(t);
            if (present(v)) {
                pn += 1.0;
                if (std::isfinite(v)) {
                    const double d = v - k;
                    p1 += d;
                    if constexpr (kSecond) p2 += d * d;
                } else if (v > 0) {
                    last_pinf = tp;
                } else {
                    last_minf = tp;
                }
                if (!have_cur) {
                    have_cur = true;
                    cur = v;
                } else if (v != cur) {
                    prev_diff = last_present;
                    cur = v;
                }
                last_present = tp;
            }
            WindowMoments m{pn, p1, p2, k, false, false, false, cur, 0.0};
            if (b > 0) {
                const std::size_t j = t + 1 - b;  // the window starts at b - w + j
                m.n += sn[j];
                m.s1 += s1[j];
                if constexpr (kSecond) m.s2 += s2[j];
            }
            const Pos start = tp - static_cast<Pos>(w) + 1;
            m.pinf = last_pinf >= start;
            m.minf = last_minf >= start;
            m.all_equal = prev_diff < start;
            m.inv_n = 1.0 / m.n;
            out[t] = m.n >= mp ? finish_window(finish, m, x, t, w) : kNaN;
        }
    }
}

inline double window_sum(const WindowMoments& m) {
    if (m.pinf || m.minf) return m.pinf && m.minf ? kNaN : (m.pinf ? HUGE_VAL : -HUGE_VAL);
    if (m.n == 0.0) return 0.0;
    if (m.all_equal) return m.n * m.cur;
    return m.n * m.k + m.s1;
}

inline double window_mean(const WindowMoments& m) {
    if (m.n == 0.0) return kNaN;
    if (m.pinf || m.minf) return m.pinf && m.minf ? kNaN : (m.pinf ? HUGE_VAL : -HUGE_VAL);
    if (m.all_equal) return m.cur;
    return m.k + m.s1 * m.inv_n;
}

// `full` is 1 / (window - ddof), used for complete windows instead of a division.
inline double window_var(const WindowMoments& m, double ddof, double window, double full) {
    if (m.n <= ddof || m.pinf || m.minf) return kNaN;
    if (m.all_equal) return 0.0;
    const double m2 = m.s2 - m.s1 * (m.s1 * m.inv_n);
    if (!(m2 > 0.0)) return (m2 - m2) == 0.0 ? 0.0 : kNaN;  // NaN: the sums overflowed
    return m.n == window ? m2 * full : m2 / (m.n - ddof);
}

// ---- trailing-window extremes ------------------------------------------------------------------
//
// Blocks of `w` rows as for the sums: the extreme of a window is the extreme of a suffix of the
// previous block and a prefix of the current one (van Herk / Gil-Werman). Three comparisons per row
// whatever the window, no data-dependent branch: a monotone deque's pop loop mispredicts on about
// every row of price-like data and runs at a third of this speed. NaN never wins a comparison, so it
// drops out of the extremes by itself; present counts decide min_periods.

template <bool kMin>
inline double pick(double acc, double v) {
    if constexpr (kMin)
        return v < acc ? v : acc;
    else
        return v > acc ? v : acc;
}

// Every row present (no NaN). Gives up (false) at the end of the first block that holds a NaN.
template <bool kMin>
bool rolling_extreme_dense(std::span<const double> x, std::span<double> out, std::size_t w, std::size_t min_periods) {
    constexpr double kNone = kMin ? HUGE_VAL : -HUGE_VAL;
    const std::size_t n = x.size();
    std::vector<double> suffix(n > w ? w + 1 : 0);
    const std::size_t first_out = std::max<std::size_t>(min_periods, 1) - 1;
    {
        double p = kNone;
        bool nan = false;
        const std::size_t end = std::min(w, n);
        for (std::size_t t = 0; t < end; ++t) {
            const double v = x[t];
            nan |= v != v;
            p = pick<kMin>(p, v);
            out[t] = t >= first_out ? p : kNaN;
        }
        if (nan) return false;
    }
    for (std::size_t b = w; b < n; b += w) {
        const double* base = x.data() + (b - w);
        double a = kNone;
        suffix[w] = kNone;
        for (std::size_t j = w; j-- > 0;) {
            a = pick<kMin>(a, base[j]);
            suffix[j] = a;
        }
        double p = kNone;
        bool nan = false;
        const std::size_t end = std::min(b + w, n);
        const double* sj = suffix.data() + 1;  // the window ending at t = b + j - 1 takes suffix[j]
        for (std::size_t t = b; t < end; ++t, ++sj) {
            const double v = x[t];
            nan |= v != v;
            p = pick<kMin>(p, v);
            out[t] = pick<kMin>(p, *sj);
        }
        if (nan) return false;
    }
    return true;
}

template <bool kMin>
void rolling_extreme(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods) {
    check_window(window, min_periods);
    check_out(x.size(), out.size());
    if (rolling_extreme_dense<kMin>(x, out, window, min_periods)) return;
    constexpr double kNone = kMin ? HUGE_VAL : -HUGE_VAL;
    const std::size_t n = x.size();
    const std::size_t w = window;
    std::vector<double> suffix(n > w ? w + 1 : 0);
    std::vector<std::size_t> counts(n > w ? w + 1 : 0);
    const std::size_t need = std::max<std::size_t>(min_periods, 1);
    for (std::size_t b = 0; b < n; b += w) {
        if (b > 0) {
            const double* base = x.data() + (b - w);
            double a = kNone;
            std::size_t c = 0;
            suffix[w] = kNone;
            counts[w] = 0;
            for (std::size_t j = w; j-- > 0;) {
                a = pick<kMin>(a, base[j]);
                c += present(base[j]);
                suffix[j] = a;
                counts[j] = c;
            }
        }
        double p = kNone;
        std::size_t c = 0;
        const std::size_t end = std::min(b + w, n);
        for (std::size_t t = b; t < end; ++t) {
            const double v = x[t];
            p = pick<kMin>(p, v);
            c += present(v);
            double e = p;
            std::size_t k = c;
            if (b > 0) {
                e = pick<kMin>(e, suffix[t + 1 - b]);
                k += counts[t + 1 - b];
            }
            out[t] = k >= need ? e : kNaN;
        }
    }
}

// ---- trailing-window pair moments (covariance, correlation) --------------------------------------

struct PairMoments {
    double n;
    double sx, sy, sxx, syy, sxy;
    bool inf;
    bool x_equal, y_equal;
};

struct PairSums {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void add(double dx, double dy) noexcept {
        sx += dx;
        sy += dy;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
};

// Every pair present and finite; gives up (false) at the end of the first block where that fails.
template <class Finish>
bool rolling_pairs_finite(std::span<const double> x, std::span<const double> y, std::span<double> out,
                          std::size_t w, std::size_t min_periods, Finish finish) {
    const std::size_t n = x.size();
    if (n == 0) return true;
    std::vector<PairSums> suffix(n > w ? w + 1 : 0);
    const std::size_t first_out = min_periods == 0 ? 0 : min_periods - 1;
    const Pos sw = static_cast<Pos>(w);
    Pos prev_diff_x = kNever, prev_diff_y = kNever;
    double last_x = x[0], last_y = y[0];
    for (std::size_t b = 0; b < n; b += w) {
        const double kx = x[b], ky = y[b];
        if (b > 0) {
            PairSums a;
            suffix[w] = a;
            for (std::size_t j = w; j-- > 0;) {
                a.add(x[b - w + j] - kx, y[b - w + j] - ky);
                suffix[j] = a;
            }
        }
        PairSums p;
        const std::size_t end = std::min(b + w, n);
        for (std::size_t t = b; t < end; ++t) {
            const double a = x[t], c = y[t];
            p.add(a - kx, c - ky);
            const Pos tp = static_cast<Pos>(t);
            prev_diff_x = a != last_x ? tp - 1 : prev_diff_x;
            prev_diff_y = c != last_y ? tp - 1 : prev_diff_y;
            last_x = a;
            last_y = c;
            PairMoments m{static_cast<double>(t + 1 - b), p.sx, p.sy, p.sxx, p.syy, p.sxy, false,
                          prev_diff_x < tp - sw + 1, prev_diff_y < tp - sw + 1};
            if (b > 0) {
                const PairSums& q = suffix[t + 1 - b];
                m.n = static_cast<double>(w);
                m.sx += q.sx;
                m.sy += q.sy;
                m.sxx += q.sxx;
                m.syy += q.syy;
                m.sxy += q.sxy;
            }
            out[t] = t >= first_out ? finish(m) : kNaN;
        }
        if (!std::isfinite(p.sx) || !std::isfinite(p.sy)) return false;
    }
    return true;
}

template <class Finish>
void rolling_pairs(std::span<const double> x, std::span<const double> y, std::span<double> out, std::size_t window,
                   std::size_t min_periods, Finish finish) {
    check_window(window, min_periods);
    check_same(x.size(), y.size());
    check_out(x.size(), out.size());
    if (rolling_pairs_finite(x, y, out, window, min_periods, finish)) return;
    const std::size_t n = x.size();
    const std::size_t w = window;
    struct Sums {
        double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    };
    std::vector<Sums> suffix(n > w ? w + 1 : 0);
    const double mp = static_cast<double>(min_periods);
    Pos last_inf = kNever, last_pair = kNever, prev_diff_x = kNever, prev_diff_y = kNever;
    bool have_cur = false;
    double cur_x = 0.0, cur_y = 0.0, kx = 0.0, ky = 0.0;
    const auto add = [&](Sums& s, double a, double b) {
        s.n += 1.0;
        if (std::isfinite(a) && std::isfinite(b)) {
            const double dx = a - kx, dy = b - ky;
            s.sx += dx;
            s.sy += dy;
            s.sxx += dx * dx;
            s.syy += dy * dy;
            s.sxy += dx * dy;
        }
    };
    for (std::size_t b = 0; b < n; b += w) {
        if (std::isfinite(x[b]) && std::isfinite(y[b])) {
            kx = x[b];
            ky = y[b];
        }
        if (b > 0) {
            suffix[w] = Sums{};
            for (std::size_t j = w; j-- > 0;) {
                suffix[j] = suffix[j + 1];
                const double a = x[b - w + j], c = y[b - w + j];
                if (present(a) && present(c)) add(suffix[j], a, c);
            }
        }
        Sums p;
        const std::size_t end = std::min(b + w, n);
        for (std::size_t t = b; t < end; ++t) {
            const double a = x[t], c = y[t];
            const Pos tp = static_cast<Pos>(t);
            if (present(a) && present(c)) {
                add(p, a, c);
                if (!std::isfinite(a) || !std::isfinite(c)) last_inf = tp;
                if (!have_cur) {
                    have_cur = true;
                    cur_x = a;
                    cur_y = c;
                } else {
                    if (a != cur_x) {
                        prev_diff_x = last_pair;
                        cur_x = a;
                    }
                    if (c != cur_y) {
                        prev_diff_y = last_pair;
                        cur_y = c;
                    }
                }
                last_pair = tp;
            }
            Sums s = p;
            if (b > 0) {
                const Sums& q = suffix[t + 1 - b];
                s.n += q.n;
                s.sx += q.sx;
                s.sy += q.sy;
                s.sxx += q.sxx;
                s.syy += q.syy;
                s.sxy += q.sxy;
            }
            const Pos start = tp - static_cast<Pos>(w) + 1;
            const PairMoments m{s.n, s.sx, s.sy, s.sxx, s.syy, s.sxy, last_inf >= start, prev_diff_x < start,
                                prev_diff_y < start};
            out[t] = m.n >= mp ? finish(m) : kNaN;
        }
    }
}

double clip_unit(double r) { return r > 1.0 ? 1.0 : (r < -1.0 ? -1.0 : r); }

// ---- helpers of the reductions ----------------------------------------------------------------------

// One pass over the present values: count, compensated sum of the finite ones, extremes, infinities.
struct Scan {
    std::size_t n = 0;
    CompensatedSum sum;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    bool pinf = false, minf = false;
};

// The loop runs on locals: accumulating into the returned struct kept it in memory, so every step
// waited on a store and a load of the running sum.
Scan scan(std::span<const double> x) {
    CompensatedSum sum;
    std::size_t n = 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    bool pinf = false, minf = false;
    for (const double v : x) {
        if (!present(v)) continue;
        ++n;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        if (std::isfinite(v))
            sum.add(v);
        else if (v > 0)
            pinf = true;
        else
            minf = true;
    }
    return Scan{n, sum, lo, hi, pinf, minf};
}

// Central moments about the mean, with the correction term of the two-pass algorithm.
struct Central {
    double m2 = 0, m3 = 0, m4 = 0;
};

template <int kOrder>
Central central(std::span<const double> x, double mean, double n) {
    double c1 = 0, m2 = 0, m3 = 0, m4 = 0;
    for (const double v : x) {
        if (!present(v)) continue;
        const double d = v - mean;
        const double d2 = d * d;
        c1 += d;
        m2 += d2;
        if constexpr (kOrder >= 3) m3 += d2 * d;
        if constexpr (kOrder >= 4) m4 += d2 * d2;
    }
    Central c;
    c.m2 = m2 - c1 * c1 / n;
    c.m3 = m3;
    c.m4 = m4;
    return c;
}

// A sum of squared deviations at the level of rounding noise counts as zero.
bool negligible(double m2, const Scan& s) {
    const double scale = std::max(std::fabs(s.lo), std::fabs(s.hi));
    const double noise = 8.0 * std::numeric_limits<double>::epsilon() * scale;
    return m2 <= static_cast<double>(s.n) * noise * noise;
}

}  // namespace

// ---- windows -----------------------------------------------------------------------------------------

void rolling_sum(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods) {
    rolling_moments<false>(x, out, window, min_periods,
                           WindowStat{[](const WindowMoments& m) { return window_sum(m); },
                                      [](std::span<const double> w) { return direct_sum<false>(w); }, 0.0});
}
void rolling_sum(std::span<const double> x, std::span<double> out, std::size_t window) {
    rolling_sum(x, out, window, window);
}

void rolling_mean(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods) {
    rolling_moments<false>(x, out, window, min_periods,
                           WindowStat{[](const WindowMoments& m) { return window_mean(m); },
                                      [](std::span<const double> w) { return direct_sum<true>(w); }, 0.0});
}
void rolling_mean(std::span<const double> x, std::span<double> out, std::size_t window) {
    rolling_mean(x, out, window, window);
}

void rolling_var(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods,
                 std::size_t ddof) {
    const double dd = static_cast<double>(ddof), w = static_cast<double>(window), full = 1.0 / (w - dd);
    rolling_moments<true>(x, out, window, min_periods,
                          WindowStat{[=](const WindowMoments& m) { return window_var(m, dd, w, full); },
                                     [=](std::span<const double> v) { return direct_deviation<false>(v, dd); }, dd});
}
void rolling_var(std::span<const double> x, std::span<double> out, std::size_t window) {
    rolling_var(x, out, window, window, 1);
}

void rolling_std(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods,
                 std::size_t ddof) {
    const double dd = static_cast<double>(ddof), w = static_cast<double>(window), full = 1.0 / (w - dd);
    rolling_moments<true>(x, out, window, min_periods,
                          WindowStat{[=](const WindowMoments& m) { return std::sqrt(window_var(m, dd, w, full)); },
                                     [=](std::span<const double> v) { return direct_deviation<true>(v, dd); }, dd});
}
void rolling_std(std::span<const double> x, std::span<double> out, std::size_t window) {
    rolling_std(x, out, window, window, 1);
}

void rolling_min(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods) {
    rolling_extreme<true>(x, out, window, min_periods);
}
void rolling_min(std::span<const double> x, std::span<double> out, std::size_t window) {
    rolling_min(x, out, window, window);
}

void rolling_max(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods) {
    rolling_extreme<false>(x, out, window, min_periods);
}
void rolling_max(std::span<const double> x, std::span<double> out, std::size_t window) {
    rolling_max(x, out, window, window);
}

void rolling_apply(std::span<const double> x, std::span<double> out, std::size_t window, std::size_t min_periods,
                   const WindowFn& fn) {
    check_window(window, min_periods);
    check_out(x.size(), out.size());
    if (!fn) throw ValueError("rolling apply needs a function");
    const std::size_t need = std::max<std::size_t>(min_periods, 1);
    std::size_t nobs = 0;
    for (std::size_t t = 0; t < x.size(); ++t) {
        if (t >= window && present(x[t - window])) --nobs;
        if (present(x[t])) ++nobs;
        const std::size_t start = t + 1 >= window ? t + 1 - window : 0;
        out[t] = nobs >= need ? fn(x.subspan(start, t + 1 - start)) : kNaN;
    }
}
void rolling_apply(std::span<const double> x, std::span<double> out, std::size_t window, const WindowFn& fn) {
    rolling_apply(x, out, window, window, fn);
}

void rolling_cov(std::span<const double> x, std::span<const double> y, std::span<double> out, std::size_t window,
                 std::size_t min_periods, std::size_t ddof) {
    const double dd = static_cast<double>(ddof);
    rolling_pairs(x, y, out, window, min_periods, [dd](const PairMoments& m) {
        if (m.n <= dd || m.inf) return kNaN;
        if (m.x_equal || m.y_equal) return 0.0;
        return (m.sxy - m.sx * (m.sy / m.n)) / (m.n - dd);
    });
}

void rolling_corr(std::span<const double> x, std::span<const double> y, std::span<double> out, std::size_t window,
                  std::size_t min_periods) {
    rolling_pairs(x, y, out, window, min_periods, [](const PairMoments& m) {
        if (m.n < 2.0 || m.inf || m.x_equal || m.y_equal) return kNaN;
        const double vx = m.sxx - m.sx * (m.sx / m.n);
        const double vy = m.syy - m.sy * (m.sy / m.n);
        if (!(vx > 0.0) || !(vy > 0.0)) return kNaN;
        return clip_unit((m.sxy - m.sx * (m.sy / m.n)) / std::sqrt(vx * vy));
    });
}
void rolling_corr(std::span<const double> x, std::span<const double> y, std::span<double> out, std::size_t window) {
    rolling_corr(x, y, out, window, window);
}

// ---- exponential weights -----------------------------------------------------------------------------

double ewm_alpha(std::optional<double> com, std::optional<double> span, std::optional<double> alpha) {
    const int given = int(com.has_value()) + int(span.has_value()) + int(alpha.has_value());
    if (given > 1) throw ValueError("com, span and alpha are mutually exclusive");
    if (given == 0) throw ValueError("one of com, span or alpha is required");
    if (com) {
        if (!(*com >= 0.0)) throw ValueError(fmt::format("com must be >= 0 (got {})", util::format_float(*com)));
        return 1.0 / (1.0 + *com);
    }
    if (span) {
        if (!(*span >= 1.0)) throw ValueError(fmt::format("span must be >= 1 (got {})", util::format_float(*span)));
        return 2.0 / (*span + 1.0);
    }
    if (!(*alpha > 0.0 && *alpha <= 1.0))
        throw ValueError(fmt::format("alpha must satisfy 0 < alpha <= 1 (got {})", util::format_float(*alpha)));
    return *alpha;
}

void ewm_mean(std::span<const double> x, std::span<double> out, const EwmParams& p) {
    check_out(x.size(), out.size());
    if (!(p.alpha > 0.0 && p.alpha <= 1.0))
        throw ValueError(fmt::format("alpha must satisfy 0 < alpha <= 1 (got {})", util::format_float(p.alpha)));
    const std::size_t n = x.size();
    const double decay = 1.0 - p.alpha;
    const std::size_t need = std::max<std::size_t>(p.min_periods, 1);
    std::size_t i = 0;
    while (i < n && !present(x[i])) out[i++] = kNaN;
    if (i == n) return;
    std::size_t nobs = 1;
    double y = x[i];
    out[i] = nobs >= need ? y : kNaN;
    ++i;
    if (decay == 0.0) {
        // Every earlier row weighs nothing: the mean is the latest present value. (The sums below would
        // multiply an infinity by that zero weight.)
        for (; i < n; ++i) {
            if (present(x[i])) {
                y = x[i];
                ++nobs;
            }
            out[i] = nobs >= need ? y : kNaN;
        }
        return;
    }
    if (p.adjust) {
        // y = k + num / den with num = sum of w (x - k) and den = sum of w over the present rows,
        // each weight decaying per row. k, the first value, takes the offset out of the sums; the
        // division stays off the chain of dependent operations. An infinite first value is no
        // reference: it enters the sums itself and keeps every later mean infinite.
        const double k = std::isfinite(y) ? y : 0.0;
        double num = y - k, den = 1.0;
        for (; i < n; ++i) {
            const double v = x[i];
            if (present(v)) {
                num = decay * num + (v - k);
                den = decay * den + 1.0;
                y = k + num / den;
                ++nobs;
            } else if (!p.ignore_na) {
                num *= decay;
                den *= decay;
            }
            out[i] = nobs >= need ? y : kNaN;
        }
        return;
    }
    // y = (old * y + alpha x) / (old + alpha), old = decay^(rows since the last present value).
    const double steady = decay + p.alpha;
    const double inv_steady = 1.0 / steady;
    double old = 1.0;
    for (; i < n; ++i) {
        const double v = x[i];
        if (present(v)) {
            old *= decay;
            if (y != v) {  // equal values leave the mean exactly as it is
                if (old == decay)
                    y = steady == 1.0 ? decay * y + p.alpha * v : (decay * y + p.alpha * v) * inv_steady;
                else
                    y = (old * y + p.alpha * v) / (old + p.alpha);
            }
            old = 1.0;
            ++nobs;
        } else if (!p.ignore_na) {
            old *= decay;
        }
        out[i] = nobs >= need ? y : kNaN;
    }
}

// ---- changes ---------------------------------------------------------------------------------------------

namespace {
// Calls f(i, j) for every row i whose partner j = i - periods exists, and sets the others to NaN.
template <class F>
void by_partner(std::size_t n, std::span<double> out, std::ptrdiff_t periods, F f) {
    const auto sn = static_cast<Pos>(n);
    if (periods >= sn || periods <= -sn) {  // no row has a partner (and i - periods cannot overflow)
        std::fill(out.begin(), out.end(), kNaN);
        return;
    }
    for (Pos i = 0; i < sn; ++i) {
        const Pos j = i - periods;
        out[static_cast<std::size_t>(i)] = (j >= 0 && j < sn) ? f(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) : kNaN;
    }
}
}  // namespace

void shift(std::span<const double> x, std::span<double> out, std::ptrdiff_t periods) {
    check_out(x.size(), out.size());
    by_partner(x.size(), out, periods, [&](std::size_t, std::size_t j) { return x[j]; });
}

void diff(std::span<const double> x, std::span<double> out, std::ptrdiff_t periods) {
    check_out(x.size(), out.size());
    by_partner(x.size(), out, periods, [&](std::size_t i, std::size_t j) { return x[i] - x[j]; });
}

void pct_change(std::span<const double> x, std::span<double> out, std::ptrdiff_t periods) {
    check_out(x.size(), out.size());
    by_partner(x.size(), out, periods, [&](std::size_t i, std::size_t j) { return x[i] / x[j] - 1.0; });
}

// ---- running values -------------------------------------------------------------------------------------

namespace {
template <class Op>
void running(std::span<const double> x, std::span<double> out, double start, Op op) {
    check_out(x.size(), out.size());
    double acc = start;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        if (present(v)) {
            acc = op(acc, v);
            out[i] = acc;
        } else {
            out[i] = kNaN;
        }
    }
}
}  // namespace

void cumsum(std::span<const double> x, std::span<double> out) {
    running(x, out, 0.0, [](double a, double v) { return a + v; });
}
void cumprod(std::span<const double> x, std::span<double> out) {
    running(x, out, 1.0, [](double a, double v) { return a * v; });
}
void cummax(std::span<const double> x, std::span<double> out) {
    running(x, out, -HUGE_VAL, [](double a, double v) { return v > a ? v : a; });
}
void cummin(std::span<const double> x, std::span<double> out) {
    running(x, out, HUGE_VAL, [](double a, double v) { return v < a ? v : a; });
}

// ---- fills and element-wise ------------------------------------------------------------------------------

void ffill(std::span<const double> x, std::span<double> out) {
    check_out(x.size(), out.size());
    double last = kNaN;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (present(x[i])) last = x[i];
        out[i] = last;
    }
}

void bfill(std::span<const double> x, std::span<double> out) {
    check_out(x.size(), out.size());
    double next = kNaN;
    for (std::size_t i = x.size(); i-- > 0;) {
        if (present(x[i])) next = x[i];
        out[i] = next;
    }
}

void fillna(std::span<const double> x, std::span<double> out, double value) {
    check_out(x.size(), out.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = present(x[i]) ? x[i] : value;
}

void clip(std::span<const double> x, std::span<double> out, double lower, double upper) {
    check_out(x.size(), out.size());
    if (present(lower) && present(upper) && lower > upper) std::swap(lower, upper);
    const double lo = present(lower) ? lower : -HUGE_VAL;
    const double hi = present(upper) ? upper : HUGE_VAL;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        out[i] = v < lo ? lo : (v > hi ? hi : v);  // NaN fails both tests and stays
    }
}

void abs(std::span<const double> x, std::span<double> out) {
    check_out(x.size(), out.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = std::fabs(x[i]);
}

void where(std::span<const double> x, std::span<const std::uint8_t> cond, double other, std::span<double> out) {
    check_same(x.size(), cond.size());
    check_out(x.size(), out.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = cond[i] ? x[i] : other;
}

void where(std::span<const double> x, std::span<const std::uint8_t> cond, std::span<const double> other,
           std::span<double> out) {
    check_same(x.size(), cond.size());
    check_same(x.size(), other.size());
    check_out(x.size(), out.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = cond[i] ? x[i] : other[i];
}

void mask(std::span<const double> x, std::span<const std::uint8_t> cond, double other, std::span<double> out) {
    check_same(x.size(), cond.size());
    check_out(x.size(), out.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = cond[i] ? other : x[i];
}

void mask(std::span<const double> x, std::span<const std::uint8_t> cond, std::span<const double> other,
          std::span<double> out) {
    check_same(x.size(), cond.size());
    check_same(x.size(), other.size());
    check_out(x.size(), out.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = cond[i] ? other[i] : x[i];
}

void maximum(std::span<const double> a, std::span<const double> b, std::span<double> out) {
    check_same(a.size(), b.size());
    check_out(a.size(), out.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double p = a[i], q = b[i];
        out[i] = (p > q || p != p) ? p : q;  // a NaN on either side comes through
    }
}

// ---- reductions --------------------------------------------------------------------------------------------

std::size_t count(std::span<const double> x) {
    std::size_t n = 0;
    for (const double v : x) n += present(v);
    return n;
}

double sum(std::span<const double> x) {
    const Scan s = scan(x);
    if (s.pinf || s.minf) return s.pinf && s.minf ? kNaN : (s.pinf ? HUGE_VAL : -HUGE_VAL);
    return s.sum.value();
}

double prod(std::span<const double> x) {
    double p = 1.0;
    for (const double v : x)
        if (present(v)) p *= v;
    return p;
}

double mean(std::span<const double> x) {
    const Scan s = scan(x);
    if (s.n == 0) return kNaN;
    if (s.pinf || s.minf) return s.pinf && s.minf ? kNaN : (s.pinf ? HUGE_VAL : -HUGE_VAL);
    if (s.lo == s.hi) return s.lo;
    return s.sum.value() / static_cast<double>(s.n);
}

double min(std::span<const double> x) {
    const Scan s = scan(x);
    return s.n == 0 ? kNaN : s.lo;
}

double max(std::span<const double> x) {
    const Scan s = scan(x);
    return s.n == 0 ? kNaN : s.hi;
}

double var(std::span<const double> x, std::size_t ddof) {
    const Scan s = scan(x);
    if (s.n <= ddof || s.pinf || s.minf) return kNaN;
    if (s.lo == s.hi) return 0.0;
    const double n = static_cast<double>(s.n);
    const Central c = central<2>(x, s.sum.value() / n, n);
    return c.m2 > 0.0 ? c.m2 / (n - static_cast<double>(ddof)) : 0.0;
}

double std_dev(std::span<const double> x, std::size_t ddof) { return std::sqrt(var(x, ddof)); }

double skew(std::span<const double> x) {
    const Scan s = scan(x);
    if (s.n < 3 || s.pinf || s.minf) return kNaN;
    if (s.lo == s.hi) return 0.0;
    const double n = static_cast<double>(s.n);
    const Central c = central<3>(x, s.sum.value() / n, n);
    if (negligible(c.m2, s)) return 0.0;
    return n * std::sqrt(n - 1.0) / (n - 2.0) * c.m3 / std::pow(c.m2, 1.5);
}

double kurt(std::span<const double> x) {
    const Scan s = scan(x);
    if (s.n < 4 || s.pinf || s.minf) return kNaN;
    if (s.lo == s.hi) return 0.0;
    const double n = static_cast<double>(s.n);
    const Central c = central<4>(x, s.sum.value() / n, n);
    if (negligible(c.m2, s)) return 0.0;
    const double a = n * (n + 1.0) * (n - 1.0) * c.m4 / ((n - 2.0) * (n - 3.0) * c.m2 * c.m2);
    return a - 3.0 * (n - 1.0) * (n - 1.0) / ((n - 2.0) * (n - 3.0));
}

double quantile(std::span<const double> x, double q, bool skip_missing) {
    if (!(q >= 0.0 && q <= 1.0))
        throw ValueError(fmt::format("quantile must be between 0 and 1 (got {})", util::format_float(q)));
    std::vector<double> v;
    v.reserve(x.size());
    for (const double e : x) {
        if (present(e))
            v.push_back(e);
        else if (!skip_missing)
            return kNaN;
    }
    if (v.empty()) return kNaN;
    const double h = static_cast<double>(v.size() - 1) * q;
    const double fl = std::floor(h);
    const auto lo = static_cast<std::size_t>(fl);
    const double frac = h - fl;
    std::nth_element(v.begin(), v.begin() + static_cast<Pos>(lo), v.end());
    const double a = v[lo];
    if (frac == 0.0 || lo + 1 >= v.size()) return a;
    const double b = *std::min_element(v.begin() + static_cast<Pos>(lo) + 1, v.end());
    if (a == b) return a;
    return a + frac * (b - a);
}

double median(std::span<const double> x) { return quantile(x, 0.5); }

// ---- two-series statistics -----------------------------------------------------------------------------------

namespace {
struct PairStats {
    double n = 0;
    double mx2 = 0, my2 = 0, mxy = 0;  // corrected sums of squares and cross products
    bool inf = false;
    bool x_const = false, y_const = false;
};

// Sums run in blocks of kBlock rows, each block's partial added to the total: rounding grows with
// the block length plus the block count rather than with the row count.
constexpr std::size_t kBlock = 256;

// Second pass: corrected sums of squares and cross products about the means. kDense: every pair is
// present and finite.
template <bool kDense>
void central_pairs(std::span<const double> x, std::span<const double> y, double mx, double my, PairStats& r) {
    double cx = 0, cy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i0 = 0; i0 < x.size(); i0 += kBlock) {
        const std::size_t end = std::min(i0 + kBlock, x.size());
        double bx = 0, by = 0, bxx = 0, byy = 0, bxy = 0;
        for (std::size_t i = i0; i < end; ++i) {
            const double a = x[i], b = y[i];
            if constexpr (!kDense)
                if (!present(a) || !present(b)) continue;
            const double dx = a - mx, dy = b - my;
            bx += dx;
            by += dy;
            bxx += dx * dx;
            byy += dy * dy;
            bxy += dx * dy;
        }
        cx += bx;
        cy += by;
        sxx += bxx;
        syy += byy;
        sxy += bxy;
    }
    r.mx2 = sxx - cx * cx / r.n;
    r.my2 = syy - cy * cy / r.n;
    r.mxy = sxy - cx * cy / r.n;
}

PairStats pair_stats(std::span<const double> x, std::span<const double> y) {
    check_same(x.size(), y.size());
    PairStats r;
    const std::size_t n = x.size();
    if (n == 0) return r;
    {  // every pair present and finite: sums and constancy in one branch-free pass
        double sx = 0, sy = 0;
        bool xd = false, yd = false;
        const double x0 = x[0], y0 = y[0];
        for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
            const std::size_t end = std::min(i0 + kBlock, n);
            double bx = 0, by = 0;
            for (std::size_t i = i0; i < end; ++i) {
                const double a = x[i], b = y[i];
                bx += a;
                by += b;
                xd |= a != x0;
                yd |= b != y0;
            }
            sx += bx;
            sy += by;
        }
        if (std::isfinite(sx) && std::isfinite(sy)) {  // else a NaN or an infinity is in
            r.n = static_cast<double>(n);
            r.x_const = !xd;
            r.y_const = !yd;
            central_pairs<true>(x, y, sx / r.n, sy / r.n, r);
            return r;
        }
    }
    double sx = 0, sy = 0;
    double xlo = HUGE_VAL, xhi = -HUGE_VAL, ylo = HUGE_VAL, yhi = -HUGE_VAL;
    std::size_t cnt = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = x[i], b = y[i];
        if (!present(a) || !present(b)) continue;
        ++cnt;
        sx += a;
        sy += b;
        xlo = std::min(xlo, a);
        xhi = std::max(xhi, a);
        ylo = std::min(ylo, b);
        yhi = std::max(yhi, b);
    }
    r.n = static_cast<double>(cnt);
    if (cnt == 0) return r;
    r.inf = !std::isfinite(xlo) || !std::isfinite(xhi) || !std::isfinite(ylo) || !std::isfinite(yhi);
    r.x_const = xlo == xhi;
    r.y_const = ylo == yhi;
    if (r.inf) return r;
    central_pairs<false>(x, y, sx / r.n, sy / r.n, r);
    return r;
}
}  // namespace

double cov(std::span<const double> x, std::span<const double> y, std::size_t ddof) {
    const PairStats s = pair_stats(x, y);
    const double dd = static_cast<double>(ddof);
    if (s.n <= dd || s.inf) return kNaN;
    if (s.x_const || s.y_const) return 0.0;
    return s.mxy / (s.n - dd);
}

double corr(std::span<const double> x, std::span<const double> y) {
    const PairStats s = pair_stats(x, y);
    if (s.n < 2.0 || s.inf || s.x_const || s.y_const) return kNaN;
    if (!(s.mx2 > 0.0) || !(s.my2 > 0.0)) return kNaN;
    return clip_unit(s.mxy / std::sqrt(s.mx2 * s.my2));
}

double autocorr(std::span<const double> x, std::ptrdiff_t lag) {
    const std::size_t k = lag < 0 ? std::size_t{0} - static_cast<std::size_t>(lag) : static_cast<std::size_t>(lag);
    if (k >= x.size()) return kNaN;
    return corr(x.subspan(k), x.subspan(0, x.size() - k));
}

}  // namespace halvane::frame::kernels
