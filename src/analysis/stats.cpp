#include "halvane/analysis/stats.hpp"

#include "analysis/detail_numeric.hpp"
#include "analysis/detail_tables.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace halvane::analysis::stats {

using frame::DataFrame;
using frame::Series;
namespace d = analysis::detail;

namespace {

// The exchange's own names first, then the common close names; the message lists both, repeats kept.
constexpr std::array<std::string_view, 4> kExchangePriceColumns = {"LCP", "CURRENT", "CLOSE", "Close"};
constexpr std::array<std::string_view, 3> kCommonPriceColumns = {"CLOSE", "Close", "close"};

void require_confidence_level(double level) {
    if (!(level >= 0.0 && level <= 1.0))
        throw ValueError(fmt::format("confidence_level must be between 0 and 1, got {}", util::format_float(level)));
}

/// Values present in `x` that no value of `x` differs from.
bool constant(d::Values x) { return d::present_values_equal(x); }

/// Sums of powers of the deviations from the mean, below this size, are rounding noise.
constexpr double kRoundingNoise = 1e-14;
double zero_out_noise(double v) { return std::fabs(v) < kRoundingNoise ? 0.0 : v; }

double skewness_of(d::Values x) {
    const std::size_t n = d::count_present(x);
    if (n < 3) return d::kNaN;
    if (constant(x)) return 0.0;
    const double mean = d::nan_sum(x) / static_cast<double>(n);
    auto dev = [&](std::size_t i) { return d::present(x[i]) ? x[i] - mean : 0.0; };
    const double m2 = zero_out_noise(d::pairwise_sum(0, x.size(), [&](std::size_t i) {
        const double e = dev(i);
        return e * e;
    }));
    const double m3 = zero_out_noise(d::pairwise_sum(0, x.size(), [&](std::size_t i) {
        const double e = dev(i);
        return e * e * e;
    }));
    if (m2 == 0.0) return 0.0;
    const double dn = static_cast<double>(n);
    return (dn * std::sqrt(dn - 1.0) / (dn - 2.0)) * (m3 / std::pow(m2, 1.5));
}

double kurtosis_of(d::Values x) {
    const std::size_t n = d::count_present(x);
    if (n < 4) return d::kNaN;
    if (constant(x)) return 0.0;
    const double mean = d::nan_sum(x) / static_cast<double>(n);
    auto dev = [&](std::size_t i) { return d::present(x[i]) ? x[i] - mean : 0.0; };
    const double m2 = d::pairwise_sum(0, x.size(), [&](std::size_t i) {
        const double e = dev(i);
        return e * e;
    });
    const double m4 = d::pairwise_sum(0, x.size(), [&](std::size_t i) {
        const double e = dev(i);
        return (e * e) * (e * e);
    });
    const double dn = static_cast<double>(n);
    const double adj = 3.0 * (dn - 1.0) * (dn - 1.0) / ((dn - 2.0) * (dn - 3.0));
    const double numerator = zero_out_noise(dn * (dn + 1.0) * (dn - 1.0) * m4);
    const double denominator = zero_out_noise((dn - 2.0) * (dn - 3.0) * m2 * m2);
    if (denominator == 0.0) return 0.0;
    return numerator / denominator - adj;
}

/// Sample covariance over all rows; NaN when a value is missing. A side whose values are all equal
/// covaries by exactly 0.
double sample_cov(d::Values a, d::Values b) {
    const std::size_t n = a.size();
    if (n < 2) return d::kNaN;
    for (std::size_t i = 0; i < n; ++i)
        if (!d::present(a[i]) || !d::present(b[i])) return d::kNaN;
    if ((constant(a) && std::isfinite(a[0])) || (constant(b) && std::isfinite(b[0]))) return 0.0;
    const double dn = static_cast<double>(n);
    const double ma = d::pairwise_sum(0, n, [&](std::size_t i) { return a[i]; }) / dn;
    const double mb = d::pairwise_sum(0, n, [&](std::size_t i) { return b[i]; }) / dn;
    return d::pairwise_sum(0, n, [&](std::size_t i) { return (a[i] - ma) * (b[i] - mb); }) / (dn - 1.0);
}

double var_of(const std::vector<double>& rets, double confidence_level) {
    if (rets.size() < 10) return d::kNaN;
    std::vector<double> scratch = rets;
    // The level as a percentage and back, as percentiles are asked for.
    return d::percentile_linear(scratch, (confidence_level * 100.0) / 100.0);
}

}  // namespace

namespace detail {

std::string _get_price_column(const DataFrame& df, const ColumnName& column) {
    if (column) {
        if (df.contains(*column)) return *column;
        throw ValueError("Column '" + *column + "' not found in DataFrame. Available columns: " +
                         util::repr_list(df.columns()));
    }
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

Series returns(const DataFrame& df, const ColumnName& column) { return d::to_series(d::table_returns(df, column, true)); }

SymbolMap<Series> returns(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return returns(df, column); });
}

