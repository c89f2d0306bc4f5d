#pragma once
// Result tables in the house form, and display text of prices, percentages and volumes.
//
// beautify_dataframe(df, symbol):
//   1. an empty table (no rows or no columns) comes back unchanged;
//   2. otherwise a copy is changed and returned, the caller's table never;
//   3. every column label is looked up by its lower-case form in COLUMN_MAPPING, else upper-cased
//      (full Unicode case mapping; blanks kept: "Sector Name" -> "SECTOR NAME"; labels that map alike
//      give two columns of one name, never a merge);
//   4. with a non-empty `symbol`, and no index level named "SYMBOL": a "SYMBOL" column becomes the
//      row index (the old index is dropped), or else a one-level index is named "SYMBOL" (a
//      multi-level index without a "SYMBOL" level is left as it is). The symbol's text is written
//      nowhere;
//   5. each column of NUMERIC_COLUMNS becomes numbers: numbers stay, a text reading as a plain number
//      or as a number with comma-grouped digits ("1,234.50") becomes it, a typographic minus sign
//      (U+2212, U+2012, U+2013, U+FE63, U+FF0D) reading as "-" ("−6.80" -> -6.8), anything else missing
//      (int64 when every cell is an integer and none is missing, float64 otherwise). A numeric name
//      that two columns share is ValueError;
//   6. PERCENTAGE_COLUMNS are rounded to 2 places, halves to even on the binary value times 100
//      (0.125 -> 0.12, 1.005 -> 1.0); integer columns stay;
//   7. "VOLUME" becomes "Int64" (nullable integers) when every present value is whole; a column that
//      holds a fractional or infinite value stays float64.
//
// The display formatters take a number or a text (a Value) and never throw: a value that does not
// read as a number comes back as its text form (a text unchanged, None as "None").

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvane::format::tables {

/// Lower-case source name -> house name.
inline constexpr std::pair<std::string_view, std::string_view> COLUMN_MAPPING[] = {
    {"symbol", "SYMBOL"},       {"current", "CURRENT"},   {"open", "OPEN"},
    {"high", "HIGH"},           {"low", "LOW"},           {"close", "CLOSE"},
    {"volume", "VOLUME"},       {"change", "CHANGE"},     {"percent_change", "%CHANGE"},
    {"sector", "SECTOR"},       {"price", "PRICE"},       {"bid", "BID"},
    {"ask", "ASK"},             {"pe_ratio", "PE_RATIO"}, {"market_cap", "MARKET_CAP"},
    {"turnover", "TURNOVER"},   {"advances", "ADVANCES"}, {"declines", "DECLINES"},
    {"unchanged", "UNCHANGED"}, {"weight", "WEIGHT"},     {"contribution", "CONTRIBUTION"},
    {"timestamp", "TIMESTAMP"}, {"date", "DATE"},
};

/// House names converted to numbers, in the order they are converted.
inline constexpr std::string_view NUMERIC_COLUMNS[] = {
    "CURRENT", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "CHANGE", "%CHANGE", "PRICE", "BID", "ASK",
    "PE_RATIO", "WEIGHT", "CONTRIBUTION",
};

/// House names rounded to two decimals.
inline constexpr std::string_view PERCENTAGE_COLUMNS[] = {"%CHANGE", "WEIGHT", "CONTRIBUTION"};

/// House names held as nullable integers ("Int64").
inline constexpr std::string_view VOLUME_COLUMNS[] = {"VOLUME"};

/// Columns of format_dataframe_display and the formatter each gets.
inline constexpr std::string_view CURRENCY_DISPLAY_COLUMNS[] = {"CURRENT", "OPEN", "HIGH", "LOW",
                                                                "CLOSE",   "PRICE", "BID", "ASK"};
inline constexpr std::string_view PERCENTAGE_DISPLAY_COLUMNS[] = {"%CHANGE", "WEIGHT", "CONTRIBUTION"};
inline constexpr std::string_view VOLUME_DISPLAY_COLUMNS[] = {"VOLUME"};

/// The table in the house form (see the top of this header). Only the truth of `symbol` counts.
HALVANE_API [[nodiscard]] frame::DataFrame beautify_dataframe(const frame::DataFrame& df,
                                                              const std::optional<std::string>& symbol = std::nullopt);

/// "{:,.2f}": 1234.5 -> "1,234.50", -0.001 -> "-0.00", exact binary value rounded with ties to even;
/// "nan", "inf", "-inf" for non-finite numbers.
HALVANE_API [[nodiscard]] std::string format_currency(const frame::Value& value);

/// "{:.2f}%" of a value already in percent units: 5.1234 -> "5.12%", NaN -> "nan%".
HALVANE_API [[nodiscard]] std::string format_percentage(const frame::Value& value);

/// A share count cut toward zero to an integer, then shortened: from 1e9 "{:.1f}B", from 1e6 "M",
/// from 1e3 "K" (the unit chosen before rounding: 999999 -> "1000.0K"), else the plain integer
/// (negative counts never take a unit). NaN comes back as the value's text; infinities give "inf" and
/// "-inf".
HALVANE_API [[nodiscard]] std::string format_volume(const frame::Value& value);

/// A copy of the table for display: the currency, percentage and volume columns turned into texts by
/// the formatters above; every other column kept. An empty table comes back unchanged.
HALVANE_API [[nodiscard]] frame::DataFrame format_dataframe_display(const frame::DataFrame& df);

}  // namespace halvane::format::tables
