// Return, drawdown, benchmark-relative and trade measures, and the performance summary.

#include "halvane/analysis/performance.hpp"

#include "halvane/core/errors.hpp"
#include "tables.hpp"

#include <gtest/gtest.h>

namespace perf = halvane::analysis::performance;
using halvane::ValueError;
using halvane::analysis::FrameMap;
using namespace analysis_tests;

namespace {

// Returns 0.1, -0.1, 0.1, -0.05, 0.2.
const Vec kSix = {100, 110, 99, 108.9, 103.455, 124.146};

// The order is part of the result: the summary tests compare the keys position by position, and
// one of them reads the Sharpe ratio by its index.
const std::vector<std::string> kSummaryKeys = {"total_return",  "annualized_return", "annualized_volatility",
                                               "sharpe_ratio",  "sortino_ratio",     "calmar_ratio",
                                               "max_drawdown",  "win_rate",          "profit_loss_ratio",
                                               "recovery_factor"};

}  // namespace

// The mean return is 0.05 and the squared deviations add to 0.06, so the sample deviation is
// sqrt(0.06 / 4) = 0.12247, and times sqrt(252) that is 1.94422. The Sharpe ratio at rate 0 is
// 0.05 / 0.12247 * sqrt(252) = 6.4807; the default rate of 0.08 first takes 0.08 / 252 off each
// return.
TEST(ReturnMeasures, SixPriceExample) {
    const DataFrame df = prices(kSix);
    const Series cum = perf::cumulative_returns(df);
    expect_values(cum, {0.1, -0.01, 0.089, 0.03455, 0.24146}, 1e-13);
    EXPECT_EQ(cum.name(), "CLOSE");
    expect_number(perf::annualized_volatility(df), 1.9442222095223585, 1e-12);
    expect_number(perf::sharpe_ratio(df), 6.439593138417969, 1e-12);
    // The divisor is the sample deviation of the negative excess returns alone, here those of -0.1
    // and -0.05. Subtracting a constant rate does not change it, so the two Sortino values differ
    // only in the mean above it.
    expect_number(perf::sortino_ratio(df), 22.30740499162369, 1e-12);
    expect_number(perf::sharpe_ratio(df, 0.0), 6.4807406984078595, 1e-12);
    expect_number(perf::sortino_ratio(df, 0.0), 22.44994432064365, 1e-12);
    // With 5 periods to the year the five returns make up exactly one year, so the annualized
    // return is the total return. The default of 252 raises the same growth to the power 252 / 5.
    expect_number(perf::annualized_return(df, std::nullopt, 5), 0.24146, 1e-12);
    expect_number(perf::annualized_return(df), std::pow(1.24146, 252.0 / 5) - 1, 1e-12);
}

