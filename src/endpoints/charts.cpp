/*
 * Turns price histories and the quote board into figures: price, technical, comparison,
 * correlation and sector charts. A public chart function runs its body inside guarded, reads the
 * configured data source, fetches its tables, draws panels partly through the helpers in detail,
 * and returns the figure, or null once the reason is logged. The data source is the one piece of
 * mutable shared state and sits behind a mutex. A panel must be marked as holding dates or plain
 * numbers, by x_over or mark_rows, before _format_x_axis runs, because that mark decides whether
 * date ticks are installed.
 */
#include "halvane/endpoints/charts.hpp"

#include "core/detail_parsers.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/pricetrail.hpp"
#include "halvane/endpoints/quote_board.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/groupby.hpp"
#include "halvane/frame/kernels.hpp"
#include "halvane/frame/ops.hpp"
#include "halvane/frame/sort.hpp"
#include "halvane/frame/stats.hpp"
#include "halvane/frame/window.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <span>
#include <utility>

namespace halvane::endpoints::charts {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The logger is fetched at the first call and kept in a function-local static, whose
// initialization the language makes thread-safe.
const util::Logger& logger() {
    static const util::Logger bound = util::unguarded_logger();
    return bound;
}

// ---- data source ------------------------------------------------------------------------------

std::optional<frame::DataFrame> default_history(std::string_view symbol, std::string_view period) {
    // An absent result is passed on as nullopt, which no_data treats like an empty table, so
    // callers need a single check for both.
    auto out = pricetrail::get_history(symbol, period);
    if (!out) return std::nullopt;
    return std::move(*out).table();
}

std::optional<frame::DataFrame> default_quote_board() {
    auto out = quote_board::get_quote_board();
    if (!out) return std::nullopt;
    return std::move(*out).table();
}

// The configured source with the mutex that guards it. Both set_data_source and current_source
// take the lock before touching source; new code that reads or writes it must do the same.
struct SourceSlot {
    std::mutex mutex;
    DataSource source;
};

// A function-local static is built on first use, so the slot is ready even when a source is set
// during the static initialization of another translation unit.
SourceSlot& slot() {
    static SourceSlot s;
    return s;
}

// The source of one chart call, read once at its start.
DataSource current_source() {
    DataSource s;
    {
        // The lock covers just the copy. The callbacks later run on that copy without the lock, so
        // a slow fetch does not block set_data_source, and a callback may set a new source without
        // deadlocking.
        std::lock_guard lock(slot().mutex);
        s = slot().source;
    }
    // Defaults are filled into the copy and not into the slot, so an unset member stays unset
    // there, and a source that supplies only one callback still gets the built-in one for the
    // other.
    if (!s.history) s.history = default_history;
    if (!s.quote_board) s.quote_board = default_quote_board;
    return s;
}

// The presence test must come first: table->empty() may only be evaluated when the optional holds
// a table.
bool no_data(const std::optional<frame::DataFrame>& table) { return !table || table->empty(); }

// ---- shared pieces ----------------------------------------------------------------------------

// Runs a chart's body under its one handler: any error ends in "Error creating <what>: <error>" and
// no figure.
template <class Body>
FigurePtr guarded(const std::string& what, Body&& body) {
    // A body can also return null itself after logging its own reason, so a caller sees the same
    // null for missing data and for a thrown error and finds the difference only in the log. The
    // second handler takes whatever is not derived from std::exception, so nothing thrown by the
    // body escapes.
    try {
        return body();
    } catch (const std::exception& e) {
        logger().error(fmt::format("Error creating {}: {}", what, e.what()));
    } catch (...) {
        logger().error(fmt::format("Error creating {}: unknown error", what));
    }
    return nullptr;
}

// A column as doubles: numbers as they are, texts that hold a number read, anything else NaN.
std::vector<double> numbers(const frame::Column& column) {
    // Coercing is what lets one unreadable text become a NaN, a gap in the drawing, where an error
    // would end the whole chart through guarded.
    return frame::to_numeric(column, frame::Errors::Coerce).to_float64();
}

std::vector<double> numbers(const frame::DataFrame& df, std::string_view label) { return numbers(df.column(label)); }

// Keeps the table's row index with the converted values, so the result can enter series arithmetic
// such as frame::maximum in price_columns.
frame::Series numeric_series(const frame::DataFrame& df, std::string_view label) {
    return frame::Series(df.index(), numbers(df, label), std::string(label));
}

// Row positions 0 .. n-1 as x values.
std::vector<double> positions(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
    return x;
}

// A panel whose rows stand at their positions carries the rows' dates, so the date rules tick rows;
// over a row index without date-times the positions stay plain numbers.
void mark_rows(plot::Axes& ax, const frame::DataFrame& df) {
    // An empty table with a date index sets nothing: there are no rows whose dates could be handed
    // over.
    if (!df.index().is_datetime())
        ax.xaxis().set_value_kind(plot::AxisValues::Numbers);
    else if (df.num_rows() > 0)
        ax.xaxis().set_row_dates(detail::_x_values(df.index()));
}

// The x values of panels drawn over a row index, each panel recording whether they are dates.
std::vector<double> x_over(const frame::Index& index, std::initializer_list<plot::Axes*> panels) {
    // The conversion runs before any panel is marked, so an index that cannot be drawn throws
    // while the panels are still untouched. All listed panels get the same mark, as they share
    // these x values.
    std::vector<double> x = detail::_x_values(index);
    const auto kind = index.is_datetime() ? plot::AxisValues::Dates : plot::AxisValues::Numbers;
    for (plot::Axes* ax : panels) ax->xaxis().set_value_kind(kind);
    return x;
}

// "green" where the close is at or above the open, "red" otherwise (a missing side included).
std::vector<plot::Color> up_down_colours(const std::vector<double>& close, const std::vector<double>& open) {
    // Both vectors must be equally long, since open is indexed by the positions of close. A
    // comparison with NaN is false, which is how a missing side ends up red.
    const plot::Color green("green"), red("red");
    std::vector<plot::Color> out;
    out.reserve(close.size());
    for (std::size_t i = 0; i < close.size(); ++i) out.push_back(close[i] >= open[i] ? green : red);
    return out;
}

// Colour k of n list entries from a qualitative scheme, at k / (n - 1) (0 for a single entry).
plot::Color list_colour(const plot::Colormap& map, std::size_t k, std::size_t n) {
    // Dividing by n - 1 puts the first entry at 0 and the last at 1, so three entries get 0, 0.5
    // and 1. The test on n keeps a single entry from dividing zero by zero.
    return plot::Color(map(n > 1 ? static_cast<double>(k) / static_cast<double>(n - 1) : 0.0));
}

// The close divided by its first finite non-zero value, times 100; no value when there is none.
std::optional<std::vector<double>> rebased(std::vector<double> close) {
    // Zero is passed over because it would be the divisor, and NaN or infinity because it would
    // spoil every later value. Leading gaps therefore do not matter: NaN, 50, 55 becomes NaN, 100,
    // 110.
    const auto base = std::find_if(close.begin(), close.end(), [](double v) { return std::isfinite(v) && v != 0; });
    if (base == close.end()) return std::nullopt;
    // The base is copied out because the loop overwrites the vector in place. Reading it through
    // the iterator would give 100 once its own element had been scaled, and the later values would
    // be divided by that.
    const double b = *base;
    for (double& v : close) v = v / b * 100;
    return close;
}

// The four price columns of a table that has "CLOSE"; those it lacks are derived: OPEN from the
// close, HIGH and LOW as the larger and the smaller of open and close (missing where either is).
struct Prices {
    std::vector<double> open, high, low, close;
};

Prices price_columns(const frame::DataFrame& df) {
    const frame::Series close = numeric_series(df, "CLOSE");
    // With no OPEN column the close stands in for it. HIGH and LOW, when also lacking, then equal
    // the close as well, and the row is drawn as a flat line without a candle body.
    const frame::Series open = df.contains("OPEN") ? numeric_series(df, "OPEN") : close;
    // Copies the values into a vector of its own, because the derived series passed in below are
    // temporaries and a view into them would outlive its data.
    const auto values = [](const frame::Series& s) {
        const auto v = s.float64_data();
        return std::vector<double>(v.begin(), v.end());
    };
    Prices p;
    p.close = values(close);
    p.open = values(open);
    p.high = df.contains("HIGH") ? numbers(df, "HIGH") : values(frame::maximum(open, close));
    // Negating both sides and the result turns the maximum into a minimum: open 10 and close 12
    // give -max(-10, -12) = 10.
    p.low = df.contains("LOW") ? numbers(df, "LOW") : values(-frame::maximum(-open, -close));
    return p;
}

// Keeps the first position of a subject and its last series, as a map assignment does.
void put(std::vector<std::pair<std::string, frame::Series>>& entries, const std::string& key, frame::Series value) {
    // A linear search that keeps insertion order, so labels appear in the order the caller listed
    // the symbols. Listing A, B, A leaves two entries, A before B, with A holding the series
    // fetched last.
    for (auto& [k, v] : entries)
        if (k == key) {
            v = std::move(value);
            return;
        }
    entries.emplace_back(key, std::move(value));
}

// Pearson correlations of a table's columns, each pair over the rows both hold, as a row-major
// matrix with its labels.
struct Matrix {
    // The labels name rows and columns alike. The value for row i and column j is at i * size() +
    // j, so values holds size() squared entries.
    std::vector<std::string> labels;
    std::vector<double> values;
    std::size_t size() const { return labels.size(); }
};

Matrix correlation_matrix(const frame::DataFrame& series) {
    const frame::DataFrame c = frame::corr(series);
    Matrix m{c.columns(), std::vector<double>(c.num_columns() * c.num_columns())};
    const std::size_t n = m.size();
    for (std::size_t j = 0; j < n; ++j) {
        const auto column = c.column_at(j).to_float64();
        // The correlation table is read column by column but stored row by row: with three labels,
        // row 1 of column 2 goes to 1 * 3 + 2 = 5.
        for (std::size_t i = 0; i < n; ++i) m.values[i * n + j] = column[i];
    }
    return m;
}

// The same of the closes' daily returns, computed on the closes aligned by date without filling gaps.
Matrix return_correlations(const std::vector<std::pair<std::string, frame::Series>>& closes) {
    return correlation_matrix(frame::pct_change(frame::from_series(closes)));
}

plot::HeatMap correlation_heatmap(const Matrix& m) {
    // Centring on 0 gives uncorrelated pairs the middle colour. The reversed scheme runs from blue
    // for negative to red for positive values. Callers may still change the returned map before
    // adding it, as create_correlation_heatmap does with its texts and line width.
    return plot::HeatMap{.rows = m.size(),
                         .cols = m.size(),
                         .values = m.values,
                         .row_labels = m.labels,
                         .col_labels = m.labels,
                         .cmap = plot::Colormap::named("RdYlBu").reversed(),
                         .center = 0,
                         .square = true,
                         .linewidth = 0.5,
                         .colorbar = {.shown = true, .shrink = 0.8},
                         .texts = plot::CellTexts{.format = ".2f", .table = {}}};
}

// The cells' texts with two decimals where |r| >= threshold, empty elsewhere (and on NaN cells).
std::vector<std::string> strong_cell_texts(const std::vector<double>& values, double threshold) {
    std::vector<std::string> out;
    out.reserve(values.size());
    // One text is pushed for each value, blank ones included, because the table is matched to the
    // cells by position. The comparison is false for NaN, so such a cell stays blank without a
    // test of its own.
    for (const double v : values) out.push_back(std::abs(v) >= threshold ? util::format_fixed(v, 2) : std::string());
    return out;
}

// Each board row's clean code: the board reader's record where the row agrees with its entry, else
// the label without its status tag.
std::vector<std::string> board_codes(const frame::DataFrame& board) {
    // The records are looked up by row position, so the board must be passed in its original row
    // order. Whether there are records at all is tested before they are indexed.
    const auto recorded = core::parsers::detail::recorded_codes(board);
    std::vector<std::string> codes;
    codes.reserve(board.num_rows());
    for (std::size_t i = 0; i < board.num_rows(); ++i)
        codes.push_back(recorded && (*recorded)[i].entry ? std::string((*recorded)[i].symbol)
                                                         : core::utils::normalize_symbol(board.index().label(i).str()));
    return codes;
}

// Value labels stand beyond the ends of the bars, where the automatic view leaves no room for them
// (texts do not count for the limits): the y range reaches past the longest bars by an eighth of it.
void leave_room_for_labels(plot::Axes& ax, const std::vector<double>& heights) {
    // Both ends start at 0, the foot of the bars, so the range includes the baseline whatever the
    // heights are.
    double lo = 0, hi = 0;
    bool up = false, down = false;
    for (const double h : heights) {
        if (!std::isfinite(h)) continue;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
        (h > 0 ? up : down) = true;
    }
    // With no finite height there is nothing to label, and the automatic view is kept.
    if (!up && !down) return;
    // Heights 3 and -1 span 4, which gives a room of 0.5 and limits of -1.5 and 3.5. With only
    // positive bars the lower limit stays at 0. Bars that are all zero count as down and have no
    // span, so 1 takes its place and the limits are -0.125 and 0, which leaves space below for
    // labels hung under the bar.
    const double room = (hi > lo ? hi - lo : 1.0) / 8;
    ax.set_ylim(down ? lo - room : 0.0, up ? hi + room : 0.0);
}

// How the dates of one period are ticked: the text format of a label, and the distance between
// ticks as a number of calendar units.
struct PeriodRule {
    std::string_view period;
    const char* format;
    plot::DateUnit unit;
    int interval;
};

// Searched from the top for an exact match of the period text. Formats and units belong together:
// a unit finer than its format shows would repeat the same label on neighbouring ticks.
constexpr PeriodRule kPeriodRules[] = {
    {"1d", "%H:%M", plot::DateUnit::Hour, 4},   {"5d", "%m/%d", plot::DateUnit::Day, 1},
    {"1mo", "%m/%d", plot::DateUnit::Week, 1},  {"3mo", "%m/%d", plot::DateUnit::Week, 2},
    {"6mo", "%b %Y", plot::DateUnit::Month, 1}, {"1y", "%b %Y", plot::DateUnit::Month, 2},
    {"2y", "%b %Y", plot::DateUnit::Month, 3},
};
// The fallback for a period that the table does not list. Its own period text is never compared.
constexpr PeriodRule kYearly{"", "%Y", plot::DateUnit::Year, 1};

}  // namespace

