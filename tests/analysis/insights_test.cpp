// The insight engine: the result maps of the five functions on small tables (keys in order, integers
// apart from floats, NaN kept), their error and failure maps, and each rule chain against its
// thresholds.

#include "halvane/analysis/insights.hpp"

#include "analysis/detail_insights.hpp"
#include "halvane/analysis/performance.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/frame/stats.hpp"
#include "tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ins = halvane::analysis::insights;
namespace insd = halvane::analysis::insights::detail;
namespace stats = halvane::analysis::stats;
using halvane::TypeError;
using halvane::analysis::FrameMap;
using halvane::analysis::SymbolMap;
using halvane::frame::Value;
using namespace analysis_tests;

namespace {

using Map = Value::Map;
using Texts = std::vector<std::string>;
using Sentence = std::optional<std::string_view>;

// Both ends are included and the direction follows from their order: ramp(10, 14) gives 10, 11,
// 12, 13, 14 and ramp(14, 10) the same values reversed. Equal ends give one value. The loop meets
// `to` exactly because steps of 1.0 between whole numbers carry no rounding; a fractional distance
// would stop short of `to`.
Vec ramp(double from, double to) {
    Vec p;
    for (double v = from; from <= to ? v <= to : v >= to; v += from <= to ? 1.0 : -1.0) p.push_back(v);
    return p;
}

// The small tables of the cases below.
const DataFrame& up5() {
    // Built on the first call and shared by every later one, so tests may keep its address
    // (&up5()) in their case tables. It is handed out const because a change would leak into the
    // other tests.
    static const DataFrame t = prices(ramp(10, 14));
    return t;
}
const DataFrame& dn5() {
    // The closes of up5 in reverse. Its four returns are all negative, which makes it the losing
    // holding and the SELL vote in the tests below.
    static const DataFrame t = prices(ramp(14, 10));
    return t;
}
const DataFrame& flat10() {
    // Ten rows give nine returns, all exactly 0, so deviations, gains and losses are 0 too.
    // Anything that divides by them ends as 0 / 0, which is how the NaN expectations arise.
    static const DataFrame t = prices(Vec(10, 128.0));
    return t;
}
/// CLOSE 100 ... 124 over the given volume column (100 x 24 then 1000 by default).
DataFrame rise25(std::optional<Column> volume = std::nullopt, const std::string& label = "VOLUME") {
    // Returned by value, unlike the shared tables above, so a caller may add or replace columns on
    // its own copy.
    DataFrame t = prices(ramp(100, 124));
    if (!volume) {
        // The last volume stands out whatever stretch is averaged: even over all 25 rows the mean
        // is (2400 + 1000) / 25 = 136, and 1000 is far above one and a half times that.
        Vec v(24, 100.0);
        v.push_back(1000.0);
        volume = Column::float64(std::move(v));
    }
    // By here `volume` holds a value, either the caller's or the default just built, so the
    // dereference needs no further check.
    t.set(label, std::move(*volume));
    return t;
}
const DataFrame& price_only5() {
    // Five rows pass the minimum row count, so the column lookup is what fails: PRICE is not among
    // the accepted labels.
    static const DataFrame t = prices(ramp(10, 14), "PRICE");
    return t;
}

// Compared as a whole by the tests of interpret_stock, generate_trading_signals,
// interpret_portfolio and detect_patterns. Adding, dropping or reordering an accepted label in the
// lookup changes this text and breaks all of them together.
const std::string kNoPriceColumn =
    "No close price column found. Available columns: ['PRICE']. Expected one of: ['LCP', 'CURRENT', 'CLOSE', "
    "'Close', 'CLOSE', 'Close', 'close']";

// Keys come out in the map's own order, so comparing them with a list checks the order as well as
// missing and extra keys.
std::vector<std::string> keys(const Map& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

using halvane::frame::at;

// Turns a list value into plain strings, so one comparison catches a sentence that is missing,
// extra or out of place.
Texts texts(const Value& v) {
    Texts out;
    for (const auto& item : v.as_list()) out.push_back(item.as_text());
    return out;
}

/// A float cell holding `want` (NaN for NaN).
void expect_float(const Value& v, double want, double rel = 1e-12) {
    // The kind is checked before the number, so an integer 0 does not pass for 0.0. ASSERT leaves
    // only this helper: it keeps as_float from being called on another kind, while the calling
    // test goes on.
    ASSERT_TRUE(v.is_float()) << "kind " << v.kind_name();
    expect_number(v.as_float(), want, rel);
}

void expect_int(const Value& v, std::int64_t want) {
    // The counterpart of expect_float: a float 0.0 fails here. The error and fallback maps are
    // told from computed ones by this difference.
    ASSERT_TRUE(v.is_int()) << "kind " << v.kind_name();
    EXPECT_EQ(v.as_int(), want);
}

void expect_text(const Value& v, std::string_view want) {
    ASSERT_TRUE(v.is_text()) << "kind " << v.kind_name();
    EXPECT_EQ(v.as_text(), want);
}

/// Prices that compound from 100 by a repeating pattern of returns, long enough for every window.
DataFrame wavy(std::size_t n, double drift = 0.002) {
    // Row i moves by steps[i % 7] + drift, starting with i = 1: -0.007 + 0.002 = -0.005, so the
    // second price is 99.5. With the default drift the pattern has both gains and losses, so a
    // downside deviation exists, and its daily deviation is roughly 0.008, under the 0.015 limit
    // for low volatility.
    const double steps[] = {0.011, -0.007, 0.004, -0.012, 0.009, 0.002, -0.003};
    Vec p{100.0};
    for (std::size_t i = 1; i < n; ++i) p.push_back(p.back() * (1.0 + steps[i % 7] + drift));
    return prices(std::move(p));
}

/// Runs a rule chain over a table of (metric, sentence) cases.
template <class Want>
void check_chain(const char* name, Want (*fn)(double), std::initializer_list<std::pair<double, Want>> cases) {
    // Want is deduced from the function pointer alone, since the nested braces of the cases take
    // no part in deduction. That lets a case hold a plain literal or std::nullopt where the rule
    // returns an optional.
    for (const auto& [arg, want] : cases) {
        // The checks share one line in this loop, so the trace is what tells which rule and which
        // metric failed.
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(arg));
        EXPECT_EQ(fn(arg), want);
    }
}

/// Equal result maps: same keys in the same order, same kinds, NaN where NaN.
bool same(const Value& a, const Value& b) {
    // An integer 0 and a float 0.0 differ here, as they do in expect_int and expect_float.
    if (a.kind() != b.kind()) return false;
    // Ordinary equality would call two NaN readings different, and result maps of short tables do
    // contain them. The tolerance of 0 asks for the same number otherwise.
    if (a.is_float()) return same_number(a.as_float(), b.as_float(), 0.0);
    if (a.is_list()) {
        const auto& x = a.as_list();
        const auto& y = b.as_list();
        // The size test must come first: std::equal with three iterators reads as many items from
        // y as x has and would run past the end of a shorter y.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), same);
    }
    if (a.is_map()) {
        const auto& x = a.as_map();
        const auto& y = b.as_map();
        // Entries are compared position by position, so two maps with the same pairs in another
        // order are not the same.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                   return p.first == q.first && same(p.second, q.second);
               });
    }
    return a == b;
}
// Has to stay below the Value overload. That one passes `same` by name to std::equal, and with two
// overloads visible at that point the predicate's type could not be deduced.
bool same(const Map& a, const Map& b) { return same(Value(a), Value(b)); }

const std::string_view kInsufficientAnalysis = "Insufficient data for analysis";
const std::string_view kAnalysisError = "Error in analysis - insufficient data or calculation error";

}  // namespace

// ---- interpret_stock ----

