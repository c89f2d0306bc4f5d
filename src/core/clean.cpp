/*
 * Turns columns of scraped-style cell text into uniform columns, one numeric and one textual. Both
 * cleaners render each cell as text, compare it with a token list, and build a new series with the
 * input's index and name, so rows stay aligned. An absent series gives an empty one.
 */
#include "halvane/core/clean.hpp"

#include "core/detail_minus.hpp"
#include "halvane/frame/convert.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace halvane::core::clean {

using frame::Column;
using frame::Series;
using frame::Value;

namespace {

template <std::size_t N>
bool is_token(const std::string_view (&tokens)[N], std::string_view text) {
    // Matches the whole text exactly, including letter case.
    return std::find(std::begin(tokens), std::end(tokens), text) != std::end(tokens);
}

}  // namespace

Series clean_numeric_series(const std::optional<Series>& series, bool is_percent, bool as_int,
                            const Value& default_value) {
    if (!series) return as_int ? Series(Column::int64({})) : Series(Column::float64({}));
    const Column& in = series->values();
    const std::string default_text = default_value.str();
    std::vector<std::string> texts;
    texts.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::string text = in.at(i).str();
        std::erase(text, ',');
        core::detail::fold_minus_signs(text);
        text = frame::strip_text(text);
        if (is_percent) std::erase(text, '%');
        // Runs after the clean-up above, so tokens are compared in their stripped form. "1,234.50"
        // has become "1234.50" by now, and with is_percent "12.5%" has become "12.5"; it is not
        // divided by 100.
        if (is_token(NUMERIC_TOKENS, text)) text = default_text;
        texts.push_back(std::move(text));
    }
    const Column numbers = frame::to_numeric(Column::text(std::move(texts)), frame::Errors::Coerce);
    Column out;
    if (as_int) {
        // Gaps are filled before the cast, because an int64 has no way to hold a missing value.
        out = frame::astype(frame::fillna(numbers, default_value), "int64");
    } else {
        // Passes the default through a one-cell float64 column so the fill is itself a float: an
        // integer 0 becomes 0.0.
        const Column fill = frame::astype(Column::full(default_value, 1), "float64");
        out = frame::astype(frame::fillna(numbers, Value(fill.float64_data()[0])), "float64");
    }
    return Series(series->index(), std::move(out), series->name());
}

Series clean_indices_series(const std::optional<Series>& series) {
    if (!series) return Series(Column::object({}));
    const Column& in = series->values();
    std::vector<std::string> texts;
    texts.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::string text = in.at(i).str();
        // Missing cells read "None", "nan" or "<NA>" here, so the tokens cover them too.
        if (is_token(MEMBERSHIP_TOKENS, text)) text.clear();
        texts.push_back(std::move(text));
    }
    return Series(series->index(), Column::text(std::move(texts)), series->name());
}

}  // namespace halvane::core::clean