// Takes effect for charts that start afterwards. A chart already running keeps the copy it took,
// so its tables all come from one source.
void set_data_source(DataSource source) {
    std::lock_guard lock(slot().mutex);
    slot().source = std::move(source);
}

// Returns a copy with the defaults filled in, so both callbacks of the result can be called even
// when none was ever set.
DataSource data_source() { return current_source(); }

// ---- private helpers ----------------------------------------------------------------------------

namespace detail {

// Gives days since 1970 as fractions for a date index, and the plain values for a single numeric
// level. 1970-01-02 at 06:00 becomes 1.25.
std::vector<double> _x_values(const frame::Index& index) {
    if (index.is_datetime()) {
        // The level is held by value because dropping its time zone replaces it, and the view
        // taken below needs an owner that lives to the end of the block.
        frame::Column level = index.level(0);
        if (!level.zone().empty()) level = frame::tz_localize(level, std::nullopt);  // wall-clock times
        const auto ns = level.datetime_data();
        std::vector<double> x(ns.size());
        constexpr std::int64_t kDayNs = 86'400'000'000'000;
        for (std::size_t i = 0; i < ns.size(); ++i) {
            // The missing-date marker is an ordinary integer, so without this test it would be
            // drawn as a real day far from the rest.
            if (ns[i] == frame::kNaT) {
                x[i] = kNaN;
                continue;
            }
            // Whole days and the rest apart, so the fraction keeps its precision.
            std::int64_t day = ns[i] / kDayNs, rest = ns[i] % kDayNs;
            // Integer division truncates toward zero, so times before 1970 need the day moved
            // back. One hour before the epoch divides into day 0 and rest -1 h, and is corrected
            // to day -1 and rest 23 h, which keeps the fraction between 0 and 1.
            if (rest < 0) --day, rest += kDayNs;
            x[i] = static_cast<double>(day) + static_cast<double>(rest) / static_cast<double>(kDayNs);
        }
        return x;
    }
    if (index.nlevels() == 1) {
        const frame::Column& level = index.level(0);
        switch (level.dtype()) {
            case frame::Dtype::Float64:
            case frame::Dtype::Int64:
            case frame::Dtype::NullableInt64:
            case frame::Dtype::Bool:
                return level.to_float64();
            default:
                break;
        }
    }
    // Reached for text labels and for several levels without date-times. Inside a chart body
    // guarded turns this into a logged error and a null figure. The candlestick, OHLC and volume
    // panels avoid it because they place rows by position.
    throw TypeError("The row index holds neither date-times nor numbers, so it cannot be drawn along an axis");
}

frame::DataFrame& _add_technical_indicators(frame::DataFrame& df) {
    // Whole-column kernels over one view of the closes, each result written once into the column that
    // moves into the table: a million rows allocate seven columns and nothing per row.
    namespace k = frame::kernels;
    const frame::Column& column = df.column("CLOSE");
    std::vector<double> copied;
    // A Float64 column is read where it lies; other types are converted once into copied, which
    // has to live as long as the view over it.
    if (column.dtype() != frame::Dtype::Float64) copied = column.to_float64();
    const std::span<const double> close = copied.empty() ? column.float64_data() : std::span<const double>(copied);
    const std::size_t n = close.size();

    std::vector<double> sma20(n), sma50(n), ema12(n), ema26(n);
    k::rolling_mean(close, sma20, 20);
    k::rolling_mean(close, sma50, 50);
    // The factor is derived from a span. By the usual definition, 2 / (span + 1), a span of 12
    // gives about 0.154 and a span of 26 about 0.074, so the shorter average follows the close
    // faster.
    k::ewm_mean(close, ema12, {.alpha = k::ewm_alpha(std::nullopt, 12.0, std::nullopt)});
    k::ewm_mean(close, ema26, {.alpha = k::ewm_alpha(std::nullopt, 26.0, std::nullopt)});

    // Simple 14-row means of the rises and of the falls (as amounts at or below 0); a missing change
    // counts as no change.
    std::vector<double> rsi(n), rises(n), falls(n);
    // The three buffers are reused, so the order of these calls matters. rsi first holds the
    // row-to-row changes, and both clips must read it before the mean of the rises overwrites it.
    // Likewise rises must be averaged before it receives the mean of the falls. After the last
    // call rsi holds the average gain and rises the average fall.
    k::diff(close, rsi, 1);
    k::clip(rsi, rises, 0.0, kNaN);
    k::fillna(rises, rises, 0.0);
    k::clip(rsi, falls, kNaN, 0.0);
    k::fillna(falls, falls, 0.0);
    k::rolling_mean(rises, rsi, 14);
    k::rolling_mean(falls, rises, 14);
    // RSI = 100 - 100 / (1 + gain / loss): no fall gives 100 after a rise, NaN without either.
    for (std::size_t i = 0; i < n; ++i) rsi[i] = 100.0 - 100.0 / (1.0 + rsi[i] / (0.0 - rises[i]));

    // The columns are stored only after the last read of the closes, because the view may point
    // into the table that these calls change.
    df.set("SMA_20", frame::Column::float64(std::move(sma20)));
    df.set("SMA_50", frame::Column::float64(std::move(sma50)));
    df.set("EMA_12", frame::Column::float64(std::move(ema12)));
    df.set("EMA_26", frame::Column::float64(std::move(ema26)));
    df.set("RSI", frame::Column::float64(std::move(rsi)));
    return df;
}

// Rows are drawn at their positions 0, 1, 2 and not at their dates, so weekends and holidays leave
// no gaps between candles. A table without CLOSE leaves the panel empty.
void _create_candlestick_chart(plot::Axes& ax, const frame::DataFrame& df) {
    if (!df.contains("CLOSE")) return;
    const Prices p = price_columns(df);
    const std::size_t n = df.num_rows();
    const plot::Color green("green"), red("red"), black("black");
    plot::Segments wicks{.color = black, .width = 0.8};
    // Holds the rows whose open equals their close. A rectangle of zero height would have no face
    // to show, so they get a short line as wide as a body.
    plot::Segments flats{.color = black, .width = 1};
    std::vector<plot::Rectangle> bodies;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = p.open[i], h = p.high[i], l = p.low[i], c = p.close[i];
        // One missing price drops the whole candle. Its position stays empty, and the other rows
        // keep their places under the ticks and above the volume bars.
        if (std::isnan(o) || std::isnan(h) || std::isnan(l) || std::isnan(c)) continue;
        const double x = static_cast<double>(i);
        wicks.segments.push_back({x, l, x, h});
        const double body = std::abs(c - o);
        // Bodies are 0.7 wide and centred on the row, from x - 0.35 to x + 0.35, which leaves 0.3
        // between neighbours. Open 12 and close 10 give a red body with its foot at 10 and a
        // height of 2.
        if (body > 0)
            bodies.push_back({.x = x - 0.35, .y = std::min(o, c), .width = 0.7, .height = body, .face = c >= o ? green : red,
                              .edge = black, .edge_width = 0.5, .alpha = 0.8});
        else
            flats.segments.push_back({x - 0.35, c, x + 0.35, c});
    }
    // Wicks first, each body over its own wick; neighbours never overlap, so the picture is the one
    // of drawing row by row.
    ax.add(std::move(wicks));
    for (auto& body : bodies) ax.add(std::move(body));
    ax.add(std::move(flats));
    if (n == 0) return;

