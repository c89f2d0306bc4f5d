#pragma once
// What the analysis modules keep of their own next to the table facility's kernels (frame/kernels):
// streaming window accumulators for the indicators that push computed values through several windows
// in one loop, the exponential mean those indicators and the moving averages share, the filled
// one-period price change under every return, and the few loops that measure faster than the kernels
// in the way the analysis modules call them. Contiguous float64 data with NaN as the missing marker
// (infinities are values); nothing is allocated per element and the caller provides the output.
//
// Window rules (trailing windows of w rows), the same as the kernels': the value at row t covers rows
// t-w+1..t and is NaN while t < w-1 and whenever one of those rows is NaN. A window of equal values
// gives exactly its value as mean and exactly 0 as deviation.

#include <bit>
#include <cassert>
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

/// Mean of the present values; NaN when there is none. The benchmark-relative ratios take it over
/// the aligned returns: the kernels' compensated mean takes about twice as long.
double nan_mean(Values x) noexcept;

/// sum += x with the rounding error of the step gathered in comp (Kahan-Babuska): the total is
/// sum + comp. The error is Knuth's two-sum, exact whichever operand is larger, so no comparison
/// chooses a formula (the compiler made it a branch, taken at random on data of either sign).
[[gnu::always_inline]] inline void compensated_add(double& sum, double& comp, double x) noexcept {
    const double t = sum + x;
    const double x_part = t - sum;
    comp += (sum - (t - x_part)) + (x - x_part);
    sum = t;
}

// ---- trailing windows (w >= 1) ----
// Streaming forms take one value at a time (computed values need not be stored first) and give the
// window's result at that value; the block form takes a block of w values at a time (produced into a
// buffer it lends, or read from a column); the array forms below run them over a column. In-place
// use of the array forms (out aliasing x) is allowed. The per-value steps are forced inline: an
// indicator keeps several accumulators in one loop, and a call per value would cost more than the
// step itself. A window of 0 has no blocks to advance by: the public entry points refuse it with a
// ValueError before it reaches these, and the accumulators assert it.

/// The mean and the sample standard deviation of a window of finite values whose sums overflowed
/// where the window's own results do not (values near the largest double, of either sign): summed
/// again from the values, scaled by a power of two. The window is a (older values) then b.
double direct_mean(const double* a, std::size_t na, const double* b, std::size_t nb) noexcept;
double direct_std(const double* a, std::size_t na, const double* b, std::size_t nb) noexcept;

/// A result of a window of finite values that is not finite: its sums overflowed.
inline bool overflowed(double x) noexcept { return !((x - x) == 0.0); }

/// Values a window accumulator keeps: the window, or fewer when the data are shorter (such a window
/// never completes, so what it keeps is never read).
inline std::size_t ring_size(std::size_t w, std::size_t rows) noexcept { return w < rows ? w : (rows > 0 ? rows : 1); }

