/*
 * Turns price tables into maps of measures and plain sentences, for one stock, a portfolio or a
 * whole market. The public functions check the table and hand it to an evaluator, which reads the
 * latest indicator values and passes them to the rule functions in the detail namespace; those
 * pick sentences, votes and labels by fixed cut-offs. For a single table, a standard exception
 * raised during evaluation becomes an error map instead of reaching the caller. The portfolio and
 * sentiment analyses run the single-table ones symbol by symbol and add a summary. Symbol views
 * and table pointers are borrowed from the caller's map for the length of a call.
 */
#include "halvane/analysis/insights.hpp"

#include "analysis/detail_insights.hpp"
#include "halvane/analysis/indicators.hpp"
#include "halvane/analysis/performance.hpp"
#include "halvane/errors.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/frame/stats.hpp"
#include "halvane/frame/window.hpp"
#include "halvane/util/textforms.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvane::analysis::insights {

using frame::DataFrame;
using frame::Series;
using frame::Value;
namespace ind = analysis::indicators;
namespace perf = analysis::performance;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Checked by the single-table public functions before any evaluation. Their messages spell the 5
// out as text, so a change here must be made there too.
constexpr std::size_t kMinRows = 5;

// An absent symbol becomes an empty Value, so the "symbol" key is present in a result either way.
Value symbol_cell(const Symbol& symbol) { return symbol ? Value(*symbol) : Value(); }

/// The value `back` positions from the end of an indicator or measure series (1 = the last).
double from_end(const Series& s, std::size_t back = 1) {
    // With 5 values, back = 1 reads index 4 and back = 2 reads index 3. The size test comes first
    // because the subtraction is unsigned and would wrap around on a shorter series.
    const auto v = s.float64_data();
    if (v.size() < back) throw IndexError("single positional indexer is out-of-bounds");
    return v[v.size() - back];
}

/// The last cell of a table column as a number; a missing cell (NaN, NA, None) is NaN.
double last_number(const DataFrame& df, std::string_view label) {
    const frame::Column& column = df.column(label);
    if (df.num_rows() == 0) throw IndexError("single positional indexer is out-of-bounds");
    const Value cell = column.at(df.num_rows() - 1);
    // The missing test has to come before the conversion, so that a gap in the last row reaches
    // the rules as NaN. Their comparisons with NaN are false, which mostly means no finding.
    return cell.is_missing() ? kNaN : cell.as_float();
}

// Every price compared with a band or an average goes through here, so the stock, signal and
// pattern evaluations all read the same column.
double last_price(const DataFrame& df) { return last_number(df, stats::detail::_get_price_column(df)); }

/// Mean of the present values; NaN when there is none.
double present_mean(std::span<const double> values) { return frame::kernels::mean(values); }

frame::Value::List texts(std::initializer_list<std::string_view> items) {
    frame::Value::List out;
    out.reserve(items.size());
    for (const auto item : items) out.emplace_back(item);
    return out;
}

/// A symbol map read as a dictionary holds it: each symbol once, at its first position, with its last
/// table.
struct Entry {
    std::string_view symbol;
    const DataFrame* df;
};

// Folds repeated symbols while keeping first-seen order: the items A, B, A give the entries A, B,
// with A holding its second table. The entries hold views and pointers into the map's own storage,
// so the map must outlive them. table_of hides whether the map stores tables or pointers to
// tables.
template <class Map, class TableOf>
std::vector<Entry> as_dictionary(const Map& map, const TableOf& table_of) {
    std::vector<Entry> entries;
    entries.reserve(map.size());
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(map.size());
    for (const auto& item : map) {
        // entries.size() is the slot the next push will fill, so a fresh symbol records its own
        // index. For a repeated symbol nothing is inserted and the stored index leads back to the
        // first entry.
        const auto [it, fresh] = position.try_emplace(item.first, entries.size());
        if (fresh) {
            entries.push_back({item.first, table_of(item.second)});
        } else {
            entries[it->second].df = table_of(item.second);
        }
    }
    return entries;
}

std::vector<Entry> entries_of(const FrameMap& map) {
    // Takes the address of the table inside the map, so an entry from this overload is never null.
    // The pointer overload below passes on whatever it is given, null included.
    return as_dictionary(map, [](const DataFrame& df) { return &df; });
}

std::vector<Entry> entries_of(const SymbolMap<const DataFrame*>& map) {
    return as_dictionary(map, [](const DataFrame* df) { return df; });
}

// ---- interpret_stock ----

Value::Map stock_error(const Symbol& symbol, std::string error, std::string_view sentence) {
    // Keeps the "symbol" and "insights" keys of a full result, so a caller can show the sentences
    // without checking first. The "error" key is what tells the two apart.
    Value::Map out;
    out.reserve(3);
    out.emplace_back("symbol", symbol_cell(symbol));
    out.emplace_back("error", std::move(error));
    out.emplace_back("insights", texts({sentence}));
    return out;
}