    // Integer division sets the spacing: 250 rows give a step of 25 and 10 labels, and 25 rows
    // give a step of 2 and 13 labels. The minimum of 1 keeps the loop below moving when there are
    // fewer than ten rows.
    const std::size_t step = std::max<std::size_t>(1, n / 10);
    std::vector<double> ticks;
    std::vector<std::string> labels;
    const bool dated = df.index().is_datetime();
    const std::vector<double> dates = dated ? _x_values(df.index()) : std::vector<double>{};
    const plot::DateFormatter day("%Y-%m-%d");
    for (std::size_t i = 0; i < n; i += step) {
        ticks.push_back(static_cast<double>(i));
        // A missing date arrives from _x_values as NaN, which is no day that could be formatted,
        // so it is written as text instead. Rows without dates show their index label.
        labels.push_back(dated ? (std::isnan(dates[i]) ? std::string("NaT") : day(dates[i])) : df.index().label(i).str());
    }
    ax.xaxis().set_ticks(std::move(ticks), std::move(labels));
    ax.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
    mark_rows(ax, df);
}

// A row is a vertical line from low to high, with a tick to the left at the open and one to the
// right at the close. Ticks reach 0.2 to their side, so those of neighbouring rows do not touch.
void _create_ohlc_chart(plot::Axes& ax, const frame::DataFrame& df) {
    const std::size_t n = df.num_rows();
    if (n == 0) return;
    const Prices p = price_columns(df);
    plot::Segments ranges{.color = "black", .width = 1};
    plot::Segments ticks{.color = "black", .width = 2};
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        ranges.segments.push_back({x, p.low[i], x, p.high[i]});
        ticks.segments.push_back({x - 0.2, p.open[i], x, p.open[i]});
        ticks.segments.push_back({x, p.close[i], x + 0.2, p.close[i]});
    }
    ax.add(std::move(ranges));
    ax.add(std::move(ticks));
    mark_rows(ax, df);
}

