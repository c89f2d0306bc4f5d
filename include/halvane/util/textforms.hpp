#pragma once
// The text forms that messages, cache keys and printed tables are built from. Every module writes a
// list, a pair list, a float or a missing marker through these helpers, so one value always reads
// the same wherever it appears. Unicode white space is told, stripped and collapsed here too, for page
// text and any other text alike.

#include "halvane/version.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace halvane::util {

inline constexpr std::string_view kNone = "None";
inline constexpr std::string_view kNA = "<NA>";
inline constexpr std::string_view kNaT = "NaT";
inline constexpr std::string_view kTrue = "True";
inline constexpr std::string_view kFalse = "False";

/// A text between quotes with escapes: 'abc'; "it's" when the text holds ' and no "; backslash,
/// quote, \n, \r, \t and other control characters escaped. Non-ASCII text is kept as it is.
HALVANE_API std::string repr_str(std::string_view text);

/// Whether escape_controls would change the text.
HALVANE_API bool has_controls(std::string_view text) noexcept;
/// The text as log lines and error messages hold it: C0 controls and DEL escaped as repr_str writes
/// them (\n, \r, \t, \x1b), C1 controls and U+2028/U+2029 as \u0085, \u2028, a byte of no valid
/// UTF-8 as \xff; every other byte, backslashes included, as it is.
HALVANE_API std::string escape_controls(std::string_view text);

/// A float in shortest round-trip form: 5.0, 0.1, 1e-05, 1e+16, 1.5e+16, nan, inf, -inf.
/// Exponent form below 1e-4 and from 1e16 on.
HALVANE_API std::string format_float(double value);

/// "True" or "False".
HALVANE_API std::string_view format_bool(bool value);

/// One scalar as it prints inside a list: None, True/False, whole numbers, floats in
/// shortest form, texts quoted.
using ReprScalar = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
HALVANE_API std::string repr(const ReprScalar& value);

/// A list of texts: ['A', 'B']; an empty list is [].
HALVANE_API std::string repr_list(const std::vector<std::string>& items);
HALVANE_API std::string repr_list(std::initializer_list<std::string_view> items);
/// A list of scalars: [1, 'a', None, 2.5].
HALVANE_API std::string repr_list(const std::vector<ReprScalar>& items);

/// A list of (name, value) pairs: [('month', 3), ('symbol', 'abc')].
HALVANE_API std::string repr_pairs(const std::vector<std::pair<std::string, ReprScalar>>& pairs);

/// Fixed point with thousands grouping, as "{:,.Nf}" writes it: 1,234.50. Rounding is exact on the
/// binary value with ties to even (0.125 -> 0.12), whatever rounding mode the caller has set; the
/// caller's mode is back when the call returns. Non-finite values give nan, inf, -inf.
HALVANE_API std::string format_grouped(double value, int decimals = 2);

/// Fixed point without grouping ("{:.Nf}"), with the same rounding.
HALVANE_API std::string format_fixed(double value, int decimals);

/// Inserts thousands separators into the integer part of a decimal text ("-1234.5" -> "-1,234.5").
HALVANE_API std::string group_thousands(std::string_view decimal_text);

/// True for Unicode white space: U+0009-000D, U+001C-0020, U+0085, U+00A0, U+1680, U+2000-200A,
/// U+2028, U+2029, U+202F, U+205F and U+3000 (the no-break spaces included, the zero-width space not).
HALVANE_API [[nodiscard]] bool is_space(char32_t c);
/// The text without Unicode white space at either end. Text need not be valid UTF-8: a byte that
/// begins no valid sequence is no white space (a lone 0x85 or 0xA0 stays).
HALVANE_API [[nodiscard]] std::string_view strip(std::string_view text);
/// Every run of Unicode white space made one blank, then stripped at both ends.
HALVANE_API [[nodiscard]] std::string collapse_space(std::string_view text);

}  // namespace halvane::util
