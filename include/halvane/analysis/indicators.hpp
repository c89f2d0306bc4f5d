#pragma once
// Technical indicators over price tables. The one-column indicators (moving averages, Bollinger bands,
// MACD, RSI) find their price column as stats does; the OHLCV indicators read the columns that their
// arguments name ("High", "Low", "Close", "Volume" by default; the portal's own tables say "HIGH",
// "LOW", "CLOSE", "VOLUME", so pass those) and first check that the table has them all:
// ValueError "Columns [...] not found in DataFrame. Available columns: [...]" naming the absent ones.
//
// Every result has one value per row, over the table's row labels. One-column results are named like
// the price column; OHLCV results carry no name. Windows count rows and are complete (NaN until the
// window is full and wherever it holds a NaN); exponential means use span weights with adjustment
// (alpha = 2 / (span + 1)) and no warm-up. Divisions are never guarded: x / 0 is +-inf and 0 / 0 is
// NaN. A window below 1 throws ValueError naming it. The map overloads apply the single-table function
// to each table in the map's order (see stats.hpp).

#include "halvane/analysis/stats.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>

namespace halvane::analysis::indicators {

/// Trailing mean of the price over `window` rows; the first value at row window - 1.
HALVANE_API [[nodiscard]] frame::Series moving_average(const frame::DataFrame& df, int window = 20,
                                                       const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> moving_average(const FrameMap& dfs, int window = 20,
                                                                  const ColumnName& column = std::nullopt);

/// Exponentially weighted mean of the price with span `window`, adjusted weights, from the first row
/// that holds a price; a row without a price repeats the previous value and still ages the weights.
HALVANE_API [[nodiscard]] frame::Series exponential_moving_average(const frame::DataFrame& df, int window = 20,
                                                                   const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> exponential_moving_average(const FrameMap& dfs, int window = 20,
                                                                              const ColumnName& column = std::nullopt);

struct HALVANE_API BollingerBands {
    frame::Series ma;     // the moving average
    frame::Series upper;  // ma + num_std x trailing sample deviation
    frame::Series lower;  // ma - num_std x trailing sample deviation
};
/// Middle band and the bands `num_std` trailing sample deviations above and below it, all over `window`
/// rows (the bands are NaN everywhere for a window of 1, where no sample deviation exists).
HALVANE_API [[nodiscard]] BollingerBands bollinger_bands(const frame::DataFrame& df, int window = 20,
                                                         const ColumnName& column = std::nullopt, double num_std = 2.0);
HALVANE_API [[nodiscard]] SymbolMap<BollingerBands> bollinger_bands(const FrameMap& dfs, int window = 20,
                                                                    const ColumnName& column = std::nullopt,
                                                                    double num_std = 2.0);

struct HALVANE_API MacdOptions {
    int fast = 12;
    int slow = 26;
    int signal = 9;
    ColumnName column = std::nullopt;
};
struct HALVANE_API MacdLines {
    frame::Series macd_line;    // ema(fast) - ema(slow) of the price
    frame::Series signal_line;  // ema(signal) of the MACD line
    frame::Series histogram;    // macd_line - signal_line
};
/// Moving average convergence/divergence; every line holds a value (0) from the first row with a
/// price on. Nothing requires fast < slow.
HALVANE_API [[nodiscard]] MacdLines macd(const frame::DataFrame& df, const MacdOptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<MacdLines> macd(const FrameMap& dfs, const MacdOptions& options = {});

/// Relative strength index from the simple trailing means of the gains and of the losses between
/// consecutive rows: 100 - 100 / (1 + mean gain / mean loss). The first value at row `window` (the first
/// change is missing); 100 when nothing fell, 0 when nothing rose, NaN on a flat stretch. `period`,
/// when given, replaces `window`.
HALVANE_API [[nodiscard]] frame::Series rsi(const frame::DataFrame& df, int window = 14,
                                            std::optional<int> period = std::nullopt,
                                            const ColumnName& column = std::nullopt);
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> rsi(const FrameMap& dfs, int window = 14,
                                                       std::optional<int> period = std::nullopt,
                                                       const ColumnName& column = std::nullopt);

struct HALVANE_API StochasticOptions {
    int k_window = 14;
    int d_window = 3;
    std::string high_col = "High";
    std::string low_col = "Low";
    std::string close_col = "Close";
};
struct HALVANE_API StochasticLines {
    frame::Series k_percent;  // 100 (close - lowest low) / (highest high - lowest low) over k_window
    frame::Series d_percent;  // trailing mean of k_percent over d_window
};
/// Stochastic oscillator; %K from row k_window - 1 on, %D from row k_window + d_window - 2 on.
HALVANE_API [[nodiscard]] StochasticLines stochastic(const frame::DataFrame& df, const StochasticOptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<StochasticLines> stochastic(const FrameMap& dfs,
                                                                const StochasticOptions& options = {});

struct HALVANE_API WilliamsROptions {
    int window = 14;
    std::string high_col = "High";
    std::string low_col = "Low";
    std::string close_col = "Close";
};
/// Williams %R: -100 (highest high - close) / (highest high - lowest low) over `window` rows; from -100
/// (close at the lowest low) to 0 (close at the highest high).
HALVANE_API [[nodiscard]] frame::Series williams_r(const frame::DataFrame& df, const WilliamsROptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> williams_r(const FrameMap& dfs,
                                                              const WilliamsROptions& options = {});

struct HALVANE_API CciOptions {
    int window = 20;
    std::string high_col = "High";
    std::string low_col = "Low";
    std::string close_col = "Close";
};
/// Commodity channel index: (typical price - its trailing mean) / (0.015 x its trailing mean absolute
/// deviation), typical price = (high + low + close) / 3. The deviation is taken afresh for every
/// window, so this one costs rows x window.
HALVANE_API [[nodiscard]] frame::Series cci(const frame::DataFrame& df, const CciOptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> cci(const FrameMap& dfs, const CciOptions& options = {});

struct HALVANE_API AtrOptions {
    int window = 14;
    std::string high_col = "High";
    std::string low_col = "Low";
    std::string close_col = "Close";
};
/// Average true range: the trailing mean over `window` rows of the true range, the greatest of
/// high - low, |high - previous close| and |low - previous close| (NaN in the first row, and after a
/// missing close); the first value at row `window`.
HALVANE_API [[nodiscard]] frame::Series atr(const frame::DataFrame& df, const AtrOptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> atr(const FrameMap& dfs, const AtrOptions& options = {});

struct HALVANE_API AdxOptions {
    int window = 14;
    std::string high_col = "High";
    std::string low_col = "Low";
    std::string close_col = "Close";
};
/// Average directional index: the trailing mean over `window` rows of
/// dx = 100 |+DI - -DI| / (+DI + -DI), +-DI = 100 x trailing mean of the directional movement /
/// trailing mean of the true range. The first value at row 2 x window - 1.
HALVANE_API [[nodiscard]] frame::Series adx(const frame::DataFrame& df, const AdxOptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> adx(const FrameMap& dfs, const AdxOptions& options = {});

/// On-balance volume: the running total of the volume signed by the close's move from the previous row
/// (0 where it did not move, in the first row and where a close is missing); the first value is 0. A
/// missing volume on a move leaves its row missing and out of the total. An integer volume column
/// gives an integer series (a nullable one a nullable series), whose total wraps on overflow as
/// cumsum's does.
HALVANE_API [[nodiscard]] frame::Series obv(const frame::DataFrame& df, const std::string& close_col = "Close",
                                            const std::string& volume_col = "Volume");
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> obv(const FrameMap& dfs, const std::string& close_col = "Close",
                                                       const std::string& volume_col = "Volume");

struct HALVANE_API VwapOptions {
    std::string high_col = "High";
    std::string low_col = "Low";
    std::string close_col = "Close";
    std::string volume_col = "Volume";
};
/// Volume-weighted average price from the first row on, with no restart at a new day: running total of
/// typical price x volume over the running total of volume. A row whose typical price or volume is
/// missing is NaN and counts in neither total; NaN while the running volume is 0.
HALVANE_API [[nodiscard]] frame::Series vwap(const frame::DataFrame& df, const VwapOptions& options = {});
HALVANE_API [[nodiscard]] SymbolMap<frame::Series> vwap(const FrameMap& dfs, const VwapOptions& options = {});

}  // namespace halvane::analysis::indicators