TEST(InterpretStock, ShortOrUnusableTablesGiveThreeKeyMaps) {
    // One row short of the minimum of five.
    const DataFrame four = prices(ramp(10, 13));
    const DataFrame no_rows_table = no_rows({"CLOSE"});
    const DataFrame empty;
    halvane::frame::ColumnList text_cols;
    // Five rows under an accepted label: the table passes the row count and the column lookup, and
    // fails only once its values are used as numbers.
    text_cols.emplace_back("CLOSE", Column::text({"a", "b", "c", "d", "e"}));
    const DataFrame text_prices = DataFrame::from_columns(std::move(text_cols));
    // The table is held by pointer because a null table is one of the cases, and the symbol may be
    // absent.
    struct Case {
        const char* what;
        const DataFrame* df;
        ins::Symbol symbol;
        std::string error;
        std::string sentence;
    };
    // The cases fix the order of the checks. A table with columns but no rows is reported as no
    // data, not as too few points, and the PRICE table gets past both row checks before its column
    // is missed.
    const Case cases[] = {
        {"no table", nullptr, std::nullopt, "No data available", std::string(kInsufficientAnalysis)},
        {"the empty table", &empty, "VESK", "No data available", std::string(kInsufficientAnalysis)},
        {"columns without rows", &no_rows_table, "VESK", "No data available", std::string(kInsufficientAnalysis)},
        {"four rows", &four, "VESK", "Insufficient data points", "Need at least 5 data points, got 4"},
        {"no price column", &price_only5(), "VESK", kNoPriceColumn, std::string(kAnalysisError)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Map out = ins::interpret_stock(c.df, c.symbol);
        EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "error", "insights"}));
        if (c.symbol) {
            expect_text(at(out, "symbol"), *c.symbol);
        } else {
            // An absent symbol keeps its key and holds None, so callers find the same three keys
            // either way.
            EXPECT_TRUE(at(out, "symbol").is_none());
        }
        expect_text(at(out, "error"), c.error);
        EXPECT_EQ(texts(at(out, "insights")), Texts{c.sentence});
    }
    // A price column of texts cannot be measured: the failure map carries the measure's message.
    const Map out = ins::interpret_stock(text_prices, "VESK");
    EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "error", "insights"}));
    // The wording comes from the failing measure, so only its presence is checked; the fixed
    // sentence below is compared in full.
    EXPECT_FALSE(at(out, "error").as_text().empty());
    EXPECT_EQ(texts(at(out, "insights")), Texts{std::string(kAnalysisError)});
}

TEST(InterpretStock, FlatTableKeepsNaNAndTellsIntegersFromFloats) {
    // The rate is given as 0 so that it takes nothing off the zero returns: the mean excess return
    // is then 0, like the deviation it is divided by.
    const Map out = ins::interpret_stock(flat10(), "FLAT", 0.0);
    // This is the full map of a successful analysis: twelve float metrics between the symbol and
    // the sentences, in a fixed order.
    EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "volatility", "total_return", "annualized_return",
                                                   "annualized_volatility", "sharpe_ratio", "sortino_ratio",
                                                   "max_drawdown", "win_rate", "rsi", "macd", "macd_signal",
                                                   "bollinger_position", "insights"}));
    expect_text(at(out, "symbol"), "FLAT");
    expect_float(at(out, "volatility"), NaN);  // no complete 30-return window
    expect_float(at(out, "total_return"), 0.0);
    expect_float(at(out, "annualized_return"), 0.0);
    expect_float(at(out, "annualized_volatility"), 0.0);
    expect_float(at(out, "sharpe_ratio"), NaN);
    expect_float(at(out, "sortino_ratio"), NaN);
    expect_float(at(out, "max_drawdown"), 0.0);
    expect_float(at(out, "win_rate"), 0.0);
    expect_float(at(out, "rsi"), NaN);  // computed, so not the fallback 50
    expect_float(at(out, "macd"), 0.0);
    expect_float(at(out, "macd_signal"), 0.0);
    expect_float(at(out, "bollinger_position"), NaN);
    // NaN metrics still pass through the rules. Volatility, Sharpe and RSI fall to their last
    // branches and give a sentence, while the Bollinger and Sortino rules stay silent. MACD 0
    // against signal 0 says nothing either, which leaves six sentences.
    EXPECT_EQ(texts(at(out, "insights")),
              (Texts{"Moderate volatility — balanced price movement.",
                     "Weak Sharpe ratio — underperforming on risk-adjusted basis.",
                     "Sideways movement — minimal price change.", "Low drawdown risk — relatively stable performance.",
                     "Low win rate — majority of trading days are negative.",
                     "Bearish momentum — RSI indicates downward pressure."}));
}

TEST(InterpretStock, RisingFiveRowsAndTheRateReachOnlyTheRatios) {
    const Map out = ins::interpret_stock(up5());
    EXPECT_TRUE(at(out, "symbol").is_none());
    // The returns 1/10, 1/11, 1/12 and 1/13 lie close together: their mean is about 0.088 and
    // their sample deviation about 0.01. The ratio is therefore very large despite only five rows.
    expect_float(at(out, "sharpe_ratio"), 139.615402, 1e-8);
    // No day lost money, so there is no downside deviation to divide by. The result stays NaN and
    // adds no Sortino sentence.
    expect_float(at(out, "sortino_ratio"), NaN);
    expect_float(at(out, "total_return"), 0.4, 1e-14);
    expect_float(at(out, "win_rate"), 1.0);
    // The RSI sentence is bearish although the prices only rise: five rows give no real reading,
    // and both the fallback 50 and NaN land in the bearish branch, since bullish needs more than
    // 50.
    EXPECT_EQ(texts(at(out, "insights")),
              (Texts{"Moderate volatility — balanced price movement.",
                     "Strong Sharpe ratio — outperforming on risk-adjusted basis.",
                     "Strong uptrend — over 20% cumulative gain during period.",
                     "Low drawdown risk — relatively stable performance.",
                     "High win rate — majority of trading days are positive.",
                     "Bearish momentum — RSI indicates downward pressure.",
                     "Bullish MACD signal — momentum turning positive."}));

    // On a table long enough for every window, the rate changes the two ratios and nothing else.
    const DataFrame df = wavy(60);
    // The same table and symbol are analysed twice, so any difference between the two maps can
    // come only from the rate.
    const Map base = ins::interpret_stock(df, "W", 0.08);
    const Map zero = ins::interpret_stock(df, "W", 0.0);
    ASSERT_EQ(keys(base), keys(zero));
    // Stops before the last entry, the list of sentences, which is no float. Writing i + 1 <
    // size() also avoids the wrap that size() - 1 would give on an empty map.
    for (std::size_t i = 0; i + 1 < base.size(); ++i) {
        const std::string& key = base[i].first;
        SCOPED_TRACE(key);
        if (key == "symbol") continue;
        ASSERT_TRUE(base[i].second.is_float());
        if (key == "sharpe_ratio" || key == "sortino_ratio") {
            // EXPECT_NE also passes when a value is NaN, so this alone does not show that the
            // ratios are numbers. The comparison after the loop ties the zero-rate Sharpe ratio to
            // the performance function's own result.
            EXPECT_NE(base[i].second.as_float(), zero[i].second.as_float());
        } else {
            // NaN never equals itself, so this line also shows that the other metrics have real
            // values on 60 rows.
            EXPECT_EQ(base[i].second.as_float(), zero[i].second.as_float());
        }
    }
    expect_float(at(zero, "sharpe_ratio"), halvane::analysis::performance::sharpe_ratio(df, 0.0), 1e-15);
}

