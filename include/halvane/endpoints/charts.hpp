#pragma once
// Charts of the exchange's price data: the price chart of one symbol (candlestick, OHLC or line, with
// an optional volume panel), the technical-analysis chart, the rolling correlation of two symbols,
// multi-symbol and index comparisons, correlation heat maps of symbols, indices and sectors, and the
// sector performance chart.
//
// Every chart fetches its own data (end-of-day series through pricetrail::get_history, the quote board
// through quote_board::get_quote_board, or another data source set here), builds a new figure and
// hands it to the caller; only create_price_chart writes a file, and only when asked to. A chart never
// throws: every failure is one error line on the library logger and an empty pointer (no figure).
// Lines begin "Creating ", "Successfully created ", "Chart saved to ", "No ... available", "Need at
// least 2 ...", "Unsupported chart type: " or "Error creating " ("Error getting chart data for " from
// get_chart_data).
//
//     auto fig = charts::create_price_chart("ABC", {.period = "6mo", .save_path = "out/abc.png"});
//     auto heat = charts::create_correlation_heatmap({"ABC", "DEF", "GHI"});
//     if (heat) heat->save("heat.png", 300);

#include "halvane/frame/dataframe.hpp"
#include "halvane/plot/figure.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::endpoints::charts {

using FigurePtr = std::shared_ptr<plot::Figure>;

/// Where the charts take their data from. `history` gives a symbol's (or an index's) end-of-day table
/// for a period, `quote_board` the quote board; no value (or a table without rows) means no data. A
/// member left empty stands for the default: pricetrail::get_history and quote_board::get_quote_board,
/// their tables taken out of the Output.
struct HALVANE_API DataSource {
    std::function<std::optional<frame::DataFrame>(std::string_view symbol, std::string_view period)> history{};
    std::function<std::optional<frame::DataFrame>()> quote_board{};
};

/// Replaces the data source of every chart (thread-safe; each chart call reads it once, at its start).
/// `set_data_source({})` restores the defaults.
HALVANE_API void set_data_source(DataSource source);
/// The data source in use, the defaults filled in.
HALVANE_API DataSource data_source();

/// Image resolution of a saved price chart, in dots per inch.
inline constexpr double kSaveDpi = 300;

/// The end-of-day table of `symbol` for `period` with "SMA_20", "SMA_50", "EMA_12", "EMA_26" and
/// "RSI" added (see detail::_add_technical_indicators). No value when there is no data (nothing is
/// logged) or on any error ("Error getting chart data for <symbol>: <error>").
HALVANE_API std::optional<frame::DataFrame> get_chart_data(std::string_view symbol, std::string_view period = "1y");

struct HALVANE_API PriceChartOptions {
    std::string period = "1y";
    /// "candlestick", "line" or "ohlc", exactly.
    std::string chart_type = "candlestick";
    /// A volume panel below the price panel (heights 3 : 1).
    bool show_volume = true;
    plot::FigSize figsize{12, 8};
    /// The figure title; no value gives "<symbol> Price Chart (<period>)", an empty text an empty title.
    std::optional<std::string> title{};
    /// Where to save the figure as PNG at 300 dpi with a tight box, the missing directories created
    /// first; no value or an empty text saves nothing.
    std::optional<std::string> save_path{};
};

/// The price chart of one symbol or index. Rows stand at their positions on the candlestick, OHLC and
/// volume panels, which are labelled with the rows' dates under the period's date rule; the line
/// chart is drawn over the dates themselves. A series without "HIGH"/"LOW" gets them from its open and
/// close (and a missing "OPEN" from the close).
HALVANE_API FigurePtr create_price_chart(std::string_view symbol, const PriceChartOptions& options = {});

/// Close with its 20- and 50-row averages, volume bars and the RSI with its 70 / 30 levels, in three
/// panels (3 : 1 : 1) over the rows' dates.
HALVANE_API FigurePtr create_technical_analysis_chart(std::string_view symbol, std::string_view period = "1y",
                                                      plot::FigSize figsize = {14, 10});

/// The Pearson correlation of the two symbols' daily returns over a trailing window of `window` rows,
/// on their common dates.
HALVANE_API FigurePtr create_rolling_correlation_chart(std::string_view symbol1, std::string_view symbol2,
                                                       std::string_view period = "1y", std::int64_t window = 30,
                                                       plot::FigSize figsize = {12, 8});

