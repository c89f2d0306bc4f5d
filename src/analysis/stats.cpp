/*
 * Computes statistics of table returns: rolling deviation, correlation, beta, the shape and lower
 * tail of the distribution, and autocorrelation. The functions fetch returns through
 * table_returns, or through aligned_returns for two tables, check lengths and arguments where
 * needed, and leave most of the arithmetic to the shared numeric helpers. Map versions repeat the
 * single-table function for each table, while correlation_matrix combines all tables into one
 * result. A separate helper chooses the price column by name and reports the available ones when
 * it fails.
 */
#include "halvane/analysis/stats.hpp"

#include "analysis/detail_numeric.hpp"
#include "analysis/detail_tables.hpp"
#include "halvane/errors.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvane::analysis::stats {

using frame::DataFrame;
using frame::Series;
namespace d = analysis::detail;
namespace k = frame::kernels;

namespace {

// The exchange's own names first, then the common close names; the message lists both, repeats kept.
constexpr std::array<std::string_view, 4> kExchangePriceColumns = {"LCP", "CURRENT", "CLOSE", "Close"};
constexpr std::array<std::string_view, 3> kCommonPriceColumns = {"CLOSE", "Close", "close"};

// Written as a negated range so that NaN is rejected too; `level < 0 || level > 1` would let it
// through.
void require_confidence_level(double level) {
    if (!(level >= 0.0 && level <= 1.0))
        throw ValueError(fmt::format("confidence_level must be between 0 and 1, got {}", util::format_float(level)));
}

// The level is itself the quantile, so 0.05 asks for the low end of the returns, and a loss stays
// negative in the result. The multiplication and division can change the last bit of the level, so
// they cannot be cancelled without possibly moving the result.
double var_of(std::span<const double> rets, double confidence_level) {
    if (rets.size() < 10) return d::kNaN;
    // The level as a percentage and back, as percentiles are asked for; a missing return gives NaN.
    return k::quantile(rets, (confidence_level * 100.0) / 100.0, false);
}

}  // namespace

namespace detail {

std::string _get_price_column(const DataFrame& df, const ColumnName& column) {
    // A column named by the caller is used or refused; it never falls back to the default names.
    if (column) {
        if (df.contains(*column)) return *column;
        throw ValueError("Column '" + *column + "' not found in DataFrame. Available columns: " +
                         util::repr_list(df.columns()));
    }
    // The first match wins, so the order of the array decides when a table has several of these
    // columns.
    for (const auto name : kExchangePriceColumns)
        if (df.contains(name)) return std::string(name);
    for (const auto name : kCommonPriceColumns)
        if (df.contains(name)) return std::string(name);
    std::vector<std::string> expected(kExchangePriceColumns.begin(), kExchangePriceColumns.end());
    expected.insert(expected.end(), kCommonPriceColumns.begin(), kCommonPriceColumns.end());
    throw ValueError("No close price column found. Available columns: " + util::repr_list(df.columns()) +
                     ". Expected one of: " + util::repr_list(expected));
}

}  // namespace detail

Series returns(const DataFrame& df, const ColumnName& column) { return d::to_series(df, d::table_returns(df, column)); }

SymbolMap<Series> returns(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return returns(df, column); });
}

Series volatility(const DataFrame& df, int window, const ColumnName& column) {
    // Checked before the returns are computed, so a bad window is reported whatever the table
    // holds.
    const std::size_t w = d::require_window(window, "window");
    auto r = d::table_returns(df, column);
    d::rolling_std(r.values, w, r.values);  // in place: each window reads its values before they go
    return d::to_series(df, std::move(r));
}

SymbolMap<Series> volatility(const FrameMap& dfs, int window, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return volatility(df, window, column); });
}

double correlation(const DataFrame& df1, const DataFrame& df2, const ColumnName& column) {
    const auto aligned = d::aligned_returns(df1, df2, column);
    if (aligned.size() < 2) return d::kNaN;
    return k::corr(aligned.first, aligned.second);
}