/// What a trailing window holds, kept in O(1) per value: where the last NaN and infinities were and
/// where the current run of equal values began.
class WindowFacts {
public:
    explicit WindowFacts(std::size_t w) noexcept : w_(w) { assert(w >= 1); }
    [[gnu::always_inline]] void push(double v) noexcept {
        if ((v - v) != 0.0) [[unlikely]] {
            if (v != v) last_nan_ = seen_ + 1;
            else if (v > 0) last_pos_ = seen_ + 1;
            else last_neg_ = seen_ + 1;
        }
        // A new run starts at a value unlike the one before; by mask, since repeats come at random
        // (the zero gains of falling prices).
        const std::size_t differs = 0 - static_cast<std::size_t>(!(v == prev_));
        run_start_ += (seen_ - run_start_) & differs;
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

/// The values of a trailing window (a ring of ring_size(w, rows)) and what they hold.
class WindowRing {
public:
    WindowRing(std::size_t w, std::size_t rows) : facts_(w), values_(ring_size(w, rows), 0.0) {}
    /// Takes v in and gives back the value that leaves the window (0 while it fills).
    [[gnu::always_inline]] double exchange(double v) noexcept {
        const double old = values_[pos_];
        values_[pos_] = v;
        pos_ = pos_ + 1 == values_.size() ? 0 : pos_ + 1;
        facts_.push(v);
        return old;
    }
    const WindowFacts& facts() const noexcept { return facts_; }
    const std::vector<double>& values() const noexcept { return values_; }
    /// The slot the next value takes: 0 when the ring holds the w values before it in row order.
    std::size_t position() const noexcept { return pos_; }

private:
    WindowFacts facts_;
    std::vector<double> values_;
    std::size_t pos_ = 0;
};

/// Sums of the block's values from each offset to its end, summed backward: tails[j] = block[j] +
/// tails[j + 1], tails[size] = 0; NaN and infinities count as 0. tails has block.size() + 1 elements.
inline void tail_sums(Values block, Out tails) noexcept {
    double tail = 0.0;
    tails[block.size()] = tail;
    for (std::size_t j = block.size(); j-- > 0;) {
        const double v = block[j];
        tail = (((v - v) == 0.0) ? v : 0.0) + tail;
        tails[j] = tail;
    }
}

/// Trailing mean: NaN until the window is complete and while it holds a NaN; +inf or -inf while it
/// holds that infinity (NaN for both); a window of equal values gives exactly that value.
///
/// No running total: one that adds the value entering and subtracts the value leaving keeps what it
/// rounded off, and after a large value has passed through the window nothing of the small values
/// beside it is left. Rows fall in blocks of w from the first; the window that ends at offset k of a
/// block is the block's head (its values up to k, summed forward) plus the tail of the block before
/// (that block's values after k, summed backward once per block). Every window is thus summed from its
/// own w values, as precisely as summing it afresh, at one addition per row for each part. The sum is
/// multiplied by 1/w: a division per row cost more than the rest of the step. The two parts add their
/// values in another order than the window does: where they overflow and the window's values do not
/// (1e308 beside -1e308), the window is summed directly.
class RollingMean {
public:
    /// `rows`, when known, bounds the memory kept: a window longer than the data never completes.
    explicit RollingMean(std::size_t w, std::size_t rows = SIZE_MAX)
        : window_(w, rows), tails_(window_.values().size() + 1, 0.0), inv_w_(1.0 / static_cast<double>(w)) {}
    [[gnu::always_inline]] double push(double v) noexcept {
        const std::size_t k = window_.position();
        // The ring holds the block just completed (zeros before the first).
        if (k == 0) start_block();
        window_.exchange(v);
        head_ += ((v - v) == 0.0) ? v : 0.0;
        const WindowFacts& facts = window_.facts();
        if (!facts.complete()) return kNaN;
        if (!facts.all_finite()) [[unlikely]] return facts.nonfinite_mean();
        if (facts.all_equal()) return v;
        const double mean = (tails_[k + 1] + head_) * inv_w_;
        if (overflowed(mean)) [[unlikely]] return window_mean();
        return mean;
    }

private:
    /// The mean of the ring's values in row order: oldest at the next slot.
    double window_mean() const noexcept {
        const double* ring = window_.values().data();
        const std::size_t pos = window_.position();
        return direct_mean(ring + pos, window_.values().size() - pos, ring, pos);
    }
    void start_block() noexcept {
        tail_sums(window_.values(), tails_);
        head_ = 0.0;
    }

    WindowRing window_;
    std::vector<double> tails_;
    double inv_w_;
    double head_ = 0.0;
};

/// Trailing means as RollingMean gives them, bit for bit (the same sums in the same order, the same
/// window rules), taken a block of w rows at a time: for values produced block by block into a buffer
/// the accumulator lends (a true range, a gain), or read from a column. Rows fall in blocks of w from
/// the first, as for RollingMean.
///
/// A block is first taken by a loop with no window record and nothing to test per row but the run of
/// equal values, which also gathers the block's largest magnitude (as integer bits, beside the
/// floating-point sums). Where that block or the one before holds a NaN or an infinity, or values so
/// large that a window's sum could overflow, the block is taken again by the careful loop, as are the
/// first block and the one after a block with a NaN or an infinity. On real data that is one block in
/// a series.
class BlockMean {
public:
    /// `rows`: the length of the series, which bounds the memory kept.
    BlockMean(std::size_t w, std::size_t rows)
        : w_(w),
          rows_(rows),
          inv_w_(1.0 / static_cast<double>(w)),
          bound_(std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max() / (2.0 * static_cast<double>(w)))),
          buffer_(2 * ring_size(w, rows)) {
        assert(w >= 1);
        if (rows > w) {
            tails_.assign(w + 1, 0.0);
            next_.assign(w + 1, 0.0);
        }
    }
    /// Rows of the next block: w, fewer for the last.
    std::size_t next_block() const noexcept { return rows_ - seen_ < w_ ? rows_ - seen_ : w_; }
    /// Room for the next block's values: the two halves of a buffer in turn, so that the block before
    /// stays as it was.
    double* slot() noexcept { return buffer_.data() + (half_ ? buffer_.size() / 2 : 0); }
    /// Takes the next block's values v[0 .. next_block()) and writes their windows' means to out (not
    /// overlapping v). v must stay readable and unchanged until the following call has returned: the
    /// slot, or a column that is not written.
    void step(const double* v, double* out) noexcept {
        const std::size_t len = next_block();
        const bool tails = len == w_ && seen_ + w_ < rows_;  // the next block reads them
        std::uint64_t top = kNonFinite;
        if (prev_top_ <= bound_ && seen_ >= w_) {
            const std::size_t run_start = run_start_;
            const double prev_value = prev_value_;
            top = tails ? fast<true>(v, len, out) : fast<false>(v, len, out);
            if (top > bound_) [[unlikely]] {  // taken again below
                run_start_ = run_start;
                prev_value_ = prev_value;
            }
        }
        if (top > bound_) top = careful(v, len, out, tails);
        if (tails) tails_.swap(next_);
        prev_ = v;
        prev_top_ = top;
        seen_ += len;
        half_ = !half_;
    }

private:
    /// Bits of |x|: ordered as the magnitudes are, NaN and infinities above every finite value.
    static std::uint64_t magnitude_bits(double x) noexcept {
        return std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63);
    }
    static constexpr std::uint64_t kNonFinite = 0x7ff0000000000000;  // the bits of +inf

