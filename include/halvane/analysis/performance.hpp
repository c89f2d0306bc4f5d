#pragma once
// Performance measures of price tables, all computed from the per-period returns of stats::returns:
// cumulative and annualised return, annualised volatility, the Sharpe and Sortino ratios, the drawdown
// measures, the benchmark-relative ratios, trade statistics and a ten-entry summary.
//
// - n is the number of returns, missing ones included; the measures that need two returns give NaN
//   below that, and every measure gives NaN when no return is present (a one-row table, a price column
//   without any price, a table without rows).
// - Annual rates become per-period ones by plain division, risk_free_rate / periods_per_year (0.08 / 252
//   by default, no compounding); per-period deviations become annual ones by sqrt(periods_per_year).
//   The benchmark-relative ratios stay per period.
// - Wealth starts at 1 before the first return, so a fall in the first period is a drawdown.
// - The map overloads apply the single-table function to each table in the map's order (stats.hpp).

#include "halvane/analysis/stats.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

namespace halvane::analysis::performance {

/// Running product of (1 + return) minus 1, labelled and named like the returns; a missing return
/// stays missing in its row and is skipped by the later ones. The last value is the total return.
HALVANE_API [[nodiscard]] frame::Series cumulative_returns(const frame::DataFrame& df,
                                                           const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> cumulative_returns(const FrameMap& dfs,
                                                                      const ColumnName& column = std::nullopt);

/// prod(1 + r) ^ (periods_per_year / n) - 1; NaN below two returns or without a present one.
HALVANE_API [[nodiscard]] double annualized_return(const frame::DataFrame& df, const ColumnName& column = std::nullopt,
                                                   double periods_per_year = 252);
HALVANE_API [[nodiscard]] SymbolMap<double> annualized_return(const FrameMap& dfs,
                                                              const ColumnName& column = std::nullopt,
                                                              double periods_per_year = 252);

/// Sample deviation of the returns x sqrt(periods_per_year); NaN below two returns.
HALVANE_API [[nodiscard]] double annualized_volatility(const frame::DataFrame& df,
                                                       const ColumnName& column = std::nullopt,
                                                       double periods_per_year = 252);
HALVANE_API [[nodiscard]] SymbolMap<double> annualized_volatility(const FrameMap& dfs,
                                                                  const ColumnName& column = std::nullopt,
                                                                  double periods_per_year = 252);

/// mean(e) / sample deviation(e) x sqrt(periods_per_year), e = r - risk_free_rate / periods_per_year;
/// NaN below two returns or when the excess returns do not vary.
HALVANE_API [[nodiscard]] double sharpe_ratio(const frame::DataFrame& df, double risk_free_rate = 0.08,
                                              const ColumnName& column = std::nullopt, double periods_per_year = 252);
HALVANE_API [[nodiscard]] SymbolMap<double> sharpe_ratio(const FrameMap& dfs, double risk_free_rate = 0.08,
                                                         const ColumnName& column = std::nullopt,
                                                         double periods_per_year = 252);

/// mean(e) over all excess returns / the sample deviation of the negative excess returns alone (about
/// their own mean) x sqrt(periods_per_year); NaN below two returns, with fewer than two negative excess
/// returns, or when those do not vary.
HALVANE_API [[nodiscard]] double sortino_ratio(const frame::DataFrame& df, double risk_free_rate = 0.08,
                                               const ColumnName& column = std::nullopt, double periods_per_year = 252);
HALVANE_API [[nodiscard]] SymbolMap<double> sortino_ratio(const FrameMap& dfs, double risk_free_rate = 0.08,
                                                          const ColumnName& column = std::nullopt,
                                                          double periods_per_year = 252);

/// (W - M) / M per return, W the wealth (running product of 1 + r) and M its running peak, which starts
/// at the initial wealth 1; 0 at a peak, negative below one. Labelled and named like the returns.
HALVANE_API [[nodiscard]] frame::Series drawdown(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> drawdown(const FrameMap& dfs,
                                                            const ColumnName& column = std::nullopt);

/// The deepest drawdown, a fraction at most 0 (-0.1 for a 10 % fall); NaN without a drawdown value.
HALVANE_API [[nodiscard]] double max_drawdown(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> max_drawdown(const FrameMap& dfs, const ColumnName& column = std::nullopt);

/// Per return, the number of consecutive rows up to it whose drawdown is below 0 (0.0 at a peak and
/// where the drawdown is missing); floating-point counts, no name.
HALVANE_API [[nodiscard]] frame::Series drawdown_duration(const frame::DataFrame& df,
                                                          const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> drawdown_duration(const FrameMap& dfs,
                                                                     const ColumnName& column = std::nullopt);

/// Total return / |maximum drawdown|; NaN without a drawdown or without returns.
HALVANE_API [[nodiscard]] double recovery_factor(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> recovery_factor(const FrameMap& dfs,
                                                            const ColumnName& column = std::nullopt);

/// Annualised return over 252 periods / |maximum drawdown|; NaN below two returns or without a
/// drawdown.
HALVANE_API [[nodiscard]] double calmar_ratio(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> calmar_ratio(const FrameMap& dfs, const ColumnName& column = std::nullopt);

/// Mean active return (stock - benchmark, over the row labels both returns have) / its sample
/// deviation (the tracking error); NaN below two shared labels or for a tracking error of 0.
HALVANE_API [[nodiscard]] double information_ratio(const frame::DataFrame& df_stock,
                                                   const frame::DataFrame& df_benchmark,
                                                   const ColumnName& column = std::nullopt);

/// (mean stock return over the shared labels - risk_free_rate / periods_per_year) / stats::beta; NaN
/// below two shared labels or for a beta of 0 or NaN.
HALVANE_API [[nodiscard]] double treynor_ratio(const frame::DataFrame& df_stock, const frame::DataFrame& df_market,
                                               double risk_free_rate = 0.08, const ColumnName& column = std::nullopt,
                                               double periods_per_year = 252);

/// Mean stock return over the shared labels - (q + beta x (mean market return - q)),
/// q = risk_free_rate / periods_per_year; NaN below two shared labels or for a NaN beta.
HALVANE_API [[nodiscard]] double jensen_alpha(const frame::DataFrame& df_stock, const frame::DataFrame& df_market,
                                              double risk_free_rate = 0.08, const ColumnName& column = std::nullopt,
                                              double periods_per_year = 252);

/// Share of the returns strictly above 0; NaN without a present return.
HALVANE_API [[nodiscard]] double win_rate(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> win_rate(const FrameMap& dfs, const ColumnName& column = std::nullopt);

/// Mean gain / |mean loss| over the returns above and below 0 (returns of 0 in neither); NaN without a
/// gain or without a loss.
HALVANE_API [[nodiscard]] double profit_loss_ratio(const frame::DataFrame& df, const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<double> profit_loss_ratio(const FrameMap& dfs,
                                                              const ColumnName& column = std::nullopt);

/// Ten measures, in this order: "total_return", "annualized_return", "annualized_volatility",
/// "sharpe_ratio", "sortino_ratio", "calmar_ratio", "max_drawdown", "win_rate", "profit_loss_ratio",
/// "recovery_factor"; each as its function gives it (NaN kept, nothing rounded), with 252 periods a
/// year and `risk_free_rate` for the two ratios. A table without rows gives ten NaN values.
HALVANE_API [[nodiscard]] frame::Value::Map performance_summary(const frame::DataFrame& df,
                                                                double risk_free_rate = 0.08,
                                                                const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Value::Map> performance_summary(const FrameMap& dfs,
                                                                           double risk_free_rate = 0.08,
                                                                           const ColumnName& column = std::nullopt);

}  // namespace halvane::analysis::performance
