#pragma once
// Readers of fetched pages and decoded JSON series into tables.
//
// Quote-board page (the layout the portal serves at QUOTE_BOARD_URL):
//   <table class="tbl"> with a written <thead> of captions and a <tbody> of one <tr> per symbol.
//   The first cell of a row is a symbol cell as core/codepick reads it:
//     <td data-search="ABC"><a class="tbl__symbol" href="/company/ABC"><strong>ABC</strong></a>
//         <div class="tag">XD</div></td>
//   The other cells are found by their captions (letter case and spacing ignored, any order):
//     SECTOR -> "Sector" (the sector's name)    LISTED IN -> "Listed In" (index codes, as shown)
//     LCP -> "LCP"   OPEN -> "Open"   HIGH -> "High"   LOW -> "Low"   CURRENT -> "Current"
//     CHANGE -> "Change"   CHANGE (%), CHANGE % or %CHANGE -> "Change %" (percent units:
//     "-0.45%" -> -0.45)   VOLUME -> "Volume"
//   No other caption is known. Numbers may carry grouping commas and a trailing "%", and may begin
//   with a typographic minus (U+2212, U+2012, U+2013, U+FE63, U+FF0D), read as "-"; an empty or
//   unreadable cell ("-", "N/A") is missing. A caption the page lacks gives a column of missing values.
//   Cells stand on the grid of the head row's captions, colspan counted: a body cell belongs to a
//   caption when it covers exactly that caption's columns; a cell spanning other columns gives no
//   value to any caption it covers (they are missing), and cells past the last caption are ignored.
//   A row covering fewer columns than the captions has lost cells and is left out, with a debug line
//   naming its label on the library logger (so a symbol on such a row is not on the board at all).
// Result of parse_quote_board_html: the columns "Sector", "Listed In" (texts), "LCP", "Open", "High",
// "Low", "Current", "Change", "Change %" (float64) and "Volume" (int64, float64 when a value is
// missing or fractional) over the index "Symbol": the upper-case code followed by the cell's first
// status tag among "XD", "XR" and "NC" ("ABCXD"), as the board shows it. Rows keep board order; rows
// whose symbol cell yields no code are skipped. A page without the board gives a table with those
// columns and no rows.
// A label cannot tell "ABC" tagged NC from a listed "ABCNC", so the table's attrs also hold, under
// "symbol_codes", a JSON array with one {"symbol": code, "tags": [tags...]} per row, in the reader's
// row order, as codepick::parse_symbol_from_td reads the row's symbol cell. The array pairs with the
// rows by position: row operations copy attrs unchanged, so pair them before selecting or sorting.
//
// Price series (decoded JSON objects; the rows under the member "data"):
//   intraday, row form:     [[time, price, volume], ...]         time in seconds since the epoch
//   end of day, row form:   [[time, close, volume, open], ...]   time in seconds, or milliseconds when
//                           the first row's time is above 10^12 (one unit for every row); a row of
//                           three values has no open (missing)
//   column form of either:  {"TIMESTAMP": [...], "PRICE": [...], ...} / {"DATE": [...], "CLOSE": ...}
// Rows may come in any order (the portal sends the newest first); the tables are sorted by time,
// oldest first. Values beyond those listed in a row are ignored; a row shorter than three values, or
// a time that is no number, is ValueError naming the row.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"

#include <optional>
#include <string_view>

namespace halvane::core::parsers {

/// Output columns of the quote board, in order, and the name of its index.
inline constexpr std::string_view QUOTE_BOARD_COLUMNS[] = {"Sector", "Listed In", "LCP", "Open", "High",
                                                           "Low", "Current", "Change", "Change %", "Volume"};
inline constexpr std::string_view QUOTE_BOARD_INDEX = "Symbol";
/// The attrs key of the board's recorded codes and tags (see the top of this header).
inline constexpr std::string_view QUOTE_BOARD_CODES = "symbol_codes";

/// The quote board of the page text (see the top of this header).
frame::DataFrame parse_quote_board_html(std::string_view text);

/// The intraday series: columns "TIMESTAMP" (date-times in the exchange's time zone, a setting of
/// endpoints/constants), "PRICE", "VOLUME" over a position index; in the column form every input
/// column is kept, the three added as missing when absent. None when `data` is not an object or has
/// no "data" member; an empty "data" gives the three columns without rows.
std::optional<frame::DataFrame> parse_pricetrail_intraday_json(const Json& data);
/// The same from the series' JSON text: the table of its decoded value (rows of numbers are read
/// straight from the text, without building the value). ValueError "Invalid JSON series: ..." for a
/// text that is not JSON.
std::optional<frame::DataFrame> parse_pricetrail_intraday_json(const std::string& text);

/// The end-of-day series: index "DATE" (naive date-times, UTC wall-clock of the portal's times) and
/// the columns "CLOSE", "VOLUME", "OPEN" (the row form carries no high or low). In the column form
/// "DATE" (any text or value the table facility's date-time conversion reads) or else "TIMESTAMP"
/// (epoch numbers, unit rule as above) becomes the index, and every other input column is kept.
/// None when `data` is not an object or has no "data" member; an empty "data" gives the three
/// columns without rows.
std::optional<frame::DataFrame> parse_pricetrail_eod_json(const Json& data);
/// The same from the series' JSON text (see the intraday reader's text form).
std::optional<frame::DataFrame> parse_pricetrail_eod_json(const std::string& text);

}  // namespace halvane::core::parsers