    /// The block's windows, all complete, as if every value in them were finite and small enough;
    /// gives the bits of the block's largest magnitude, which tell whether they were.
    template <bool kTails>
    [[gnu::always_inline]] std::uint64_t fast(const double* v, std::size_t len, double* out) noexcept {
        const std::size_t w = w_;
        const double inv_w = inv_w_;
        const double* tails = tails_.data();
        double* next = next_.data();
        std::size_t run_start = run_start_;
        double prev = prev_value_;
        double head = 0.0;
        double tail = 0.0;
        std::uint64_t top = 0;
        for (std::size_t k = 0; k < len; ++k) {
            const std::size_t t = seen_ + k;
            const double x = v[k];
            head += x;
            if constexpr (kTails) {
                tail = v[w - 1 - k] + tail;
                next[w - 1 - k] = tail;
            }
            const std::uint64_t bits = magnitude_bits(x);
            top = bits > top ? bits : top;
            run_start += (t - run_start) & (0 - static_cast<std::size_t>(!(x == prev)));
            prev = x;
            out[k] = run_start + w <= t + 1 ? x : (tails[k + 1] + head) * inv_w;
        }
        run_start_ = run_start;
        prev_value_ = prev;
        return top;
    }

    /// Every window rule, and a sum that overflowed taken again from the window's values. Gives the
    /// block's largest magnitude as fast does (the bits of +inf or above for a NaN or an infinity).
    std::uint64_t careful(const double* v, std::size_t len, double* out, bool with_tails) noexcept {
        const std::size_t w = w_;
        double head = 0.0;
        double tail = 0.0;
        std::uint64_t top = 0;
        for (std::size_t k = 0; k < len; ++k) {
            const std::size_t t = seen_ + k;
            const double x = v[k];
            const bool finite = (x - x) == 0.0;
            if (!finite) {
                if (x != x) last_nan_ = t + 1;
                else if (x > 0) last_pos_ = t + 1;
                else last_neg_ = t + 1;
            }
            top = std::max(top, magnitude_bits(x));
            head += finite ? x : 0.0;
            if (with_tails) {
                const double y = v[w - 1 - k];
                tail = (((y - y) == 0.0) ? y : 0.0) + tail;
                next_[w - 1 - k] = tail;
            }
            run_start_ += (t - run_start_) & (0 - static_cast<std::size_t>(!(x == prev_value_)));
            prev_value_ = x;
            if (t + 1 < w) {
                out[k] = kNaN;
                continue;
            }
            const std::size_t start = t + 1 - w;  // positions + 1 above it are inside the window
            const bool nan = last_nan_ > start, pos = last_pos_ > start, neg = last_neg_ > start;
            if (nan || pos || neg) {
                out[k] = nan || (pos && neg) ? kNaN : (pos ? kInf : -kInf);
            } else if (run_start_ + w <= t + 1) {
                out[k] = x;
            } else {
                const double mean = (tails_.empty() ? head : tails_[k + 1] + head) * inv_w_;
                out[k] = overflowed(mean) ? window_mean(v, k) : mean;
            }
        }
        return top;
    }

