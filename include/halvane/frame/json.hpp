#pragma once
// The JSON writers of tables: to_json builds the value, to_json_text writes the text straight from
// the columns (no value in between), with the same layouts, cells and errors. Both give the digits
// of round-to-nearest whatever floating-point rounding mode the caller has set: each call rounds to
// nearest and gives the caller's mode back when it returns.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <string_view>

namespace halvane::frame {

/// How to_json_text lays its text out.
enum class JsonLayout {
    /// No white space: [{"A":1.0,"B":"x"}].
    Compact,
    /// One line, ", " between elements and ": " after keys: [{"A": 1.0, "B": "x"}].
    OneLine,
    /// One element per line, `indent` spaces per level, ": " after keys; [] and {} when empty.
    Indented,
};

struct HALVANE_API JsonOptions {
    /// "epoch" (the default): date-times as integer milliseconds since the epoch; "iso": ISO 8601
    /// texts with milliseconds ("2025-01-05T09:30:05.250", aware values in UTC with "Z"). The "table"
    /// layout always writes ISO texts.
    std::string_view date_format = "epoch";
    /// Decimal places of floats (default 10: 1/3 -> 0.3333333333). Magnitudes from 1e16 up and below
    /// 1e-10 keep their shortest form instead, so small values never collapse to 0.
    int double_precision = 10;
    /// The text form of to_json_text (to_json ignores these two).
    JsonLayout layout = JsonLayout::Compact;
    int indent = 2;
};

/// The table as JSON, by layout (`orient`, default "records"):
/// - "records": [{column: cell, ...}, ...]; the index is not written. Unique labels required.
/// - "index":   {row label: {column: cell}}; unique labels and unique row labels required.
/// - "columns": {column: {row label: cell}}; unique labels and unique row labels required.
/// - "values":  [[cell, ...], ...].
/// - "split":   {"columns": [...], "index": [...], "data": [[...], ...]}; multi-level labels as lists.
/// - "table":   {"schema": {"fields": [...], "primaryKey": [...]}, "data": [records with the index
///              levels first]}; fields {"name", "type"} with types integer, number, boolean, string,
///              datetime (plus "tz" when aware), string (texts and mixed cells); "Int64" adds
///              "extDtype": "Int64". An unnamed
///              index level is "index" (one level) or "level_<i>". The index name may not repeat a
///              column label.
/// Cells: missing (NaN, None, NA, NaT) and non-finite numbers -> null; floats rounded to
/// `double_precision` decimals; integers, truth values and texts as they are; lists and maps nested.
/// Row labels used as keys are texts: texts as they are, numbers in their text form, date-times by
/// `date_format` (epoch milliseconds as text, or ISO), multi-level labels as ('a', 'b').
/// Repeated labels where the layout needs unique ones are ValueError ("DataFrame columns must be unique
/// for orient='records'."), and any other orient is ValueError "Invalid value 'x' for option 'orient'".
/// A cell or label nested deeper than 1024 levels is ValueError, as in Value::to_json.
HALVANE_API [[nodiscard]] Json to_json(const DataFrame& df, std::string_view orient = "records",
                                       const JsonOptions& options = {});

/// to_json as text, written from the columns in one pass: the text of the value to_json gives,
/// laid out as the JSON library's dump lays it out (Compact: dump(); Indented: dump(indent)), with
/// each float written in the shortest form of its rounded value ("0.0770620869", not a longer
/// spelling of the same double). Texts keep their characters; bytes that are not UTF-8 become U+FFFD.
/// The same ValueErrors as to_json.
HALVANE_API [[nodiscard]] std::string to_json_text(const DataFrame& df, std::string_view orient = "records",
                                                   const JsonOptions& options = {});

/// One float as the writer writes it: rounded to `double_precision` decimals (exact decimal rounding,
/// ties to even), magnitudes from 1e16 up and below 1e-10 as they are. ValueError for a negative
/// precision.
HALVANE_API [[nodiscard]] double json_float(double value, int double_precision = 10);

}  // namespace halvane::frame
