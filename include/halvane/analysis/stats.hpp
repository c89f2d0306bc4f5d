#pragma once
// Statistics of price tables: the price column, per-row returns, rolling volatility, correlation and
// beta between tables, and the distribution and tail-risk statistics of one table's returns.
//
// Conventions shared by the analysis modules (stats, indicators, performance):
// - `column` is the exact label of the price column, or std::nullopt to detect it: the first of
//   "LCP", "CURRENT", "CLOSE", "Close", "close" that the table has.
// - Missing values are NaN; infinities (a return after a zero price) are values and stay.
// - Reductions skip NaN; standard deviations are in the sample form (divisor n - 1, NaN below two
//   values), and a set of equal values deviates by exactly 0.
// - Trailing windows of N rows give NaN until the window is complete and wherever it holds a NaN.
// - Rows are taken in table order, never sorted; results keep the table's row labels.
// - Too little data gives NaN, never an error. A window below 1, a lag of either sign beyond the
//   returns there are (also on a table too short for any lag but 0) and a confidence level outside
//   [0, 1] throw ValueError naming the argument and its value.
// - Every single-table function has an overload over a FrameMap, which applies it to each table in the
//   map's order and returns the results under the same keys in the same order; an error of any entry
//   ends the whole call.
// Nothing is cached, logged or changed in the input; every call may run on any thread.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::analysis {

/// Results per symbol, in the order of the map they were computed from.
template <class T>
using SymbolMap = std::vector<std::pair<std::string, T>>;
/// Price tables per symbol, in insertion order.
using FrameMap = SymbolMap<frame::DataFrame>;
/// The label of a price column, or std::nullopt for automatic detection.
using ColumnName = std::optional<std::string>;

}  // namespace halvane::analysis

namespace halvane::analysis::stats {

namespace detail {

/// The price column of `df`. A given `column` must be a column of the table (exact, case-sensitive):
/// ValueError "Column 'X' not found in DataFrame. Available columns: [...]" otherwise. Without one, the
/// first of "LCP", "CURRENT", "CLOSE", "Close", then "CLOSE", "Close", "close" that the table has;
/// ValueError "No close price column found. Available columns: [...]. Expected one of: ['LCP',
/// 'CURRENT', 'CLOSE', 'Close', 'CLOSE', 'Close', 'close']" when none is there.
HALVANE_API [[nodiscard]] std::string _get_price_column(const frame::DataFrame& df,
                                                        const ColumnName& column = std::nullopt);

}  // namespace detail

/// Simple one-row returns of the price column, named like it: gaps are filled forward, then backward;
/// value i is p[i] / p[i-1] - 1 (a previous price of 0 gives +-inf, or NaN over a 0), labelled with
/// row i; missing results are dropped. When that leaves nothing of a table with rows, the undropped
/// returns come back (all NaN: one for a one-row table, one per row when no price is present).
/// TypeError when the price column holds neither numbers nor truth values.
HALVANE_API [[nodiscard]] frame::Series returns(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> returns(const FrameMap& dfs,
                                                           const ColumnName& column = std::nullopt);

/// Trailing sample standard deviation of the returns over `window` returns, per period (not
/// annualised), labelled like the returns. Positions without a complete window are NaN (all of them
/// for a window of 1).
HALVANE_API [[nodiscard]] frame::Series volatility(const frame::DataFrame& df, int window = 30,
                                                   const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> volatility(const FrameMap& dfs, int window = 30,
                                                              const ColumnName& column = std::nullopt);

/// Pearson correlation of the two tables' returns over the row labels both have (each table's price
/// column detected on its own when `column` is not given); NaN below two shared labels or for a
/// constant side.
HALVANE_API [[nodiscard]] double correlation(const frame::DataFrame& df1, const frame::DataFrame& df2,
                                             const ColumnName& column = std::nullopt);

/// Square table of the pairwise return correlations, rows and columns labelled with the map's keys in
/// its order; each entry over the labels both return series have. ValueError "Need at least 2 stocks to
/// calculate correlation matrix" for fewer than two tables.
HALVANE_API [[nodiscard]] frame::DataFrame correlation_matrix(const FrameMap& df_dict,
                                                              const ColumnName& column = std::nullopt);

/// Sample covariance of the stock's and the market's returns over their shared labels divided by the
/// sample variance of the market's: a stock identical to the market has beta 1. NaN below two shared
/// labels, when a shared return is missing, or when the market's returns do not vary.
HALVANE_API [[nodiscard]] double beta(const frame::DataFrame& df_stock, const frame::DataFrame& df_market,
                                      const ColumnName& column = std::nullopt);

/// Bias-corrected sample skewness (G1) of the returns; NaN below 3 returns, 0 when they do not vary.
HALVANE_API [[nodiscard]] double skewness(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> skewness(const FrameMap& dfs, const ColumnName& column = std::nullopt);

/// Bias-corrected sample excess kurtosis (G2) of the returns; NaN below 4 returns, 0 when they do not
/// vary.
HALVANE_API [[nodiscard]] double kurtosis(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> kurtosis(const FrameMap& dfs, const ColumnName& column = std::nullopt);

/// Historical value at risk: the returns' percentile at `confidence_level` (0.05 = the 5th), linear
/// interpolation; a return, so negative at the usual levels. NaN below 10 returns or when a return is
/// missing. ValueError for a level outside [0, 1].
HALVANE_API [[nodiscard]] double var(const frame::DataFrame& df, double confidence_level = 0.05,
                                     const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> var(const FrameMap& dfs, double confidence_level = 0.05,
                                                const ColumnName& column = std::nullopt);

/// Conditional value at risk: the mean of the returns at or below the value at risk; NaN below 10
/// returns or when the value at risk is NaN. ValueError for a level outside [0, 1].
HALVANE_API [[nodiscard]] double cvar(const frame::DataFrame& df, double confidence_level = 0.05,
                                      const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> cvar(const FrameMap& dfs, double confidence_level = 0.05,
                                                 const ColumnName& column = std::nullopt);

/// Pearson correlation of the returns with themselves `lag` rows earlier (a negative lag pairs with
/// later rows), over the pairs present on both sides. ValueError first for a lag of either sign beyond
/// the returns, outside -(count - 1) .. count - 1 with count the number of returns, missing ones
/// included ("lag must be between -2 and 2 for 3 returns, got 3"; one return or none allows lag 0
/// only, so a one-row table with the default lag raises). Within that range, NaN for fewer than lag + 2
/// returns, fewer than two pairs or a constant side.
HALVANE_API [[nodiscard]] double autocorrelation(const frame::DataFrame& df, int lag = 1,
                                                 const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> autocorrelation(const FrameMap& dfs, int lag = 1,
                                                            const ColumnName& column = std::nullopt);

}  // namespace halvane::analysis::stats