// Works in two tiers. The base measures are not guarded here, so an exception from one leaves the
// function and interpret_stock turns it into an error map. The indicators are guarded one by one,
// so a failure there costs only that reading. The detail rules then turn the numbers into
// sentences, and both go into the map.
Value::Map evaluate_stock(const DataFrame& df, const Symbol& symbol, double risk_free_rate) {
    // Base metrics: the first that fails ends the evaluation.
    const double volatility = frame::mean(stats::volatility(df));
    const double total_return = from_end(perf::cumulative_returns(df));
    const double sharpe = perf::sharpe_ratio(df, risk_free_rate);
    const double sortino = perf::sortino_ratio(df, risk_free_rate);
    const double max_drawdown = perf::max_drawdown(df);
    const double win_rate = perf::win_rate(df);
    const double annualized_return = perf::annualized_return(df);
    const double annualized_volatility = perf::annualized_volatility(df);

    // Indicators fall back to fixed values (integers for RSI and MACD) when they cannot be computed.
    Value rsi = 50;
    try {
        rsi = from_end(ind::rsi(df));
    } catch (const std::exception&) {
    }
    Value macd = 0;
    Value macd_signal = 0;
    double histogram = 0.0;
    try {
        // All three last values are read into locals before any is stored. If one read throws, the
        // line, signal and histogram all keep their zeros, and no fresh value is mixed with a
        // fallback. Three zeros give no MACD sentence.
        const auto lines = ind::macd(df);
        const double m = from_end(lines.macd_line);
        const double s = from_end(lines.signal_line);
        const double h = from_end(lines.histogram);
        macd = m;
        macd_signal = s;
        histogram = h;
    } catch (const std::exception&) {
    }
    // The middle of the bands, which gives no sentence in bollinger_insight, so a failed
    // computation stays silent there.
    double bollinger_position = 0.5;
    try {
        const auto bands = ind::bollinger_bands(df);
        const double price = last_price(df);
        const double upper = from_end(bands.upper);
        const double lower = from_end(bands.lower);
        // Where the price lies between the bands: 0 at the lower, 1 at the upper. With bands at
        // 100 and 110, a price of 109 gives 0.9. A price outside the bands gives a value below 0
        // or above 1; nothing is clamped.
        bollinger_position = (price - lower) / (upper - lower);
    } catch (const std::exception&) {
    }

    Value::List insights;
    // Six rules always give a sentence and three give one only when their value stands out, so the
    // list holds six to nine.
    insights.reserve(9);
    insights.emplace_back(detail::volatility_insight(volatility));
    insights.emplace_back(detail::sharpe_insight(sharpe));
    insights.emplace_back(detail::total_return_insight(total_return));
    insights.emplace_back(detail::drawdown_insight(max_drawdown));
    insights.emplace_back(detail::win_rate_insight(win_rate));
    insights.emplace_back(detail::rsi_insight(rsi.as_float()));
    if (const auto s = detail::macd_insight(macd.as_float(), macd_signal.as_float(), histogram)) insights.emplace_back(*s);
    if (const auto s = detail::bollinger_insight(bollinger_position)) insights.emplace_back(*s);
    if (const auto s = detail::sortino_insight(sortino)) insights.emplace_back(*s);

    Value::Map out;
    out.reserve(14);
    out.emplace_back("symbol", symbol_cell(symbol));
    out.emplace_back("volatility", volatility);
    out.emplace_back("total_return", total_return);
    out.emplace_back("annualized_return", annualized_return);
    out.emplace_back("annualized_volatility", annualized_volatility);
    out.emplace_back("sharpe_ratio", sharpe);
    out.emplace_back("sortino_ratio", sortino);
    out.emplace_back("max_drawdown", max_drawdown);
    out.emplace_back("win_rate", win_rate);
    out.emplace_back("rsi", std::move(rsi));
    out.emplace_back("macd", std::move(macd));
    out.emplace_back("macd_signal", std::move(macd_signal));
    out.emplace_back("bollinger_position", bollinger_position);
    out.emplace_back("insights", std::move(insights));
    return out;
}

// ---- generate_trading_signals ----

Value::Map signal_error(const Symbol& symbol, std::string_view sentence, std::string error) {
    // "HOLD" with confidence 0 has a consequence further on: the sentiment analysis reads
    // "primary_signal" only, so a table that could not be judged counts as a neutral stock. The
    // two vote counts of a full result are left out.
    Value::Map out;
    out.reserve(5);
    out.emplace_back("symbol", symbol_cell(symbol));
    out.emplace_back("primary_signal", "HOLD");
    out.emplace_back("confidence", 0);
    out.emplace_back("signals", texts({sentence}));
    out.emplace_back("error", std::move(error));
    return out;
}

