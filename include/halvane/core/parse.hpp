#pragma once
// Readers of the texts the company page shows: white space folding, numbers with grouping commas,
// percentages, and the label/value items of the page's first statistics block.
//
// Number grammar (parse_number), after Unicode white space around the text is stripped:
//   [+-]? ( [0-9]+ | [0-9]{1,3} ( "," [0-9]{3} )+ ) ( "." [0-9]+ )?
// A text without "." whose value fits is a whole number (int64); every other match is a double
// ("12.0" -> 12.0, "1,234" -> 1234, "-0.5" -> -0.5; beyond the double range -> +-inf). Anything else
// ("-", "N/A", "12 - abc", "1234,567", ",5", "12.", "x²", digits of other scripts) is no number.
// Neither reader throws: one odd cell never costs its caller the page.

#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halvane::core::parse {

/// A number read from page text: whole (no "." written, within int64) or a double.
using Number = std::variant<std::int64_t, double>;

/// The text with every run of Unicode white space (U+00A0 included) made one blank, ends trimmed.
HALVANE_API [[nodiscard]] std::string clean_text(std::string_view text);

/// The number the text writes (see the grammar above), or no value.
HALVANE_API [[nodiscard]] std::optional<Number> parse_number(std::string_view text);

/// A percentage in percent units: the number left after one trailing "%" (blanks around allowed) is
/// removed, the sign optional ("3.50%" -> 3.5, "1.25" -> 1.25, "-0.8 %" -> -0.8); else no value.
HALVANE_API [[nodiscard]] std::optional<Number> parse_percentage(std::string_view text);

/// A read number as a table cell: Int or Float, None for no value.
HALVANE_API [[nodiscard]] frame::Value to_value(const std::optional<Number>& number);

/// Label -> value of the ".stats_item"s of the page's first "div.stats" block, in document order
/// (".stats_label" and ".stats_value" of each item, their texts through clean_text; items with a
/// missing or empty label or value are skipped; a repeated label keeps its first place and takes the
/// later value). A value with "%" is read as a percentage, one holding a digit as a number, and a
/// text that does not read (or holds no digit) is kept as the text. Empty when there is no block.
HALVANE_API [[nodiscard]] frame::Value::Map extract_stats_items(const html::Document& soup);

}  // namespace halvane::core::parse