TEST(ReturnMeasures, ShortAndDegenerateTables) {
    struct Case {
        const char* what;
        Vec p;
        Vec cumulative;
        double annual_return, annual_vol, sharpe, sortino;
    };
    // One return is too few for an annual figure or a deviation, but still has a cumulative value.
    // A table of one row gives one NaN row, while a table without rows gives an empty series.
    const Case cases[] = {
        {"two rows: one return", {100, 105}, {0.05}, NaN, NaN, NaN, NaN},
        {"one row", {100}, {NaN}, NaN, NaN, NaN, NaN},
        {"no rows", {}, {}, NaN, NaN, NaN, NaN},
        // No return is present, so no return was earned either.
        {"no price at all", {NaN, NaN, NaN}, {NaN, NaN, NaN}, NaN, NaN, NaN, NaN},
        // Every excess return is the same -q: their deviation is exactly 0, not rounding noise.
        {"constant prices", {5, 5, 5, 5}, {0, 0, 0}, 0.0, 0.0, NaN, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataFrame df = prices(c.p);
        expect_values(perf::cumulative_returns(df), c.cumulative);
        expect_number(perf::annualized_return(df), c.annual_return);
        expect_number(perf::annualized_volatility(df), c.annual_vol);
        expect_number(perf::sharpe_ratio(df), c.sharpe);
        expect_number(perf::sortino_ratio(df), c.sortino);
        // The same expectations hold at rate 0: where there is no deviation to divide by, the rate
        // cannot bring one about. Constant prices then have excess returns of 0 and no negative
        // one at all.
        expect_number(perf::sharpe_ratio(df, 0.0), c.sharpe);
        expect_number(perf::sortino_ratio(df, 0.0), c.sortino);
    }
    // A single negative excess return has no sample deviation.
    const DataFrame one_loss = from_returns({0.1, -0.1, 0.2});
    expect_number(perf::sortino_ratio(one_loss, 0.0), NaN);
    // The same table does have a Sharpe ratio, since that uses the deviation of all three returns:
    // 0.06667 / 0.15275 * sqrt(252) = 6.928.
    expect_number(perf::sharpe_ratio(one_loss, 0.0), 6.928203230275508, 1e-12);
}

TEST(ReturnMeasures, MapsApplyTheirArgumentsToEveryTable) {
    const FrameMap tables = {{"A", prices(kSix)}, {"B", from_returns({0.02, -0.01, 0.03, -0.02})}};
    const auto sharpe = perf::sharpe_ratio(tables, 0.05);
    ASSERT_EQ(sharpe.size(), 2u);
    EXPECT_EQ(sharpe[0].first, "A");
    EXPECT_EQ(sharpe[1].first, "B");
    // Exact equality, because the map form should run the same computation for each table and not
    // one of its own.
    EXPECT_EQ(sharpe[0].second, perf::sharpe_ratio(tables[0].second, 0.05));
    EXPECT_EQ(sharpe[1].second, perf::sharpe_ratio(tables[1].second, 0.05));
    // Guards against a map form that drops the rate and falls back to the default, which the size
    // and key checks would not notice.
    EXPECT_NE(sharpe[1].second, perf::sharpe_ratio(tables[1].second));
    const auto annual = perf::annualized_return(tables, std::nullopt, 5);
    expect_number(annual[0].second, 0.24146, 1e-12);
    const auto cum = perf::cumulative_returns(tables);
    EXPECT_TRUE(cum[1].second.equals(perf::cumulative_returns(tables[1].second)));
}

// Wealth starts at 1, and each drawdown is measured from the highest wealth so far. For the six
// prices the peak is 1.1 until the last row: 0.99 / 1.1 - 1 = -0.1 and 1.03455 / 1.1 - 1 =
// -0.0595. The duration counts the rows since that peak and returns to 0 at a new one.
TEST(Drawdown, MeasuresFromTheInitialWealth) {
    struct Case {
        const char* what;
        Vec p;
        Vec drawdown, duration;
        double max_dd, recovery, calmar;
    };
    const double six_annual = std::pow(1.24146, 252.0 / 5) - 1;
    // Recovery is the total return over the size of the deepest fall, 0.24146 / 0.1 = 2.4146, and
    // Calmar puts the annualized return on top instead. Without a fall both are NaN, not infinite.
    // With two rows recovery exists, -0.1 / 0.1 = -1, but Calmar does not, as one return has no
    // annualized value.
    const Case cases[] = {
        {"six prices", kSix, {0, -0.1, -0.01, -0.0595, 0}, {0, 1, 2, 3, 0}, -0.1, 2.4146, six_annual / 0.1},
        // The first period's fall counts: the peak starts at the wealth put in.
        {"a fall in the first period", {100, 90, 99, 108}, {-0.1, -0.01, 0}, {1, 2, 0}, -0.1, 0.8, 6410.893416360548},
        {"never below a peak", {1, 2, 3}, {0, 0}, {0, 0}, 0.0, NaN, NaN},
        {"two rows", {100, 90}, {-0.1}, {1}, -0.1, -1.0, NaN},
        {"one row", {100}, {NaN}, {0}, NaN, NaN, NaN},
        {"no rows", {}, {}, {}, NaN, NaN, NaN},
        {"no price at all", {NaN, NaN, NaN}, {NaN, NaN, NaN}, {0, 0, 0}, NaN, NaN, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataFrame df = prices(c.p);
        const Series dd = perf::drawdown(df);
        expect_values(dd, c.drawdown, 1e-13);
        EXPECT_EQ(dd.name(), "CLOSE");
        const Series dur = perf::drawdown_duration(df);
        expect_values(dur, c.duration, 0.0);
        // The drawdown keeps the name of the price column, but a duration counts rows and is no
        // price, so it carries no name.
        EXPECT_FALSE(dur.name().has_value());
        expect_number(perf::max_drawdown(df), c.max_dd, 1e-13);
        expect_number(perf::recovery_factor(df), c.recovery, 1e-12);
        expect_number(perf::calmar_ratio(df), c.calmar, 1e-12);
    }
    // Losses give negative ratios.
    const DataFrame down = prices({100, 120, 90, 95});
    // The total return is -0.05 and the deepest fall, from 120 to 90, is 0.25, which gives -0.2.
    // The fall enters by its size; with its own sign a loss would come out positive.
    EXPECT_LT(perf::recovery_factor(down), 0);
    EXPECT_LT(perf::calmar_ratio(down), 0);
}

TEST(BenchmarkRatios, OverSharedLabels) {
    const DataFrame market = from_returns({0.01, 0.03, -0.02});
    const DataFrame stock = from_returns({0.02, 0.06, -0.04});  // beta 2
    const double q = 0.08 / 252;
    // These ratios stay per period and are not annualized: the active returns 0.01, 0.03 and -0.02
    // have the mean 0.00667 and the sample deviation 0.02517, giving 0.2649.
    expect_number(perf::information_ratio(stock, market), 0.26490647141300877, 1e-12);
    expect_number(perf::treynor_ratio(stock, market), (0.04 / 3 - q) / 2, 1e-12);
    // The stock earns twice the market, so with a mean market return m its alpha is 2m - q - 2 *
    // (m - q) = q.
    expect_number(perf::jensen_alpha(stock, market), q, 1e-13);

    // A stock that never moves against a moving market: beta 0.
    const DataFrame still = prices({50, 50, 50, 50});
    // Treynor divides by beta, so a beta of 0 leaves no ratio, while alpha still exists: the stock
    // earned 0 where the rate asked for q.
    expect_number(perf::treynor_ratio(still, market), NaN);
    EXPECT_EQ(perf::jensen_alpha(still, market), -q);
    // A market that never moves: no beta, but the information ratio still has a tracking error.
    expect_number(perf::treynor_ratio(stock, still), NaN);
    expect_number(perf::jensen_alpha(stock, still), NaN);
    EXPECT_FALSE(std::isnan(perf::information_ratio(stock, still)));
    // Against itself nothing is active.
    expect_number(perf::information_ratio(stock, stock), NaN);

    struct Case {
        const char* what;
        DataFrame a, b;
    };
    // At least two aligned returns are needed for a deviation or a beta. Sharing a day is not
    // enough: in the second case day 3 opens the second table and has no return there, so nothing
    // is left to compare.
    const Case short_cases[] = {
        {"disjoint days", prices_on({1, 2, 3}, {1, 2, 4}), prices_on({4, 5, 6}, {1, 3, 2})},
        {"one shared day", prices_on({1, 2, 3}, {1, 2, 4}), prices_on({3, 4, 5}, {1, 3, 2})},
        // Day 2 is the second table's first row: it has no return, so one aligned row remains.
        {"two shared days, one a first row", prices_on({1, 2, 3}, {1, 2, 4}), prices_on({2, 3}, {1, 3})},
    };
    for (const auto& c : short_cases) {
        SCOPED_TRACE(c.what);
        expect_number(perf::information_ratio(c.a, c.b), NaN);
        expect_number(perf::treynor_ratio(c.a, c.b), NaN);
        expect_number(perf::jensen_alpha(c.a, c.b), NaN);
    }
}

TEST(BenchmarkRatios, ReturnsComeFromEachWholeTable) {
    // A stock over days 1-8 against an index over days 4-8 priced in "CURRENT": the stock's return on
    // day 5 is measured from its own day 4; the index has none on day 4.
    const DataFrame stock = prices_on({1, 2, 3, 4, 5, 6, 7, 8}, {10, 11, 9, 12, 13, 12, 15, 14});
    const DataFrame index = prices_on({4, 5, 6, 7, 8}, {200, 202, 199, 205, 204}, "CURRENT");
    // The shared returns are those of days 5 to 8. Day 4 has a stock return, 12 / 9 - 1, but no
    // index return to set against it.
    const Vec s = {13.0 / 12 - 1, 12.0 / 13 - 1, 15.0 / 12 - 1, 14.0 / 15 - 1};
    const Vec b = {202.0 / 200 - 1, 199.0 / 202 - 1, 205.0 / 199 - 1, 204.0 / 205 - 1};
    Vec active;
    for (std::size_t i = 0; i < s.size(); ++i) active.push_back(s[i] - b[i]);
    double mean = 0;
    for (const double a : active) mean += a / 4;
    double ssq = 0;
    for (const double a : active) ssq += (a - mean) * (a - mean);
    // The tracking error is the sample deviation of the four active returns, hence the division by
    // 3.
    expect_number(perf::information_ratio(stock, index), mean / std::sqrt(ssq / 3), 1e-12);
    // With "CLOSE" named, the index lacks it; the stock's returns come first and succeed.
    EXPECT_EQ(message_of<ValueError>([&] { (void)perf::information_ratio(stock, index, "CLOSE"); }),
              "Column 'CLOSE' not found in DataFrame. Available columns: ['CURRENT']");
    EXPECT_THROW((void)perf::treynor_ratio(stock, index, 0.08, "CLOSE"), ValueError);
}

TEST(TradeStatistics, WinRateAndProfitLossRatio) {
    struct Case {
        const char* what;
        Vec r;
        double win, pl;
    };
    // In the first case two gains out of four periods give 0.5; the zero is neither a gain nor a
    // loss but stays in the count. The ratio compares averages, not sums: in the second, 0.03 per
    // gain over 0.02 per loss is 1.5. If either side is empty it is NaN, while the win rate
    // without gains is a true 0.
    const Case cases[] = {
        {"a zero return counts only as a period", {0.01, -0.02, 0.0, 0.03}, 0.5, 1.0},
        {"five returns", {0.02, 0.04, -0.01, -0.03, 0.0}, 0.4, 1.5},
        {"no losses", {0.01, 0.0, 0.02}, 2.0 / 3, NaN},
        {"no gains", {-0.01, 0.0, -0.02}, 0.0, NaN},
        {"nothing moves", {0.0, 0.0}, 0.0, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataFrame df = from_returns(c.r);
        expect_number(perf::win_rate(df), c.win, 1e-12);
        expect_number(perf::profit_loss_ratio(df), c.pl, 1e-9);
    }
    // Without any return present there is no rate to give.
    for (const auto& df : {prices({100}), prices({}), prices({NaN, NaN})}) {
        expect_number(perf::win_rate(df), NaN);
        expect_number(perf::profit_loss_ratio(df), NaN);
    }
    const FrameMap tables = {{"W", from_returns({0.01, -0.02, 0.0, 0.03})}, {"L", from_returns({-0.01})}};
    const auto rates = perf::win_rate(tables);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].first, "W");
    EXPECT_EQ(rates[1].first, "L");
    expect_number(rates[0].second, 0.5);
    expect_number(rates[1].second, 0.0);
}

TEST(PerformanceSummary, TenMeasuresInTheirOrder) {
    const DataFrame df = prices(kSix);
    const auto summary = perf::performance_summary(df);
    ASSERT_EQ(summary.size(), kSummaryKeys.size());
    for (std::size_t i = 0; i < summary.size(); ++i) EXPECT_EQ(summary[i].first, kSummaryKeys[i]);
    // The values follow the order of kSummaryKeys and, after the first, come from the single
    // measures, so the summary cannot drift away from them. Adding or moving a measure means
    // changing both lists.
    const double want[] = {0.24146,
                           perf::annualized_return(df),
                           perf::annualized_volatility(df),
                           perf::sharpe_ratio(df),
                           perf::sortino_ratio(df),
                           perf::calmar_ratio(df),
                           perf::max_drawdown(df),
                           perf::win_rate(df),
                           perf::profit_loss_ratio(df),
                           perf::recovery_factor(df)};
    for (std::size_t i = 0; i < summary.size(); ++i) {
        SCOPED_TRACE(summary[i].first);
        // Each value has to hold a float before as_float() reads it.
        ASSERT_TRUE(summary[i].second.is_float());
        expect_number(summary[i].second.as_float(), want[i], 1e-13);
    }

    // NaN values keep their place; a table without rows gives ten of them.
    for (const auto& p : {Vec{100, 101}, Vec{}}) {
        const auto s = perf::performance_summary(prices(p));
        ASSERT_EQ(s.size(), 10u);
        for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].first, kSummaryKeys[i]);
    }
    for (const auto& [key, value] : perf::performance_summary(prices({}))) EXPECT_TRUE(std::isnan(value.as_float())) << key;
    // Without a usable price column the summary throws, instead of returning ten NaN values as it
    // does for a table without rows.
    EXPECT_THROW((void)perf::performance_summary(prices({1, 2}, "PRICE")), ValueError);
}

