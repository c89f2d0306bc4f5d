#include "halvane/analysis/performance.hpp"

#include "analysis/detail_numeric.hpp"
#include "analysis/detail_tables.hpp"

#include <cmath>

namespace halvane::analysis::performance {

using frame::DataFrame;
using frame::Series;
namespace d = analysis::detail;
using d::kNaN;
using d::present;
using d::Values;

namespace {

constexpr double kCalmarPeriods = 252;

std::vector<double> rets_of(const DataFrame& df, const ColumnName& column) {
    return d::table_returns(df, column, false).values;
}

/// Wealth after the last return (the running product of 1 + r); NaN when the last return is missing
/// or there is none.
double final_wealth(Values r) {
    if (r.empty() || !present(r.back())) return kNaN;
    double wealth = 1.0;
    for (const double v : r)
        if (present(v)) wealth *= 1.0 + v;
    return wealth;
}

/// Calls visit(i, drawdown) for every return, NaN where the return is missing. The peak starts at the
/// wealth before the first return.
template <class Visit>
void walk_drawdown(Values r, const Visit& visit) {
    double wealth = 1.0;
    double peak = 1.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (!present(r[i])) {
            visit(i, kNaN);
            continue;
        }
        wealth *= 1.0 + r[i];
        if (wealth > peak) peak = wealth;
        visit(i, (wealth - peak) / peak);
    }
}

double max_drawdown_of(Values r) {
    double deepest = kNaN;
    walk_drawdown(r, [&](std::size_t, double dd) {
        if (present(dd) && !(deepest <= dd)) deepest = dd;
    });
    return deepest;
}

double annualized_return_of(Values r, double periods_per_year) {
    if (r.size() < 2 || d::count_present(r) == 0) return kNaN;
    double growth = 1.0;
    for (const double v : r)
        if (present(v)) growth *= 1.0 + v;
    return std::pow(growth, periods_per_year / static_cast<double>(r.size())) - 1.0;
}

double annualized_volatility_of(Values r, double periods_per_year) {
    if (r.size() < 2) return kNaN;
    return d::nan_std(r) * std::sqrt(periods_per_year);
}

double sharpe_of(Values r, double risk_free_rate, double periods_per_year) {
    if (r.size() < 2) return kNaN;
    const double q = risk_free_rate / periods_per_year;
    auto excess = [&](std::size_t i) { return r[i] - q; };
    const double sd = std::sqrt(d::mapped_var(r.size(), excess));
    if (sd == 0.0) return kNaN;
    return d::mapped_mean(r.size(), excess) / sd * std::sqrt(periods_per_year);
}

double sortino_of(Values r, double risk_free_rate, double periods_per_year) {
    if (r.size() < 2) return kNaN;
    const double q = risk_free_rate / periods_per_year;
    auto excess = [&](std::size_t i) { return r[i] - q; };
    auto downside = [&](std::size_t i) {
        const double e = r[i] - q;
        return e < 0 ? e : kNaN;
    };
    if (d::mapped_count(r.size(), downside) == 0) return kNaN;
    const double downside_deviation = std::sqrt(d::mapped_var(r.size(), downside));
    if (downside_deviation == 0.0) return kNaN;
    return d::mapped_mean(r.size(), excess) / downside_deviation * std::sqrt(periods_per_year);
}

double recovery_of(Values r) {
    const double total = final_wealth(r) - 1.0;
    const double m = std::fabs(max_drawdown_of(r));
    if (m == 0.0) return kNaN;
    return total / m;
}

double calmar_of(Values r) {
    if (r.size() < 2) return kNaN;
    const double annual = annualized_return_of(r, kCalmarPeriods);
    const double m = std::fabs(max_drawdown_of(r));
    if (m == 0.0) return kNaN;
    return annual / m;
}

double win_rate_of(Values r) {
    const std::size_t n = d::count_present(r);
    if (n == 0) return kNaN;
    std::size_t wins = 0;
    for (const double v : r) wins += v > 0;
    return static_cast<double>(wins) / static_cast<double>(n);
}

double profit_loss_of(Values r) {
    auto gains = [&](std::size_t i) { return r[i] > 0 ? r[i] : kNaN; };
    auto losses = [&](std::size_t i) { return r[i] < 0 ? r[i] : kNaN; };
    const double avg_gain = d::mapped_mean(r.size(), gains);
    const double avg_loss = std::fabs(d::mapped_mean(r.size(), losses));
    if (!present(avg_gain) || !present(avg_loss) || avg_loss == 0.0) return kNaN;
    return avg_gain / avg_loss;
}

}  // namespace

