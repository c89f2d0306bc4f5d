/*
 * Computes performance measures from the returns of one table, and applies each single-table
 * measure to a map of tables through for_each_table. Most single-number measures follow one path:
 * rets_of fetches the returns, facts_of gathers the counts, sums and extremes they need, and a
 * small `_of` function turns those facts into the result. performance_summary asks for all the
 * facts at once and feeds them to the same `_of` functions. Measures that yield a series overwrite
 * the return buffer in place and then attach labels. Measures against a benchmark or market skip
 * the facts and work on two aligned return series.
 */
#include "halvane/analysis/performance.hpp"

#include "analysis/detail_numeric.hpp"
#include "analysis/detail_tables.hpp"
#include "halvane/frame/kernels.hpp"

#include <algorithm>
#include <cmath>

namespace halvane::analysis::performance {

using frame::DataFrame;
using frame::Series;
namespace d = analysis::detail;
namespace k = frame::kernels;
using d::kNaN;
using d::kInf;
using d::present;
using d::Values;

namespace {

// calmar_ratio has no parameter for the periods, so its annualizing is fixed here.
// performance_summary has its own constant of the same value; if the two differ, its calmar_ratio
// no longer matches its annualized_return.
constexpr double kCalmarPeriods = 252;

// Keeps the values and drops the rest of the result. Callers pass the temporary straight to
// facts_of, which returns plain numbers and no view, so the buffer may go at the end of that
// expression.
frame::Buffer<double> rets_of(const DataFrame& df, const ColumnName& column) {
    return d::table_returns(df, column).values;
}

/// A sum of block sums with the Kahan-Babuska (Neumaier) compensation; an infinite sum is taken as it
/// is. Values go into a plain block sum first (64 at a time), so the rounding stays that of 64 terms.
struct BlockSum {
    // Terms since the last flush. value() does not look at them, so a flush has to come before any
    // reading.
    double block = 0.0;
    double sum = 0.0;
    double comp = 0.0;

    void add(double x) noexcept { block += x; }
    void flush() noexcept {
        d::compensated_add(sum, comp, block);
        block = 0.0;
    }
    // sum - sum is 0 for a finite sum and NaN for an infinite or NaN one. In that case comp is
    // left out, since it may itself be NaN or of the opposite infinity and would spoil an infinite
    // sum.
    double value() const noexcept { return (sum - sum) == 0.0 ? sum + comp : sum; }
};

/// Count, mean and sample variance of the values that take part: values in a first pass, squared
/// deviations from their mean in a second. Values that are all equal deviate by exactly 0.
struct Moments {
    std::size_t count = 0;
    double first = kNaN;
    // Needed because a rounded mean can miss the common value: three returns of 0.1 sum to
    // 0.30000000000000004, and a third of that is 0.10000000000000002. The tiny deviations would
    // then give a variance just above 0, and the tests for a zero deviation in the ratios would
    // not catch it.
    bool equal = true;
    BlockSum values;
    BlockSum squares;
    double mean = kNaN;
    double var = kNaN;

