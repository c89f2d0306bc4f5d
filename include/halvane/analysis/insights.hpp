#pragma once
// The insight engine: rule-based readings of price tables the caller already holds. One table gives
// metrics and insight sentences (interpret_stock), a BUY / SELL / HOLD call with a confidence
// (generate_trading_signals) or the chart patterns of its last rows (detect_patterns); a map of symbol
// to table gives findings for a portfolio (interpret_portfolio) or the mood of a market
// (market_sentiment_analysis).
//
// Conventions of all five functions:
// - Every result is a fresh ordered map (frame::Value::Map) whose keys stand in a fixed order. Numbers
//   computed by the statistics, indicator and performance modules are float cells, NaN kept; the
//   fixed fallbacks (RSI 50, MACD 0) and every count are integer cells.
// - The single-table functions take the table (a reference, or a pointer that may be null for "no
//   table") and an optional symbol, which is only copied into the key "symbol", first in every map
//   they return. No table, an empty one (no rows or no columns) and one of fewer than 5 rows give an
//   error map; any error while computing gives the function's failure map with the error's message.
//   Neither is thrown.
// - Every metric comes from analysis/stats, /indicators and /performance with their defaults (price
//   column detected, 252 periods a year), so the price column is the first of "LCP", "CURRENT",
//   "CLOSE", "Close", then "close" that the table has: LCP comes before CLOSE.
// - Rules are chains of comparisons, the first that holds decides; a NaN metric passes no test.
//   Sentences are fixed texts; most join a headline and an explanation with " — " (U+2014).
// - The map functions take a FrameMap, or a map whose values may be missing (null pointers), which
//   throws TypeError naming the missing keys. A symbol given twice counts once, as a dictionary holds
//   it: at its first position, with its last table. Result maps never repeat a key.
// Nothing is fetched, logged, cached or changed in the input; every call may run on any thread.

#include "halvane/analysis/stats.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvane::analysis::insights {

/// The symbol copied into a result: None when not given.
using Symbol = std::optional<std::string>;

/// Keys in order: "symbol", "volatility" (mean of the complete 30-return windows of stats::volatility,
/// NaN without one), "total_return", "annualized_return", "annualized_volatility", "sharpe_ratio",
/// "sortino_ratio", "max_drawdown", "win_rate", "rsi" (last value; integer 50 when it cannot be
/// computed), "macd", "macd_signal" (last values; integer 0 when they cannot be computed),
/// "bollinger_position" ((P - L) / (U - L) of the last price and bands; 0.5 when it cannot be
/// computed), "insights" (6 to 9 sentences). Error maps: "symbol", "error", "insights" — "No data
/// available" / ["Insufficient data for analysis"], "Insufficient data points" / ["Need at least 5
/// data points, got N"], or the error's message / ["Error in analysis - insufficient data or
/// calculation error"]. `risk_free_rate` (annual) reaches the Sharpe and Sortino ratios only.
HALVANE_API [[nodiscard]] frame::Value::Map interpret_stock(const frame::DataFrame* df,
                                                            const Symbol& symbol = std::nullopt,
                                                            double risk_free_rate = 0.08);
HALVANE_API [[nodiscard]] frame::Value::Map interpret_stock(const frame::DataFrame& df,
                                                            const Symbol& symbol = std::nullopt,
                                                            double risk_free_rate = 0.08);

/// Keys in order: "individual_insights" (symbol -> interpret_stock of its table, every symbol),
/// "portfolio_insights" (0 to 4 sentences: diversification, best performer, underperformer,
/// volatility), "portfolio_metrics" ("avg_correlation": mean absolute pairwise return correlation,
/// integer 0 without a pair that has one; "avg_volatility": mean of the holdings' mean volatilities,
/// NaN when none has one; "best_performer" / "worst_performer": the symbol of the highest / lowest
/// Sharpe ratio, first in the map on a tie, NaN ratios never winning, None when all are NaN).
/// A holding takes part in the portfolio steps when its table has rows and columns and its returns,
/// volatility and Sharpe ratio can all be computed. {"error": "No portfolio data provided"} for an
/// empty map; "individual_insights", "portfolio_insights" ["No valid data for portfolio analysis"],
/// "error" "Insufficient data for portfolio analysis" when no holding takes part.
HALVANE_API [[nodiscard]] frame::Value::Map interpret_portfolio(const FrameMap& portfolio_data,
                                                                double risk_free_rate = 0.08);