Series cumulative_returns(const DataFrame& df, const ColumnName& column) {
    auto r = d::table_returns(df, column, true);
    double wealth = 1.0;
    for (double& v : r.values) {
        if (!present(v)) continue;
        wealth *= 1.0 + v;
        v = wealth - 1.0;
    }
    return d::to_series(std::move(r));
}

SymbolMap<Series> cumulative_returns(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return cumulative_returns(df, column); });
}

double annualized_return(const DataFrame& df, const ColumnName& column, double periods_per_year) {
    return annualized_return_of(rets_of(df, column), periods_per_year);
}

SymbolMap<double> annualized_return(const FrameMap& dfs, const ColumnName& column, double periods_per_year) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return annualized_return(df, column, periods_per_year); });
}

double annualized_volatility(const DataFrame& df, const ColumnName& column, double periods_per_year) {
    return annualized_volatility_of(rets_of(df, column), periods_per_year);
}

SymbolMap<double> annualized_volatility(const FrameMap& dfs, const ColumnName& column, double periods_per_year) {
    return d::for_each_table(dfs,
                             [&](const DataFrame& df) { return annualized_volatility(df, column, periods_per_year); });
}

double sharpe_ratio(const DataFrame& df, double risk_free_rate, const ColumnName& column, double periods_per_year) {
    return sharpe_of(rets_of(df, column), risk_free_rate, periods_per_year);
}

SymbolMap<double> sharpe_ratio(const FrameMap& dfs, double risk_free_rate, const ColumnName& column,
                               double periods_per_year) {
    return d::for_each_table(
        dfs, [&](const DataFrame& df) { return sharpe_ratio(df, risk_free_rate, column, periods_per_year); });
}

double sortino_ratio(const DataFrame& df, double risk_free_rate, const ColumnName& column, double periods_per_year) {
    return sortino_of(rets_of(df, column), risk_free_rate, periods_per_year);
}

SymbolMap<double> sortino_ratio(const FrameMap& dfs, double risk_free_rate, const ColumnName& column,
                                double periods_per_year) {
    return d::for_each_table(
        dfs, [&](const DataFrame& df) { return sortino_ratio(df, risk_free_rate, column, periods_per_year); });
}

Series drawdown(const DataFrame& df, const ColumnName& column) {
    auto r = d::table_returns(df, column, true);
    std::vector<double> dd(r.values.size());
    walk_drawdown(r.values, [&](std::size_t i, double v) { dd[i] = v; });
    r.values = std::move(dd);
    return d::to_series(std::move(r));
}

SymbolMap<Series> drawdown(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return drawdown(df, column); });
}

double max_drawdown(const DataFrame& df, const ColumnName& column) { return max_drawdown_of(rets_of(df, column)); }

SymbolMap<double> max_drawdown(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return max_drawdown(df, column); });
}

Series drawdown_duration(const DataFrame& df, const ColumnName& column) {
    auto r = d::table_returns(df, column, true);
    std::vector<double> runs(r.values.size());
    double current = 0.0;
    walk_drawdown(r.values, [&](std::size_t i, double dd) {
        current = dd < 0 ? current + 1.0 : 0.0;
        runs[i] = current;
    });
    return Series(std::move(r.index), std::move(runs));
}

SymbolMap<Series> drawdown_duration(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return drawdown_duration(df, column); });
}

double recovery_factor(const DataFrame& df, const ColumnName& column) { return recovery_of(rets_of(df, column)); }