// Lets up to four indicators vote and has decide() weigh the counts. An empty indicator casts no
// vote, but an exception from any of them leaves the function and drops the votes already cast,
// since nothing is caught here.
Value::Map evaluate_signals(const DataFrame& df, const Symbol& symbol) {
    std::int64_t bullish = 0;
    std::int64_t bearish = 0;
    Value::List signals;
    signals.reserve(4);
    // The one place that counts votes and records sentences, so the "signals" list has as many
    // entries as the bullish and bearish counts together. An empty vote changes neither.
    const auto cast = [&](const std::optional<detail::Vote>& vote) {
        if (!vote) return;
        ++(vote->side == detail::Side::Bullish ? bullish : bearish);
        signals.emplace_back(vote->sentence);
    };

    // Each indicator is released once it has voted, so a long table holds one result at a time.
    {
        const Series rsi = ind::rsi(df);
        if (!rsi.empty()) cast(detail::rsi_vote(from_end(rsi)));
    }
    {
        const auto macd = ind::macd(df);
        if (!macd.macd_line.empty() && !macd.signal_line.empty())
            cast(detail::macd_vote(from_end(macd.macd_line), from_end(macd.signal_line), from_end(macd.histogram)));
    }
    {
        const Series average = ind::moving_average(df, 20);
        if (!average.empty()) cast(detail::moving_average_vote(last_price(df), from_end(average)));
    }
    {
        const auto bands = ind::bollinger_bands(df);
        if (!bands.upper.empty() && !bands.lower.empty())
            cast(detail::bollinger_vote(last_price(df), from_end(bands.lower), from_end(bands.upper)));
    }

    // decide() measures confidence against a maximum of four votes, so adding an indicator above
    // means changing kMaxSignals there as well.
    const detail::Decision decision = detail::decide(bullish, bearish);
    Value::Map out;
    out.reserve(6);
    out.emplace_back("symbol", symbol_cell(symbol));
    out.emplace_back("primary_signal", decision.signal);
    out.emplace_back("confidence", decision.confidence);
    out.emplace_back("bullish_signals", bullish);
    out.emplace_back("bearish_signals", bearish);
    out.emplace_back("signals", std::move(signals));
    return out;
}

// ---- detect_patterns ----

Value::Map pattern_error(const Symbol& symbol, std::string_view sentence, std::string error) {
    Value::Map out;
    out.reserve(3);
    out.emplace_back("symbol", symbol_cell(symbol));
    out.emplace_back("patterns", texts({sentence}));
    out.emplace_back("error", std::move(error));
    return out;
}

/// The volume column: "VOLUME", else "Volume", else none.
std::optional<std::string_view> volume_column(const DataFrame& df) {
    if (df.contains("VOLUME")) return "VOLUME";
    if (df.contains("Volume")) return "Volume";
    return std::nullopt;
}

// Runs each pattern test in a fixed order, which is also the order of the sentences. Nothing is
// caught here: one failing step gives up all the patterns found so far, and detect_patterns
// returns an error map.
Value::Map evaluate_patterns(const DataFrame& df, const Symbol& symbol) {
    Value::List patterns;
    const auto add = [&](const std::optional<std::string_view>& sentence) {
        if (sentence) patterns.emplace_back(*sentence);
    };
    // Used only for the "analysis_period" text and limits none of the tests. A table of 12 rows
    // reports "Last 12 days", one of 300 rows "Last 20 days".
    const std::size_t recent = std::min<std::size_t>(20, df.num_rows());
    const double price = last_price(df);

    // Each result is released once its test has run, so a long table holds few of them at a time.
    if (df.num_rows() >= 50) {
        // The cross needs both averages; below 50 rows the 20-row one would be read for nothing.
        double a1 = kNaN;
        // If the 20-row average comes back empty, both values stay NaN. All the comparisons in the
        // cross rule are then false and no cross is reported.
        double a2 = kNaN;
        if (const Series average20 = ind::moving_average(df, 20); !average20.empty()) {
            a1 = from_end(average20);
            a2 = from_end(average20, 2);
        }
        const Series average50 = ind::moving_average(df, 50);
        if (!average50.empty())
            add(detail::moving_average_cross_pattern(a1, a2, from_end(average50), from_end(average50, 2)));
    }
    {
        const auto bands = ind::bollinger_bands(df);
        if (!bands.upper.empty() && !bands.lower.empty())
            add(detail::bollinger_pattern(price, from_end(bands.ma), from_end(bands.upper), from_end(bands.lower)));
    }
    {
        const Series rsi = ind::rsi(df);
        if (!rsi.empty()) add(detail::rsi_pattern(from_end(rsi)));
    }
    {
        const auto macd = ind::macd(df);
        if (!macd.macd_line.empty() && !macd.signal_line.empty())
            add(detail::macd_cross_pattern(from_end(macd.macd_line), from_end(macd.macd_line, 2),
                                           from_end(macd.signal_line), from_end(macd.signal_line, 2)));
    }
    if (const auto label = volume_column(df)) {
        // Only the average's last value is read, and its window is the last 20 rows: those alone are
        // converted and averaged (a table of fewer rows has no complete window and no reading).
        const std::size_t rows = std::min<std::size_t>(df.num_rows(), 20);
        // For 250 rows this takes the 20 rows from offset 230. With 12 rows, the offset is 0 and
        // the slice has 12 rows, so the subtraction cannot go below zero.
        const Series volume(df.column(*label).slice(df.num_rows() - rows, rows).to_float64());
        const Series average = frame::rolling(volume, 20).mean();
        if (!average.empty()) add(detail::volume_pattern(from_end(volume), from_end(average)));
    }
    {
        const Series returns = stats::returns(df);
        const auto r = returns.float64_data();
        // Passes on just the newest five returns. The size test keeps the unsigned start offset
        // from wrapping around when there are fewer.
        if (r.size() >= 5) add(detail::streak_pattern(r.subspan(r.size() - 5)));
    }

    // Added after all the tests, so the list is never empty and this sentence never stands beside
    // a real pattern.
    if (patterns.empty()) patterns.emplace_back("No significant patterns detected in current data");

    Value::Map out;
    out.reserve(3);
    out.emplace_back("symbol", symbol_cell(symbol));
    out.emplace_back("patterns", std::move(patterns));
    out.emplace_back("analysis_period", "Last " + std::to_string(recent) + " days");
    return out;
}

