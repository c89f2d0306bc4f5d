#pragma once
// Tables as JSON-ready values.
//
// to_json(df, orient): the table through the table facility's JSON writer (frame/json.hpp) with
// ISO dates and 10 decimals, after every date-time column, and a one-level date-time row index, has
// been written as "%Y-%m-%d %H:%M:%S" texts (fraction and zone offset dropped; NaT -> null).
//   "records" (default): one object per row, columns in order, the row index left out;
//   "index", "values", "table", "columns", "split": the writer's layouts.
// An empty table (no rows or no columns) gives [] for "records" and {} for any other orient. A
// conversion failure (repeated column labels, an unknown orient, ...) is logged at error level as
// "Error converting DataFrame to JSON: <error>" and gives the same empty value; nothing is thrown.
//
// records_with_index(df): the endpoints' JSON: the row records with every named row-index level as
// a leading field, in level order (date-times in the same text form), so a symbol or date held in
// the index is never lost. Unnamed levels (a position index) are left out, and so is a level whose
// name is also a column label (the column carries that field). Empty tables and failures as for
// to_json "records".

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace halvane::format::wirekit {

/// The date-time text form of records and index keys.
inline constexpr std::string_view DATETIME_FORMAT = "%Y-%m-%d %H:%M:%S";

HALVANE_API [[nodiscard]] Json to_json(const frame::DataFrame& df, std::string_view orient = "records");

/// to_json as text, written from the columns (frame::to_json_text) without building the value:
/// `indent` spaces per level with one element per line (": " after keys; a negative indent counts as
/// 0); with no indent one line with ", " and ": " separators. Non-ASCII characters are written as
/// themselves; floats in the shortest spelling of their rounded value.
/// Any failure is logged as "Error converting DataFrame to JSON string: <error>" and gives "{}".
HALVANE_API [[nodiscard]] std::string to_json_string(const frame::DataFrame& df, std::string_view orient = "records",
                                                     std::optional<int> indent = 2);

/// The API envelope {"status": "success", "data": records, "count": rows, "timestamp": now,
/// "metadata": the table's attrs}, or, when the conversion fails, the error envelope
/// {"status": "error", "message": <error>, "data": [], "count": 0, "timestamp": now} after the line
/// "Error formatting DataFrame for API: <error>". The timestamp is the local date and time without
/// zone, "YYYY-MM-DDTHH:MM:SS" followed by ".ffffff" unless the microseconds are 0.
HALVANE_API [[nodiscard]] Json format_json_for_api(const frame::DataFrame& df);

/// A JSON-like value cleaned for writing: maps and lists rebuilt with their elements cleaned (keys and
/// order kept), every missing value (None, NaN, NA, NaT) None, a timestamp its ISO 8601 text
/// ("YYYY-MM-DDTHH:MM:SS", then the fraction of a second when it is not 0 and the zone offset when the
/// value has a zone); anything else, infinity included, unchanged. Maps and lists nested deeper than
/// 1024 levels are ValueError, as the JSON conversion of a cell refuses them.
HALVANE_API [[nodiscard]] frame::Value clean_json_data(const frame::Value& data);

/// The endpoints' "json" result (see the top of this header).
HALVANE_API [[nodiscard]] Json records_with_index(const frame::DataFrame& df);

/// records_with_index without the catch: a writer failure is thrown as a std::runtime_error carrying
/// the writer's text (never a ValueError, so no "Invalid ..." branch of an endpoint takes it), and
/// nothing is logged. Endpoints call this form inside their own guard, before their success line.
HALVANE_API [[nodiscard]] Json records_with_index_or_throw(const frame::DataFrame& df);

}  // namespace halvane::format::wirekit