TEST(InterpretStock, VolatilityAveragesTheCompleteWindowsOnly) {
    // 30 rows give 29 returns: no complete window, so no reading and the middle sentence.
    const Map thirty = ins::interpret_stock(wavy(30));
    expect_float(at(thirty, "volatility"), NaN);
    // The volatility sentence is the first in the list, so index 0 reaches it whatever the other
    // rules say.
    EXPECT_EQ(texts(at(thirty, "insights"))[0], "Moderate volatility — balanced price movement.");
    // 31 rows: the one window spans every return, so the reading is their sample deviation.
    const DataFrame df = wavy(31);
    const Map one = ins::interpret_stock(df);
    // The expected value is taken over all 30 returns directly, without the rolling code, so it
    // checks the window length and the sample form of the deviation independently.
    expect_float(at(one, "volatility"), halvane::frame::std_dev(stats::returns(df)), 1e-12);
    // Longer tables: the mean of the complete windows, none counted as 0.
    const DataFrame longer = wavy(80);
    // 80 rows give 79 returns and so 79 - 30 + 1 = 50 complete windows. Counting the incomplete
    // ones as 0 would pull the mean down and fail here.
    expect_float(at(ins::interpret_stock(longer), "volatility"), halvane::frame::mean(stats::volatility(longer)));
}

TEST(InterpretStock, LastPriceOnEqualBandsIsNaNAndLcpComesBeforeClose) {
    // Twenty equal prices and more: the bands meet, so the position is 0 / 0, not the fallback 0.5.
    const Map flat = ins::interpret_stock(prices(Vec(25, 50.0)));
    expect_float(at(flat, "bollinger_position"), NaN);

    // The exchange's own last-price column is the one read when both are there.
    DataFrame both = prices(ramp(10, 14));
    // LCP falls while CLOSE rises, so the sign tells which one was read: 10 / 14 - 1 is about
    // -0.286, whereas CLOSE would give +0.4.
    both.set("LCP", Vec{14, 13, 12, 11, 10});
    const Map out = ins::interpret_stock(both);
    expect_float(at(out, "total_return"), 10.0 / 14.0 - 1.0, 1e-14);
}

TEST(InterpretStock, ChainsAgainstTheirThresholds) {
    const std::string_view high_vol = "High volatility — price fluctuates significantly.";
    const std::string_view low_vol = "Low volatility — relatively stable price movement.";
    const std::string_view mid_vol = "Moderate volatility — balanced price movement.";
    // Both limits are strict: exactly 0.03 and exactly 0.015 stay moderate. Every ordered
    // comparison with NaN is false, so NaN falls through to the chain's last sentence; the same
    // holds for the NaN rows of the chains below.
    check_chain(
        "volatility", insd::volatility_insight,
        {{0.031, high_vol}, {0.03, mid_vol}, {0.015, mid_vol}, {0.0149, low_vol}, {0.0, low_vol}, {NaN, mid_vol}});

    const std::string_view negative = "Negative Sharpe ratio — poor risk-adjusted returns.";
    const std::string_view strong = "Strong Sharpe ratio — outperforming on risk-adjusted basis.";
    const std::string_view good = "Good Sharpe ratio — decent risk-adjusted performance.";
    const std::string_view weak = "Weak Sharpe ratio — underperforming on risk-adjusted basis.";
    // Zero is weak rather than negative, and 0.5 and 1.0 belong to the lower of the two sentences
    // they separate.
    check_chain(
        "sharpe", insd::sharpe_insight,
        {{-0.01, negative}, {0.0, weak}, {0.5, weak}, {0.51, good}, {1.0, good}, {1.01, strong}, {NaN, weak}});

    const std::string_view strong_up = "Strong uptrend — over 20% cumulative gain during period.";
    const std::string_view mod_up = "Moderate uptrend — positive performance observed.";
    const std::string_view big_down = "Significant downtrend — substantial losses during period.";
    const std::string_view mild_down = "Mild downtrend — slight negative performance.";
    const std::string_view sideways = "Sideways movement — minimal price change.";
    // The limits are not symmetric. A gain must exceed 0.1 to count as a trend, but a loss counts
    // from just beyond -0.05, so the sideways range runs from -0.05 to 0.1 with both ends
    // included.
    check_chain(
        "total return", insd::total_return_insight,
        {{0.21, strong_up},
         {0.2, mod_up},
         {0.1, sideways},
         {0.0, sideways},
         {-0.05, sideways},
         {-0.051, mild_down},
         {-0.1, mild_down},
         {-0.11, big_down},
         {NaN, sideways}});

    const std::string_view high_dd = "High drawdown risk — significant peak-to-trough losses.";
    const std::string_view mod_dd = "Moderate drawdown risk — notable peak-to-trough losses.";
    const std::string_view low_dd = "Low drawdown risk — relatively stable performance.";
    // Drawdowns are negative fractions, so a worse loss is a smaller number: -0.21 is high risk,
    // while exactly -0.2 is still moderate and exactly -0.1 still low.
    check_chain(
        "drawdown", insd::drawdown_insight,
        {{-0.21, high_dd}, {-0.2, mod_dd}, {-0.1, low_dd}, {0.0, low_dd}, {NaN, low_dd}});

    const std::string_view high_win = "High win rate — majority of trading days are positive.";
    const std::string_view low_win = "Low win rate — majority of trading days are negative.";
    const std::string_view balanced = "Balanced win rate — mixed daily performance.";
    // The win rate is a fraction of 1, not a percentage. Both limits, 0.6 and 0.4, count as
    // balanced.
    check_chain(
        "win rate", insd::win_rate_insight,
        {{0.61, high_win}, {0.6, balanced}, {0.4, balanced}, {0.39, low_win}, {NaN, balanced}});

    const std::string_view overbought = "Overbought conditions — RSI suggests potential reversal.";
    const std::string_view oversold = "Oversold conditions — RSI suggests potential bounce.";
    const std::string_view bullish = "Bullish momentum — RSI indicates upward pressure.";
    const std::string_view bearish = "Bearish momentum — RSI indicates downward pressure.";
    // RSI is on a scale of 0 to 100 and has no neutral sentence: from 30 up to and including 50 it
    // is bearish, and above 50 up to and including 70 it is bullish.
    check_chain(
        "rsi", insd::rsi_insight,
        {{70.1, overbought},
         {70.0, bullish},
         {50.1, bullish},
         {50.0, bearish},
         {30.0, bearish},
         {29.9, oversold},
         {NaN, bearish}});

    // This rule may say nothing. The position is a fraction of the band width, so the fallback 0.5
    // lies in the silent middle, and both limits, 0.8 and 0.2, are silent too.
    check_chain(
        "bollinger", insd::bollinger_insight,
        {{0.81, "Near upper Bollinger Band — potential resistance level."},
         {0.8, std::nullopt},
         {0.2, std::nullopt},
         {0.19, "Near lower Bollinger Band — potential support level."},
         {NaN, std::nullopt}});

    // Only good ratios are mentioned: 0.5 and below add no sentence, so a poor Sortino ratio
    // leaves no trace in the insights.
    check_chain(
        "sortino", insd::sortino_insight,
        {{1.01, "Excellent downside risk management — strong Sortino ratio."},
         {1.0, "Good downside risk management — decent Sortino ratio."},
         {0.5, std::nullopt},
         {NaN, std::nullopt}});

    // The rule takes three numbers, so check_chain, which calls functions of one double, cannot
    // run it.
    struct MacdCase {
        double macd, signal, histogram;
        Sentence want;
    };
    // A sentence needs two things to agree: the MACD line on one side of its signal and a
    // histogram of the matching sign. With 1.0 over 0.5 and a histogram of 0 nothing is said.
    const MacdCase macd_cases[] = {
        {1.0, 0.5, 0.5, "Bullish MACD signal — momentum turning positive."},
        {1.0, 0.5, 0.0, std::nullopt},  // above its signal, but the histogram is not
        {0.5, 1.0, -0.5, "Bearish MACD signal — momentum turning negative."},
        {0.5, 1.0, 0.0, std::nullopt},
        {0.0, 0.0, 0.0, std::nullopt},  // the fallback values
        {NaN, 0.0, 1.0, std::nullopt},
    };
    for (const auto& c : macd_cases) {
        SCOPED_TRACE(std::to_string(c.macd) + " / " + std::to_string(c.signal) + " / " + std::to_string(c.histogram));
        EXPECT_EQ(insd::macd_insight(c.macd, c.signal, c.histogram), c.want);
    }
}

