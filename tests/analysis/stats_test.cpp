// Price-column detection, returns, volatility, correlation, beta and the distribution statistics.

#include "halvane/analysis/stats.hpp"

#include "halvane/core/errors.hpp"
#include "tables.hpp"

#include <gtest/gtest.h>

namespace stats = halvane::analysis::stats;
using halvane::TypeError;
using halvane::ValueError;
using halvane::analysis::FrameMap;
using namespace analysis_tests;

namespace {

// Tail shared by the two failed-detection messages. The text is compared character for character,
// so the repeated CLOSE and Close entries have to stay as written.
const char* const kExpected = ". Expected one of: ['LCP', 'CURRENT', 'CLOSE', 'Close', 'CLOSE', 'Close', 'close']";

// Builds one two-row column per name, in the given order. The prices are irrelevant here, and an
// empty list gives a table without columns, which the "Available columns: []" case needs.
DataFrame with_columns(const std::vector<std::string>& names) {
    halvane::frame::ColumnList cols;
    for (const auto& n : names) cols.emplace_back(n, Column::float64({1.0, 2.0}));
    return DataFrame::from_columns(std::move(cols));
}

}  // namespace

TEST(PriceColumn, DetectionOrderAndMessages) {
    struct Case {
        std::vector<std::string> columns;
        halvane::analysis::ColumnName column;
        std::string want;  // the label, or the error text
    };
    // The tables list their columns in a different order from the detection priority, so {"CLOSE",
    // "CURRENT", "LCP"} giving LCP shows that priority decides and not position in the table. The
    // close and Close row does the same for letter case.
    const Case cases[] = {
        {{"CLOSE", "CURRENT", "LCP"}, std::nullopt, "LCP"},
        {{"CLOSE", "CURRENT"}, std::nullopt, "CURRENT"},
        {{"close", "Close"}, std::nullopt, "Close"},
        {{"OPEN", "close"}, std::nullopt, "close"},
        {{"LCP", "CLOSE"}, "CLOSE", "CLOSE"},
        {{"PRICE"}, std::nullopt, std::string("No close price column found. Available columns: ['PRICE']") + kExpected},
        {{}, std::nullopt, std::string("No close price column found. Available columns: []") + kExpected},
        // A given name is never replaced by detection, and is matched with its case.
        {{"CLOSE", "it's"}, "close",
         "Column 'close' not found in DataFrame. Available columns: ['CLOSE', \"it's\"]"},
    };
    for (const auto& c : cases) {
        const DataFrame df = with_columns(c.columns);
        std::string got;
        // A label and an error text land in the same string, so one comparison serves both
        // outcomes. An exception that is not a ValueError escapes the loop and fails the test.
        try {
            got = stats::detail::_get_price_column(df, c.column);
        } catch (const ValueError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(Returns, FilledChangesKeepTheirRowLabels) {
    struct Case {
        const char* what;
        Vec prices;
        Vec want;
        Labels labels;
    };
    // Gaps are filled before the changes are taken: 10, NaN, 12 becomes 10, 10, 12 and gives 0 on
    // day 11 and 0.2 on day 12. With prices 0, 0, 5 the 0/0 on day 11 disappears while 5/0 stays
    // as infinity on day 12. A single row still yields one NaN on its own day, not an empty
    // series.
    const Case cases[] = {
        {"a gap takes the previous price", {10, NaN, 12}, {0.0, 0.2}, {11, 12}},
        {"leading gaps take the first price", {NaN, NaN, 10, 11}, {0.0, 0.0, 0.1}, {11, 12, 13}},
        {"zero prices: 0/0 dropped, x/0 kept", {0, 0, 5}, {Inf}, {12}},
        {"one row", {7}, {NaN}, {10}},
        {"no price at all: one missing return per row", {NaN, NaN, NaN}, {NaN, NaN, NaN}, {10, 11, 12}},
        {"no rows", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Labels days;
        // Days start at 10 so that a row label cannot be confused with a row position.
        for (std::size_t i = 0; i < c.prices.size(); ++i) days.push_back(10 + static_cast<std::int64_t>(i));
        const Series r = stats::returns(prices_on(days, c.prices));
        expect_values(r, c.want, 1e-15);
        // The values alone would not tell which row was dropped; the labels do.
        EXPECT_EQ(labels_of(r), c.labels);
        EXPECT_EQ(r.name(), "CLOSE");
        EXPECT_EQ(r.index().name(), "DAY");
    }
}

TEST(Returns, ReadsWholeNumberPricesAndRejectsText) {
    halvane::frame::ColumnList cols;
    // Expected changes are 110/100 - 1 = 0.1 and 99/110 - 1 = -0.1. Integer division would give 0
    // and -1 instead, so the prices must be converted to floating point first.
    cols.emplace_back("LCP", Column::int64({100, 110, 99}));
    expect_values(stats::returns(DataFrame::from_columns(std::move(cols))), {0.1, -0.1}, 1e-15);

    halvane::frame::ColumnList text;
    // The strings look like numbers but are still refused, and with TypeError, unlike the
    // ValueError for a column that cannot be found.
    text.emplace_back("CLOSE", Column::text({"1", "2"}));
    EXPECT_THROW((void)stats::returns(DataFrame::from_columns(std::move(text))), TypeError);
}

TEST(Returns, MapKeepsItsOrderAndFailsWhole) {
    // B stands before A so that insertion order differs from sorted order. A's returns are 3/4 - 1
    // = -0.25 and 6/3 - 1 = 1.
    const FrameMap tables = {{"B", prices({1, 2})}, {"A", prices({4, 3, 6})}};
    const auto out = stats::returns(tables);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, "B");
    EXPECT_EQ(out[1].first, "A");
    expect_values(out[0].second, {1.0});
    expect_values(out[1].second, {-0.25, 1.0});
    EXPECT_TRUE(stats::returns(FrameMap{}).empty());

    // The first entry is valid and the second has no recognised price column, so the call must
    // throw instead of handing back A's result alone.
    const FrameMap broken = {{"A", prices({1, 2})}, {"B", prices({1, 2}, "PRICE")}};
    // message_of returns an empty string when nothing is thrown, so this comparison also fails if
    // the call succeeds.
    EXPECT_EQ(message_of<ValueError>([&] { (void)stats::returns(broken); }),
              std::string("No close price column found. Available columns: ['PRICE']") + kExpected);
    // An explicit column applies to every entry.
    const FrameMap lcp = {{"A", prices({1, 2}, "LCP")}};
    // LCP would be found by detection, but naming CLOSE rules that out for map entries just as it
    // does for a single table.
    EXPECT_EQ(message_of<ValueError>([&] { (void)stats::returns(lcp, "CLOSE"); }),
              "Column 'CLOSE' not found in DataFrame. Available columns: ['LCP']");
}

TEST(Volatility, CompleteWindowsOnlyAndNeverZeroByDefault) {
    Vec p;
    // A slow rise plus a three-step cycle keeps the returns varying. The 40 prices give 39
    // returns, enough for several complete default windows of 30.
    for (int i = 0; i < 40; ++i) p.push_back(100.0 + (i % 3) * 1.5 + i * 0.25);
    const DataFrame df = prices(p);
    const Series rets = stats::returns(df);
    const Series vol = stats::volatility(df);
    ASSERT_EQ(vol.size(), 39u);
    // Rows with an incomplete window are kept as NaN, so volatility lines up label for label with
    // the returns it came from.
    EXPECT_EQ(labels_of(vol), labels_of(rets));
    for (std::size_t i = 0; i < 29; ++i) EXPECT_TRUE(std::isnan(vol.float64_data()[i])) << i;
    // The first value is the sample deviation of the first 30 returns.
    const auto r = rets.float64_data();
    double mean = 0;
    for (std::size_t i = 0; i < 30; ++i) mean += r[i] / 30;
    double ssq = 0;
    // The deviation is recomputed independently in two passes, and the division by 29 for 30
    // values is what makes it the sample form.
    for (std::size_t i = 0; i < 30; ++i) ssq += (r[i] - mean) * (r[i] - mean);
    expect_number(vol.float64_data()[29], std::sqrt(ssq / 29), 1e-13);

    // A window of one has no sample deviation; a window beyond the data has no complete window.
    for (const int w : {1, 50}) {
        const Series vol_w = stats::volatility(df, w);
        for (const double v : vol_w.float64_data()) EXPECT_TRUE(std::isnan(v)) << w;
    }
    // The result's length follows the returns and not the window, even for the largest int.
    EXPECT_EQ(stats::volatility(df, std::numeric_limits<int>::max()).size(), 39u);
    // Flat prices carry no risk: exactly 0 once the window is complete.
    expect_values(stats::volatility(prices({5, 5, 5, 5}), 2), {NaN, 0.0, 0.0}, 0.0);
    // A window below 1 is an error, whereas one that is merely too long gives NaN.
    EXPECT_EQ(message_of<ValueError>([&] { (void)stats::volatility(df, 0); }), "window must be at least 1, got 0");
}

TEST(Correlation, ReturnsOverSharedLabels) {
    const DataFrame up = prices({100, 110, 99, 105});
    struct Case {
        const char* what;
        DataFrame a, b;
        double want;
    };
    // Scaling prices by 3 leaves the returns unchanged, hence 1. In the "one shared label" case
    // day 3 is in both tables, but it is the second table's first row and has no return, so no
    // pair remains. A constant side has zero variance, which gives NaN and not 0.
    const Case cases[] = {
        {"itself", up, up, 1.0},
        {"a scaled copy", up, prices({300, 330, 297, 315}), 1.0},
        {"mirror moves", prices({100, 110, 99}), prices({100, 90, 99}), -1.0},
        {"different price columns are each detected", prices({100, 110, 99}, "LCP"), prices({100, 90, 99}, "CLOSE"), -1.0},
        {"disjoint labels", prices_on({1, 2, 3}, {1, 2, 4}), prices_on({7, 8, 9}, {1, 2, 4}), NaN},
        {"one shared label", prices_on({1, 2, 3}, {1, 2, 4}), prices_on({3, 4, 5}, {1, 2, 4}), NaN},
        {"a constant side", prices({5, 5, 5, 5}), up, NaN},
        {"a one-row table", prices({5}), up, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_number(stats::correlation(c.a, c.b), c.want, 1e-14);
    }
    // Labels are matched, not positions: the shared days 4 and 5 carry the returns measured in each
    // table from its own previous row (day 3 is the second table's first row, which has none).
    const DataFrame a = prices_on({1, 2, 3, 4, 5}, {10, 11, 12, 10, 13});
    const DataFrame b = prices_on({3, 4, 5, 6}, {20, 22, 21, 30});
    // a: day 4 -1/6, day 5 0.3; b: day 4 0.1, day 5 -1/22 -> two pairs of opposite moves.
    expect_number(stats::correlation(a, b), -1.0, 1e-14);
    // Detection would settle on LCP for the second table; the explicit name applies to both tables
    // and so makes the call throw.
    EXPECT_THROW((void)stats::correlation(prices({1, 2, 3}), prices({1, 2, 3}, "LCP"), "CLOSE"), ValueError);
}

TEST(Correlation, DroppedReturnsKeepTheirLabels) {
    // The first table's last return is 0 / 0 and dropped, so its returns stand on days 2, 3, 4 only;
    // the second moves by half as much on those days and arbitrarily on day 5. Pairing by position
    // instead of by label would bring day 5 in or shift the days.
    const Vec a = {2, 3, 2, 0, 0};
    // These prices give returns of 0.25, -1/6 and -0.5 on days 2 to 4, half of the first table's
    // 0.5, -1/3 and -1. Day 5 moves by about 0.34, which would spoil the exact results if it were
    // paired.
    const Vec b = {10, 12.5, 12.5 * 5 / 6, 12.5 * 5 / 12, 7};
    // prices_on takes integer labels only, so the text index is built here. Its five labels are
    // fixed, so the price vector must have five entries.
    const auto text_days = [](const Vec& p) {
        halvane::frame::ColumnList cols;
        cols.emplace_back("CLOSE", Column::float64(p));
        return DataFrame::from_columns(std::move(cols), Index(Column::text({"d1", "d2", "d3", "d4", "d5"}), "DAY"));
    };
    struct Case {
        const char* what;
        DataFrame a, b;
    };
    const Case cases[] = {
        {"whole-number labels", prices_on({1, 2, 3, 4, 5}, a), prices_on({1, 2, 3, 4, 5}, b)},
        {"text labels", text_days(a), text_days(b)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Three returns from five rows confirm that the 0/0 row is gone before any pairing takes
        // place.
        EXPECT_EQ(stats::returns(c.a).size(), 3u);
        expect_number(stats::correlation(c.a, c.b), 1.0, 1e-14);
        // Swapping the arguments puts the shorter series on the other side of the label match.
        expect_number(stats::correlation(c.b, c.a), 1.0, 1e-14);
        // The stock comes first and the market second; reversing them would give 2 here instead of
        // 0.5.
        expect_number(stats::beta(c.b, c.a), 0.5, 1e-14);
        const DataFrame m = stats::correlation_matrix({{"A", c.a}, {"B", c.b}});
        expect_values(m.float64("A"), {1.0, 1.0}, 1e-14);
    }
}

TEST(CorrelationMatrix, SquareInMapOrder) {
    const FrameMap tables = {
        {"B", prices({100, 110, 99, 105})},
        {"A", prices({100, 90, 99, 96})},
        {"C", prices({42})},
    };
    const DataFrame m = stats::correlation_matrix(tables);
    EXPECT_EQ(m.columns(), (std::vector<std::string>{"B", "A", "C"}));
    ASSERT_EQ(m.num_rows(), 3u);
    // Row labels must repeat the column names in the same order, so that the diagonal pairs each
    // table with itself.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(m.index().label(i).as_text(), m.columns()[i]);
    // The pairwise function serves as the reference, so the matrix has to agree with it on both
    // sides of the diagonal.
    const double ba = stats::correlation(tables[0].second, tables[1].second);
    expect_values(m.float64("B"), {1.0, ba, NaN}, 1e-14);
    expect_values(m.float64("A"), {ba, 1.0, NaN}, 1e-14);
    // A one-row table has no return: its whole row and column are NaN, its diagonal too.
    expect_values(m.float64("C"), {NaN, NaN, NaN});

    const FrameMap one = {{"A", prices({1, 2, 3})}};
    // One entry and no entries are refused with the same message.
    for (const auto& few : {one, FrameMap{}})
        EXPECT_EQ(message_of<ValueError>([&] { (void)stats::correlation_matrix(few); }),
                  "Need at least 2 stocks to calculate correlation matrix");
}

TEST(Beta, SampleCovarianceOverSampleVariance) {
    // Four returns mean five prices, which is why the flat tables below also have five rows: all
    // rows then share labels.
    const DataFrame market = from_returns({0.01, 0.03, -0.02, 0.015});
    struct Case {
        const char* what;
        DataFrame stock, market;
        double want;
    };
    // In "two returns" both sides differ by 0.02 between days, so covariance equals variance and
    // beta is 1 although the levels differ. A still stock gives 0 / variance = 0, while a still
    // market has zero variance to divide by and gives NaN.
    const Case cases[] = {
        {"the market itself", market, market, 1.0},
        {"two returns", from_returns({0.01, 0.03}), from_returns({0.02, 0.04}), 1.0},
        {"twice the market's moves", from_returns({0.02, 0.06, -0.04, 0.03}), market, 2.0},
        {"a stock that never moves", prices({7, 7, 7, 7, 7}), market, 0.0},
        {"a market that never moves", market, prices({7, 7, 7, 7, 7}), NaN},
        {"no shared labels", prices_on({1, 2, 3}, {1, 2, 3}), prices_on({5, 6, 7}, {1, 3, 2}), NaN},
        {"a market without prices", market, prices({NaN, NaN, NaN, NaN, NaN}), NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_number(stats::beta(c.stock, c.market), c.want, 1e-12);
    }
}

TEST(Distribution, SkewnessAndKurtosis) {
    // The mean is 0.05 and the biased moments give a skewness of about -0.1141 and an excess
    // kurtosis of -1.4375. The small-sample corrections for n = 5 turn these into -0.1701 and 4/6
    // * (6 * -1.4375 + 6) = -1.75.
    const Vec r = {0.1, -0.1, 0.1, -0.05, 0.2};
    expect_number(stats::skewness(from_returns(r)), -0.1701034543599429, 1e-12);
    expect_number(stats::kurtosis(from_returns(r)), -1.75, 1e-12);

    // Minimum lengths in returns: 3 for skewness, 4 for kurtosis.
    EXPECT_TRUE(std::isnan(stats::skewness(prices({1, 2, 4}))));
    EXPECT_FALSE(std::isnan(stats::skewness(prices({1, 2, 4, 3}))));
    EXPECT_TRUE(std::isnan(stats::kurtosis(prices({1, 2, 4, 3}))));
    EXPECT_FALSE(std::isnan(stats::kurtosis(prices({1, 2, 4, 3, 5}))));
    // Returns that never vary have neither asymmetry nor tails.
    EXPECT_EQ(stats::skewness(prices({3, 3, 3, 3, 3})), 0.0);
    EXPECT_EQ(stats::kurtosis(prices({3, 3, 3, 3, 3})), 0.0);
    EXPECT_EQ(stats::skewness(prices({1, 2, 4, 8, 16})), 0.0);  // every return exactly 1
}

TEST(Distribution, ValueAtRiskAndConditionalValueAtRisk) {
    // Out of time order on purpose: only the sorted returns matter.
    const DataFrame ten = from_returns({0.02, -0.05, 0.03, -0.01, 0.0, 0.05, 0.01, -0.03, 0.04, 0.02});
    struct Case {
        // The level is the share taken from the lower tail, so 0.05 looks at the worst returns and
        // 1.0 covers the whole sample.
        double level, var, cvar;
    };
    // For ten sorted returns, level 0.05 falls at position 0.05 * 9 = 0.45, so var is -0.05 + 0.45
    // * 0.02 = -0.041. cvar averages the returns at or below var: at 0.5 var is 0.015, and the
    // five lower returns average -0.08 / 5 = -0.016.
    for (const auto& c : {Case{0.05, -0.041, -0.05}, Case{0.0, -0.05, -0.05}, Case{1.0, 0.05, 0.008}, Case{0.5, 0.015, -0.016}}) {
        SCOPED_TRACE(c.level);
        expect_number(stats::var(ten, c.level), c.var, 1e-12);
        expect_number(stats::cvar(ten, c.level), c.cvar, 1e-12);
    }
    // Nine returns are one short of the minimum of ten, and both measures answer NaN.
    const DataFrame nine = from_returns({0.02, -0.05, 0.03, -0.01, 0.0, 0.05, 0.01, -0.03, 0.04});
    EXPECT_TRUE(std::isnan(stats::var(nine)));
    EXPECT_TRUE(std::isnan(stats::cvar(nine)));
    // NaN is listed because it compares false with both bounds, so a plain check for below 0 or
    // above 1 would let it through.
    for (const double bad : {1.5, -0.1, NaN}) {
        const std::string text = message_of<ValueError>([&] { (void)stats::var(ten, bad); });
        // rfind from position 0 tests the prefix only, which leaves the formatting of the number
        // open; the full text is pinned for 1.5 alone.
        EXPECT_EQ(text.rfind("confidence_level must be between 0 and 1, got ", 0), 0u) << text;
        EXPECT_EQ(message_of<ValueError>([&] { (void)stats::cvar(ten, bad); }), text);
    }
    EXPECT_EQ(message_of<ValueError>([&] { (void)stats::var(ten, 1.5); }), "confidence_level must be between 0 and 1, got 1.5");
}

TEST(Distribution, Autocorrelation) {
    const DataFrame df = from_returns({0.1, -0.1, 0.1, -0.05, 0.2});
    struct Case {
        int lag;
        double want;
    };
    // The value is the correlation of pairs lag rows apart, each side about its own mean, so the
    // sign of the lag does not matter. Five returns give four pairs at lag 1, three at lag 2 and a
    // single one at lag 4, which is too few and gives NaN.
    for (const auto& c : {Case{1, -0.8660565037576512}, Case{-1, -0.8660565037576512}, Case{2, 0.917662935482247},
                          Case{0, 1.0}, Case{4, NaN}, Case{-4, NaN}}) {
        SCOPED_TRACE(c.lag);
        expect_number(stats::autocorrelation(df, c.lag), c.want, 1e-12);
    }
    // Three returns give two pairs at lag 1; two returns fail the length test.
    expect_number(stats::autocorrelation(from_returns({0.1, -0.1, 0.1})), -1.0, 1e-12);
    EXPECT_TRUE(std::isnan(stats::autocorrelation(from_returns({0.1, -0.1}))));
}

TEST(Distribution, AutocorrelationLagBeyondTheReturnsOfEitherSign) {
    // Checked before the length rule, on the count of returns (missing ones included).
    struct Case {
        DataFrame df;
        int lag;
        const char* message;
    };
    // The bound is the number of returns minus 1, and stays at 0 when there are no returns. A
    // one-row table counts as one return because its missing return is included. The smallest int
    // has no positive counterpart in int, so its magnitude cannot be taken by plain negation.
    const Case cases[] = {
        {from_returns({0.1, -0.1, 0.1, -0.05, 0.2}), 5, "lag must be between -4 and 4 for 5 returns, got 5"},
        {from_returns({0.1, -0.1, 0.1, -0.05, 0.2}), -5, "lag must be between -4 and 4 for 5 returns, got -5"},
        {from_returns({0.1, -0.1, 0.1}), 3, "lag must be between -2 and 2 for 3 returns, got 3"},
        {from_returns({0.1, -0.1, 0.1}), -3, "lag must be between -2 and 2 for 3 returns, got -3"},
        {from_returns({0.1}), 1, "lag must be between 0 and 0 for 1 returns, got 1"},
        {from_returns({0.1}), -1, "lag must be between 0 and 0 for 1 returns, got -1"},
        {prices({5}), 1, "lag must be between 0 and 0 for 1 returns, got 1"},
        {prices({}), 1, "lag must be between 0 and 0 for 0 returns, got 1"},
        {prices({NaN, NaN, NaN}), -3, "lag must be between -2 and 2 for 3 returns, got -3"},
        {from_returns({0.1, -0.1, 0.1}), std::numeric_limits<int>::min(),
         "lag must be between -2 and 2 for 3 returns, got -2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of<ValueError>([&] { (void)stats::autocorrelation(c.df, c.lag); }), c.message);
    }
    // Within the bounds, too few pairs still give NaN; lag 0 is never beyond them.
    EXPECT_TRUE(std::isnan(stats::autocorrelation(from_returns({0.1, -0.1, 0.1}), 2)));
    EXPECT_TRUE(std::isnan(stats::autocorrelation(from_returns({0.1, -0.1, 0.1}), -2)));
    EXPECT_TRUE(std::isnan(stats::autocorrelation(prices({5}), 0)));
    EXPECT_TRUE(std::isnan(stats::autocorrelation(prices({}), 0)));
    // A map fails whole with its entry's error.
    const FrameMap tables = {{"A", from_returns({0.1, -0.1, 0.1, -0.05, 0.2})}, {"B", prices({5})}};
    // The default lag of 1 suits A's five returns but exceeds B's bound of 0, so one short table
    // makes the whole call throw where other statistics would give NaN for it.
    EXPECT_EQ(message_of<ValueError>([&] { (void)stats::autocorrelation(tables); }),
              "lag must be between 0 and 0 for 1 returns, got 1");
}

TEST(Distribution, ShortTablesGiveNaNAndMapsKeepOrder) {
    for (const auto& df : {prices({5}), prices({}), prices({NaN, NaN})}) {
        EXPECT_TRUE(std::isnan(stats::skewness(df)));
        EXPECT_TRUE(std::isnan(stats::kurtosis(df)));
        EXPECT_TRUE(std::isnan(stats::var(df)));
        EXPECT_TRUE(std::isnan(stats::cvar(df)));
        // Lag 0 is passed because the default lag would throw for the one-row and the empty table.
        EXPECT_TRUE(std::isnan(stats::autocorrelation(df, 0)));
    }
    // A has a single return, too few for a skewness. Its entry must stay in the result as NaN and
    // not be left out.
    const FrameMap tables = {{"Z", from_returns({0.1, -0.1, 0.1, -0.05, 0.2})}, {"A", prices({1, 2})}};
    const auto skews = stats::skewness(tables);
    ASSERT_EQ(skews.size(), 2u);
    EXPECT_EQ(skews[0].first, "Z");
    EXPECT_EQ(skews[1].first, "A");
    expect_number(skews[0].second, -0.1701034543599429, 1e-12);
    EXPECT_TRUE(std::isnan(skews[1].second));
    // Lag 0 is the one lag that A's single return allows; Z correlates with itself and gives 1.
    const auto lags = stats::autocorrelation(tables, 0);
    ASSERT_EQ(lags.size(), 2u);
    EXPECT_EQ(lags[1].first, "A");
    expect_number(lags[0].second, 1.0, 1e-12);
    EXPECT_TRUE(std::isnan(lags[1].second));
}