    /// `first` is the first value that takes part (found beforehand, so that no choice of this pass
    /// depends on the one before).
    void begin(double first_value) noexcept { first = first_value; }
    // Works without a branch: a value that does not take part adds 0 to the count and 0.0 to the
    // sum, and leaves `equal` as it was. A NaN therefore never reaches the sum as long as `take`
    // is false for it.
    void add(double v, bool take) noexcept {
        count += take;
        equal &= (!take) | (v == first);
        values.add(d::select(take, v, 0.0));
    }
    // Needs settle_mean first, and the same `take` for each value as in add, because settle_var
    // divides by the count of the first pass.
    void add_square(double v, bool take) noexcept {
        const double dev = d::select(take, v - mean, 0.0);
        squares.add(dev * dev);
    }
    void settle_mean() noexcept { mean = count ? values.value() / static_cast<double>(count) : kNaN; }
    // For 0.01 and 0.03 the mean is 0.02, the squares sum to 0.0002 and the divisor is 1, so the
    // variance is 0.0002. One value alone has no sample variance and gives NaN, as do equal values
    // that are infinite.
    void settle_var() noexcept {
        if (count < 2) var = kNaN;
        else if (equal) var = (first - first) == 0.0 ? 0.0 : kNaN;
        else var = squares.value() / (static_cast<double>(count) - 1.0);
    }
};

/// What the measures read of a return series, gathered in one pass (two with the deviations). Every
/// measure takes its inputs from here, alone or inside the summary, so both give the same numbers.
struct ReturnFacts {
    std::size_t n = 0;        // returns, missing ones included
    std::size_t present = 0;  // returns that are there
    // total_return_of gives NaN when this is false, even if earlier returns compounded to a usable
    // growth.
    bool last_present = false;
    double growth = 1.0;      // product of (1 + r) over the present returns
    // Stays infinite until a drawdown is seen, so it may be read only when any_drawdown is set.
    double deepest = kInf;    // least drawdown, the peak starting at the initial wealth 1
    bool any_drawdown = false;
    std::size_t wins = 0;
    Moments r;         // of the returns
    Moments excess;    // of r - q
    Moments downside;  // of the negative r - q
    Moments gains;     // of the returns above 0 (count and mean)
    Moments losses;    // of the returns below 0 (count and mean)
};

// Bits that can be combined; kAll is 1 + 2 + 4. A part that is not asked for leaves its fields at
// their defaults (counts 0, means and variances NaN), so each `_of` function must be given facts
// that include its part: the growth and drawdown measures need kWalk, volatility, Sharpe and
// Sortino need kMoments, and the win and profit/loss measures need kTrades.
enum Part : unsigned { kWalk = 1, kMoments = 2, kTrades = 4, kAll = 7 };

constexpr std::size_t kBlock = 64;

// `q` is the hurdle for one period, not a yearly rate, and only the moments use it. The parts are
// chosen at compile time, so the loops carry no code for those left out.
template <unsigned Parts>
ReturnFacts facts_of(Values r, double q = 0.0) {
    constexpr bool walk = (Parts & kWalk) != 0;
    constexpr bool moments = (Parts & kMoments) != 0;
    constexpr bool trades = (Parts & kTrades) != 0;
    ReturnFacts f;
    const std::size_t n = r.size();
    f.n = n;
    // The length test comes first because back() must not be called on an empty series.
    f.last_present = n > 0 && present(r.back());
    // NaN when no value qualifies. That does no harm in Moments: nothing takes part then, so the
    // count stays 0 and both mean and variance come out NaN.
    auto first_where = [&](const auto& take) {
        for (const double v : r)
            if (take(v)) return v;
        return kNaN;
    };
    if constexpr (moments) {
        // The starting values are formed by the same subtraction, v - q, as in the loop below.
        // `equal` compares exactly, so a differently rounded form could make equal values look
        // different.
        const double first_return = first_where([](double v) { return present(v); });
        f.r.begin(first_return);
        f.excess.begin(first_return - q);
        f.downside.begin(first_where([q](double v) { return v - q < 0; }) - q);
    }
    if constexpr (trades) {
        f.gains.begin(first_where([](double v) { return v > 0; }));
        f.losses.begin(first_where([](double v) { return v < 0; }));
    }
    double peak = 1.0;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t end = std::min(start + kBlock, n);
        for (std::size_t i = start; i < end; ++i) {
            const double v = r[i];
            const bool p = present(v);
            f.present += p;
            if constexpr (walk) {
                // Returns are all present or all missing, so this test does not mispredict.
                if (p) {
                    // Returns of 0.10 and -0.20 take growth to 1.1 and then 0.88 while the peak
                    // stays at 1.1, so the drawdown is -0.22 / 1.1 = -0.2. The peak is raised
                    // before the drawdown is taken, so a new high gives 0 and no drawdown is
                    // positive.
                    f.growth *= 1.0 + v;
                    peak = f.growth > peak ? f.growth : peak;
                    const double dd = (f.growth - peak) / peak;
                    f.deepest = dd < f.deepest ? dd : f.deepest;
                    // Once growth is infinite the drawdown is NaN. It fails the comparison above
                    // and leaves `deepest` alone, and it does not count as a drawdown here.
                    f.any_drawdown |= present(dd);
                }
            }
            if constexpr (moments) {
                const double e = v - q;
                f.r.add(v, p);
                f.excess.add(e, p);
                // No test for a missing return is needed, since NaN < 0 is false.
                f.downside.add(e, e < 0);
            }
            if constexpr (trades) {
                // A return of exactly 0 is neither a win nor a loss, but it still counts in
                // `present`. Returns of 0.01, 0, -0.01 and 0.02 make 2 wins out of 4, a win rate
                // of 0.5.
                f.wins += v > 0;
                f.gains.add(v, v > 0);
                f.losses.add(v, v < 0);
            }
        }
        // Runs after the last, shorter block too, so nothing is left behind when the means are
        // settled.
        if constexpr (moments) {
            f.r.values.flush();
            f.excess.values.flush();
            f.downside.values.flush();
        }
        if constexpr (trades) {
            f.gains.values.flush();
            f.losses.values.flush();
        }
    }
    // The deviations need the final means, hence a second pass over the returns with the same
    // conditions as the first.
    if constexpr (moments) {
        f.r.settle_mean();
        f.excess.settle_mean();
        f.downside.settle_mean();
        for (std::size_t start = 0; start < n; start += kBlock) {
            const std::size_t end = std::min(start + kBlock, n);
            for (std::size_t i = start; i < end; ++i) {
                const double v = r[i];
                const double e = v - q;
                f.r.add_square(v, present(v));
                f.excess.add_square(e, present(v));
                f.downside.add_square(e, e < 0);
            }
            f.r.squares.flush();
            f.excess.squares.flush();
            f.downside.squares.flush();
        }
        f.r.settle_var();
        f.excess.settle_var();
        f.downside.settle_var();
    }
    if constexpr (trades) {
        f.gains.settle_mean();
        f.losses.settle_mean();
    }
    return f;
}

double total_return_of(const ReturnFacts& f) { return f.last_present ? f.growth - 1.0 : kNaN; }

// The result is 0 or negative; the ratios that divide by it take its absolute value.
double max_drawdown_of(const ReturnFacts& f) { return f.any_drawdown ? f.deepest : kNaN; }

// Compounds the growth to a full year: 1.1 over 126 returns at 252 periods is 1.1 squared less 1,
// or 0.21. Missing returns count in the length. A negative growth, from a return below -1, gives
// NaN when the exponent is not a whole number.
double annualized_return_of(const ReturnFacts& f, double periods_per_year) {
    if (f.n < 2 || f.present == 0) return kNaN;
    return std::pow(f.growth, periods_per_year / static_cast<double>(f.n)) - 1.0;
}

// The deviation grows with the square root of time: 0.01 per period at 252 periods is about 0.159.
// With fewer than two present returns the variance is NaN and passes through to the result.
double annualized_volatility_of(const ReturnFacts& f, double periods_per_year) {
    if (f.n < 2) return kNaN;
    return std::sqrt(f.r.var) * std::sqrt(periods_per_year);
}

double sharpe_of(const ReturnFacts& f, double periods_per_year) {
    if (f.n < 2) return kNaN;
    const double sd = std::sqrt(f.excess.var);
    // Relies on equal returns having a variance of exactly 0; a rounding remnant here would
    // produce an enormous ratio instead of NaN.
    if (sd == 0.0) return kNaN;
    return f.excess.mean / sd * std::sqrt(periods_per_year);
}

// The divisor is the sample deviation of the negative excess returns about their own mean, while
// the numerator is the mean of all excess returns. Excess returns of 0.03, -0.01 and -0.03 give
// -0.00333 / 0.01414, about -0.236 before annualizing. A single negative one has no sample
// variance, so the result is NaN.
double sortino_of(const ReturnFacts& f, double periods_per_year) {
    if (f.n < 2 || f.downside.count == 0) return kNaN;
    const double downside_deviation = std::sqrt(f.downside.var);
    if (downside_deviation == 0.0) return kNaN;
    return f.excess.mean / downside_deviation * std::sqrt(periods_per_year);
}

double recovery_of(const ReturnFacts& f) {
    const double m = std::fabs(max_drawdown_of(f));
    if (m == 0.0) return kNaN;
    return total_return_of(f) / m;
}

double calmar_of(const ReturnFacts& f) {
    if (f.n < 2) return kNaN;
    const double m = std::fabs(max_drawdown_of(f));
    if (m == 0.0) return kNaN;
    return annualized_return_of(f, kCalmarPeriods) / m;
}

double win_rate_of(const ReturnFacts& f) {
    if (f.present == 0) return kNaN;
    return static_cast<double>(f.wins) / static_cast<double>(f.present);
}

// Gains of 0.02 and 0.04 against a single loss of -0.015 give 0.03 / 0.015 = 2. It compares
// average sizes, not totals, so how often each side occurs has no weight.
double profit_loss_of(const ReturnFacts& f) {
    if (f.gains.count == 0 || f.losses.count == 0) return kNaN;
    const double avg_loss = std::fabs(f.losses.mean);
    if (avg_loss == 0.0) return kNaN;
    return f.gains.mean / avg_loss;
}

/// Calls visit(i, drawdown) for every return, NaN where the return is missing; the same steps as the
/// walk of facts_of. Return i is read before its visit, so the visit may write over it.
template <class Visit>
void walk_drawdown(Values r, const Visit& visit) {
    double wealth = 1.0;
    double peak = 1.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Wealth and peak are kept across a missing return, so the next present one continues from
        // the same level.
        if (!present(r[i])) {
            visit(i, kNaN);
            continue;
        }
        wealth *= 1.0 + r[i];
        peak = wealth > peak ? wealth : peak;
        visit(i, (wealth - peak) / peak);
    }
}

}  // namespace

