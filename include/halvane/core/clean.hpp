#pragma once
// Single columns of portal text made ready for use: numeric-like text to numbers with a default in
// place of what is missing, and index-membership text that is never missing. Nothing here logs or
// keeps state; the series given is never changed.

#include "halvane/frame/series.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::core::clean {

/// Whole values replaced by the text of the default before conversion (exact, case included).
inline constexpr std::string_view NUMERIC_TOKENS[] = {"nan", "None", "NaN", ""};
/// Whole values replaced by the empty text.
inline constexpr std::string_view MEMBERSHIP_TOKENS[] = {"nan", "None", "NaN", "<NA>"};

/// Each value's text form, with every "," removed, typographic minus signs (U+2212, U+2012, U+2013,
/// U+FE63, U+FF0D) written "-", stripped, with every "%" removed when
/// `is_percent` (the value is not divided by 100), a token of NUMERIC_TOKENS replaced by the text of
/// `default_value`, then read as a number (unreadable -> missing). Missing values become
/// `default_value`; with `as_int` the result is int64 (fractions cut toward zero), else float64.
/// Same index and name as the input. No series gives an empty one (int64 or float64 by `as_int`).
/// A default that is no number fails: ValueError (float) or the integer cast's error.
HALVANE_API [[nodiscard]] frame::Series clean_numeric_series(const std::optional<frame::Series>& series,
                                                             bool is_percent = false, bool as_int = false,
                                                             const frame::Value& default_value = frame::Value(0));

/// Each value's text form with the tokens of MEMBERSHIP_TOKENS and every missing value replaced by
/// the empty text: a text series without missing values. No series gives an empty object series.
HALVANE_API [[nodiscard]] frame::Series clean_indices_series(const std::optional<frame::Series>& series);

}  // namespace halvane::core::clean