/// TypeError "interpret_portfolio(): portfolio_data values must be DataFrames; these are not: [...]"
/// when a symbol has no table.
HALVANE_API [[nodiscard]] frame::Value::Map interpret_portfolio(
    const SymbolMap<const frame::DataFrame*>& portfolio_data, double risk_free_rate = 0.08);

/// Keys in order: "symbol", "primary_signal" ("BUY", "SELL" or "HOLD"), "confidence" (float in
/// [0, 1]), "bullish_signals", "bearish_signals" (integer counts), "signals" (the vote sentences in
/// the order RSI, MACD, 20-row average, Bollinger bands). The majority of the votes decides; the
/// confidence is the larger of votes / 4 and votes / all votes, a tie gives HOLD with votes / 4.
/// Error maps: "symbol", "primary_signal" "HOLD", "confidence" integer 0, "signals"
/// ["Insufficient data for signal generation"] or ["Error in signal generation"], "error".
HALVANE_API [[nodiscard]] frame::Value::Map generate_trading_signals(const frame::DataFrame* df,
                                                                     const Symbol& symbol = std::nullopt);
HALVANE_API [[nodiscard]] frame::Value::Map generate_trading_signals(const frame::DataFrame& df,
                                                                     const Symbol& symbol = std::nullopt);

/// Keys in order: "overall_sentiment" ("BULLISH", "BEARISH", "NEUTRAL"), "sentiment_strength"
/// ("Strong", "Moderate", "Mixed"), "bullish_stocks", "bearish_stocks", "neutral_stocks" (integer
/// counts of BUY, SELL and other calls), "bullish_ratio", "bearish_ratio", "individual_sentiments"
/// (symbol -> {"signal", "confidence"} of generate_trading_signals), "analysis_summary". Tables
/// without rows or columns, and symbols whose call throws, are left out. {"error": "No market data
/// provided"} for an empty map, {"error": "No valid data for sentiment analysis"} when nothing is left.
HALVANE_API [[nodiscard]] frame::Value::Map market_sentiment_analysis(const FrameMap& market_data);
/// TypeError "market_sentiment_analysis(): market_data values must be DataFrames; these are not:
/// [...]" when a symbol has no table.
HALVANE_API [[nodiscard]] frame::Value::Map market_sentiment_analysis(
    const SymbolMap<const frame::DataFrame*>& market_data);

/// Keys in order: "symbol", "patterns" (one sentence per group found, in the order moving-average
/// cross, Bollinger bands, RSI, MACD crossover, volume, five-day streak; or "No significant patterns
/// detected in current data"), "analysis_period" ("Last " + min(20, rows) + " days"). Error maps:
/// "symbol", "patterns" ["Insufficient data for pattern detection"] or ["Error in pattern
/// detection"], "error". The volume is the "VOLUME" column, else "Volume", read as numbers.
HALVANE_API [[nodiscard]] frame::Value::Map detect_patterns(const frame::DataFrame* df,
                                                            const Symbol& symbol = std::nullopt);
HALVANE_API [[nodiscard]] frame::Value::Map detect_patterns(const frame::DataFrame& df,
                                                            const Symbol& symbol = std::nullopt);

namespace detail {

/// TypeError "<function_name>(): <parameter_name> values must be DataFrames; these are not: [...]"
/// listing the first five symbols without a table, in map order (a repeated symbol judged by its last
/// value, listed once). A single table or a value that is not a map cannot reach it.
HALVANE_API void _require_frame_mapping(const SymbolMap<const frame::DataFrame*>& value, std::string_view function_name,
                                        std::string_view parameter_name);

}  // namespace detail

}  // namespace halvane::analysis::insights