// Replaces each return with the compounded return so far: 0.10 and -0.20 become 0.10 and -0.12. A
// missing return stays NaN and does not end the compounding.
Series cumulative_returns(const DataFrame& df, const ColumnName& column) {
    auto r = d::table_returns(df, column);
    double wealth = 1.0;
    for (double& v : r.values) {
        if (!present(v)) continue;
        wealth *= 1.0 + v;
        v = wealth - 1.0;
    }
    return d::to_series(df, std::move(r));
}

SymbolMap<Series> cumulative_returns(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return cumulative_returns(df, column); });
}

double annualized_return(const DataFrame& df, const ColumnName& column, double periods_per_year) {
    return annualized_return_of(facts_of<kWalk>(rets_of(df, column)), periods_per_year);
}

SymbolMap<double> annualized_return(const FrameMap& dfs, const ColumnName& column, double periods_per_year) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return annualized_return(df, column, periods_per_year); });
}

double annualized_volatility(const DataFrame& df, const ColumnName& column, double periods_per_year) {
    return annualized_volatility_of(facts_of<kMoments>(rets_of(df, column)), periods_per_year);
}

SymbolMap<double> annualized_volatility(const FrameMap& dfs, const ColumnName& column, double periods_per_year) {
    return d::for_each_table(dfs,
                             [&](const DataFrame& df) { return annualized_volatility(df, column, periods_per_year); });
}