// ---- interpret_portfolio ----

/// What the portfolio steps keep of a holding.
struct Holding {
    std::string_view symbol;
    const DataFrame* df;
    double volatility;
    double sharpe;
};

// Works in two passes over the entries: first a full reading of each symbol, then the measures
// needed to compare the holdings with one another. Table pointers are dereferenced without a null
// test, so the pointer overload of interpret_portfolio must check its map first.
Value::Map portfolio(const std::vector<Entry>& entries, double risk_free_rate) {
    if (entries.empty()) return {{"error", "No portfolio data provided"}};

    // Holds one result for each symbol, including those with empty or short tables, whose maps
    // carry an error instead of measures.
    Value::Map individual;
    individual.reserve(entries.size());
    for (const auto& e : entries)
        individual.emplace_back(std::string(e.symbol), interpret_stock(e.df, std::string(e.symbol), risk_free_rate));

    // A holding whose measures fail is left out here; its own map already holds the failure.
    std::vector<Holding> holdings;
    holdings.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.df->empty()) continue;
        // The returns are computed and thrown away; only an exception from them matters, as it
        // drops the holding before its other measures are tried. There is no five-row minimum at
        // this point, so a short table stays a holding if its measures can be computed.
        try {
            (void)stats::returns(*e.df);
            const double volatility = frame::mean(stats::volatility(*e.df));
            const double sharpe = perf::sharpe_ratio(*e.df, risk_free_rate);
            holdings.push_back({e.symbol, e.df, volatility, sharpe});
        } catch (const std::exception&) {
        }
    }

    // The individual results are still handed back, so the caller can see why each symbol dropped
    // out.
    if (holdings.empty()) {
        Value::Map out;
        out.reserve(3);
        out.emplace_back("individual_insights", std::move(individual));
        out.emplace_back("portfolio_insights", texts({"No valid data for portfolio analysis"}));
        out.emplace_back("error", "Insufficient data for portfolio analysis");
        return out;
    }

    Value::List insights;
    insights.reserve(4);

    // Diversification: pairs that give no correlation are skipped, and without any there is no finding.
    Value avg_correlation = 0;
    if (holdings.size() >= 2) {
        std::vector<double> correlations;
        // The number of distinct pairs: 4 holdings give 4 * 3 / 2 = 6.
        correlations.reserve(holdings.size() * (holdings.size() - 1) / 2);
        for (std::size_t i = 0; i < holdings.size(); ++i) {
            for (std::size_t j = i + 1; j < holdings.size(); ++j) {
                try {
                    const double c = stats::correlation(*holdings[i].df, *holdings[j].df);
                    // The sign is dropped, so the mean tells how strongly holdings are linked and
                    // opposite links do not cancel out. Pairs at 0.8 and -0.8 average 0.8 here and
                    // read as concentrated; with signs they would average 0.
                    if (!std::isnan(c)) correlations.push_back(std::fabs(c));
                } catch (const std::exception&) {
                }
            }
        }
        if (!correlations.empty()) {
            const double mean = present_mean(correlations);
            avg_correlation = mean;
            insights.emplace_back(detail::diversification_insight(mean));
        }
    }

    // Performers: a NaN ratio never wins, the first of equal ratios does.
    const auto best_key = [](double s) { return std::isnan(s) ? -kInf : s; };
    // NaN is mapped to the losing end of each search: minus infinity for the best, plus infinity
    // for the worst. With ratios NaN, 0.4 and 1.2, the best moves from index 0 to 1 to 2, while
    // the worst moves to 1 and stays there.
    const auto worst_key = [](double s) { return std::isnan(s) ? kInf : s; };
    std::size_t best = 0;
    std::size_t worst = 0;
    for (std::size_t i = 1; i < holdings.size(); ++i) {
        if (best_key(holdings[i].sharpe) > best_key(holdings[best].sharpe)) best = i;
        if (worst_key(holdings[i].sharpe) < worst_key(holdings[worst].sharpe)) worst = i;
    }
    // The sentence may be missing although the metrics below name a best performer: a top ratio of
    // -0.2 still names the holding but gives no sentence. With a single holding, best and worst
    // are the same one.
    if (auto s = detail::best_performer_insight(holdings[best].symbol, holdings[best].sharpe))
        insights.emplace_back(std::move(*s));
    if (auto s = detail::underperformer_insight(holdings[worst].symbol, holdings[worst].sharpe))
        insights.emplace_back(std::move(*s));

    std::vector<double> volatilities;
    volatilities.reserve(holdings.size());
    for (const auto& h : holdings) volatilities.push_back(h.volatility);
    // Holdings whose volatility is NaN do not pull the average to NaN. If none has a value, the
    // average is NaN and the rule below adds no sentence.
    const double avg_volatility = present_mean(volatilities);
    if (const auto s = detail::portfolio_volatility_insight(avg_volatility)) insights.emplace_back(*s);

    Value::Map metrics;
    metrics.reserve(4);
    metrics.emplace_back("avg_correlation", std::move(avg_correlation));
    metrics.emplace_back("avg_volatility", avg_volatility);
    // When every ratio is NaN, the index is still 0 from its starting value. The infinity tests
    // catch that case and leave the name empty instead of reporting the first holding.
    metrics.emplace_back("best_performer",
                         best_key(holdings[best].sharpe) > -kInf ? Value(holdings[best].symbol) : Value());
    metrics.emplace_back("worst_performer",
                         worst_key(holdings[worst].sharpe) < kInf ? Value(holdings[worst].symbol) : Value());

    Value::Map out;
    out.reserve(3);
    out.emplace_back("individual_insights", std::move(individual));
    out.emplace_back("portfolio_insights", std::move(insights));
    out.emplace_back("portfolio_metrics", std::move(metrics));
    return out;
}

