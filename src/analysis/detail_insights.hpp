#pragma once
// The insight engine's rule chains, for its source and its tests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvane::analysis::insights::detail {

// The rule chains, each a function of its metrics, giving the sentence it appends (or nothing).

// interpret_stock
[[nodiscard]] std::string_view volatility_insight(double volatility);
[[nodiscard]] std::string_view sharpe_insight(double sharpe_ratio);
[[nodiscard]] std::string_view total_return_insight(double total_return);
[[nodiscard]] std::string_view drawdown_insight(double max_drawdown);
[[nodiscard]] std::string_view win_rate_insight(double win_rate);
[[nodiscard]] std::string_view rsi_insight(double rsi);
[[nodiscard]] std::optional<std::string_view> macd_insight(double macd, double signal, double histogram);
[[nodiscard]] std::optional<std::string_view> bollinger_insight(double position);
[[nodiscard]] std::optional<std::string_view> sortino_insight(double sortino_ratio);

// interpret_portfolio
[[nodiscard]] std::string_view diversification_insight(double avg_correlation);
[[nodiscard]] std::optional<std::string> best_performer_insight(std::string_view symbol, double sharpe_ratio);
[[nodiscard]] std::optional<std::string> underperformer_insight(std::string_view symbol, double sharpe_ratio);
[[nodiscard]] std::optional<std::string_view> portfolio_volatility_insight(double avg_volatility);

// generate_trading_signals
enum class Side { Bullish, Bearish };
struct Vote {
    Side side;
    std::string_view sentence;
};
[[nodiscard]] std::optional<Vote> rsi_vote(double rsi);
[[nodiscard]] std::optional<Vote> macd_vote(double macd, double signal, double histogram);
[[nodiscard]] std::optional<Vote> moving_average_vote(double price, double average);
[[nodiscard]] std::optional<Vote> bollinger_vote(double price, double lower, double upper);
struct Decision {
    std::string_view signal;
    double confidence;
};
[[nodiscard]] Decision decide(std::int64_t bullish, std::int64_t bearish);

// market_sentiment_analysis
struct SentimentLabel {
    std::string_view sentiment;
    std::string_view strength;
};
[[nodiscard]] SentimentLabel sentiment_label(double bullish_ratio, double bearish_ratio);

// detect_patterns (a1, a2: last and second-to-last of the first line; b1, b2 of the second)
[[nodiscard]] std::optional<std::string_view> moving_average_cross_pattern(double a1, double a2, double b1, double b2);
[[nodiscard]] std::optional<std::string_view> bollinger_pattern(double price, double middle, double upper,
                                                                double lower);
[[nodiscard]] std::optional<std::string_view> rsi_pattern(double rsi);
[[nodiscard]] std::optional<std::string_view> macd_cross_pattern(double m1, double m2, double s1, double s2);
[[nodiscard]] std::optional<std::string_view> volume_pattern(double volume, double average);
/// `last_returns` holds the last returns; a streak needs five of them.
[[nodiscard]] std::optional<std::string_view> streak_pattern(std::span<const double> last_returns);

}  // namespace halvane::analysis::insights::detail