double sharpe_ratio(const DataFrame& df, double risk_free_rate, const ColumnName& column, double periods_per_year) {
    // The yearly rate is split by plain division, without compounding: 0.0252 over 252 periods is
    // 0.0001 per period.
    return sharpe_of(facts_of<kMoments>(rets_of(df, column), risk_free_rate / periods_per_year), periods_per_year);
}

SymbolMap<double> sharpe_ratio(const FrameMap& dfs, double risk_free_rate, const ColumnName& column,
                               double periods_per_year) {
    return d::for_each_table(
        dfs, [&](const DataFrame& df) { return sharpe_ratio(df, risk_free_rate, column, periods_per_year); });
}

double sortino_ratio(const DataFrame& df, double risk_free_rate, const ColumnName& column, double periods_per_year) {
    return sortino_of(facts_of<kMoments>(rets_of(df, column), risk_free_rate / periods_per_year), periods_per_year);
}

SymbolMap<double> sortino_ratio(const FrameMap& dfs, double risk_free_rate, const ColumnName& column,
                                double periods_per_year) {
    return d::for_each_table(
        dfs, [&](const DataFrame& df) { return sortino_ratio(df, risk_free_rate, column, periods_per_year); });
}

Series drawdown(const DataFrame& df, const ColumnName& column) {
    auto r = d::table_returns(df, column);
    walk_drawdown(r.values, [&](std::size_t i, double v) { r.values[i] = v; });
    return d::to_series(df, std::move(r));
}

SymbolMap<Series> drawdown(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return drawdown(df, column); });
}

double max_drawdown(const DataFrame& df, const ColumnName& column) {
    return max_drawdown_of(facts_of<kWalk>(rets_of(df, column)));
}

SymbolMap<double> max_drawdown(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return max_drawdown(df, column); });
}

// Counts the returns in a row that end below the peak: 0.1, -0.2, 0.1, 0.2 gives 0, 1, 2, 0, as
// the last one passes the old peak. A missing return yields 0 and restarts the count, because NaN
// < 0 is false.
Series drawdown_duration(const DataFrame& df, const ColumnName& column) {
    auto r = d::table_returns(df, column);
    double current = 0.0;
    walk_drawdown(r.values, [&](std::size_t i, double dd) {
        current = dd < 0 ? current + 1.0 : 0.0;
        r.values[i] = current;
    });
    // The labels are made from `r` while it is still whole; the next statement moves its values
    // away.
    frame::Index labels = d::return_labels(df, r);
    return Series(std::move(labels), std::move(r.values));
}

SymbolMap<Series> drawdown_duration(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return drawdown_duration(df, column); });
}

