#pragma once
// The two JSON price series the portal publishes for a symbol: the intraday ticks and the end-of-day
// series, the latter cut to the window of a period. Both fail silently: any error gives no value.
//
// Series are cached by the fetch layer: the intraday one for 60 s, the end-of-day one for 3600 s;
// every call still builds, cuts and beautifies a new table.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::pricetrail {

/// The intraday series ("TIMESTAMP" in the exchange's time zone, "PRICE", "VOLUME"), beautified; JSON
/// records when `format` is exactly "json". `show_progress` has no effect.
HALVANE_API std::optional<Output> get_intraday(std::string_view symbol, std::string_view format = "dataframe",
                                               bool show_progress = false);

/// The end-of-day series over its date index, cut to the window of `period` ("1d", "5d", "1mo",
/// "3mo", "6mo", "1y", "2y", "5y"), beautified. When the window holds no rows, the rows of the same
/// length of time ending at the last date on record are taken, and failing that the last rows; when
/// the window cannot be applied the series comes back uncut. `show_progress` has no effect.
HALVANE_API std::optional<Output> get_history(std::string_view symbol, std::string_view period = "1y",
                                              std::string_view format = "dataframe", bool show_progress = false);

namespace detail {
/// Cuts an end-of-day table to the window of `period` in place: a "DATE" column becomes the index
/// when the index holds no date-times, then the rows in [start, end] are kept, else those of the same
/// length of time ending at the last date, else the last max(whole days, 1) rows. Any failure leaves
/// the table as far as it got.
HALVANE_API void _cut_to_period(frame::DataFrame& df, std::string_view period);

/// Reader of the intraday JSON: index "DATETIME" (naive wall-clock times of the exchange's zone,
/// ascending, only 09:15 to 16:00 inclusive), columns "PRICE", "VOLUME", "SYMBOL" (row form) or every
/// input column with "TIMESTAMP", "PRICE", "VOLUME" present, then "SYMBOL" (column form). Errors are
/// logged as "Error parsing intraday data: <error>" and give no value.
HALVANE_API std::optional<frame::DataFrame> _parse_intraday_data(const Json& data, std::string_view symbol);

/// Reader of the end-of-day JSON: index "DATE" (naive UTC times; seconds, or milliseconds when the
/// first time exceeds 10^12), columns "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "SYMBOL". The row form
/// [time, close, volume, open] carries no high or low: those columns are missing values. `period` is
/// not used. Errors give no value, silently.
HALVANE_API std::optional<frame::DataFrame> _parse_historical_data(const Json& data, std::string_view symbol,
                                                                   std::string_view period);
}  // namespace detail

}  // namespace halvane::endpoints::pricetrail