// ---- market_sentiment_analysis ----

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Counts the BUY, SELL and HOLD outcomes of the single-table signals and labels the market from
// their shares. Empty tables are not counted at all, while tables of one to four rows come back as
// "HOLD" and count as neutral. Table pointers must not be null here.
Value::Map sentiment(const std::vector<Entry>& entries) {
    if (entries.empty()) return {{"error", "No market data provided"}};

    std::int64_t bullish = 0;
    std::int64_t bearish = 0;
    std::int64_t neutral = 0;
    Value::Map individual;
    individual.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.df->empty()) continue;
        Value::Map call;
        try {
            call = generate_trading_signals(e.df, std::string(e.symbol));
        } catch (const std::exception&) {
            continue;
        }
        const Value* signal = frame::find(call, "primary_signal");
        const Value* confidence = frame::find(call, "confidence");
        Value::Map entry;
        entry.reserve(2);
        entry.emplace_back("signal", signal ? *signal : Value("HOLD"));
        entry.emplace_back("confidence", confidence ? *confidence : Value(0));
        // Refers into the entry, so it may be used only until the entry is moved into the results
        // below.
        const Value& side = entry.front().second;
        if (side.is_text() && side.as_text() == "BUY") {
            ++bullish;
        } else if (side.is_text() && side.as_text() == "SELL") {
            ++bearish;
        } else {
            ++neutral;
        }
        individual.emplace_back(std::string(e.symbol), std::move(entry));
    }

    const std::int64_t total = bullish + bearish + neutral;
    // Must come before the ratios, which divide by this total.
    if (total == 0) return {{"error", "No valid data for sentiment analysis"}};

    // Neutral stocks are part of the total, so they weaken both sides. With 3 BUY, 1 SELL and 1
    // HOLD, the ratios are 0.6 and 0.2. As 0.6 is not above the 0.6 limit, the label is BULLISH
    // and Moderate, and the summary reads "BULLISH market sentiment with moderate conviction".
    const double bullish_ratio = static_cast<double>(bullish) / static_cast<double>(total);
    const double bearish_ratio = static_cast<double>(bearish) / static_cast<double>(total);
    const detail::SentimentLabel label = detail::sentiment_label(bullish_ratio, bearish_ratio);

    Value::Map out;
    out.reserve(9);
    out.emplace_back("overall_sentiment", label.sentiment);
    out.emplace_back("sentiment_strength", label.strength);
    out.emplace_back("bullish_stocks", bullish);
    out.emplace_back("bearish_stocks", bearish);
    out.emplace_back("neutral_stocks", neutral);
    out.emplace_back("bullish_ratio", bullish_ratio);
    out.emplace_back("bearish_ratio", bearish_ratio);
    out.emplace_back("individual_sentiments", std::move(individual));
    out.emplace_back("analysis_summary", std::string(label.sentiment) + " market sentiment with " +
                                             lower_ascii(label.strength) + " conviction");
    return out;
}

}  // namespace

// ---- public functions ----

Value::Map interpret_stock(const DataFrame* df, const Symbol& symbol, double risk_free_rate) {
    // The null test comes first, as the other two read the table. A table with no data and one
    // with too few rows get different error texts.
    if (df == nullptr || df->empty()) return stock_error(symbol, "No data available", "Insufficient data for analysis");
    if (df->num_rows() < kMinRows)
        return stock_error(symbol, "Insufficient data points",
                           "Need at least 5 data points, got " + std::to_string(df->num_rows()));
    try {
        return evaluate_stock(*df, symbol, risk_free_rate);
    } catch (const std::exception& e) {
        // The exception's own text goes under "error", while the sentence list gets a fixed
        // wording. Only exceptions derived from std::exception are turned into a result.
        return stock_error(symbol, e.what(), "Error in analysis - insufficient data or calculation error");
    }
}

Value::Map interpret_stock(const DataFrame& df, const Symbol& symbol, double risk_free_rate) {
    return interpret_stock(&df, symbol, risk_free_rate);
}

Value::Map interpret_portfolio(const FrameMap& portfolio_data, double risk_free_rate) {
    return portfolio(entries_of(portfolio_data), risk_free_rate);
}

