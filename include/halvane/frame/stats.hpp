#pragma once
// Reductions of a series and statistics of two series or of a table's columns.
//
// Defaults:
// - Missing values (NaN, NA) are skipped. With nothing left, count is 0, sum 0, prod 1, and the
//   others NaN. Infinities are values (+inf and -inf together sum to NaN).
// - var and std_dev: sample form (ddof 1; NaN below 2 values); ddof 0 gives the population form. A
//   set of equal values gives exactly 0, and its mean is exactly that value.
// - skew: bias-corrected G1 (NaN below 3 values); kurt: bias-corrected excess G2 (NaN below 4 values);
//   both 0 for equal values.
// - quantile: linear interpolation between order statistics, q in [0, 1] (ValueError otherwise);
//   missing values skipped unless skip_missing is false, when any makes the result NaN.
// - Truth values count as 0 and 1 (the mean of a truth-value series is the share of true); texts and
//   date-times are TypeError.
// - Two-series statistics use the rows whose labels both series hold (in the first's order), and of
//   those the rows where both values are present. Pearson correlation is NaN with fewer than 2 such
//   rows or a constant side, and is clipped to [-1, 1]. Covariance is the sample form.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <cstdint>

namespace halvane::frame {

HALVANE_API [[nodiscard]] std::size_t count(const Series& s);
HALVANE_API [[nodiscard]] double sum(const Series& s);
HALVANE_API [[nodiscard]] double prod(const Series& s);
HALVANE_API [[nodiscard]] double mean(const Series& s);
HALVANE_API [[nodiscard]] double min(const Series& s);
HALVANE_API [[nodiscard]] double max(const Series& s);
HALVANE_API [[nodiscard]] double median(const Series& s);
HALVANE_API [[nodiscard]] double var(const Series& s, std::size_t ddof = 1);
HALVANE_API [[nodiscard]] double std_dev(const Series& s, std::size_t ddof = 1);
HALVANE_API [[nodiscard]] double skew(const Series& s);
HALVANE_API [[nodiscard]] double kurt(const Series& s);
HALVANE_API [[nodiscard]] double quantile(const Series& s, double q, bool skip_missing = true);

HALVANE_API [[nodiscard]] double cov(const Series& a, const Series& b, std::size_t ddof = 1);
HALVANE_API [[nodiscard]] double corr(const Series& a, const Series& b);
/// Correlation of the series with itself moved by `lag` rows (by position); a negative lag moves it
/// the other way. Default 1.
HALVANE_API [[nodiscard]] double autocorr(const Series& s, std::int64_t lag = 1);

/// The mean of each row over its present cells (NaN for a row with none), over the table's index.
/// Numeric and truth-value columns only (TypeError naming another column).
HALVANE_API [[nodiscard]] Series row_mean(const DataFrame& df);

/// Pearson correlations of every pair of columns (a column with itself included) over the rows where
/// both are present: a square table whose row and column labels are the column labels, in order.
/// Numeric and truth-value columns only (TypeError naming another column).
HALVANE_API [[nodiscard]] DataFrame corr(const DataFrame& df);

}  // namespace halvane::frame