double recovery_factor(const DataFrame& df, const ColumnName& column) {
    return recovery_of(facts_of<kWalk>(rets_of(df, column)));
}

SymbolMap<double> recovery_factor(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return recovery_factor(df, column); });
}

double calmar_ratio(const DataFrame& df, const ColumnName& column) {
    return calmar_of(facts_of<kWalk>(rets_of(df, column)));
}

SymbolMap<double> calmar_ratio(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return calmar_ratio(df, column); });
}

// The stock's returns are overwritten with the differences to the benchmark. No period count
// enters, so unlike sharpe_ratio the result is not annualized.
double information_ratio(const DataFrame& df_stock, const DataFrame& df_benchmark, const ColumnName& column) {
    auto aligned = d::aligned_returns(df_stock, df_benchmark, column);
    if (aligned.size() < 2) return kNaN;
    auto& active = aligned.first;
    for (std::size_t i = 0; i < active.size(); ++i) active[i] -= aligned.second[i];
    const double tracking_error = k::std_dev(active);
    if (tracking_error == 0.0) return kNaN;
    return d::nan_mean(active) / tracking_error;
}

double treynor_ratio(const DataFrame& df_stock, const DataFrame& df_market, double risk_free_rate,
                     const ColumnName& column, double periods_per_year) {
    const auto aligned = d::aligned_returns(df_stock, df_market, column);
    if (aligned.size() < 2) return kNaN;
    const double excess_return = d::nan_mean(aligned.first) - risk_free_rate / periods_per_year;
    const double stock_beta = d::beta_of(aligned);
    // Both cases give NaN: a beta of 0 cannot divide, and a missing beta has no meaning as a
    // divisor. The result is per period, as only the risk-free rate is scaled.
    if (stock_beta == 0.0 || !present(stock_beta)) return kNaN;
    return excess_return / stock_beta;
}

double jensen_alpha(const DataFrame& df_stock, const DataFrame& df_market, double risk_free_rate,
                    const ColumnName& column, double periods_per_year) {
    const auto aligned = d::aligned_returns(df_stock, df_market, column);
    if (aligned.size() < 2) return kNaN;
    const double risk_free_daily = risk_free_rate / periods_per_year;
    const double stock_beta = d::beta_of(aligned);
    if (!present(stock_beta)) return kNaN;
    const double expected_return = risk_free_daily + stock_beta * (d::nan_mean(aligned.second) - risk_free_daily);
    return d::nan_mean(aligned.first) - expected_return;
}

double win_rate(const DataFrame& df, const ColumnName& column) {
    return win_rate_of(facts_of<kTrades>(rets_of(df, column)));
}

SymbolMap<double> win_rate(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return win_rate(df, column); });
}

double profit_loss_ratio(const DataFrame& df, const ColumnName& column) {
    return profit_loss_of(facts_of<kTrades>(rets_of(df, column)));
}

SymbolMap<double> profit_loss_ratio(const FrameMap& dfs, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return profit_loss_ratio(df, column); });
}

frame::Value::Map performance_summary(const DataFrame& df, double risk_free_rate, const ColumnName& column) {
    // Every entry depends on the returns alone: they are computed once for all ten.
    constexpr double periods = 252;
    // One hurdle serves the whole pass: it shifts only the excess and downside moments, so the
    // growth, drawdown and win entries do not depend on the risk-free rate.
    const ReturnFacts f = facts_of<kAll>(rets_of(df, column), risk_free_rate / periods);
    frame::Value::Map summary;
    summary.reserve(10);
    summary.emplace_back("total_return", total_return_of(f));
    summary.emplace_back("annualized_return", annualized_return_of(f, periods));
    summary.emplace_back("annualized_volatility", annualized_volatility_of(f, periods));
    summary.emplace_back("sharpe_ratio", sharpe_of(f, periods));
    summary.emplace_back("sortino_ratio", sortino_of(f, periods));
    summary.emplace_back("calmar_ratio", calmar_of(f));
    summary.emplace_back("max_drawdown", max_drawdown_of(f));
    summary.emplace_back("win_rate", win_rate_of(f));
    summary.emplace_back("profit_loss_ratio", profit_loss_of(f));
    summary.emplace_back("recovery_factor", recovery_of(f));
    return summary;
}

SymbolMap<frame::Value::Map> performance_summary(const FrameMap& dfs, double risk_free_rate, const ColumnName& column) {
    return d::for_each_table(dfs, [&](const DataFrame& df) { return performance_summary(df, risk_free_rate, column); });
}

}  // namespace halvane::analysis::performance