void _create_line_chart(plot::Axes& ax, const frame::DataFrame& df) {
    // The x values come from the index here, so dated rows stand at their real distance in time,
    // unlike the evenly spaced candles.
    std::vector<double> close = numbers(df, "CLOSE");
    std::vector<double> x = x_over(df.index(), {&ax});
    // The line takes copies because the fill below moves from the same two vectors; swapping the
    // two calls would leave the line with emptied data.
    ax.add(plot::Line{.x = x, .y = close, .color = "blue", .width = 2, .label = "Close Price"});
    ax.add(plot::Fill{.x = std::move(x), .y1 = std::move(close), .y2 = 0, .color = "blue", .alpha = 0.3});
}

void _create_volume_chart(plot::Axes& ax, const frame::DataFrame& df) {
    const std::size_t n = df.num_rows();
    std::vector<plot::Color> colours;
    // Colours follow the price direction of the row, not the change in volume. For an empty table
    // the close and open columns are not read at all.
    if (n > 0) colours = up_down_colours(numbers(df, "CLOSE"), numbers(df, "OPEN"));
    ax.add(plot::Bars{.x = positions(n), .heights = numbers(df, "VOLUME"), .colors = std::move(colours), .alpha = 0.7});
    ax.set_ylabel("Volume");
    // Bars stand at row positions like the candles, so the panel has to be given the rows' dates
    // for its ticks.
    mark_rows(ax, df);
}

// To be called after the panels are drawn, because drawing is what marks their axes as dates or
// numbers. ax2 is null when the figure has no volume panel.
void _format_chart(plot::Figure& fig, plot::Axes& ax1, plot::Axes* ax2, std::string_view period) {
    ax1.set_ylabel("Price");
    ax1.set_grid(true, 0.3);
    _format_x_axis(ax1, period);
    if (ax2) {
        ax2->set_ylabel("Volume");
        ax2->set_grid(true, 0.3);
        _format_x_axis(*ax2, period);
    }
    fig.tight_layout();
}