Value::Map interpret_portfolio(const SymbolMap<const DataFrame*>& portfolio_data, double risk_free_rate) {
    // Must run before the entries are used, because portfolio() reads the tables without a null
    // test. Its TypeError is not caught here, so bad input is raised to the caller and not
    // reported as an error map.
    detail::_require_frame_mapping(portfolio_data, "interpret_portfolio", "portfolio_data");
    return portfolio(entries_of(portfolio_data), risk_free_rate);
}

Value::Map generate_trading_signals(const DataFrame* df, const Symbol& symbol) {
    if (df == nullptr || df->empty() || df->num_rows() < kMinRows)
        return signal_error(symbol, "Insufficient data for signal generation",
                            "Need at least 5 data points for signal analysis, got " +
                                std::to_string(df == nullptr ? 0 : df->num_rows()));
    try {
        return evaluate_signals(*df, symbol);
    } catch (const std::exception& e) {
        return signal_error(symbol, "Error in signal generation", e.what());
    }
}

Value::Map generate_trading_signals(const DataFrame& df, const Symbol& symbol) {
    return generate_trading_signals(&df, symbol);
}

Value::Map market_sentiment_analysis(const FrameMap& market_data) { return sentiment(entries_of(market_data)); }

Value::Map market_sentiment_analysis(const SymbolMap<const DataFrame*>& market_data) {
    // Needed before sentiment(), which dereferences each table pointer straight away.
    detail::_require_frame_mapping(market_data, "market_sentiment_analysis", "market_data");
    return sentiment(entries_of(market_data));
}

Value::Map detect_patterns(const DataFrame* df, const Symbol& symbol) {
    if (df == nullptr || df->empty() || df->num_rows() < kMinRows)
        return pattern_error(symbol, "Insufficient data for pattern detection",
                             "Need at least 5 data points for pattern analysis, got " +
                                 std::to_string(df == nullptr ? 0 : df->num_rows()));
    try {
        return evaluate_patterns(*df, symbol);
    } catch (const std::exception& e) {
        return pattern_error(symbol, "Error in pattern detection", e.what());
    }
}

Value::Map detect_patterns(const DataFrame& df, const Symbol& symbol) { return detect_patterns(&df, symbol); }

// ---- the rule chains ----