    /// The window ending at offset k of the block v: the previous block's values after k, then v's up
    /// to k.
    double window_mean(const double* v, std::size_t k) const noexcept {
        const std::size_t older = w_ - 1 - k;
        if (older == 0) return direct_mean(v, k + 1, nullptr, 0);  // the first complete window
        return direct_mean(prev_ + (k + 1), older, v, k + 1);
    }

    std::size_t w_;
    std::size_t rows_;
    double inv_w_;
    std::uint64_t bound_;  // magnitudes at most this (as bits) cannot overflow a window's sum
    std::vector<double> buffer_;
    std::vector<double> tails_;  // the previous block's backward sums (zeros before the second block)
    std::vector<double> next_;   // the current block's, summed beside its forward sums
    const double* prev_ = nullptr;
    std::uint64_t prev_top_ = kNonFinite;  // the previous block's largest magnitude (none yet)
    bool half_ = false;
    std::size_t seen_ = 0;
    std::size_t run_start_ = 0;  // where the current run of equal values began
    double prev_value_ = kNaN;
    std::size_t last_nan_ = 0;  // position + 1 of the last occurrence, 0 for none
    std::size_t last_pos_ = 0;
    std::size_t last_neg_ = 0;
};

/// Trailing sample standard deviation (divisor w - 1): NaN until complete, for w == 1, and while the
/// window holds a NaN or an infinity; exactly 0 for equal values. The sums are taken about a shift
/// close to the window's mean (values around 1e9 with a spread of 1 keep their precision), rebuilt from
/// the window every max(w, 64) values and at once when the deviation has cancelled against what went
/// through the sums (a level shift followed by a quiet stretch); taken from the window directly where
/// the sums overflow.
class RollingStd {
public:
    /// `rows`, when known, bounds the memory kept: a window longer than the data never completes.
    explicit RollingStd(std::size_t w, std::size_t rows = SIZE_MAX)
        : window_(w, rows),
          rebuild_every_(w < 64 ? 64 : w),
          inv_w_(1.0 / static_cast<double>(w)),
          inv_w1_(1.0 / (static_cast<double>(w) - 1.0)) {}
    [[gnu::always_inline]] double push(double v) noexcept {
        const double old = window_.exchange(v);
        const WindowFacts& facts = window_.facts();
        const std::size_t w = facts.window();
        if (!facts.complete() || w < 2) return kNaN;
        if (facts.seen() == w || ++since_rebuild_ == rebuild_every_) {
            rebuild();
        } else {
            const double dn = ((v - v) == 0.0) ? v - k_ : 0.0;
            const double dold = ((old - old) == 0.0) ? old - k_ : 0.0;
            s1_ += dn - dold;
            s2_ += dn * dn - dold * dold;
            mass_ += dn * dn + dold * dold;
        }
        if (!facts.all_finite()) return kNaN;
        if (facts.all_equal()) return 0.0;
        double centred = s2_ - s1_ * s1_ * inv_w_;
        if (centred * 1024.0 < mass_) {
            rebuild();
            centred = s2_ - s1_ * s1_ * inv_w_;
        }
        // The shift, the sums or their squares went past the largest double (values near it of
        // either sign) while the deviation itself may be finite: taken from the window directly.
        if (overflowed(centred)) [[unlikely]] {
            const double* ring = window_.values().data();
            const std::size_t pos = window_.position();
            return direct_std(ring + pos, window_.values().size() - pos, ring, pos);
        }
        return centred > 0.0 ? std::sqrt(centred * inv_w1_) : 0.0;
    }

private:
    void rebuild() noexcept {
        const std::vector<double>& ring = window_.values();
        const std::size_t w = ring.size();
        std::size_t cnt = 0;
        double total = 0.0;
        for (std::size_t j = 0; j < w; ++j) {
            const double v = ring[j];
            const bool f = (v - v) == 0.0;
            cnt += f;
            total += f ? v : 0.0;
        }
        k_ = cnt ? total / static_cast<double>(cnt) : 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        for (std::size_t j = 0; j < w; ++j) {
            const double v = ring[j];
            const double d = (v - v) == 0.0 ? v - k_ : 0.0;
            s1 += d;
            s2 += d * d;
        }
        s1_ = s1;
        s2_ = s2;
        mass_ = s2;
        since_rebuild_ = 0;
    }

