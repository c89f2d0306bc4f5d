#pragma once
// Element-wise operations on series: arithmetic and comparisons aligned on the row index, changes by
// position, fills, running values, clipping and selection; and tables built from several series.
//
// Defaults and rules:
// - Numbers are computed as doubles; NaN is the missing value and infinities are values. Results are
//   float64 except where noted (integer series keep int64 in +, -, *, running values and abs when
//   nothing has to be missing). Truth values count as 0 and 1. A text, date-time or non-numeric object
//   series is TypeError.
// - Two series with the same labels in the same order combine position by position. Otherwise they
//   are aligned on the union of their labels (ascending; the order of appearance when labels do not
//   compare), a label missing on one side giving NaN there; align() offers the inner join that the
//   two-series statistics use. Aligning needs labels that do not repeat (ValueError).
// - Division never throws: x / 0 is +-inf, 0 / 0 is NaN.
// - A result keeps the series name when both operands share it (a scalar operand keeps it).
// - Every function returns a new series; inputs are never changed.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::frame {

/// How two row indexes are combined: Inner keeps the labels of both, in the order of the first;
/// Left keeps the first's labels; Outer keeps the labels of either, ascending.
enum class Join { Inner, Left, Outer };

/// The two series on one joined index (cells of labels a side lacks are missing), first series first;
/// the names stay as they were, so two series of one name do not clash. Default: Inner.
HALVANE_API [[nodiscard]] std::pair<Series, Series> align(const Series& a, const Series& b, Join join = Join::Inner);

/// A table with one column per series, in the order given, over the union of the series' indexes
/// (ascending, unless every index holds the same labels in the same order, which is then kept); a
/// series lacking a label has a missing cell there. A label given twice keeps its first position and
/// takes the later series.
HALVANE_API [[nodiscard]] DataFrame from_series(const std::vector<std::pair<std::string, Series>>& columns);

// ---- arithmetic ----

HALVANE_API [[nodiscard]] Series operator+(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series operator-(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series operator*(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series operator/(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series operator+(const Series& a, double b);
HALVANE_API [[nodiscard]] Series operator-(const Series& a, double b);
HALVANE_API [[nodiscard]] Series operator*(const Series& a, double b);
HALVANE_API [[nodiscard]] Series operator/(const Series& a, double b);
HALVANE_API [[nodiscard]] Series operator+(double a, const Series& b);
HALVANE_API [[nodiscard]] Series operator-(double a, const Series& b);
HALVANE_API [[nodiscard]] Series operator*(double a, const Series& b);
HALVANE_API [[nodiscard]] Series operator/(double a, const Series& b);
HALVANE_API [[nodiscard]] Series operator-(const Series& a);

/// Element-wise maximum; NaN on either side gives NaN.
HALVANE_API [[nodiscard]] Series maximum(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series maximum(const Series& a, double b);

// ---- comparisons: truth-value series; a NaN operand compares false (ne: true) ----

HALVANE_API [[nodiscard]] Series gt(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series ge(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series lt(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series le(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series eq(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series ne(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series gt(const Series& a, double b);
HALVANE_API [[nodiscard]] Series ge(const Series& a, double b);
HALVANE_API [[nodiscard]] Series lt(const Series& a, double b);
HALVANE_API [[nodiscard]] Series le(const Series& a, double b);
HALVANE_API [[nodiscard]] Series eq(const Series& a, double b);
HALVANE_API [[nodiscard]] Series ne(const Series& a, double b);

/// Logical and / or / not of truth-value series (TypeError for other types); a label missing on one
/// side counts as false.
HALVANE_API [[nodiscard]] Series operator&(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series operator|(const Series& a, const Series& b);
HALVANE_API [[nodiscard]] Series operator~(const Series& a);

// ---- selection ----

/// `s` where `cond` is true, `other` elsewhere (default NaN); `cond` is a truth-value series, taken
/// by label when its labels differ from `s`'s (a label it lacks counts as false).
HALVANE_API [[nodiscard]] Series where(const Series& s, const Series& cond,
                                       double other = std::numeric_limits<double>::quiet_NaN());
HALVANE_API [[nodiscard]] Series where(const Series& s, const Series& cond, const Series& other);
/// `other` where `cond` is true, `s` elsewhere (a label `cond` lacks keeps `s`).
HALVANE_API [[nodiscard]] Series mask(const Series& s, const Series& cond,
                                      double other = std::numeric_limits<double>::quiet_NaN());
HALVANE_API [[nodiscard]] Series mask(const Series& s, const Series& cond, const Series& other);
/// Values limited to [lower, upper]; an absent bound is no bound, inverted bounds are swapped, NaN
/// stays NaN.
HALVANE_API [[nodiscard]] Series clip(const Series& s, std::optional<double> lower, std::optional<double> upper);
HALVANE_API [[nodiscard]] Series abs(const Series& s);

// ---- changes by position (the previous row is the row before, not the previous label) ----

/// Values moved down by `periods` rows (up for a negative count); vacated rows are missing. Any type:
/// integer and truth-value series become float64 / object when a row is vacated, as the missing
/// marker requires. Default 1.
HALVANE_API [[nodiscard]] Series shift(const Series& s, std::int64_t periods = 1);
/// x(t) - x(t - periods); NaN where there is no partner. Default 1.
HALVANE_API [[nodiscard]] Series diff(const Series& s, std::int64_t periods = 1);
/// x(t) / x(t - periods) - 1 with no filling of gaps: a previous 0 gives +-inf, 0 after 0 NaN.
/// Default 1.
HALVANE_API [[nodiscard]] Series pct_change(const Series& s, std::int64_t periods = 1);

// ---- fills (any type) ----

/// Each missing cell takes the nearest earlier present cell (ffill) / later present cell (bfill);
/// leading (trailing) gaps stay missing.
HALVANE_API [[nodiscard]] Series ffill(const Series& s);
HALVANE_API [[nodiscard]] Series bfill(const Series& s);
/// The rows whose cell is not missing (None, NaN, NA, NaT); infinities stay.
HALVANE_API [[nodiscard]] Series dropna(const Series& s);

// ---- running values from the first row: a missing row stays missing and is skipped later ----

HALVANE_API [[nodiscard]] Series cumsum(const Series& s);
HALVANE_API [[nodiscard]] Series cumprod(const Series& s);
HALVANE_API [[nodiscard]] Series cummax(const Series& s);
HALVANE_API [[nodiscard]] Series cummin(const Series& s);

// ---- tables ----

/// The rows in which no column holds a missing cell.
HALVANE_API [[nodiscard]] DataFrame dropna(const DataFrame& df);
/// pct_change of every column (TypeError naming a column that is not numeric). Default 1.
HALVANE_API [[nodiscard]] DataFrame pct_change(const DataFrame& df, std::int64_t periods = 1);

}  // namespace halvane::frame
