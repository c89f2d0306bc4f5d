#pragma once
// The float rule of the JSON writer, shared by the value and the text forms: the value rounded to
// `precision` decimals (exact decimal rounding of the binary value, ties to even), written in its
// shortest form in the layout of the JSON library's dump: digits with a point ("12.5", "100.0",
// "0.0001"), an exponent outside 1e-4 .. 1e15 ("1e-05", "1.5e+16"). Magnitudes from 1e16 up and below
// 1e-10 keep their own value.

#include <cstddef>
#include <string_view>

namespace halvane::frame::detail {

/// The most characters write_json_float writes.
inline constexpr std::size_t kJsonFloatChars = 32;

/// Writes the text of a finite value at p and returns its end; `rounded`, when given, receives the
/// value json_float gives. One formatting pass gives both.
char* write_json_float(char* p, double value, int precision, double* rounded);

/// The bytes write_json_float_text may store past p (its text is at most kJsonFloatChars long).
inline constexpr std::size_t kJsonFloatRoom = 40;

/// write_json_float's text, the same bytes, by integer arithmetic where the text has no exponent (1
/// to 15 decimals, magnitudes from 1e-4 up to 1e15 and smaller ones that round to 0), powers of two
/// from the no-op magnitude on aside; the rest goes through write_json_float. Digits are stored as
/// whole words: room for kJsonFloatRoom bytes is needed.
char* write_json_float_text(char* p, double value, int precision);

/// Off (false): the text writer spells every float through write_json_float, the reference its
/// shortcut is checked against. On (true, the default) again through write_json_float_text.
void set_float_shortcut_for_testing(bool enabled);

/// The most characters write_json_string writes for a text of n bytes.
inline constexpr std::size_t json_string_bound(std::size_t n) { return 6 * n + 2; }

/// Writes a JSON string literal (quotes included) of `text` at p, escaped as the JSON library escapes
/// it: the quote, the backslash and control characters, other characters as they are; bytes that are
/// not UTF-8 become U+FFFD. Returns its end.
char* write_json_string(char* p, std::string_view text);

}  // namespace halvane::frame::detail