    WindowRing window_;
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
///
/// Both sums run from row 0 (zero until the first value, which then enters exactly) and advance two
/// rows at a time, num2 = d^2 num + (d x_t + x_t+1), so the chain of dependent operations is one
/// multiply-add per two rows instead of one per row; the row between is d num + x_t, off that chain,
/// and so is the division of the mean. Rows pair up from row 0 and every user steps the accumulator
/// the same way, so the same series gives the same bits in the exponential moving average and in the
/// MACD lines.
class Ewm {
public:
    explicit Ewm(double alpha) noexcept : d_(1.0 - alpha), d2_(d_ * d_) {}

    /// The means of the next two rows.
    [[gnu::always_inline]] void push2(double x0, double x1, double& y0, double& y1) noexcept {
        const bool p0 = x0 == x0;
        const bool p1 = x1 == x1;
        const double e0 = p0 ? x0 : 0.0;
        const double e1 = p1 ? x1 : 0.0;
        const double o0 = p0 ? 1.0 : 0.0;
        const double o1 = p1 ? 1.0 : 0.0;
        const double num0 = d_ * num_ + e0;
        const double den0 = d_ * den_ + o0;
        num_ = d2_ * num_ + (d_ * e0 + e1);
        den_ = d2_ * den_ + (d_ * o0 + o1);
        if (p0 && x0 != mean_) mean_ = num0 / den0;
        y0 = mean_;
        if (p1 && x1 != mean_) mean_ = num_ / den_;
        y1 = mean_;
    }
    /// The mean of one row: only for the last row of a series of odd length.
    [[gnu::always_inline]] double push_last(double x0) noexcept {
        const bool p0 = x0 == x0;
        num_ = d_ * num_ + (p0 ? x0 : 0.0);
        den_ = d_ * den_ + (p0 ? 1.0 : 0.0);
        if (p0 && x0 != mean_) mean_ = num_ / den_;
        return mean_;
    }
    /// The means of x[0..n) into out[0..n) (out may be x).
    void run(const double* x, double* out, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; i + 1 < n; i += 2) push2(x[i], x[i + 1], out[i], out[i + 1]);
        if (i < n) out[i] = push_last(x[i]);
    }

private:
    double d_;
    double d2_;
    double num_ = 0.0;
    double den_ = 0.0;
    double mean_ = kNaN;
};

/// The accumulators over a whole column (in place allowed). The moving average and the exponential
/// moving average take these rather than the kernels' window means, so that they agree to the last bit
/// with the middle band of the Bollinger bands and with the MACD lines; the volatility runs the
/// deviation in place over the returns, where the kernels would need a second output of that length.
/// rolling_mean runs BlockMean over the column, reading its blocks from the column itself (from a copy
/// of each block when in place).
void rolling_mean(Values x, std::size_t w, Out out);
void rolling_std(Values x, std::size_t w, Out out);
void ewm_mean(Values x, double alpha, Out out);
/// Mean absolute deviation of a window's values from the window's mean (divisor: the window's
/// length), which the caller gives as RollingMean gives it, so that a window of equal values deviates
/// by exactly 0 and both sides of CCI take one mean. Taken afresh for every window: its own sum rather
/// than the kernels' rolling apply, whose call through a function object per window kept the sums
/// from being inlined (twice the time at a window of 20).
double mean_abs_dev(Values window, double mean) noexcept;

// ---- price changes ----

/// One-period simple returns of a price column whose gaps are filled forward and then backward:
/// out[i - 1] = p[i] / p[i - 1] - 1 for i = 1 .. n-1 (a previous price of 0 gives +-inf, or NaN when
/// the price is 0 too). `out` has n - 1 elements (none for n == 0). Returns the number of NaN results.
std::size_t filled_pct_change(Values prices, Out out) noexcept;

}  // namespace halvane::analysis::detail