TEST(PerformanceSummary, MapUsesTheRateForTheRatiosOnly) {
    // The keys are given out of alphabetical order, so a map form that sorted them would be
    // caught. Each table has at least two losing periods, which makes every measure a number; a
    // NaN would fail the equality checks below even when both sides agree.
    const FrameMap tables = {{"Z", prices(kSix)}, {"A", from_returns({0.02, -0.01, 0.03, -0.02, 0.01})}};
    const auto out = perf::performance_summary(tables, 0.05);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, "Z");
    EXPECT_EQ(out[1].first, "A");
    for (const auto& [symbol, summary] : out) {
        const DataFrame& df = symbol == "Z" ? tables[0].second : tables[1].second;
        // The base summary uses the default rate of 0.08, so at 0.05 the two ratios that subtract
        // a rate must differ and the other eight must match exactly.
        const auto base = perf::performance_summary(df);
        for (std::size_t i = 0; i < summary.size(); ++i) {
            SCOPED_TRACE(summary[i].first);
            const bool rated = summary[i].first == "sharpe_ratio" || summary[i].first == "sortino_ratio";
            if (rated) {
                EXPECT_NE(summary[i].second.as_float(), base[i].second.as_float());
            } else {
                EXPECT_EQ(summary[i].second.as_float(), base[i].second.as_float());
            }
        }
        // Index 3 is the place of sharpe_ratio in kSummaryKeys. This shows that the changed value
        // comes from the given rate; the check for a difference alone would accept any other rate.
        expect_number(summary[3].second.as_float(), perf::sharpe_ratio(df, 0.05), 1e-15);
    }
}