// ---- generate_trading_signals ----

TEST(TradingSignals, TooLittleDataOrNoPriceColumnHoldWithIntegerZero) {
    const DataFrame four = prices(ramp(10, 13));
    struct Case {
        const char* what;
        const DataFrame* df;
        std::string sentence;
        std::string error;
    };
    // A null table counts as one with 0 rows here, so it shares the sentence of the short table
    // and differs only in the number reported.
    const Case cases[] = {
        {"no table", nullptr, "Insufficient data for signal generation",
         "Need at least 5 data points for signal analysis, got 0"},
        {"four rows", &four, "Insufficient data for signal generation",
         "Need at least 5 data points for signal analysis, got 4"},
        {"no price column", &price_only5(), "Error in signal generation", kNoPriceColumn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Map out = ins::generate_trading_signals(c.df, "VESK");
        // The two vote counts are missing from this map and an error key stands in their place.
        // Callers have to look for the error before reading the counts.
        EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "primary_signal", "confidence", "signals", "error"}));
        expect_text(at(out, "symbol"), "VESK");
        expect_text(at(out, "primary_signal"), "HOLD");
        // An integer here, while a completed scan without votes reports HOLD with the float 0.0.
        // The kind tells the two apart.
        expect_int(at(out, "confidence"), 0);
        EXPECT_EQ(texts(at(out, "signals")), Texts{c.sentence});
        expect_text(at(out, "error"), c.error);
    }
}

TEST(TradingSignals, VotesOnSmallTables) {
    // Case holds its tables by reference, so this one is a named local that outlives the array.
    const DataFrame rise = rise25();
    struct Case {
        const char* what;
        const DataFrame& df;
        std::string signal;
        double confidence;
        std::int64_t bullish, bearish;
        Texts signals;
    };
    // Five rows are too few for the 20-row average, and only MACD votes: one vote out of one gives
    // confidence 1.0. In RISE25 the last 20 closes, 105 to 124, average 114.5, and 124 lies above.
    // With MACD that makes two bullish votes against the bearish RSI, so BUY at 2 / 3.
    const Case cases[] = {
        {"UP5", up5(), "BUY", 1.0, 1, 0, {"MACD Bullish — BUY signal"}},
        {"DN5", dn5(), "SELL", 1.0, 0, 1, {"MACD Bearish — SELL signal"}},
        // No price moves and no 20-row average: no vote at all.
        {"FLAT10", flat10(), "HOLD", 0.0, 0, 0, {}},
        {"RISE25",
         rise,
         "BUY",
         2.0 / 3.0,
         2,
         1,
         {"RSI Overbought — SELL signal", "MACD Bullish — BUY signal", "Price above 20-day MA — BUY signal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Map out = ins::generate_trading_signals(c.df);
        EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "primary_signal", "confidence", "bullish_signals",
                                                       "bearish_signals", "signals"}));
        EXPECT_TRUE(at(out, "symbol").is_none());
        expect_text(at(out, "primary_signal"), c.signal);
        expect_float(at(out, "confidence"), c.confidence, 1e-15);
        expect_int(at(out, "bullish_signals"), c.bullish);
        expect_int(at(out, "bearish_signals"), c.bearish);
        // The sentences follow the order in which the rules are asked: RSI, then MACD, then the
        // moving average. They are not grouped by side.
        EXPECT_EQ(texts(at(out, "signals")), c.signals);
    }
}