void _format_x_axis(plot::Axes& ax, std::string_view period) {
    ax.xaxis().restyle_tick_labels({.rotation = 45.0});
    // Drawn over a row index without date-times, the values are no dates: the panel keeps the labels
    // it was drawn with rather than reading row numbers as days of 1970.
    if (ax.xaxis().value_kind() != plot::AxisValues::Numbers) {
        // Starts at the yearly rule, so rule is valid even when no entry matches. The period "6mo"
        // gives a tick every month labelled like "Jan 2024", while "5y" is not in the table and
        // gets one tick a year.
        const PeriodRule* rule = &kYearly;
        for (const auto& r : kPeriodRules)
            if (r.period == period) {
                rule = &r;
                break;
            }
        ax.xaxis().set_major_formatter(plot::DateFormatter(rule->format));
        ax.xaxis().set_major_locator(plot::DateLocator(rule->unit, rule->interval));
    }
    ax.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
}

}  // namespace detail

// ---- public charts ------------------------------------------------------------------------------

std::optional<frame::DataFrame> get_chart_data(std::string_view symbol, std::string_view period) {
    try {
        auto table = current_source().history(symbol, period);
        if (no_data(table)) return std::nullopt;
        detail::_add_technical_indicators(*table);
        return table;
    } catch (const std::exception& e) {
        logger().error(fmt::format("Error getting chart data for {}: {}", symbol, e.what()));
    } catch (...) {
        logger().error(fmt::format("Error getting chart data for {}: unknown error", symbol));
    }
    return std::nullopt;
}

// Fetches, draws by chart type, formats and optionally saves. The return type is spelled out on
// the body because it returns both a null literal and a figure, from which no single type could be
// deduced.
FigurePtr create_price_chart(std::string_view symbol, const PriceChartOptions& options) {
    return guarded("chart for " + std::string(symbol), [&]() -> FigurePtr {
        const std::string& chart_type = options.chart_type;
        logger().info(fmt::format("Creating {} chart for {} (period: {})", chart_type, symbol, options.period));
        const auto table = current_source().history(symbol, options.period);
        if (no_data(table)) {
            logger().error(fmt::format("No historical data available for {}", symbol));
            return nullptr;
        }
        const frame::DataFrame& df = *table;
        // The price panel gets three quarters of the panel height and the volume one quarter.
        // Without volume there is a single panel, and ax2 below stays null.
        auto fig = options.show_volume ? plot::Figure::create(options.figsize, 2, {3, 1})
                                       : plot::Figure::create(options.figsize, 1);
        plot::Axes& ax1 = fig->axes(0);
        plot::Axes* ax2 = options.show_volume ? &fig->axes(1) : nullptr;
        fig->set_suptitle(options.title.value_or(fmt::format("{} Price Chart ({})", symbol, options.period)), 16,
                          plot::Weight::Bold);
        if (chart_type == "candlestick") {
            detail::_create_candlestick_chart(ax1, df);
        } else if (chart_type == "line") {
            detail::_create_line_chart(ax1, df);
        } else if (chart_type == "ohlc") {
            detail::_create_ohlc_chart(ax1, df);
        } else {
            // An unknown type ends the chart before anything is saved; the figure started above is
            // dropped on return.
            logger().error("Unsupported chart type: " + chart_type);
            return nullptr;
        }
        if (ax2) detail::_create_volume_chart(*ax2, df);
        detail::_format_chart(*fig, ax1, ax2, options.period);
        // An empty path counts as no request to save. An error thrown while the directory is
        // created or the file is written goes to guarded, so the caller then gets null although
        // the drawing was complete.
        if (options.save_path && !options.save_path->empty()) {
            const std::string& path = *options.save_path;
            std::filesystem::path dir = std::filesystem::path(path).parent_path();
            // A bare file name such as "chart.png" has no parent path, and the current directory
            // takes its place because an empty path names no directory to create.
            if (dir.empty()) dir = ".";
            std::filesystem::create_directories(dir);
            fig->save(path, kSaveDpi, true);
            logger().info("Chart saved to " + path);
        }
        logger().info(fmt::format("Successfully created {} chart for {}", chart_type, symbol));
        return fig;
    });
}

// Shows price with its averages, volume and RSI over one shared set of x values. The indicator
// columns come from get_chart_data, so the panels need no calculation here beyond the bar colours.
FigurePtr create_technical_analysis_chart(std::string_view symbol, std::string_view period, plot::FigSize figsize) {
    return guarded("technical analysis chart for " + std::string(symbol), [&]() -> FigurePtr {
        logger().info(fmt::format("Creating technical analysis chart for {} (period: {})", symbol, period));
        const auto data = get_chart_data(symbol, period);
        if (no_data(data)) {
            logger().error(fmt::format("No chart data available for {}", symbol));
            return nullptr;
        }
        const frame::DataFrame& df = *data;
        auto fig = plot::Figure::create(figsize, 3, {3, 1, 1});
        plot::Axes& price = fig->axes(0);
        plot::Axes& volume = fig->axes(1);
        plot::Axes& osc = fig->axes(2);
        // Marks all three panels at once, which the loop over _format_x_axis further down relies
        // on.
        const std::vector<double> x = x_over(df.index(), {&price, &volume, &osc});
        const std::vector<double> close = numbers(df, "CLOSE");

        price.add(plot::Line{.x = x, .y = close, .color = "black", .width = 1, .label = "Close Price"});
        price.add(plot::Line{.x = x, .y = numbers(df, "SMA_20"), .color = "blue", .alpha = 0.7, .label = "SMA 20"});
        price.add(plot::Line{.x = x, .y = numbers(df, "SMA_50"), .color = "red", .alpha = 0.7, .label = "SMA 50"});
        price.set_title(fmt::format("{} Technical Analysis ({})", symbol, period), 12, plot::Weight::Bold);
        price.set_ylabel("Price");
        price.legend();
        price.set_grid(true, 0.3);

        auto colours = up_down_colours(close, numbers(df, "OPEN"));
        volume.add(plot::Bars{.x = x, .heights = numbers(df, "VOLUME"), .colors = std::move(colours), .alpha = 0.7});
        volume.set_ylabel("Volume");
        volume.set_grid(true, 0.3);

        osc.add(plot::Line{.x = x, .y = numbers(df, "RSI"), .color = "purple", .width = 1});
        osc.add(plot::HLine{.y = 70, .color = "red", .dash = plot::Dash::Dashed, .alpha = 0.7, .label = "Overbought"});
        osc.add(plot::HLine{.y = 30, .color = "green", .dash = plot::Dash::Dashed, .alpha = 0.7, .label = "Oversold"});
        osc.set_ylabel("RSI");
        // RSI lies between 0 and 100 by its formula, so a fixed range keeps the lines at 70 and 30
        // at the same height in each chart.
        osc.set_ylim(0, 100);
        osc.legend();
        osc.set_grid(true, 0.3);

        // Every panel spans the price panel's dates: the RSI line alone would start its range 13 rows
        // later, and its date ticks would stand apart from those above. A price panel without a
        // close leaves the others their own range.
        if (const auto drawn = price.data_limits(); drawn && std::isfinite(drawn->x0)) {
            // The limits are copied before the loop because the loop also sets those of the price
            // panel. This has to follow the price lines, since the view is derived from what has
            // been drawn.
            const plot::Limits dates = price.view_limits();
            for (plot::Axes* ax : {&price, &volume, &osc}) ax->set_xlim(dates.x0, dates.x1);
        }
        for (plot::Axes* ax : {&price, &volume, &osc}) detail::_format_x_axis(*ax, period);
        fig->tight_layout();
        logger().info(fmt::format("Successfully created technical analysis chart for {}", symbol));
        return fig;
    });
}

