#include "halvane/core/normalize.hpp"

#include "halvane/frame/convert.hpp"

#include <cmath>
#include <cstdint>

namespace halvane::core::normalize {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Value;

namespace {

/// The column as numbers when every present value reads as one (commas dropped, "%" values divided
/// by 100); nullopt otherwise.
std::optional<Column> numeric_form(const Column& c, bool fill_na) {
    const std::size_t n = c.size();
    std::vector<double> values(n);
    std::vector<std::int64_t> ints(n);
    bool all_int = true, any_present = false, any_missing = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (c.is_missing(i)) {
            values[i] = std::nan("");
            any_missing = true;
            all_int = false;
            continue;
        }
        std::string text = c.at(i).str();
        std::erase(text, ',');
        const bool percent = text.find('%') != std::string::npos;
        if (percent) std::erase(text, '%');
        bool integral = false;
        std::int64_t as_int = 0;
        const auto x = frame::parse_number(text, &integral, &as_int);
        if (!x) return std::nullopt;
        any_present = true;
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
    if (!any_present) return std::nullopt;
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