// Each table's returns are computed once, but every pair is aligned by itself, so two cells may
// rest on different numbers of rows. `rets` follows the order of `df_dict`; the shared subscripts
// below depend on that.
DataFrame correlation_matrix(const FrameMap& df_dict, const ColumnName& column) {
    if (df_dict.size() < 2) throw ValueError("Need at least 2 stocks to calculate correlation matrix");
    std::vector<d::ReturnValues> rets;
    rets.reserve(df_dict.size());
    for (const auto& [symbol, df] : df_dict) rets.push_back(d::table_returns(df, column));
    const std::size_t count = rets.size();
    std::vector<std::vector<double>> cols(count, std::vector<double>(count, d::kNaN));
    for (std::size_t i = 0; i < count; ++i) {
        // The diagonal is computed rather than set to 1, so it shows what the kernel gives for
        // returns that have no usable correlation with themselves.
        cols[i][i] = k::corr(rets[i].values, rets[i].values);
        // Only pairs above the diagonal are computed and then mirrored: three tables need the
        // pairs (0,1), (0,2) and (1,2).
        for (std::size_t j = i + 1; j < count; ++j) {
            const auto aligned = d::align(df_dict[i].second.index(), rets[i], df_dict[j].second.index(), rets[j]);
            cols[i][j] = cols[j][i] = k::corr(aligned.first, aligned.second);
        }
    }
    std::vector<std::string> keys;
    keys.reserve(count);
    frame::ColumnList columns;
    columns.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        keys.push_back(df_dict[j].first);
        // Moves the column out, so this loop must come after all the cells are filled.
        columns.emplace_back(df_dict[j].first, frame::Column::float64(std::move(cols[j])));
    }
    return DataFrame::from_columns(std::move(columns), frame::Index(frame::Column::text(std::move(keys))));
}

double beta(const DataFrame& df_stock, const DataFrame& df_market, const ColumnName& column) {
    return d::beta_of(d::aligned_returns(df_stock, df_market, column));
}

double skewness(const DataFrame& df, const ColumnName& column) {
    return k::skew(d::table_returns(df, column).values);
}

SymbolMap<double> skewness(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return skewness(df, column); });
}

double kurtosis(const DataFrame& df, const ColumnName& column) {
    return k::kurt(d::table_returns(df, column).values);
}

SymbolMap<double> kurtosis(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return kurtosis(df, column); });
}

double var(const DataFrame& df, double confidence_level, const ColumnName& column) {
    require_confidence_level(confidence_level);
    return var_of(d::table_returns(df, column).values, confidence_level);
}

SymbolMap<double> var(const FrameMap& dfs, double confidence_level, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return var(df, confidence_level, column); });
}

// Averages the returns at or below the cutoff, the cutoff itself included: with a cutoff of -0.02,
// a tail of -0.03 and -0.02 gives -0.025. Cutoff and tail come from the same returns, so the two
// agree.
double cvar(const DataFrame& df, double confidence_level, const ColumnName& column) {
    require_confidence_level(confidence_level);
    const auto rets = d::table_returns(df, column).values;
    const double cutoff = var_of(rets, confidence_level);
    // Also covers series too short for var_of, which gives NaN below ten returns.
    if (!d::present(cutoff)) return d::kNaN;
    std::vector<double> tail;
    for (const double r : rets)
        if (r <= cutoff) tail.push_back(r);
    return k::mean(tail);  // NaN when no return is that low
}

SymbolMap<double> cvar(const FrameMap& dfs, double confidence_level, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return cvar(df, confidence_level, column); });
}

double autocorrelation(const DataFrame& df, int lag, const ColumnName& column) {
    const auto rets = d::table_returns(df, column).values;
    const auto len = static_cast<std::int64_t>(rets.size());
    // Signed and 64 bits wide, so that negative lags compare correctly with the length and adding
    // 2 to a large lag cannot overflow.
    const auto shift = static_cast<std::int64_t>(lag);
    // A lag reaches at most to the other end of the returns, either way (lag 0 always fits), before
    // any length rule.
    const std::int64_t reach = len > 0 ? len - 1 : 0;
    if (shift > reach || shift < -reach)
        throw ValueError(fmt::format("lag must be between {} and {} for {} returns, got {}", -reach, reach, len, lag));
    // A positive lag needs at least two pairs. With five returns, a lag of 3 leaves two pairs and
    // is computed, a lag of 4 leaves one and gives NaN, and a lag of 5 has already been refused
    // above. Without any returns only lag 0 gets here, and it gives NaN.
    if (len < shift + 2 || len < 2) return d::kNaN;
    // Pairs (r[t], r[t - lag]); a negative lag gives the same pairs the other way round.
    return k::autocorr(rets, shift);
}

SymbolMap<double> autocorrelation(const FrameMap& dfs, int lag, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return autocorrelation(df, lag, column); });
}

}  // namespace halvane::analysis::stats