// Correlates the daily changes of two symbols over a moving window, using only the dates on which
// both have a close.
FigurePtr create_rolling_correlation_chart(std::string_view symbol1, std::string_view symbol2, std::string_view period,
                                           std::int64_t window, plot::FigSize figsize) {
    return guarded("rolling correlation chart", [&]() -> FigurePtr {
        logger().info(fmt::format("Creating rolling correlation chart for {} vs {} (period: {})", symbol1, symbol2, period));
        // One copy of the source serves both fetches, so a source replaced in between cannot pair
        // histories from two providers.
        const DataSource source = current_source();
        const auto first = source.history(symbol1, period);
        const auto second = source.history(symbol2, period);
        if (no_data(first) || no_data(second)) {
            logger().error(fmt::format("No data available for {} or {}", symbol1, symbol2));
            return nullptr;
        }
        const std::string a(symbol1), b(symbol2);
        // Rows with a close on one side only are dropped before the changes are taken, so both
        // returns in a row span the same two dates. Closes of 100 and 110 on neighbouring shared
        // dates give 0.10. The second dropna removes the first row, which has no earlier close.
        const frame::DataFrame combined = frame::dropna(frame::from_series({{a, (*first)["CLOSE"]}, {b, (*second)["CLOSE"]}}));
        const frame::DataFrame returns = frame::dropna(frame::pct_change(combined));
        const frame::Series correlation = frame::rolling(returns[a], window).corr(returns[b]);

        auto fig = plot::Figure::create(figsize, 1);
        plot::Axes& ax = fig->axes(0);
        const auto y = correlation.float64_data();
        ax.add(plot::Line{.x = x_over(correlation.index(), {&ax}), .y = {y.begin(), y.end()}, .color = "blue", .width = 2});
        ax.add(plot::HLine{.y = 0, .color = "red", .dash = plot::Dash::Dashed, .alpha = 0.7});
        ax.add(plot::HLine{.y = 0.5, .color = "green", .dash = plot::Dash::Dashed, .alpha = 0.7, .label = "Strong Positive"});
        ax.add(plot::HLine{.y = -0.5, .color = "orange", .dash = plot::Dash::Dashed, .alpha = 0.7, .label = "Strong Negative"});
        ax.set_title(fmt::format("Rolling Correlation: {} vs {} ({}-day window)", symbol1, symbol2, window), 14,
                     plot::Weight::Bold);
        ax.set_ylabel("Correlation Coefficient");
        // A correlation lies between -1 and 1, so the fixed range shows the whole scale and keeps
        // the guide lines at 0.5 and -0.5 in place.
        ax.set_ylim(-1, 1);
        ax.set_grid(true, 0.3);
        ax.legend();
        detail::_format_x_axis(ax, period);
        fig->tight_layout();
        logger().info("Successfully created rolling correlation chart");
        return fig;
    });
}

// Draws the closes of several symbols in one panel. A symbol without data costs only its own curve
// and a warning, and the others are still drawn.
FigurePtr create_multi_symbol_chart(const std::vector<std::string>& symbols, const MultiSymbolChartOptions& options) {
    return guarded("multi-symbol chart", [&]() -> FigurePtr {
        const std::string& period = options.period;
        logger().info(fmt::format("Creating multi-symbol chart for {} (period: {})", util::repr_list(symbols), period));
        const DataSource source = current_source();
        auto fig = plot::Figure::create(options.figsize, 1);
        plot::Axes& ax = fig->axes(0);
        fig->set_suptitle(options.title.value_or(fmt::format("Multi-Symbol Comparison ({})", period)), 16, plot::Weight::Bold);
        const auto scheme = plot::Colormap::named("Set3");
        const std::size_t n = symbols.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& symbol = symbols[i];
            const auto table = source.history(symbol, period);
            if (no_data(table)) {
                logger().warning("No data available for " + symbol);
                continue;
            }
            if (options.chart_type == "line") {
                std::vector<double> y = numbers(*table, "CLOSE");
                // Scaling each close to 100 at its first usable value makes symbols of different
                // price levels comparable: 20 rising to 22 and 500 rising to 550 both end at 110.
                if (options.normalize) {
                    auto scaled = rebased(std::move(y));
                    if (!scaled) {
                        logger().warning("No data available for " + symbol);
                        continue;
                    }
                    y = std::move(*scaled);
                }
                // The colour goes by the place in the requested list and not by the number of
                // curves drawn, so a symbol that was skipped does not shift the colours of those
                // after it.
                ax.add(plot::Line{.x = x_over(table->index(), {&ax}), .y = std::move(y), .color = list_colour(scheme, i, n),
                                  .width = 2, .label = symbol});
            } else if (options.chart_type == "area") {
                ax.add(plot::Fill{.x = x_over(table->index(), {&ax}), .y1 = numbers(*table, "CLOSE"), .y2 = 0,
                                  .color = list_colour(scheme, i, n), .alpha = 0.3, .label = symbol});
            }
        }
        ax.set_ylabel("Price");
        ax.legend();
        ax.set_grid(true, 0.3);
        detail::_format_x_axis(ax, period);
        logger().info(fmt::format("Successfully created multi-symbol chart for {} symbols", n));
        return fig;
    });
}

