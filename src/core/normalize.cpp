#include "halvane/core/normalize.hpp"

#include "core/detail_minus.hpp"
#include "halvane/frame/convert.hpp"

#include <cmath>
#include <cstdint>

namespace halvane::core::normalize {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Value;

namespace {

/// Whether a cleaned text stands for no value: nothing, blanks or a lone dash.
bool is_missing_text(std::string_view text) { return text.empty() || text == "-"; }

/// The column as numbers when every value reads as one or is missing (commas dropped, minus signs
/// folded, blanks stripped; "%" values divided by 100); nullopt otherwise. A column without rows has
/// no value to tell and stays as it is.
std::optional<Column> numeric_form(const Column& c, bool fill_na) {
    const std::size_t n = c.size();
    if (n == 0) return std::nullopt;
    std::vector<double> values(n);
    std::vector<std::int64_t> ints(n);
    bool all_int = true, any_missing = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::string text;
        if (!c.is_missing(i)) {
            text = c.at(i).str();
            std::erase(text, ',');
            detail::fold_minus_signs(text);
            text = frame::strip_text(text);
        }
        if (c.is_missing(i) || is_missing_text(text)) {
            values[i] = std::nan("");
            any_missing = true;
            all_int = false;
            continue;
        }
        const bool percent = text.find('%') != std::string::npos;
        if (percent) std::erase(text, '%');
        bool integral = false;
        std::int64_t as_int = 0;
        const auto x = frame::parse_number(text, &integral, &as_int);
        if (!x) return std::nullopt;
        if (percent) {
            values[i] = *x / 100.0;
            all_int = false;
        } else {
            values[i] = *x;
            ints[i] = as_int;
            all_int = all_int && integral;
        }
        if (std::isnan(values[i])) any_missing = true;
    }
    if (all_int) return Column::int64(std::move(ints));
    if (fill_na && any_missing)
        for (double& v : values)
            if (std::isnan(v)) v = 0.0;
    return Column::float64(std::move(values));
}

}  // namespace

DefaultValues default_fill_values() {
    return {
        {"volume", Value(0)},     {"change", Value(0.0)}, {"change_pct", Value(0.0)}, {"current_price", Value(0.0)},
        {"last_close", Value(0.0)}, {"open", Value(0.0)},   {"high", Value(0.0)},       {"low", Value(0.0)},
    };
}

DataFrame normalize_field_names(const DataFrame& df, bool /*inplace*/) {
    // Renaming always builds a new table here, so the caller's labels stay whatever `inplace` says.
    std::vector<std::pair<std::string, std::string>> rename_map;
    for (const auto& [caption, name] : FIELD_NAME_MAPPING)
        if (df.contains(caption)) rename_map.emplace_back(caption, name);
    DataFrame out = df.copy();
    if (!rename_map.empty()) out.rename(rename_map);
    return out;
}

DataFrame normalize_numeric_values(const DataFrame& df, bool fill_na) {
    DataFrame out = df.copy();
    for (std::size_t pos = 0; pos < out.num_columns(); ++pos) {
        const Column& c = out.column_at(pos);
        if (c.dtype() != Dtype::Text && c.dtype() != Dtype::Object) continue;
        if (auto converted = numeric_form(c, fill_na)) out.column_at(pos) = std::move(*converted);
    }
    return out;
}

DataFrame ensure_no_nulls(const DataFrame& df, const std::optional<DefaultValues>& default_values) {
    const DefaultValues defaults = default_values ? *default_values : default_fill_values();
    DataFrame out = df.copy();
    for (const auto& [name, value] : defaults)
        for (std::size_t pos = 0; pos < out.num_columns(); ++pos)
            if (out.columns()[pos] == name) out.column_at(pos) = frame::fillna(out.column_at(pos), value);
    return out;
}

}  // namespace halvane::core::normalize