SymbolMap<double> recovery_factor(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return recovery_factor(df, column); });
}

double calmar_ratio(const DataFrame& df, const ColumnName& column) { return calmar_of(rets_of(df, column)); }

SymbolMap<double> calmar_ratio(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return calmar_ratio(df, column); });
}

double information_ratio(const DataFrame& df_stock, const DataFrame& df_benchmark, const ColumnName& column) {
    const auto s = d::table_returns(df_stock, column, true);
    const auto b = d::table_returns(df_benchmark, column, true);
    const auto aligned = d::align(s, b);
    const std::size_t n = aligned.size();
    if (n < 2) return kNaN;
    auto active = [&](std::size_t i) { return aligned.first[i] - aligned.second[i]; };
    const double tracking_error = std::sqrt(d::mapped_var(n, active));
    if (tracking_error == 0.0) return kNaN;
    return d::mapped_mean(n, active) / tracking_error;
}

double treynor_ratio(const DataFrame& df_stock, const DataFrame& df_market, double risk_free_rate,
                     const ColumnName& column, double periods_per_year) {
    const auto s = d::table_returns(df_stock, column, true);
    const auto m = d::table_returns(df_market, column, true);
    const auto aligned = d::align(s, m);
    if (aligned.size() < 2) return kNaN;
    const double excess_return = d::nan_mean(aligned.first) - risk_free_rate / periods_per_year;
    const double stock_beta = stats::beta(df_stock, df_market, column);
    if (stock_beta == 0.0 || !present(stock_beta)) return kNaN;
    return excess_return / stock_beta;
}

double jensen_alpha(const DataFrame& df_stock, const DataFrame& df_market, double risk_free_rate,
                    const ColumnName& column, double periods_per_year) {
    const auto s = d::table_returns(df_stock, column, true);
    const auto m = d::table_returns(df_market, column, true);
    const auto aligned = d::align(s, m);
    if (aligned.size() < 2) return kNaN;
    const double risk_free_daily = risk_free_rate / periods_per_year;
    const double stock_beta = stats::beta(df_stock, df_market, column);
    if (!present(stock_beta)) return kNaN;
    const double expected_return = risk_free_daily + stock_beta * (d::nan_mean(aligned.second) - risk_free_daily);
    return d::nan_mean(aligned.first) - expected_return;
}

double win_rate(const DataFrame& df, const ColumnName& column) { return win_rate_of(rets_of(df, column)); }

SymbolMap<double> win_rate(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return win_rate(df, column); });
}

double profit_loss_ratio(const DataFrame& df, const ColumnName& column) { return profit_loss_of(rets_of(df, column)); }

SymbolMap<double> profit_loss_ratio(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return profit_loss_ratio(df, column); });
}

frame::Value::Map performance_summary(const DataFrame& df, double risk_free_rate, const ColumnName& column) {
    // Every entry depends on the returns alone, so they are computed once for all ten.
    const std::vector<double> r = rets_of(df, column);
    constexpr double periods = 252;
    frame::Value::Map summary;
    summary.reserve(10);
    summary.emplace_back("total_return", final_wealth(r) - 1.0);
    summary.emplace_back("annualized_return", annualized_return_of(r, periods));
    summary.emplace_back("annualized_volatility", annualized_volatility_of(r, periods));
    summary.emplace_back("sharpe_ratio", sharpe_of(r, risk_free_rate, periods));
    summary.emplace_back("sortino_ratio", sortino_of(r, risk_free_rate, periods));
    summary.emplace_back("calmar_ratio", calmar_of(r));
    summary.emplace_back("max_drawdown", max_drawdown_of(r));
    summary.emplace_back("win_rate", win_rate_of(r));
    summary.emplace_back("profit_loss_ratio", profit_loss_of(r));
    summary.emplace_back("recovery_factor", recovery_of(r));
    return summary;
}

SymbolMap<frame::Value::Map> performance_summary(const FrameMap& dfs, double risk_free_rate, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return performance_summary(df, risk_free_rate, column); });
}

}  // namespace halvane::analysis::performance
