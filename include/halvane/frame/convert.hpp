#pragma once
// Value conversions of columns and series: numeric coercion, type casts, text forms, text clean-up
// (literal removal, Unicode strip and case), missing-value fill, element-wise apply and half-even
// rounding. Every function returns a new column/series; inputs are never changed.

#include "halvane/frame/column.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::frame {

// ---- numbers ----

enum class Errors {
    Raise,   // an unreadable cell is ValueError naming it and its position
    Coerce,  // an unreadable cell becomes missing (NaN / NaT)
};

/// Reads a text as a plain number: optional surrounding ASCII blanks, an optional sign, digits with an
/// optional fraction and exponent (".5" and "5." included), or nan / inf / infinity in any letter case.
/// Anything else ("1,234.50", "", "-", "12%", "1 2", "0x10") gives nullopt. `integral` reports
/// whether the text was a plain integer (sign and digits) that fits in int64. A magnitude beyond the
/// double range reads as an infinity, one below the smallest subnormal as 0.0 (by its value: "1e-400"
/// and "0." followed by 400 zeros and "1" alike).
HALVANE_API [[nodiscard]] std::optional<double> parse_number(std::string_view text, bool* integral = nullptr,
                                                             std::int64_t* as_int = nullptr);

/// Numeric conversion. Default errors: Raise. Numbers (int64, float64, "Int64", bool) come back as they
/// are. Other cells: numbers stay, texts are read by parse_number, None/NaN/NA become missing, any
/// other cell is unreadable, and so is a text beyond the double range ("1e400" is no number here, not
/// an infinity; Coerce makes it NaN). The result is int64 when every cell was an integer (integer
/// cells or integer texts) and none was missing, float64 otherwise. Raise: ValueError
/// 'Unable to parse string "abc" at position 3'.
HALVANE_API [[nodiscard]] Column to_numeric(const Column& values, Errors errors = Errors::Raise);
HALVANE_API [[nodiscard]] Series to_numeric(const Series& values, Errors errors = Errors::Raise);

/// Casts by dtype name:
/// - "Int64": nullable integers; missing cells become NA, whole floats become integers (7.0 -> 7), a
///   fractional value is ValueError "cannot safely cast non-equivalent float64 to int64"; integer
///   texts are read, other texts are ValueError.
/// - "int64": integers, floats truncated toward zero; a missing or infinite value is ValueError
///   "Cannot convert non-finite values (NA or inf) to integer".
/// - "float64": numbers widened, NA -> NaN, texts read by parse_number (ValueError
///   "could not convert string to float: 'abc'").
/// - "str": the text form of every cell (Value::str(): nan, None, <NA>, NaT, 5233000.0, True); a
///   date-time column whose times are all midnight gives "YYYY-MM-DD" texts. Missing cells become
///   their text too, so the result has no missing cells.
/// - "object": the cells as they are, in an object column.
/// - "bool": truth values (Value::truthy()).
/// Any other name is TypeError "data type 'x' not understood".
HALVANE_API [[nodiscard]] Column astype(const Column& values, std::string_view dtype);
HALVANE_API [[nodiscard]] Series astype(const Series& values, std::string_view dtype);

/// Rounds to `decimals` places: x * 10^n rounded to the nearest integer with ties to even, divided by
/// 10^n (so 2.675 -> 2.68, 1.005 -> 1.0, 0.125 -> 0.12). Negative n rounds to tens, hundreds, ...
/// NaN and infinities pass unchanged; below -308 places every finite value rounds to 0 (its sign
/// kept, INT_MIN included), above 323 every value is its own rounding, and a value too large to hold
/// digits at that place stays as it is. The arithmetic rounds to nearest whatever rounding mode the
/// caller has set (the caller's mode is back on return).
HALVANE_API [[nodiscard]] double round_half_even(double x, int decimals);
/// Float columns are rounded; integer columns come back unchanged; other columns are TypeError.
HALVANE_API [[nodiscard]] Column round(const Column& values, int decimals);
HALVANE_API [[nodiscard]] Series round(const Series& values, int decimals);
/// Rounds the numeric columns of a table; other columns are left as they are.
HALVANE_API [[nodiscard]] DataFrame round(const DataFrame& df, int decimals);

// ---- missing values ----

/// Missing test of one cell (None, NaN, NA, NaT; infinity is not missing).
[[nodiscard]] inline bool isna(const Value& v) noexcept { return v.is_missing(); }
/// Fills missing cells with `value`. A float column filled with a number stays float64; "Int64" filled
/// with an integer stays "Int64"; a text column filled with a text stays text; a date-time column
/// filled with a timestamp stays a date-time; any other pairing gives an object column.
HALVANE_API [[nodiscard]] Column fillna(const Column& values, const Value& value);
HALVANE_API [[nodiscard]] Series fillna(const Series& values, const Value& value);
/// Fills every column of the table.
HALVANE_API [[nodiscard]] DataFrame fillna(const DataFrame& df, const Value& value);

// ---- element-wise ----

/// The function over every cell; the result type is inferred from the results (Column::from_values).
HALVANE_API [[nodiscard]] Column apply(const Column& values, const std::function<Value(const Value&)>& fn);
HALVANE_API [[nodiscard]] Series apply(const Series& values, const std::function<Value(const Value&)>& fn);
/// The function over a float64 view of the cells (numbers widened, missing as NaN); a float64 result.
HALVANE_API [[nodiscard]] Series map_float(const Series& values, const std::function<double(double)>& fn);

// ---- texts ----
// The column-wise text functions work on texts and leave every other cell missing (NaN), so they suit
// text and object columns; missing cells stay missing.

/// Every occurrence of `from` replaced by `to`, literally (no pattern).
HALVANE_API [[nodiscard]] Column str_replace(const Column& values, std::string_view from, std::string_view to);
/// Leading and trailing white space removed: Unicode white space (U+00A0, U+2000..U+200A, U+3000, ...)
/// and the separators U+001C..U+001F, as the common text strip does.
HALVANE_API [[nodiscard]] Column str_strip(const Column& values);
/// Full Unicode upper / lower case (ß -> SS), independent of the locale.
HALVANE_API [[nodiscard]] Column str_upper(const Column& values);
HALVANE_API [[nodiscard]] Column str_lower(const Column& values);

/// The same operations on one text.
HALVANE_API [[nodiscard]] std::string strip_text(std::string_view text);
HALVANE_API [[nodiscard]] std::string upper_text(std::string_view text);
HALVANE_API [[nodiscard]] std::string lower_text(std::string_view text);
/// Literal replacement in one text.
HALVANE_API [[nodiscard]] std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace halvane::frame