TEST(TradingSignals, VoteChainsAndTheDecision) {
    using insd::Side;
    // Folds a vote into one string, so a case checks the side and the sentence together, and a
    // missing vote can be written as "none".
    const auto side_of = [](const std::optional<insd::Vote>& v) -> std::string {
        if (!v) return "none";
        return std::string(v->side == Side::Bullish ? "bull: " : "bear: ") + std::string(v->sentence);
    };
    struct Case {
        const char* what;
        std::optional<insd::Vote> vote;
        std::string want;
    };
    // Equal values are treated differently. RSI at 30 or 70 and a price exactly on a band give no
    // vote, but a price on its 20-day average votes bearish. With two real numbers that rule
    // always takes a side, so a NaN price or average has to be caught separately to end as "none".
    const Case cases[] = {
        {"rsi 29.9", insd::rsi_vote(29.9), "bull: RSI Oversold — BUY signal"},
        {"rsi 30", insd::rsi_vote(30.0), "none"},
        {"rsi 70", insd::rsi_vote(70.0), "none"},
        {"rsi 70.1", insd::rsi_vote(70.1), "bear: RSI Overbought — SELL signal"},
        {"rsi NaN", insd::rsi_vote(NaN), "none"},
        {"macd up", insd::macd_vote(1, 0.5, 0.5), "bull: MACD Bullish — BUY signal"},
        {"macd down", insd::macd_vote(0.5, 1, -0.5), "bear: MACD Bearish — SELL signal"},
        {"macd equal", insd::macd_vote(1, 1, 0), "none"},
        {"macd flat histogram", insd::macd_vote(1, 0.5, 0), "none"},
        {"above average", insd::moving_average_vote(101, 100), "bull: Price above 20-day MA — BUY signal"},
        {"on the average", insd::moving_average_vote(100, 100), "bear: Price below 20-day MA — SELL signal"},
        {"below average", insd::moving_average_vote(99, 100), "bear: Price below 20-day MA — SELL signal"},
        {"no average", insd::moving_average_vote(100, NaN), "none"},
        {"no price", insd::moving_average_vote(NaN, 100), "none"},
        {"below the band", insd::bollinger_vote(89, 90, 110), "bull: Price below Lower BB — BUY signal"},
        {"on the lower band", insd::bollinger_vote(90, 90, 110), "none"},
        {"on the upper band", insd::bollinger_vote(110, 90, 110), "none"},
        {"above the band", insd::bollinger_vote(111, 90, 110), "bear: Price above Upper BB — SELL signal"},
        {"no bands", insd::bollinger_vote(100, NaN, NaN), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(side_of(c.vote), c.want) << c.what;

    struct Decision {
        std::int64_t bullish, bearish;
        std::string_view signal;
        double confidence;
    };
    // With a leader, the confidence is its share of the votes: 2 against 1 gives 2 / 3 and 3
    // against 1 gives 0.75. A tie holds, and its confidence grows with the votes cast: 0.25 at one
    // each, 0.5 at two each. No votes give 0.0, with no division by zero.
    const Decision decisions[] = {
        {0, 0, "HOLD", 0.0},       {1, 0, "BUY", 1.0},         {0, 1, "SELL", 1.0},  {1, 1, "HOLD", 0.25},
        {2, 2, "HOLD", 0.5},       {2, 1, "BUY", 2.0 / 3.0},   {1, 2, "SELL", 2.0 / 3.0},
        {3, 1, "BUY", 0.75},       {1, 3, "SELL", 0.75},       {4, 0, "BUY", 1.0},
    };
    for (const auto& d : decisions) {
        SCOPED_TRACE(std::to_string(d.bullish) + " against " + std::to_string(d.bearish));
        const auto got = insd::decide(d.bullish, d.bearish);
        EXPECT_EQ(got.signal, d.signal);
        EXPECT_DOUBLE_EQ(got.confidence, d.confidence);
    }
}

// ---- market_sentiment_analysis ----

TEST(MarketSentiment, OneBuyAgainstOneSellIsNeutral) {
    // Below the five rows a signal needs, so this stock yields the HOLD of the error map.
    const DataFrame three = prices({10, 11, 12});
    const DataFrame empty;
    const FrameMap market = {{"UP", up5()}, {"NONE", empty}, {"DN", dn5()}, {"SHORT", three}};
    const Map out = ins::market_sentiment_analysis(market);
    EXPECT_EQ(keys(out), (std::vector<std::string>{"overall_sentiment", "sentiment_strength", "bullish_stocks",
                                                   "bearish_stocks", "neutral_stocks", "bullish_ratio",
                                                   "bearish_ratio", "individual_sentiments", "analysis_summary"}));
    expect_text(at(out, "overall_sentiment"), "NEUTRAL");
    expect_text(at(out, "sentiment_strength"), "Mixed");
    expect_int(at(out, "bullish_stocks"), 1);
    expect_int(at(out, "bearish_stocks"), 1);
    expect_int(at(out, "neutral_stocks"), 1);
    // The ratio is taken over the three stocks that were judged. Counting the empty table as well
    // would give 1 / 4.
    expect_float(at(out, "bullish_ratio"), 1.0 / 3.0, 1e-15);
    expect_float(at(out, "bearish_ratio"), 1.0 / 3.0, 1e-15);
    // The strength is "Mixed" in its own field but appears in lower case inside the summary.
    expect_text(at(out, "analysis_summary"), "NEUTRAL market sentiment with mixed conviction");

    // The empty table is left out; the short one counts as a neutral call with the integer 0.
    const Map& each = at(out, "individual_sentiments").as_map();
    EXPECT_EQ(keys(each), (std::vector<std::string>{"UP", "DN", "SHORT"}));
    const std::pair<std::string, std::string> calls[] = {{"UP", "BUY"}, {"DN", "SELL"}, {"SHORT", "HOLD"}};
    for (const auto& [symbol, signal] : calls) {
        SCOPED_TRACE(symbol);
        const Map& entry = at(each, symbol).as_map();
        EXPECT_EQ(keys(entry), (std::vector<std::string>{"signal", "confidence"}));
        expect_text(at(entry, "signal"), signal);
    }
    expect_float(at(at(each, "UP").as_map(), "confidence"), 1.0);
    expect_float(at(at(each, "DN").as_map(), "confidence"), 1.0);
    // The confidence is passed on as the signal map holds it, so its kind differs between entries:
    // float for a completed scan, integer for a short table.
    expect_int(at(at(each, "SHORT").as_map(), "confidence"), 0);

    // Without a neutral stock both shares rise to 0.5. That is above the 0.4 limit, yet neither
    // side leads, so the market stays neutral.
    const Map two = ins::market_sentiment_analysis(FrameMap{{"UP", up5()}, {"DN", dn5()}});
    expect_text(at(two, "overall_sentiment"), "NEUTRAL");
    expect_float(at(two, "bullish_ratio"), 0.5);
    expect_float(at(two, "bearish_ratio"), 0.5);
}

TEST(MarketSentiment, EmptyInputsAndMissingTables) {
    // These maps hold only text, so plain equality works; the `same` helper is needed where NaN
    // can occur.
    EXPECT_EQ(ins::market_sentiment_analysis(FrameMap{}), (Map{{"error", "No market data provided"}}));
    const DataFrame empty;
    // Tables without rows are dropped before counting. When none is left, the message differs from
    // that of an empty input, and no ratio is formed over zero stocks.
    EXPECT_EQ(ins::market_sentiment_analysis(FrameMap{{"A", empty}, {"B", no_rows({"CLOSE"})}}),
              (Map{{"error", "No valid data for sentiment analysis"}}));

    const SymbolMap<const DataFrame*> with_gap = {{"A", &up5()}, {"B", nullptr}};
    // A null table in the map is a caller's error, reported with its symbol. An empty table is
    // merely skipped.
    EXPECT_EQ(message_of<TypeError>([&] { (void)ins::market_sentiment_analysis(with_gap); }),
              "market_sentiment_analysis(): market_data values must be DataFrames; these are not: ['B']");
    const SymbolMap<const DataFrame*> present = {{"UP", &up5()}, {"DN", &dn5()}};
    // The overload taking pointers must give exactly what the one taking tables gives, key order
    // and number kinds included.
    EXPECT_TRUE(same(ins::market_sentiment_analysis(present),
                     ins::market_sentiment_analysis(FrameMap{{"UP", up5()}, {"DN", dn5()}})));
}

TEST(MarketSentiment, LabelsFollowTheLeadingShare) {
    struct Case {
        const char* what;
        double bullish, bearish;
        std::string_view sentiment, strength;
    };
    // A side needs the larger share and more than 0.4 to win, and more than 0.6 to be strong. At
    // 0.45 against 0.55 both exceed 0.4 and the larger wins. At 0.2 against 0.4 the leader only
    // meets the limit, so the result is neutral.
    const Case cases[] = {
        {"3 of 5 buy, 2 sell", 0.6, 0.4, "BULLISH", "Moderate"},
        {"3 of 4 buy", 0.75, 0.25, "BULLISH", "Strong"},
        {"9 buy against 11 sell", 0.45, 0.55, "BEARISH", "Moderate"},
        {"0.2 against 0.4", 0.2, 0.4, "NEUTRAL", "Mixed"},
        {"one each", 0.5, 0.5, "NEUTRAL", "Mixed"},
        {"bearish above 0.6", 0.2, 0.7, "BEARISH", "Strong"},
        {"bullish 0.4 alone", 0.4, 0.2, "NEUTRAL", "Mixed"},
        {"bullish lead above 0.4", 0.45, 0.1, "BULLISH", "Moderate"},
        {"all neutral", 0.0, 0.0, "NEUTRAL", "Mixed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = insd::sentiment_label(c.bullish, c.bearish);
        EXPECT_EQ(got.sentiment, c.sentiment);
        EXPECT_EQ(got.strength, c.strength);
    }
    // The counts through the whole function: 3 of 5 calls BUY, 2 SELL.
    const Map out = ins::market_sentiment_analysis(
        FrameMap{{"A", up5()}, {"B", dn5()}, {"C", up5()}, {"D", dn5()}, {"E", up5()}});
    expect_text(at(out, "overall_sentiment"), "BULLISH");
    // 3.0 / 5 rounds to the same double as the literal 0.6, so the share sits exactly on the
    // strict limit and the strength stays moderate.
    expect_text(at(out, "sentiment_strength"), "Moderate");
    expect_float(at(out, "bullish_ratio"), 0.6);
    expect_text(at(out, "analysis_summary"), "BULLISH market sentiment with moderate conviction");
}

TEST(MarketSentiment, ARepeatedSymbolCountsOnceWithItsLastTable) {
    const Map out = ins::market_sentiment_analysis(FrameMap{{"A", up5()}, {"B", flat10()}, {"A", dn5()}});
    const Map& each = at(out, "individual_sentiments").as_map();
    // The repeated symbol keeps its first position but takes its last table: A still comes before
    // B, yet it is judged on the falling prices.
    EXPECT_EQ(keys(each), (std::vector<std::string>{"A", "B"}));
    expect_text(at(at(each, "A").as_map(), "signal"), "SELL");
    expect_int(at(out, "bullish_stocks"), 0);
    expect_int(at(out, "bearish_stocks"), 1);
    // FLAT10 gets no votes and so HOLD. The counts add up to two stocks, not to the three entries
    // passed in.
    expect_int(at(out, "neutral_stocks"), 1);
}

// ---- interpret_portfolio ----

TEST(InterpretPortfolio, RisingAgainstFallingHoldings) {
    const Map out = ins::interpret_portfolio(FrameMap{{"UP", up5()}, {"DN", dn5()}});
    EXPECT_EQ(keys(out), (std::vector<std::string>{"individual_insights", "portfolio_insights", "portfolio_metrics"}));
    // There is no sentence on volatility: neither table has a complete 30-return window, so the
    // average is NaN and that rule stays silent.
    EXPECT_EQ(texts(at(out, "portfolio_insights")),
              (Texts{"Concentrated portfolio — high correlation between holdings.",
                     "Best performer: UP with strong risk-adjusted returns.",
                     "Underperformer: DN showing negative risk-adjusted returns."}));
    const Map& metrics = at(out, "portfolio_metrics").as_map();
    EXPECT_EQ(keys(metrics),
              (std::vector<std::string>{"avg_correlation", "avg_volatility", "best_performer", "worst_performer"}));
    // The correlation is between returns, not prices. UP goes 0.1, 0.091, 0.083, 0.077 and DN goes
    // -0.071, -0.077, -0.083, -0.091: both sink step by step, so they correlate strongly although
    // one price rises and the other falls.
    expect_float(at(metrics, "avg_correlation"), 0.988842, 1e-6);
    expect_float(at(metrics, "avg_volatility"), NaN);
    expect_text(at(metrics, "best_performer"), "UP");
    expect_text(at(metrics, "worst_performer"), "DN");

    const Map& each = at(out, "individual_insights").as_map();
    EXPECT_EQ(keys(each), (std::vector<std::string>{"UP", "DN"}));
    // Each holding's entry is the complete interpret_stock map for that symbol. The comparison
    // goes through `same` because five-row tables leave NaN in it.
    EXPECT_TRUE(same(at(each, "UP").as_map(), ins::interpret_stock(up5(), "UP")));
    EXPECT_TRUE(same(at(each, "DN").as_map(), ins::interpret_stock(dn5(), "DN")));
}

TEST(InterpretPortfolio, AHoldingThatCannotBeMeasuredStaysOut) {
    const Map out = ins::interpret_portfolio(FrameMap{{"UP", up5()}, {"PX", price_only5()}});
    // The holding keeps its own failure map; the portfolio steps go on with UP alone.
    const Map& each = at(out, "individual_insights").as_map();
    EXPECT_EQ(keys(each), (std::vector<std::string>{"UP", "PX"}));
    expect_text(at(at(each, "PX").as_map(), "error"), kNoPriceColumn);
    // With one measured holding there is no pair to correlate and so no diversification sentence.
    // UP is also the worst performer, but the underperformer sentence needs a negative ratio.
    EXPECT_EQ(texts(at(out, "portfolio_insights")), Texts{"Best performer: UP with strong risk-adjusted returns."});
    const Map& metrics = at(out, "portfolio_metrics").as_map();
    // The fallback for "no correlation measured" is the integer 0; a measured average is a float.
    expect_int(at(metrics, "avg_correlation"), 0);
    expect_text(at(metrics, "best_performer"), "UP");
    expect_text(at(metrics, "worst_performer"), "UP");

    // Nothing usable at all.
    const DataFrame empty;
    const Map none = ins::interpret_portfolio(FrameMap{{"E", empty}, {"PX", price_only5()}});
    // When nothing can be measured, the error key takes the place of portfolio_metrics, while the
    // holdings' own maps are still returned and explain each failure.
    EXPECT_EQ(keys(none), (std::vector<std::string>{"individual_insights", "portfolio_insights", "error"}));
    EXPECT_EQ(texts(at(none, "portfolio_insights")), Texts{"No valid data for portfolio analysis"});
    expect_text(at(none, "error"), "Insufficient data for portfolio analysis");
    expect_text(at(at(at(none, "individual_insights").as_map(), "E").as_map(), "error"), "No data available");

    EXPECT_EQ(ins::interpret_portfolio(FrameMap{}), (Map{{"error", "No portfolio data provided"}}));
}

TEST(InterpretPortfolio, CorrelationNeedsCommonDates) {
    // The two tables cover days 1 to 5 and 11 to 15, so no row of one has a partner in the other.
    const DataFrame early = prices_on({1, 2, 3, 4, 5}, ramp(10, 14));
    const DataFrame late = prices_on({11, 12, 13, 14, 15}, ramp(14, 10));
    const Map out = ins::interpret_portfolio(FrameMap{{"E", early}, {"L", late}});
    // No pair gave a correlation, so nothing is said about diversification.
    EXPECT_EQ(texts(at(out, "portfolio_insights")),
              (Texts{"Best performer: E with strong risk-adjusted returns.",
                     "Underperformer: L showing negative risk-adjusted returns."}));
    // An integer again, as for a single holding: no pair of holdings contributed a value.
    expect_int(at(at(out, "portfolio_metrics").as_map(), "avg_correlation"), 0);
}

TEST(InterpretPortfolio, PerformersVolatilityAndTies) {
    // Constant prices have no spread in their returns, and their Sharpe ratio is NaN.
    const DataFrame flat_a = prices(Vec(8, 20.0));
    const DataFrame flat_b = prices(Vec(6, 30.0));
    const DataFrame calm = wavy(60);
    struct Case {
        const char* what;
        FrameMap holdings;
        Value best, worst;
        // None in `best` or `worst` means that no holding has a usable ratio.
        Texts performer_sentences;
    };
    // F stands first in the first case. A search that started from its NaN would never replace it,
    // because every comparison with NaN is false. The tie shows that a later equal ratio does not
    // take over a title.
    const Case cases[] = {
        // NaN ratios win neither title.
        {"NaN beside real ratios",
         {{"F", flat_a}, {"UP", up5()}, {"DN", dn5()}},
         "UP",
         "DN",
         {"Best performer: UP with strong risk-adjusted returns.",
          "Underperformer: DN showing negative risk-adjusted returns."}},
        {"every ratio NaN", {{"F", flat_a}, {"G", flat_b}}, Value(), Value(), {}},
        // Equal ratios: the first of them takes both titles.
        {"a tie", {{"A", up5()}, {"B", up5()}}, "A", "A", {"Best performer: A with strong risk-adjusted returns."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Map out = ins::interpret_portfolio(c.holdings);
        const Map& metrics = at(out, "portfolio_metrics").as_map();
        EXPECT_EQ(at(metrics, "best_performer"), c.best);
        EXPECT_EQ(at(metrics, "best_performer").is_none(), c.best.is_none());
        EXPECT_EQ(at(metrics, "worst_performer").is_none(), c.worst.is_none());
        EXPECT_EQ(at(metrics, "worst_performer"), c.worst);
        Texts performers;
        // Picks out the two performer sentences by how they begin, as the list may also carry
        // sentences on correlation and volatility, which these cases leave open.
        for (const auto& s : texts(at(out, "portfolio_insights")))
            if (s.starts_with("Best") || s.starts_with("Under")) performers.push_back(s);
        EXPECT_EQ(performers, c.performer_sentences);
    }

    // The average volatility is over the holdings that have one.
    const Map mixed = ins::interpret_portfolio(FrameMap{{"W", calm}, {"UP", up5()}});
    const double calm_vol = halvane::frame::mean(stats::volatility(calm));
    // UP has no complete window and so NaN. It is left out of both the sum and the count, and the
    // average equals W's own value.
    expect_float(at(at(mixed, "portfolio_metrics").as_map(), "avg_volatility"), calm_vol, 1e-15);
    // The volatility sentence comes last in the list. W's daily deviation is about 0.008, under
    // the 0.015 limit.
    EXPECT_EQ(texts(at(mixed, "portfolio_insights")).back(), "Low portfolio volatility — conservative risk profile.");

    // The rate reaches every holding's own analysis.
    const Map zero = ins::interpret_portfolio(FrameMap{{"W", calm}}, 0.0);
    EXPECT_TRUE(same(at(at(zero, "individual_insights").as_map(), "W").as_map(), ins::interpret_stock(calm, "W", 0.0)));
}

TEST(InterpretPortfolio, MapsWithMissingOrRepeatedEntries) {
    const SymbolMap<const DataFrame*> gap = {{"A", &up5()}, {"B", nullptr}};
    EXPECT_EQ(message_of<TypeError>([&] { (void)ins::interpret_portfolio(gap); }),
              "interpret_portfolio(): portfolio_data values must be DataFrames; these are not: ['B']");
    SymbolMap<const DataFrame*> many;
    // Seven missing tables, but the message names only the first five and gives no sign that the
    // list was cut.
    for (const char* s : {"A", "B", "C", "D", "E", "F", "G"}) many.emplace_back(s, nullptr);
    EXPECT_EQ(message_of<TypeError>([&] { insd::_require_frame_mapping(many, "f", "p"); }),
              "f(): p values must be DataFrames; these are not: ['A', 'B', 'C', 'D', 'E']");
    // A repeated symbol is judged by its last table, and listed once.
    EXPECT_NO_THROW(insd::_require_frame_mapping({{"B", nullptr}, {"B", &up5()}}, "f", "p"));
    // Here the last entry for B is null, so B is reported although its first table was there. It
    // keeps its first position, ahead of C.
    EXPECT_EQ(message_of<TypeError>([&] {
                  insd::_require_frame_mapping({{"B", &up5()}, {"C", nullptr}, {"B", nullptr}}, "f", "p");
              }),
              "f(): p values must be DataFrames; these are not: ['B', 'C']");

    const Map repeated = ins::interpret_portfolio(FrameMap{{"A", dn5()}, {"B", up5()}, {"A", up5()}});
    const Map& each = at(repeated, "individual_insights").as_map();
    EXPECT_EQ(keys(each), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(same(at(each, "A").as_map(), ins::interpret_stock(up5(), "A")));
    // A's last table equals B's, so the two ratios tie and the first symbol wins. Had the falling
    // table been kept, B would be the best performer.
    expect_text(at(at(repeated, "portfolio_metrics").as_map(), "best_performer"), "A");

    const SymbolMap<const DataFrame*> present = {{"UP", &up5()}, {"DN", &dn5()}};
    EXPECT_TRUE(same(ins::interpret_portfolio(present), ins::interpret_portfolio(FrameMap{{"UP", up5()}, {"DN", dn5()}})));
}

TEST(InterpretPortfolio, ChainsAgainstTheirThresholds) {
    const std::string_view well = "Well-diversified portfolio — low correlation between holdings.";
    const std::string_view moderate = "Moderately diversified portfolio — balanced correlation structure.";
    const std::string_view concentrated = "Concentrated portfolio — high correlation between holdings.";
    // The limits 0.3 and 0.7 both belong to the moderate sentence.
    check_chain(
        "diversification", insd::diversification_insight,
        {{0.0, well}, {0.29, well}, {0.3, moderate}, {0.7, moderate}, {0.71, concentrated}, {0.9, concentrated}});

    using Text = std::optional<std::string>;
    // These sentences are built around the symbol, so the rules return strings that own their
    // text, not views of fixed sentences.
    struct Case {
        double sharpe;
        Text best, worst;
    };
    // Each ratio is put to both rules. They never speak together: the best-performer rule needs a
    // ratio above 0, the underperformer rule one below 0, and at exactly 0 both are silent.
    const Case cases[] = {
        {1.01, "Best performer: S with strong risk-adjusted returns.", std::nullopt},
        {1.0, "Best performer: S with positive risk-adjusted returns.", std::nullopt},
        {0.0, std::nullopt, std::nullopt},
        {-0.01, std::nullopt, "Underperformer: S showing negative risk-adjusted returns."},
        {NaN, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sharpe);
        EXPECT_EQ(insd::best_performer_insight("S", c.sharpe), c.best);
        EXPECT_EQ(insd::underperformer_insight("S", c.sharpe), c.worst);
    }

    // The limits are those of a single stock's volatility rule, but the range between them gives
    // no sentence here, nor does NaN.
    check_chain(
        "portfolio volatility", insd::portfolio_volatility_insight,
        {{0.031, "High portfolio volatility — consider risk management strategies."},
         {0.03, std::nullopt},
         {0.015, std::nullopt},
         {0.0149, "Low portfolio volatility — conservative risk profile."},
         {NaN, std::nullopt}});
}

// ---- detect_patterns ----

TEST(DetectPatterns, TooLittleDataOrNoPriceColumn) {
    const DataFrame four = prices(ramp(10, 13));
    const DataFrame empty;
    struct Case {
        const char* what;
        const DataFrame* df;
        std::string sentence;
        std::string error;
    };
    // Unlike interpret_stock, this function does not single out missing or empty tables: both are
    // reported as too short, with 0 points.
    const Case cases[] = {
        {"no table", nullptr, "Insufficient data for pattern detection",
         "Need at least 5 data points for pattern analysis, got 0"},
        {"the empty table", &empty, "Insufficient data for pattern detection",
         "Need at least 5 data points for pattern analysis, got 0"},
        {"four rows", &four, "Insufficient data for pattern detection",
         "Need at least 5 data points for pattern analysis, got 4"},
        {"no price column", &price_only5(), "Error in pattern detection", kNoPriceColumn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Map out = ins::detect_patterns(c.df, "VESK");
        // On failure the error key replaces analysis_period.
        EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "patterns", "error"}));
        expect_text(at(out, "symbol"), "VESK");
        EXPECT_EQ(texts(at(out, "patterns")), Texts{c.sentence});
        expect_text(at(out, "error"), c.error);
    }
}

TEST(DetectPatterns, PatternsOfSmallTables) {
    // Five falling closes and then a jump to 20: the MACD line passes its signal on the last row,
    // the only row where a crossing counts.
    const DataFrame rebound = prices({14, 13, 12, 11, 10, 20});
    const DataFrame rise = rise25();
    struct Case {
        const char* what;
        const DataFrame& df;
        Texts patterns;
        std::string period;
    };
    // UP5 has no streak although it rises every day: five rows hold only four returns and a streak
    // needs five. The reported period is the row count capped at 20, so 6 rows give "Last 6 days"
    // and 25 rows give "Last 20 days".
    const Case cases[] = {
        {"UP5", up5(), {"No significant patterns detected in current data"}, "Last 5 days"},
        {"a rebound", rebound, {"MACD Bullish Crossover — momentum turning positive"}, "Last 6 days"},
        {"RISE25",
         rise,
         {"Extreme Overbought — RSI above 80, strong reversal risk", "High Volume — unusual trading activity detected",
          "5-Day Winning Streak — consecutive positive days"},
         "Last 20 days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Map out = ins::detect_patterns(c.df);
        EXPECT_EQ(keys(out), (std::vector<std::string>{"symbol", "patterns", "analysis_period"}));
        EXPECT_TRUE(at(out, "symbol").is_none());
        EXPECT_EQ(texts(at(out, "patterns")), c.patterns);
        expect_text(at(out, "analysis_period"), c.period);
    }
}

TEST(DetectPatterns, MovingAverageCrossNeedsTwoLongAverages) {
    const std::string golden = "Golden Cross — 20-day MA crossed above 50-day MA (bullish signal)";
    const std::string death = "Death Cross — 20-day MA crossed below 50-day MA (bearish signal)";
    struct Case {
        std::size_t flat_rows;
        double last;
        std::optional<std::string> want;
    };
    // Equal averages one row before the end, then a jump: only 51 rows have that earlier 50-row value.
    const Case cases[] = {
        {49, 200.0, std::nullopt},
        {50, 200.0, golden},
        {50, 50.0, death},
        {50, 100.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flat_rows + 1) + " rows ending at " + std::to_string(c.last));
        Vec p(c.flat_rows, 100.0);
        p.push_back(c.last);
        const Texts got = texts(at(ins::detect_patterns(prices(p)), "patterns"));
        // Other patterns may be reported for the same jump, so the sentences are searched for and
        // the list is not compared as a whole.
        const bool has_golden = std::find(got.begin(), got.end(), golden) != got.end();
        const bool has_death = std::find(got.begin(), got.end(), death) != got.end();
        // An empty `want` equals neither sentence, so both flags must then be false.
        EXPECT_EQ(has_golden, c.want == golden);
        EXPECT_EQ(has_death, c.want == death);
    }
}

TEST(DetectPatterns, VolumeColumnsAndMissingVolumes) {
    const auto int64_volume = [](std::size_t missing_row, std::int64_t last) {
        std::vector<std::int64_t> v(24, 100);
        v.push_back(last);
        std::vector<std::uint8_t> valid(25, 1);
        // The number stays in the column but is marked as missing. Code that ignored the mask
        // would read it as a normal volume.
        valid[missing_row] = 0;
        return Column::nullable_int64(std::move(v), std::move(valid));
    };
    Vec low(24, 100.0);
    low.push_back(10.0);
    // The two volume columns lead to different results: 1000 on the last row gives the high-volume
    // sentence, an even 100 gives none. Which column was read can therefore be told from the
    // outcome, and the second table swaps the roles.
    DataFrame both = rise25();  // VOLUME ends in 1000 ...
    Vec even(25, 100.0);
    both.set("Volume", Column::float64(even));
    DataFrame both_swapped = rise25(Column::float64(even));  // ... or "Volume" does
    Vec high(24, 100.0);
    high.push_back(1000.0);
    both_swapped.set("Volume", Column::float64(high));

    const std::string high_volume = "High Volume — unusual trading activity detected";
    const std::string low_volume = "Low Volume — reduced trading interest";
    struct Case {
        const char* what;
        DataFrame df;
        std::optional<std::string> want;
    };
    // A missing volume inside the averaging window leaves the average without a value, so even a
    // jump to 1000 gives no sentence. Row 10 of 25 lies in that window and row 2 does not. With no
    // trading at all the average is 0 and nothing is compared with it.
    const Case cases[] = {
        {"float VOLUME", rise25(), high_volume},
        {"Int64 VOLUME, last one missing", rise25(int64_volume(24, 1000)), std::nullopt},
        {"Int64 VOLUME, one missing in the window", rise25(int64_volume(10, 1000)), std::nullopt},
        {"Int64 VOLUME, one missing before the window", rise25(int64_volume(2, 1000)), high_volume},
        {"Volume only, a quiet day", rise25(Column::float64(low), "Volume"), low_volume},
        {"both names: VOLUME is read", both, high_volume},
        {"both names: Volume is not read", both_swapped, std::nullopt},
        {"no trading at all", rise25(Column::float64(Vec(25, 0.0))), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Texts got = texts(at(ins::detect_patterns(c.df), "patterns"));
        std::optional<std::string> volume_sentence;
        // The rising prices also bring RSI and streak sentences, so only the volume sentence is
        // picked out.
        for (const auto& s : got)
            if (s == high_volume || s == low_volume) volume_sentence = s;
        EXPECT_EQ(volume_sentence, c.want);
    }

    // A volume column of texts cannot be read: the scan fails.
    const Map bad = ins::detect_patterns(rise25(Column::text(std::vector<std::string>(25, "many"))));
    // One unreadable column discards the whole scan: the RSI and streak sentences that these
    // prices would give are lost as well.
    EXPECT_EQ(texts(at(bad, "patterns")), Texts{"Error in pattern detection"});
}

TEST(DetectPatterns, ChainsAgainstTheirThresholds) {
    struct Bands {
        const char* what;
        double price, middle, upper, lower;
        Sentence want;
    };
    // The width is (upper - lower) / middle: 104.9 - 95.1 = 9.8 over 100 gives 0.098, a squeeze.
    // At 10 / 100 = 0.1 it is not one, and the price against the bands decides. A price exactly on
    // a band gives no sentence.
    const Bands bands[] = {
        {"squeeze", 100, 100, 104.9, 95.1, "Bollinger Squeeze — low volatility, potential breakout ahead"},
        {"width exactly 0.1, above", 106, 100, 105, 95, "Above Upper Bollinger Band — potential overbought condition"},
        {"width exactly 0.1, below", 94, 100, 105, 95, "Below Lower Bollinger Band — potential oversold condition"},
        {"on the upper band", 110, 100, 110, 90, std::nullopt},
        {"inside", 100, 100, 110, 90, std::nullopt},
        {"no bands", 100, NaN, NaN, NaN, std::nullopt},
    };
    for (const auto& b : bands) EXPECT_EQ(insd::bollinger_pattern(b.price, b.middle, b.upper, b.lower), b.want) << b.what;

    // The extreme limits have to be asked before the milder ones, since 85 is also above 70 and
    // 19.9 also below 30. Exactly 80 and 20 get the milder sentence, exactly 70 and 30 none.
    check_chain(
        "rsi", insd::rsi_pattern,
        {{85.0, "Extreme Overbought — RSI above 80, strong reversal risk"},
         {80.0, "Overbought Territory — RSI above 70, caution advised"},
         {70.0, std::nullopt},
         {50.0, std::nullopt},
         {30.0, std::nullopt},
         {29.9, "Oversold Territory — RSI below 30, potential buying opportunity"},
         {20.0, "Oversold Territory — RSI below 30, potential buying opportunity"},
         {19.9, "Extreme Oversold — RSI below 20, strong bounce potential"},
         {NaN, std::nullopt}});

    // Both rules take their arguments in this order: first line now and before, then second line
    // now and before. All four are doubles, so a swapped pair would still compile.
    struct Cross {
        double now_a, before_a, now_b, before_b;
        Sentence macd, average;
    };
    // A crossing starts on or beyond the other line and must end strictly past it: 1 against 1
    // followed by 2 against 1 counts, while 0 against 1 followed by 1 against 1 does not. A
    // missing earlier value rules out a crossing.
    const Cross crosses[] = {
        {2, 1, 1, 1, "MACD Bullish Crossover — momentum turning positive",
         "Golden Cross — 20-day MA crossed above 50-day MA (bullish signal)"},
        {0, 1, 1, 1, "MACD Bearish Crossover — momentum turning negative",
         "Death Cross — 20-day MA crossed below 50-day MA (bearish signal)"},
        {2, 2, 1, 1, std::nullopt, std::nullopt},  // above on both rows: no crossing
        {1, 0, 1, 1, std::nullopt, std::nullopt},  // meets the other line without passing it
        {2, NaN, 1, 1, std::nullopt, std::nullopt},
    };
    for (const auto& c : crosses) {
        SCOPED_TRACE(std::to_string(c.now_a) + ", " + std::to_string(c.before_a));
        EXPECT_EQ(insd::macd_cross_pattern(c.now_a, c.before_a, c.now_b, c.before_b), c.macd);
        EXPECT_EQ(insd::moving_average_cross_pattern(c.now_a, c.before_a, c.now_b, c.before_b), c.average);
    }

    struct Volume {
        double volume, average;
        Sentence want;
    };
    // The limits are one and a half times and half the average, both strict: 150 and 50 against
    // 100 say nothing. Against an average of 0 the ratio would be infinite and read as high
    // volume, so that case has to stay silent.
    const Volume volumes[] = {
        {151, 100, "High Volume — unusual trading activity detected"},
        {150, 100, std::nullopt},
        {50, 100, std::nullopt},
        {49, 100, "Low Volume — reduced trading interest"},
        {10, 0, std::nullopt},
        {NaN, 100, std::nullopt},
        {100, NaN, std::nullopt},
    };
    for (const auto& v : volumes)
        EXPECT_EQ(insd::volume_pattern(v.volume, v.average), v.want) << v.volume << " against " << v.average;

    struct Streak {
        Vec returns;
        Sentence want;
    };
    // Only the last five returns count, so the early -0.5 does not spoil the second case. A zero
    // or NaN among them ends the streak on either side, and four returns are too few.
    const Streak streaks[] = {
        {{0.01, 0.02, 0.01, 0.03, 0.01}, "5-Day Winning Streak — consecutive positive days"},
        {{-0.5, 0.01, 0.02, 0.01, 0.03, 0.01}, "5-Day Winning Streak — consecutive positive days"},
        {{-0.01, -0.02, -0.01, -0.03, -0.01}, "5-Day Losing Streak — consecutive negative days"},
        {{0.01, 0.02, 0.0, 0.03, 0.01}, std::nullopt},
        {{0.01, 0.02, 0.01, 0.03}, std::nullopt},
        {{0.01, 0.02, NaN, 0.03, 0.01}, std::nullopt},
    };
    for (const auto& s : streaks) EXPECT_EQ(insd::streak_pattern(s.returns), s.want) << s.returns.size();
}
