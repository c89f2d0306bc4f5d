#pragma once
// The daily OHLCV history of a symbol, downloaded month by month from the portal's history form and
// merged into one table indexed by "TIME".
//
//   auto h = halvane::endpoints::historical::get_historical_data("ABC", {.start_date = "2025-01-15",
//                                                                       .end_date = "2025-03-20"});
//
// Every month of the range is downloaded whole (one form POST per month, at most max_workers at a
// time); the rows are not cut to the start and end dates.

#include "halvane/frame/dataframe.hpp"
#include "halvane/version.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvane::html {
class Document;
}

namespace halvane::endpoints::historical {

/// The history page's columns, in the page's order; also the least number of cells of a data row.
inline constexpr std::array<std::string_view, 6> HEADERS = {"TIME", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"};

using Date = std::chrono::year_month_day;
/// A date argument: a calendar date, a point in time (its UTC calendar date counts), or text in the
/// form "%Y-%m-%d" (the whole text, a real calendar date).
using DateArg = std::variant<Date, std::chrono::system_clock::time_point, std::string>;

struct HALVANE_API HistoricalOptions {
    /// None: 30 days before the end date.
    std::optional<DateArg> start_date = std::nullopt;
    /// None: today's date in the machine's local time.
    std::optional<DateArg> end_date = std::nullopt;
    /// Workers of the download pool; below 1 is ValueError("max_workers must be greater than 0").
    int max_workers = 5;
    /// A progress bar on standard error while the months come in.
    bool show_progress = true;
};

/// The merged history: index "TIME" (ascending, each date once), columns "OPEN", "HIGH", "LOW",
/// "CLOSE", "VOLUME". An empty table (no rows, no columns) when the month list is empty; throws
/// OrlithNotFoundError("No historical data found for {symbol}") when no month yields rows, and
/// ValueError for date text that is not "%Y-%m-%d". The symbol is used as given.
HALVANE_API frame::DataFrame get_historical_data(std::string_view symbol, const HistoricalOptions& options = {});

/// The histories of several symbols, one after another, stacked under the index ("Symbol", "TIME")
/// and sorted by it. A failing symbol is left out after a warning; one summary warning names them all.
HALVANE_API frame::DataFrame get_multiple_symbols(const std::vector<std::string>& symbols,
                                                  const HistoricalOptions& options = {});

namespace detail {

/// The first days of the months from start's month to end's month, both included; empty when the
/// start month lies after the end month.
HALVANE_API std::vector<Date> _generate_date_range(Date start, Date end);

/// One month of one symbol as a table (the month table of _parse_html_table); every failure of the
/// request or the page gives a warning and the empty table.
HALVANE_API frame::DataFrame _download_data(std::string_view symbol, Date date);

/// The history rows of a page: every "tr", each once, with at least six "td" cells of its own (a row
/// or table nested in a cell is read on its own, and a cell's text leaves it out), read as TIME and five
/// numbers ("," removed, a typographic minus sign read as "-"; anything else missing); rows whose date cannot
/// be read are dropped. Index "TIME", ascending. A number column is int64 when every value is a whole number,
/// float64 (NaN where missing) when one is fractional or missing.
HALVANE_API frame::DataFrame _parse_html_table(const html::Document& soup);

/// The month tables merged: empty ones dropped, concatenated in their order, of rows sharing a date
/// the last one kept, sorted by date.
HALVANE_API frame::DataFrame _preprocess_data(const std::vector<frame::DataFrame>& data);

/// Resolves a date argument: text is parsed as "%Y-%m-%d" (ValueError otherwise).
HALVANE_API Date _resolve_date(const DateArg& value);
/// Today's calendar date in the machine's local time.
HALVANE_API Date _today();

}  // namespace detail

}  // namespace halvane::endpoints::historical
