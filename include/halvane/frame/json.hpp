#pragma once
// The JSON writer of tables.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"

#include <string_view>

namespace halvane::frame {

struct JsonOptions {
    /// "epoch" (the default): date-times as integer milliseconds since the epoch; "iso": ISO 8601
    /// texts with milliseconds ("2025-01-05T09:30:05.250", aware values in UTC with "Z"). The "table"
    /// layout always writes ISO texts.
    std::string_view date_format = "epoch";
    /// Decimal places of floats (default 10: 1/3 -> 0.3333333333). Magnitudes from 1e16 up and below
    /// 1e-10 keep their shortest form instead, so small values never collapse to 0.
    int double_precision = 10;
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
Json to_json(const DataFrame& df, std::string_view orient = "records", const JsonOptions& options = {});

/// One float as the writer writes it.
double json_float(double value, int double_precision = 10);

}  // namespace halvane::frame