// Compares indices by their closes scaled to 100 at the start. The default list applies only when
// indices is absent; an empty list given by the caller is taken as it is.
FigurePtr create_index_comparison_chart(const std::optional<std::vector<std::string>>& indices, std::string_view period,
                                        plot::FigSize figsize) {
    return guarded("index comparison chart", [&]() -> FigurePtr {
        const std::vector<std::string>& codes = indices ? *indices : kComparisonIndices;
        logger().info(fmt::format("Creating index comparison chart for {} (period: {})", util::repr_list(codes), period));
        const DataSource source = current_source();
        auto fig = plot::Figure::create(figsize, 1);
        plot::Axes& ax = fig->axes(0);
        const auto scheme = plot::Colormap::named("Set1");
        const std::size_t n = codes.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& code = codes[i];
            const auto table = source.history(code, period);
            // A missing table and a close without any finite non-zero value both leave y empty, so
            // one warning covers the two cases.
            auto y = no_data(table) ? std::nullopt : rebased(numbers(*table, "CLOSE"));
            if (!y) {
                logger().warning("No data available for " + code);
                continue;
            }
            ax.add(plot::Line{.x = x_over(table->index(), {&ax}), .y = std::move(*y), .color = list_colour(scheme, i, n),
                              .width = 2, .label = code});
        }
        ax.set_title(fmt::format("Index Performance Comparison ({})", period), 12, plot::Weight::Bold);
        ax.set_ylabel("Performance");
        ax.legend();
        ax.set_grid(true, 0.3);
        detail::_format_x_axis(ax, period);
        logger().info("Successfully created index comparison chart");
        return fig;
    });
}

// Correlates the daily returns of the symbols that have data, and adapts the layout to how many
// there are.
FigurePtr create_correlation_heatmap(const std::vector<std::string>& symbols, std::string_view period, plot::FigSize figsize) {
    return guarded("correlation heatmap", [&]() -> FigurePtr {
        logger().info(fmt::format("Creating correlation heatmap for {} (period: {})", util::repr_list(symbols), period));
        const DataSource source = current_source();
        std::vector<std::pair<std::string, frame::Series>> closes;
        for (const auto& symbol : symbols) {
            const auto table = source.history(symbol, period);
            if (no_data(table)) {
                logger().warning("No data available for " + symbol);
                continue;
            }
            // A symbol listed twice replaces its earlier series here, which keeps the labels
            // distinct and lets the count below mean different symbols.
            put(closes, symbol, (*table)["CLOSE"]);
        }
        // A single series would only be compared with itself, so at least two are needed for a
        // matrix that says anything.
        if (closes.size() < 2) {
            logger().error("Need at least 2 symbols with data for correlation analysis");
            return nullptr;
        }
        const Matrix m = return_correlations(closes);
        const std::size_t n = m.size();

        // Larger matrices get a larger figure, thinner lines, smaller texts and only strong cells written.
        plot::FigSize size = figsize;
        // The floors only enlarge: for 25 symbols a requested width of 12 becomes 18, while a
        // requested 30 stays 30. The larger bound is tested first, as more than 30 symbols would
        // also meet the second test.
        if (n > 30) size = {std::max(figsize.width, 24.0), std::max(figsize.height, 20.0)};
        else if (n > 20) size = {std::max(figsize.width, 18.0), std::max(figsize.height, 16.0)};
        plot::HeatMap heat = correlation_heatmap(m);
        heat.linewidth = n > 20 ? 0.3 : 0.5;
        heat.all_labels = true;
        // Up to 15 symbols keep the two-decimal texts that correlation_heatmap set. From 16 to 30
        // only cells of at least 0.6 in absolute value are written, and above 30 only those of at
        // least 0.7, in smaller type.
        if (n <= 15) {
            heat.text_size = 9;
        } else {
            heat.texts = plot::CellTexts{.format = "", .table = strong_cell_texts(m.values, n > 30 ? 0.7 : 0.6)};
            heat.text_size = n > 30 ? 7 : 8;
        }

        auto fig = plot::Figure::create(size, 1);
        plot::Axes& ax = fig->axes(0);
        ax.add(std::move(heat));
        ax.set_title(fmt::format("Stock Correlation Matrix - {} Symbols ({})", n, period), 16, plot::Weight::Bold, 20);
        ax.set_xlabel("Stocks", 12);
        ax.set_ylabel("Stocks", 12);
        // Column names are turned upright and row names kept level, so that long symbol lists do
        // not run into each other.
        ax.xaxis().restyle_tick_labels({.rotation = 90.0, .ha = plot::HAlign::Center, .va = plot::VAlign::Top, .size = 9.0});
        ax.yaxis().restyle_tick_labels({.rotation = 0.0, .ha = plot::HAlign::Right, .va = plot::VAlign::Center, .size = 9.0});
        fig->tight_layout({0.05, 0.05, 0.95, 0.95});
        logger().info(fmt::format("Successfully created correlation heatmap for {} symbols", symbols.size()));
        return fig;
    });
}

// The smaller counterpart of create_correlation_heatmap: the same matrix of daily returns with a
// fixed layout and two-decimal texts. An absent list selects the default indices, while a given
// list with fewer than two usable codes ends in null.
FigurePtr create_index_correlation_heatmap(const std::optional<std::vector<std::string>>& indices, std::string_view period,
                                           plot::FigSize figsize) {
    return guarded("index correlation heatmap", [&]() -> FigurePtr {
        const std::vector<std::string>& codes = indices ? *indices : kCorrelationIndices;
        logger().info(fmt::format("Creating index correlation heatmap for {} (period: {})", util::repr_list(codes), period));
        const DataSource source = current_source();
        std::vector<std::pair<std::string, frame::Series>> closes;
        for (const auto& code : codes) {
            const auto table = source.history(code, period);
            if (no_data(table)) {
                logger().warning("No data available for " + code);
                continue;
            }
            put(closes, code, (*table)["CLOSE"]);
        }
        if (closes.size() < 2) {
            logger().error("Need at least 2 indices with data for correlation analysis");
            return nullptr;
        }
        auto fig = plot::Figure::create(figsize, 1);
        plot::Axes& ax = fig->axes(0);
        ax.add(correlation_heatmap(return_correlations(closes)));
        ax.set_title(fmt::format("Index Correlation Matrix ({})", period), 14, plot::Weight::Bold);
        ax.set_xlabel("Indices");
        ax.set_ylabel("Indices");
        fig->tight_layout();
        logger().info(fmt::format("Successfully created index correlation heatmap for {} indices", codes.size()));
        return fig;
    });
}

