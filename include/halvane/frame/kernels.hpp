#pragma once
// Numeric kernels of the table facility: one pass over contiguous doubles, results written into a
// caller-provided span of the same length, no allocation per element. Series and tables compute
// through these; they need nothing but spans.
//
// Conventions shared by every kernel:
// - NaN is the missing value; infinities are values.
// - `out.size()` must equal the input size (ValueError otherwise). `out` must not overlap an input,
//   except for the element-wise kernels marked "in place allowed".
// - Windows are trailing, never centred: the window of row t is rows t - window + 1 .. t, cut at row 0.
//   A window yields a value only when it holds at least `min_periods` present values (and at least
//   one, except for the sum); with the default min_periods = window that means complete and free of
//   NaN. The overloads without min_periods use that default.

#include "halvane/version.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>

namespace halvane::frame::kernels {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------------
// Trailing windows. ValueError for window < 1 or min_periods > window.
// Each window value is computed from the window's own values relative to a reference taken inside
// it, without running subtraction across the series: values around 1e9 with a spread of 1 keep their
// full precision, and a window of equal values gives exactly that value as mean and exactly 0 as
// variance. A window holding +inf (-inf) has sum and mean +inf (-inf), both NaN. A window of finite
// values has a finite mean and deviation however near the largest double they are: where the sums
// relative to the reference overflow, the window is summed again from its values, scaled (its sum
// and variance are infinite only where their exact values pass the largest double).

/// Sum of the present values; 0 for a window with none when min_periods is 0.
HALVANE_API void rolling_sum(std::span<const double> x, std::span<double> out, std::size_t window,
                             std::size_t min_periods);
HALVANE_API void rolling_sum(std::span<const double> x, std::span<double> out, std::size_t window);
HALVANE_API void rolling_mean(std::span<const double> x, std::span<double> out, std::size_t window,
                              std::size_t min_periods);
HALVANE_API void rolling_mean(std::span<const double> x, std::span<double> out, std::size_t window);
/// Variance with divisor (count - ddof); ddof 1 (sample) by default; NaN for count <= ddof and for a
/// window holding an infinity.
HALVANE_API void rolling_var(std::span<const double> x, std::span<double> out, std::size_t window,
                             std::size_t min_periods, std::size_t ddof = 1);
HALVANE_API void rolling_var(std::span<const double> x, std::span<double> out, std::size_t window);
HALVANE_API void rolling_std(std::span<const double> x, std::span<double> out, std::size_t window,
                             std::size_t min_periods, std::size_t ddof = 1);
HALVANE_API void rolling_std(std::span<const double> x, std::span<double> out, std::size_t window);
/// Least / greatest present value; three comparisons per row for any window.
HALVANE_API void rolling_min(std::span<const double> x, std::span<double> out, std::size_t window,
                             std::size_t min_periods);
HALVANE_API void rolling_min(std::span<const double> x, std::span<double> out, std::size_t window);
HALVANE_API void rolling_max(std::span<const double> x, std::span<double> out, std::size_t window,
                             std::size_t min_periods);
HALVANE_API void rolling_max(std::span<const double> x, std::span<double> out, std::size_t window);

/// A function of one window's values.
using WindowFn = std::function<double(std::span<const double>)>;
/// Calls `fn` on the values of each window that qualifies (NaN included when min_periods allows
/// them); other rows are NaN and `fn` is not called for them.
HALVANE_API void rolling_apply(std::span<const double> x, std::span<double> out, std::size_t window,
                               std::size_t min_periods, const WindowFn& fn);
HALVANE_API void rolling_apply(std::span<const double> x, std::span<double> out, std::size_t window,
                               const WindowFn& fn);

/// Covariance (divisor count - ddof) and Pearson correlation of the rows where both are present.
/// The correlation is NaN when a side is constant over the window or an infinity is in it; it is
/// clipped to [-1, 1].
HALVANE_API void rolling_cov(std::span<const double> x, std::span<const double> y, std::span<double> out,
                             std::size_t window, std::size_t min_periods, std::size_t ddof = 1);
HALVANE_API void rolling_corr(std::span<const double> x, std::span<const double> y, std::span<double> out,
                              std::size_t window, std::size_t min_periods);
HALVANE_API void rolling_corr(std::span<const double> x, std::span<const double> y, std::span<double> out,
                              std::size_t window);

// ---------------------------------------------------------------------------------------------
// Exponentially weighted mean.

/// The smoothing factor from exactly one of: `com` (alpha = 1 / (1 + com), com >= 0), `span`
/// (alpha = 2 / (span + 1), span >= 1) or `alpha` (0 < alpha <= 1). ValueError when none or more than
/// one is given, or when the one given is out of range.
HALVANE_API [[nodiscard]] double ewm_alpha(std::optional<double> com, std::optional<double> span,
                                           std::optional<double> alpha);

struct HALVANE_API EwmParams {
    double alpha = 0.5;
    /// true: weights (1 - alpha)^k normalised by their sum (every row since the start counts);
    /// false: the recursion y = (1 - alpha) y + alpha x.
    bool adjust = true;
    /// false: a missing row keeps ageing the weights of earlier rows and repeats the previous value;
    /// true: missing rows are skipped as if absent.
    bool ignore_na = false;
    /// Rows with fewer present values so far are NaN (at least 1 always applies).
    std::size_t min_periods = 0;
};
/// Rows before the first present value are NaN. In place allowed.
HALVANE_API void ewm_mean(std::span<const double> x, std::span<double> out, const EwmParams& params);

// ---------------------------------------------------------------------------------------------
// Changes by position. `periods` may be negative (look ahead); rows without a partner are NaN.

/// out[i] = x[i - periods].
HALVANE_API void shift(std::span<const double> x, std::span<double> out, std::ptrdiff_t periods);
/// out[i] = x[i] - x[i - periods].
HALVANE_API void diff(std::span<const double> x, std::span<double> out, std::ptrdiff_t periods);
/// out[i] = x[i] / x[i - periods] - 1, no filling: a previous 0 gives +-inf, or NaN for 0 / 0.
HALVANE_API void pct_change(std::span<const double> x, std::span<double> out, std::ptrdiff_t periods);

// ---------------------------------------------------------------------------------------------
// Running values from row 0 over the present values; a NaN row stays NaN and is skipped by later
// rows. In place allowed.
HALVANE_API void cumsum(std::span<const double> x, std::span<double> out);
HALVANE_API void cumprod(std::span<const double> x, std::span<double> out);
HALVANE_API void cummax(std::span<const double> x, std::span<double> out);
HALVANE_API void cummin(std::span<const double> x, std::span<double> out);

// ---------------------------------------------------------------------------------------------
// Fills and element-wise operations. In place allowed.

/// Each NaN takes the nearest earlier (ffill) / later (bfill) present value; NaN where none exists.
HALVANE_API void ffill(std::span<const double> x, std::span<double> out);
HALVANE_API void bfill(std::span<const double> x, std::span<double> out);
HALVANE_API void fillna(std::span<const double> x, std::span<double> out, double value);
/// Limits each value to [lower, upper]; a NaN bound is no bound; NaN values stay NaN. Inverted bounds
/// are swapped.
HALVANE_API void clip(std::span<const double> x, std::span<double> out, double lower, double upper);
HALVANE_API void abs(std::span<const double> x, std::span<double> out);
/// where: x where cond is non-zero, else other. mask: other where cond is non-zero, else x.
HALVANE_API void where(std::span<const double> x, std::span<const std::uint8_t> cond, double other,
                       std::span<double> out);
HALVANE_API void where(std::span<const double> x, std::span<const std::uint8_t> cond, std::span<const double> other,
                       std::span<double> out);
HALVANE_API void mask(std::span<const double> x, std::span<const std::uint8_t> cond, double other,
                      std::span<double> out);
HALVANE_API void mask(std::span<const double> x, std::span<const std::uint8_t> cond, std::span<const double> other,
                      std::span<double> out);
/// Element-wise maximum; NaN in either operand gives NaN.
HALVANE_API void maximum(std::span<const double> a, std::span<const double> b, std::span<double> out);

// ---------------------------------------------------------------------------------------------
// Reductions that skip NaN. Sums are compensated; +inf and -inf together give NaN.

HALVANE_API [[nodiscard]] std::size_t count(std::span<const double> x);
/// 0 when nothing is present.
HALVANE_API [[nodiscard]] double sum(std::span<const double> x);
/// 1 when nothing is present.
HALVANE_API [[nodiscard]] double prod(std::span<const double> x);
/// NaN when nothing is present (likewise min, max, median).
HALVANE_API [[nodiscard]] double mean(std::span<const double> x);
HALVANE_API [[nodiscard]] double min(std::span<const double> x);
HALVANE_API [[nodiscard]] double max(std::span<const double> x);
/// Divisor count - ddof (sample form by default); NaN when count <= ddof; exactly 0 for equal values.
HALVANE_API [[nodiscard]] double var(std::span<const double> x, std::size_t ddof = 1);
HALVANE_API [[nodiscard]] double std_dev(std::span<const double> x, std::size_t ddof = 1);
/// Bias-corrected sample skewness G1 = n sqrt(n - 1) / (n - 2) * sum(d^3) / sum(d^2)^(3/2); NaN below
/// 3 values, 0 when the values are equal (sum(d^2) zero up to rounding).
HALVANE_API [[nodiscard]] double skew(std::span<const double> x);
/// Bias-corrected excess kurtosis G2; NaN below 4 values, 0 when the values are equal.
HALVANE_API [[nodiscard]] double kurt(std::span<const double> x);
/// Linear interpolation between the order statistics at h = (n - 1) q. With `skip_missing` false a
/// NaN anywhere gives NaN. ValueError for q outside [0, 1].
HALVANE_API [[nodiscard]] double quantile(std::span<const double> x, double q, bool skip_missing = true);
HALVANE_API [[nodiscard]] double median(std::span<const double> x);

// ---------------------------------------------------------------------------------------------
// Two-series statistics over the pairwise-complete rows (both values present). The inputs must be of
// equal length (ValueError).

/// Divisor pairs - ddof; NaN when pairs <= ddof.
HALVANE_API [[nodiscard]] double cov(std::span<const double> x, std::span<const double> y, std::size_t ddof = 1);
/// Pearson correlation; NaN under 2 pairs or when a side is constant; clipped to [-1, 1].
HALVANE_API [[nodiscard]] double corr(std::span<const double> x, std::span<const double> y);
/// Correlation of x[t] with x[t - lag]; a negative lag pairs x[t] with x[t + |lag|] (the same pairs,
/// so the same value). NaN when |lag| leaves fewer than 2 pairs.
HALVANE_API [[nodiscard]] double autocorr(std::span<const double> x, std::ptrdiff_t lag = 1);

}  // namespace halvane::frame::kernels