namespace detail {

void _require_frame_mapping(const SymbolMap<const DataFrame*>& value, std::string_view function_name,
                            std::string_view parameter_name) {
    // Looks at the folded entries, so only the last table of a repeated symbol counts: a null that
    // a later table replaces is accepted.
    std::vector<std::string> missing;
    for (const auto& e : entries_of(value)) {
        if (e.df != nullptr) continue;
        missing.emplace_back(e.symbol);
        // Names at most five symbols, which keeps the message short for a large map.
        if (missing.size() == 5) break;
    }
    if (missing.empty()) return;
    throw TypeError(std::string(function_name) + "(): " + std::string(parameter_name) +
                    " values must be DataFrames; these are not: " + util::repr_list(missing));
}

std::string_view volatility_insight(double volatility) {
    if (volatility > 0.03) return "High volatility — price fluctuates significantly.";
    if (volatility < 0.015) return "Low volatility — relatively stable price movement.";
    return "Moderate volatility — balanced price movement.";
}

// The test for above 1 must precede the one for above 0.5, or 1.5 would read as merely good.
// Values from 0 to 0.5 fall through to weak, as does NaN.
std::string_view sharpe_insight(double sharpe_ratio) {
    if (sharpe_ratio < 0) return "Negative Sharpe ratio — poor risk-adjusted returns.";
    if (sharpe_ratio > 1) return "Strong Sharpe ratio — outperforming on risk-adjusted basis.";
    if (sharpe_ratio > 0.5) return "Good Sharpe ratio — decent risk-adjusted performance.";
    return "Weak Sharpe ratio — underperforming on risk-adjusted basis.";
}

// Each direction tests its larger move first. The limits are not symmetric: a gain of 0.08 counts
// as sideways, while a loss of 0.08 is already a mild downtrend.
std::string_view total_return_insight(double total_return) {
    if (total_return > 0.2) return "Strong uptrend — over 20% cumulative gain during period.";
    if (total_return > 0.1) return "Moderate uptrend — positive performance observed.";
    if (total_return < -0.1) return "Significant downtrend — substantial losses during period.";
    if (total_return < -0.05) return "Mild downtrend — slight negative performance.";
    return "Sideways movement — minimal price change.";
}

std::string_view drawdown_insight(double max_drawdown) {
    if (max_drawdown < -0.2) return "High drawdown risk — significant peak-to-trough losses.";
    if (max_drawdown < -0.1) return "Moderate drawdown risk — notable peak-to-trough losses.";
    return "Low drawdown risk — relatively stable performance.";
}

// Takes a fraction, not a percentage. From 0.4 to 0.6, limits included, the rate is balanced.
std::string_view win_rate_insight(double win_rate) {
    if (win_rate > 0.6) return "High win rate — majority of trading days are positive.";
    if (win_rate < 0.4) return "Low win rate — majority of trading days are negative.";
    return "Balanced win rate — mixed daily performance.";
}

// The extremes are tested before the midpoint, otherwise 75 would read as bullish momentum.
// Exactly 70 is still bullish momentum, and exactly 50 falls to the bearish line.
std::string_view rsi_insight(double rsi) {
    if (rsi > 70) return "Overbought conditions — RSI suggests potential reversal.";
    if (rsi < 30) return "Oversold conditions — RSI suggests potential bounce.";
    if (rsi > 50) return "Bullish momentum — RSI indicates upward pressure.";
    return "Bearish momentum — RSI indicates downward pressure.";
}

// The lines and the histogram must agree before a sentence is given. Equal lines, a zero histogram
// or NaN in a needed value give none.
std::optional<std::string_view> macd_insight(double macd, double signal, double histogram) {
    if (macd > signal && histogram > 0) return "Bullish MACD signal — momentum turning positive.";
    if (macd < signal && histogram < 0) return "Bearish MACD signal — momentum turning negative.";
    return std::nullopt;
}

// Takes the relative position from evaluate_stock, not a price. A price beyond a band also lands
// here, for example at 1.2, and is described as near that band.
std::optional<std::string_view> bollinger_insight(double position) {
    if (position > 0.8) return "Near upper Bollinger Band — potential resistance level.";
    if (position < 0.2) return "Near lower Bollinger Band — potential support level.";
    return std::nullopt;
}

// Speaks up only for good ratios; 0.5 or less, negative values and NaN give no sentence.
std::optional<std::string_view> sortino_insight(double sortino_ratio) {
    if (sortino_ratio > 1) return "Excellent downside risk management — strong Sortino ratio.";
    if (sortino_ratio > 0.5) return "Good downside risk management — decent Sortino ratio.";
    return std::nullopt;
}

// Expects the mean of absolute correlations, so a value near 0 means unrelated holdings, not
// holdings that move against each other.
std::string_view diversification_insight(double avg_correlation) {
    if (avg_correlation < 0.3) return "Well-diversified portfolio — low correlation between holdings.";
    if (avg_correlation > 0.7) return "Concentrated portfolio — high correlation between holdings.";
    return "Moderately diversified portfolio — balanced correlation structure.";
}

std::optional<std::string> best_performer_insight(std::string_view symbol, double sharpe_ratio) {
    if (sharpe_ratio > 1) return "Best performer: " + std::string(symbol) + " with strong risk-adjusted returns.";
    if (sharpe_ratio > 0) return "Best performer: " + std::string(symbol) + " with positive risk-adjusted returns.";
    return std::nullopt;
}

// Receives the lowest ratio of the portfolio, so a portfolio in which no ratio is negative gets no
// such sentence.
std::optional<std::string> underperformer_insight(std::string_view symbol, double sharpe_ratio) {
    if (sharpe_ratio < 0) return "Underperformer: " + std::string(symbol) + " showing negative risk-adjusted returns.";
    return std::nullopt;
}

// Shares its limits with volatility_insight, but the middle range from 0.015 to 0.03 is left
// without a sentence.
std::optional<std::string_view> portfolio_volatility_insight(double avg_volatility) {
    if (avg_volatility > 0.03) return "High portfolio volatility — consider risk management strategies.";
    if (avg_volatility < 0.015) return "Low portfolio volatility — conservative risk profile.";
    return std::nullopt;
}

// Votes against the extreme: a low RSI is a reason to buy, a high one to sell. Exactly 30 or 70
// casts no vote.
std::optional<Vote> rsi_vote(double rsi) {
    if (rsi < 30) return Vote{Side::Bullish, "RSI Oversold — BUY signal"};
    if (rsi > 70) return Vote{Side::Bearish, "RSI Overbought — SELL signal"};
    return std::nullopt;
}

std::optional<Vote> macd_vote(double macd, double signal, double histogram) {
    if (macd > signal && histogram > 0) return Vote{Side::Bullish, "MACD Bullish — BUY signal"};
    if (macd < signal && histogram < 0) return Vote{Side::Bearish, "MACD Bearish — SELL signal"};
    return std::nullopt;
}

std::optional<Vote> moving_average_vote(double price, double average) {
    // Without a price or an average there is nothing to compare; equal still counts against.
    if (std::isnan(price) || std::isnan(average)) return std::nullopt;
    // The only vote without a neutral zone, which is why the NaN test above matters: a comparison
    // with NaN is false and would end up as a SELL vote.
    if (price > average) return Vote{Side::Bullish, "Price above 20-day MA — BUY signal"};
    return Vote{Side::Bearish, "Price below 20-day MA — SELL signal"};
}

// Like the RSI vote, this bets on a return to the middle: a price below the lower band votes to
// buy. A price on a band, or NaN, gives no vote.
std::optional<Vote> bollinger_vote(double price, double lower, double upper) {
    if (price < lower) return Vote{Side::Bullish, "Price below Lower BB — BUY signal"};
    if (price > upper) return Vote{Side::Bearish, "Price above Upper BB — SELL signal"};
    return std::nullopt;
}

// The side with more votes gives the signal. Its confidence is the larger of its share of the
// possible four votes and its share of the votes cast. Two bullish votes and no bearish one give
// max(0.5, 1.0) = 1.0; two against one give max(0.5, 0.67) = 0.67.
Decision decide(std::int64_t bullish, std::int64_t bearish) {
    constexpr double kMaxSignals = 4.0;
    const auto b = static_cast<double>(bullish);
    const auto s = static_cast<double>(bearish);
    const double total = b + s;
    Decision d{"HOLD", 0.0};
    // Returns before the divisions by the total below; no votes means "HOLD" with confidence 0.
    if (total == 0) return d;
    if (bullish > bearish) {
        d = {"BUY", std::max(b / kMaxSignals, b / total)};
    } else if (bearish > bullish) {
        d = {"SELL", std::max(s / kMaxSignals, s / total)};
    } else {
        // A tie holds, with a confidence that grows with the number of opposing votes: 1 to 1
        // gives 0.25 and 2 to 2 gives 0.5.
        d = {"HOLD", std::min(b, s) / kMaxSignals};
    }
    // Has no effect for up to four votes. With larger counts, a division by kMaxSignals can exceed
    // 1: a 5 to 5 tie gives 1.25, which is cut to 1.
    d.confidence = std::max(0.0, std::min(1.0, d.confidence));
    return d;
}

SentimentLabel sentiment_label(double bullish_ratio, double bearish_ratio) {
    if (bullish_ratio > 0.6) return {"BULLISH", "Strong"};
    if (bearish_ratio > 0.6) return {"BEARISH", "Strong"};
    // Moderate only for the side that leads; an even split is no lean either way.
    if (bullish_ratio > bearish_ratio && bullish_ratio > 0.4) return {"BULLISH", "Moderate"};
    if (bearish_ratio > bullish_ratio && bearish_ratio > 0.4) return {"BEARISH", "Moderate"};
    return {"NEUTRAL", "Mixed"};
}

// a is the 20-row average and b the 50-row one; 1 marks the latest value and 2 the one before. A
// cross needs a change of order between the two: going from 99 against 100 to 102 against 101 is a
// golden cross. Lines that merely stay apart give nothing, and touching on the earlier row still
// counts as the start of a cross.
std::optional<std::string_view> moving_average_cross_pattern(double a1, double a2, double b1, double b2) {
    if (a1 > b1 && a2 <= b2) return "Golden Cross — 20-day MA crossed above 50-day MA (bullish signal)";
    if (a1 < b1 && a2 >= b2) return "Death Cross — 20-day MA crossed below 50-day MA (bearish signal)";
    return std::nullopt;
}

std::optional<std::string_view> bollinger_pattern(double price, double middle, double upper, double lower) {
    // The band width relative to the middle line, so one limit suits any price level. Bands at 96
    // and 104 around 100 give 0.08, a squeeze. This test comes first, so a price of 105 there is
    // still reported as a squeeze and not as above the upper band.
    const double width = (upper - lower) / middle;
    if (width < 0.1) return "Bollinger Squeeze — low volatility, potential breakout ahead";
    if (price > upper) return "Above Upper Bollinger Band — potential overbought condition";
    if (price < lower) return "Below Lower Bollinger Band — potential oversold condition";
    return std::nullopt;
}

// The outer limits are tested first, since 85 also lies above 70 and would otherwise never be
// called extreme.
std::optional<std::string_view> rsi_pattern(double rsi) {
    if (rsi > 80) return "Extreme Overbought — RSI above 80, strong reversal risk";
    if (rsi < 20) return "Extreme Oversold — RSI below 20, strong bounce potential";
    if (rsi > 70) return "Overbought Territory — RSI above 70, caution advised";
    if (rsi < 30) return "Oversold Territory — RSI below 30, potential buying opportunity";
    return std::nullopt;
}

// Same crossing test as for the averages, with the MACD line (m) against its signal line (s): it
// fires only on the row where the order changes.
std::optional<std::string_view> macd_cross_pattern(double m1, double m2, double s1, double s2) {
    if (m1 > s1 && m2 <= s2) return "MACD Bullish Crossover — momentum turning positive";
    if (m1 < s1 && m2 >= s2) return "MACD Bearish Crossover — momentum turning negative";
    return std::nullopt;
}

std::optional<std::string_view> volume_pattern(double volume, double average) {
    // Written as "not above 0", so a zero average is also turned away and an instrument without
    // volume gives no finding.
    if (std::isnan(volume) || std::isnan(average) || !(average > 0)) return std::nullopt;
    // The average passed in includes the latest day itself. After 19 days at 100, a day at 200
    // makes the average 105 and the limit 157.5, so it counts as high.
    if (volume > average * 1.5) return "High Volume — unusual trading activity detected";
    if (volume < average * 0.5) return "Low Volume — reduced trading interest";
    return std::nullopt;
}

std::optional<std::string_view> streak_pattern(std::span<const double> last_returns) {
    if (last_returns.size() < 5) return std::nullopt;
    // Takes the last five again, so the rule also holds for a caller that passes a longer series.
    const auto five = last_returns.subspan(last_returns.size() - 5);
    // The test is strict in both directions: one zero or NaN return among the five ends a winning
    // as well as a losing streak.
    if (std::all_of(five.begin(), five.end(), [](double r) { return r > 0; }))
        return "5-Day Winning Streak — consecutive positive days";
    if (std::all_of(five.begin(), five.end(), [](double r) { return r < 0; }))
        return "5-Day Losing Streak — consecutive negative days";
    return std::nullopt;
}

}  // namespace detail

}  // namespace halvane::analysis::insights