// Draws the average change and the summed volume of each sector on the board as two bar panels.
FigurePtr create_sector_performance_chart(std::string_view period, plot::FigSize figsize) {
    return guarded("sector performance chart", [&]() -> FigurePtr {
        logger().info(fmt::format("Creating sector performance chart (period: {})", period));
        const auto board = current_source().quote_board();
        if (no_data(board)) {
            logger().error("No quote board data available");
            return nullptr;
        }
        // Sorting the grouped table once, by falling average change, gives both panels the same
        // sector order, so position k names the same sector in either.
        const frame::DataFrame per_sector = frame::sort_values(
            frame::groupby(*board, "Sector").agg({{"Change %", frame::Agg::Mean}, {"Volume", frame::Agg::Sum}}), "Change %",
            false);
        const std::size_t n = per_sector.num_rows();
        const std::vector<double> change = numbers(per_sector, "Change %");
        const std::vector<double> volume = numbers(per_sector, "Volume");
        std::vector<std::string> names;
        for (std::size_t k = 0; k < n; ++k) names.push_back(per_sector.index().label(k).str());
        const std::vector<double> x = positions(n);

        auto fig = plot::Figure::create(figsize, 2);
        plot::Axes& perf = fig->axes(0);
        plot::Axes& vol = fig->axes(1);

        // The largest move takes an end of the scale, no change its middle; without any move (or for a
        // sector without a mean) the middle.
        double m = 0;
        for (const double v : change)
            if (!std::isnan(v)) m = std::max(m, std::abs(v));
        const auto scheme = plot::Colormap::named("RdYlGn");
        std::vector<plot::Color> colours;
        // Changes are mapped from -m..m to 0..1 on a scheme that runs from red to green. With m =
        // 4, a change of 4 takes 1, 0 takes 0.5 and -2 takes 0.25. Testing m first avoids dividing
        // by zero, and an infinite m puts all bars in the middle.
        for (const double v : change) colours.emplace_back(scheme(m > 0 && std::isfinite(m) && !std::isnan(v) ? (v / m + 1) / 2 : 0.5));
        const plot::Bars bars{.x = x, .heights = change, .colors = std::move(colours), .alpha = 0.7};
        // Added as a copy, because the loop below still asks bars for the top and centre of each
        // bar to place its label.
        perf.add(bars);
        perf.set_title(fmt::format("Sector Performance ({})", period), 12, plot::Weight::Bold);
        perf.set_ylabel("Average % Change");
        perf.xaxis().set_ticks(x, names);
        perf.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
        perf.set_grid(true, 0.3);
        leave_room_for_labels(perf, change);
        for (std::size_t k = 0; k < n; ++k) {
            const double h = bars.top(k);
            // A sector without a mean has no bar end to attach a label to.
            if (std::isnan(h)) continue;
            // Labels sit above rising bars and hang below the others. Zero counts with the latter,
            // which matches the side on which leave_room_for_labels reserves space.
            perf.add(plot::Text{.x = bars.center(k), .y = h, .text = util::format_fixed(h, 2) + "%", .ha = plot::HAlign::Center,
                                .va = h > 0 ? plot::VAlign::Bottom : plot::VAlign::Top});
        }

        vol.add(plot::Bars{.x = x, .heights = volume, .colors = {"skyblue"}, .alpha = 0.7});
        vol.set_title("Trading Volume by Sector", 12, plot::Weight::Bold);
        vol.set_ylabel("Total Volume");
        vol.xaxis().set_ticks(x, names);
        vol.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
        vol.set_grid(true, 0.3);

        fig->tight_layout();
        logger().info("Successfully created sector performance chart");
        return fig;
    });
}

// Builds one return series per sector from its three largest members by volume, then correlates
// those series.
FigurePtr create_sector_correlation_heatmap(std::string_view period, plot::FigSize figsize) {
    return guarded("sector correlation heatmap", [&]() -> FigurePtr {
        logger().info(fmt::format("Creating sector correlation heatmap (period: {})", period));
        const DataSource source = current_source();
        const auto board = source.quote_board();
        if (no_data(board)) {
            logger().error("No quote board data available");
            return nullptr;
        }
        // Codes are paired with the rows before any row is selected or sorted.
        frame::DataFrame ranked = board->select({"Sector", "Volume"});
        // board_codes answers in board order, so the codes go in as a column here and then travel
        // with their rows through the selection and the sort below.
        ranked.set("CODE", frame::Column::text(board_codes(*board)));
        const frame::Series counts = frame::value_counts((*board)["Sector"]);

        constexpr std::size_t kSectors = 10, kMembers = 3;
        std::vector<std::pair<std::string, frame::Series>> sectors;
        // At most the first ten sectors of the count are looked at. One passed over for having
        // fewer than three members still uses up its place, so fewer than ten may remain.
        for (std::size_t k = 0; k < std::min(kSectors, counts.size()); ++k) {
            const frame::Value sector = counts.index().label(k);
            const frame::DataFrame members = ranked.where_equal("Sector", sector);
            if (members.num_rows() < kMembers) continue;
            const frame::DataFrame top = frame::sort_values(members, "Volume", false).head(kMembers);
            std::vector<std::pair<std::string, frame::Series>> returns;
            for (std::size_t j = 0; j < top.num_rows(); ++j) {
                const auto table = source.history(top.column("CODE").at(j).as_text(), period);
                // A member without history is left out and the sector is averaged over the rest,
                // so even one usable member keeps the sector in the chart.
                if (no_data(table)) continue;
                // The position serves as the column name because it is unique within the sector,
                // whatever the codes are. Names do not matter here, as the columns are averaged
                // away.
                returns.emplace_back(std::to_string(j), frame::dropna(frame::pct_change((*table)["CLOSE"])));
            }
            // The average is taken across members for each date, giving one return series for the
            // sector. With member returns of 0.01 and 0.03 on a date, the sector has 0.02.
            if (!returns.empty()) sectors.emplace_back(sector.str(), frame::row_mean(frame::from_series(returns)));
        }
        if (sectors.size() < 2) {
            logger().error("Need at least 2 sectors with data for correlation analysis");
            return nullptr;
        }
        auto fig = plot::Figure::create(figsize, 1);
        plot::Axes& ax = fig->axes(0);
        // Calls correlation_matrix directly, because the sector series are already returns;
        // return_correlations would take changes of them a second time.
        ax.add(correlation_heatmap(correlation_matrix(frame::from_series(sectors))));
        ax.set_title(fmt::format("Sector Correlation Matrix ({})", period), 14, plot::Weight::Bold);
        ax.set_xlabel("Sectors");
        ax.set_ylabel("Sectors");
        ax.xaxis().restyle_tick_labels({.rotation = 45.0, .ha = plot::HAlign::Right});
        ax.yaxis().restyle_tick_labels({.rotation = 0.0});
        fig->tight_layout();
        logger().info(fmt::format("Successfully created sector correlation heatmap for {} sectors", sectors.size()));
        return fig;
    });
}

}  // namespace halvane::endpoints::charts