Series volatility(const DataFrame& df, int window, const ColumnName& column) {
    const std::size_t w = d::require_window(window, "window");
    auto r = d::table_returns(df, column, true);
    d::rolling_std(r.values, w, r.values);  // in place: each window reads its values before they go
    return d::to_series(std::move(r));
}

SymbolMap<Series> volatility(const FrameMap& dfs, int window, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return volatility(df, window, column); });
}

double correlation(const DataFrame& df1, const DataFrame& df2, const ColumnName& column) {
    const auto r1 = d::table_returns(df1, column, true);
    const auto r2 = d::table_returns(df2, column, true);
    const auto aligned = d::align(r1, r2);
    if (aligned.size() < 2) return d::kNaN;
    return d::pearson(aligned.first, aligned.second);
}

DataFrame correlation_matrix(const FrameMap& df_dict, const ColumnName& column) {
    if (df_dict.size() < 2) throw ValueError("Need at least 2 stocks to calculate correlation matrix");
    std::vector<d::ReturnValues> rets;
    rets.reserve(df_dict.size());
    for (const auto& [symbol, df] : df_dict) rets.push_back(d::table_returns(df, column, true));
    const std::size_t k = rets.size();
    std::vector<std::vector<double>> cols(k, std::vector<double>(k, d::kNaN));
    for (std::size_t i = 0; i < k; ++i) {
        cols[i][i] = d::pearson(rets[i].values, rets[i].values);
        for (std::size_t j = i + 1; j < k; ++j) {
            const auto aligned = d::align(rets[i], rets[j]);
            cols[i][j] = cols[j][i] = d::pearson(aligned.first, aligned.second);
        }
    }
    std::vector<std::string> keys;
    keys.reserve(k);
    frame::ColumnList columns;
    columns.reserve(k);
    for (std::size_t j = 0; j < k; ++j) {
        keys.push_back(df_dict[j].first);
        columns.emplace_back(df_dict[j].first, frame::Column::float64(std::move(cols[j])));
    }
    return DataFrame::from_columns(std::move(columns), frame::Index(frame::Column::text(std::move(keys))));
}

double beta(const DataFrame& df_stock, const DataFrame& df_market, const ColumnName& column) {
    const auto s = d::table_returns(df_stock, column, true);
    const auto m = d::table_returns(df_market, column, true);
    const auto aligned = d::align(s, m);
    if (aligned.size() < 2) return d::kNaN;
    const double cov = sample_cov(aligned.first, aligned.second);
    const double market_var = d::nan_var(aligned.second, 1);
    if (market_var == 0.0) return d::kNaN;
    return cov / market_var;
}

double skewness(const DataFrame& df, const ColumnName& column) {
    return skewness_of(d::table_returns(df, column, false).values);
}

SymbolMap<double> skewness(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return skewness(df, column); });
}

double kurtosis(const DataFrame& df, const ColumnName& column) {
    return kurtosis_of(d::table_returns(df, column, false).values);
}

SymbolMap<double> kurtosis(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return kurtosis(df, column); });
}

double var(const DataFrame& df, double confidence_level, const ColumnName& column) {
    require_confidence_level(confidence_level);
    return var_of(d::table_returns(df, column, false).values, confidence_level);
}

SymbolMap<double> var(const FrameMap& dfs, double confidence_level, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return var(df, confidence_level, column); });
}

double cvar(const DataFrame& df, double confidence_level, const ColumnName& column) {
    require_confidence_level(confidence_level);
    const auto rets = d::table_returns(df, column, false).values;
    const double cutoff = var_of(rets, confidence_level);
    if (!d::present(cutoff)) return d::kNaN;
    std::size_t n = 0;
    for (const double r : rets) n += r <= cutoff;
    if (n == 0) return d::kNaN;
    const double total = d::pairwise_sum(0, rets.size(), [&](std::size_t i) { return rets[i] <= cutoff ? rets[i] : 0.0; });
    return total / static_cast<double>(n);
}

SymbolMap<double> cvar(const FrameMap& dfs, double confidence_level, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return cvar(df, confidence_level, column); });
}

double autocorrelation(const DataFrame& df, int lag, const ColumnName& column) {
    const auto rets = d::table_returns(df, column, false).values;
    const auto len = static_cast<std::int64_t>(rets.size());
    const auto shift = static_cast<std::int64_t>(lag);
    if (len < shift + 2 || len < 2) return d::kNaN;
    if (shift < -(len - 1))
        throw ValueError(fmt::format("lag must be between {} and {} for {} returns, got {}", -(len - 1), len - 1, len, lag));
    const auto k = static_cast<std::size_t>(shift < 0 ? -shift : shift);
    const d::Values all(rets);
    const std::size_t pairs = rets.size() - k;
    // Pairs (r[t], r[t - lag]): the later element first for a positive lag, the earlier one otherwise.
    if (shift >= 0) return d::pearson(all.subspan(k, pairs), all.subspan(0, pairs));
    return d::pearson(all.subspan(0, pairs), all.subspan(k, pairs));
}

SymbolMap<double> autocorrelation(const FrameMap& dfs, int lag, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return autocorrelation(df, lag, column); });
}

}  // namespace halvane::analysis::stats