struct HALVANE_API MultiSymbolChartOptions {
    std::string period = "1y";
    /// "line" or "area"; any other value draws no series.
    std::string chart_type = "line";
    plot::FigSize figsize{12, 8};
    /// No value gives "Multi-Symbol Comparison (<period>)".
    std::optional<std::string> title{};
    /// Lines rebased to 100 at each symbol's first finite non-zero close.
    bool normalize = true;
};

/// The closes of several symbols on one axes, one Set3 colour per list entry (skipped entries keep
/// their colour slot).
HALVANE_API FigurePtr create_multi_symbol_chart(const std::vector<std::string>& symbols,
                                                const MultiSymbolChartOptions& options = {});

/// The default indices of the comparison chart and of the index correlation heat map.
inline const std::vector<std::string> kComparisonIndices = {"BRV100", "BRV30", "HLM30"};
inline const std::vector<std::string> kCorrelationIndices = {"BRV100", "BRV30", "HLM30", "ALLCAP"};

/// Indices rebased to 100, one Set1 colour per list entry; no value takes kComparisonIndices.
HALVANE_API FigurePtr create_index_comparison_chart(
    const std::optional<std::vector<std::string>>& indices = std::nullopt, std::string_view period = "1y",
    plot::FigSize figsize = {12, 8});

/// The correlation matrix of the symbols' daily returns, each pair over the dates both have, as an
/// annotated heat map whose size, cell texts and lines follow the number of symbols with data.
HALVANE_API FigurePtr create_correlation_heatmap(const std::vector<std::string>& symbols,
                                                 std::string_view period = "1y", plot::FigSize figsize = {12, 10});

/// The same for indices, every cell labelled, the figure size unchanged; no value takes
/// kCorrelationIndices.
HALVANE_API FigurePtr create_index_correlation_heatmap(
    const std::optional<std::vector<std::string>>& indices = std::nullopt, std::string_view period = "1y",
    plot::FigSize figsize = {10, 8});

/// Mean "Change %" and total "Volume" per "Sector" of the quote board, best sector first. `period`
/// only names the chart.
HALVANE_API FigurePtr create_sector_performance_chart(std::string_view period = "1y", plot::FigSize figsize = {14, 10});

/// The correlation of the ten largest sectors of the quote board (by symbol count; sectors under three
/// symbols left out), each the mean daily return of its three most traded symbols.
HALVANE_API FigurePtr create_sector_correlation_heatmap(std::string_view period = "1y",
                                                        plot::FigSize figsize = {14, 12});

namespace detail {

/// Adds "SMA_20", "SMA_50" (trailing means of "CLOSE" over 20 / 50 complete rows), "EMA_12", "EMA_26"
/// (adjusted exponential means by span) and "RSI" (14-row simple means of rises and falls, a missing
/// change counting 0; first value at row 13) to `df` itself and returns it. KeyError without "CLOSE",
/// before any column is added.
HALVANE_API frame::DataFrame& _add_technical_indicators(frame::DataFrame& df);

/// The drawers of the price chart. The candlestick and OHLC drawers and the volume drawer place row i
/// at x = i and give the axis the rows' dates (Axis::set_row_dates) when the index holds date-times;
/// the line drawer draws over the dates.
HALVANE_API void _create_candlestick_chart(plot::Axes& ax, const frame::DataFrame& df);
HALVANE_API void _create_ohlc_chart(plot::Axes& ax, const frame::DataFrame& df);
HALVANE_API void _create_line_chart(plot::Axes& ax, const frame::DataFrame& df);
HALVANE_API void _create_volume_chart(plot::Axes& ax, const frame::DataFrame& df);

/// Labels, grids and date axes of the price chart's panels, then the figure's tight layout.
HALVANE_API void _format_chart(plot::Figure& fig, plot::Axes& ax1, plot::Axes* ax2, std::string_view period);

/// The period's date axis: "%H:%M" every 4 hours ("1d"), "%m/%d" every day ("5d"), every week ("1mo"),
/// every second week ("3mo"), "%b %Y" every month ("6mo"), every second ("1y"), every third ("2y"),
/// else "%Y" every year; labels at 45 degrees, aligned right.
HALVANE_API void _format_x_axis(plot::Axes& ax, std::string_view period);

/// The row index as x values: date-times as date values (days since 1970-01-01 in their wall-clock
/// time, NaT as NaN), numbers as they are. TypeError for other labels.
HALVANE_API std::vector<double> _x_values(const frame::Index& index);

}  // namespace detail

}  // namespace halvane::endpoints::charts
