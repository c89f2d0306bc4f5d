/*
 * Prepares tables for reading, in two separate steps. beautify_dataframe gives columns their house
 * labels, may set or name the index for a symbol, and turns the listed numeric columns into
 * numbers, with percentages rounded and whole volumes made nullable integers.
 * format_dataframe_display then replaces numbers by texts on a copy, using format_currency,
 * format_percentage and format_volume. Both find their columns by exact label, so the display step
 * needs a table whose labels are already final.
 */
#include "halvane/format/tables.hpp"

#include "core/detail_minus.hpp"
#include "detail/rounding.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace halvane::format::tables {

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Index;
using frame::Value;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// A number written with comma-grouped digits ("1,234.50", "-12,345"), without its commas; nullopt
/// for any other text. Groups must be exact: one to three leading digits, then ",ddd" groups.
std::optional<std::string> ungrouped(std::string_view t) {
    std::size_t b = 0, e = t.size();
    while (b < e && is_blank(t[b])) ++b;
    while (e > b && is_blank(t[e - 1])) --e;
    std::size_t i = b;
    if (i < e && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t lead = 0;
    while (i < e && is_digit(t[i])) ++i, ++lead;
    // Four or more leading digits mean the commas are not where grouping puts them, so "1234,567"
    // is refused.
    if (lead < 1 || lead > 3) return std::nullopt;
    std::size_t groups = 0;
    // A group counts only when no fourth digit follows it. "1,2345" therefore finds no group and
    // is refused, while "-12,345.6" takes one group, goes on to the point and comes back as
    // "-12345.6".
    while (i + 4 <= e && t[i] == ',' && is_digit(t[i + 1]) && is_digit(t[i + 2]) && is_digit(t[i + 3]) &&
           (i + 4 == e || !is_digit(t[i + 4]))) {
        i += 4;
        ++groups;
    }
    // A plain "123" also ends here; nullopt then means that there was nothing to ungroup, not that
    // the text is no number.
    if (groups == 0) return std::nullopt;
    if (i < e && t[i] == '.') {
        ++i;
        while (i < e && is_digit(t[i])) ++i;
    }
    // Whatever is left over, such as the sign in "1,234%", makes the whole text no number.
    if (i != e) return std::nullopt;
    std::string out;
    out.reserve(e - b);
    for (std::size_t k = b; k < e; ++k)
        if (t[k] != ',') out.push_back(t[k]);
    return out;
}

/// A text column as numbers: plain numbers and comma-grouped ones read, anything else missing;
/// int64 when every cell is an integer and none is missing, float64 otherwise.
Column text_to_numbers(const Column& c) {
    const auto texts = c.text_data();
    const auto state = c.text_state();
    const std::size_t n = texts.size();
    std::vector<double> values(n);
    // Both arrays are filled because the dtype is known only after the last cell. The integers are
    // kept apart since a double cannot hold every int64 exactly: 9007199254740993 would come back
    // as 9007199254740992.
    std::vector<std::int64_t> ints(n);
    bool all_int = true;
    for (std::size_t i = 0; i < n; ++i) {
        bool integral = false;
        std::int64_t as_int = 0;
        std::optional<double> x;
        if (state.empty() || state[i] == frame::TextCell::Present) {
            std::string_view text = texts[i];
            // Owns the rewritten text while the view above points to it, so it has to live as long
            // as that view.
            std::string folded;
            if (core::detail::may_hold_minus_sign(text)) text = folded = core::detail::minus_folded(text);
            if (text.find(',') == std::string::npos)
                x = frame::parse_number(text, &integral, &as_int);
            else if (const auto u = ungrouped(text))
                x = frame::parse_number(*u, &integral, &as_int);
        }
        values[i] = x ? *x : std::nan("");
        ints[i] = as_int;
        // One missing or fractional cell makes the whole column float64. A column without cells
        // stays true here and becomes int64.
        all_int = all_int && x && integral;
    }
    return all_int ? Column::int64(std::move(ints)) : Column::float64(std::move(values));
}

/// Numeric conversion with coercion that also reads comma-grouped numbers.
Column to_numbers(const Column& c) {
    if (c.is_numeric() || c.dtype() == Dtype::Bool) return c;
    if (c.dtype() == Dtype::Text) return text_to_numbers(c);
    if (c.dtype() == Dtype::Object) {
        std::vector<Value> values = c.to_values();
        for (auto& v : values) {
            // Cells that are not text are left for to_numeric; text is only rewritten here, and a
            // text that ungrouped refuses goes on as it is.
            if (!v.is_text()) continue;
            if (core::detail::may_hold_minus_sign(v.as_text())) v = Value(core::detail::minus_folded(v.as_text()));
            if (auto u = ungrouped(v.as_text())) v = Value(std::move(*u));
        }
        return frame::to_numeric(Column::object(std::move(values)), frame::Errors::Coerce);
    }
    return frame::to_numeric(c, frame::Errors::Coerce);
}

/// Whether every present value of a float column is a whole number that an int64 holds.
bool all_whole(const Column& c) {
    // The upper bound is 2^63, one more than the largest int64, so it is excluded, while the lower
    // bound, -2^63, fits and is allowed. Infinities fail this range test.
    constexpr double lo = -9223372036854775808.0, hi = 9223372036854775808.0;
    for (double v : c.float64_data()) {
        if (std::isnan(v)) continue;
        if (!(v >= lo && v < hi) || std::trunc(v) != v) return false;
    }
    return true;
}

// A float column is converted only if all_whole accepts it, so one cell of 10.5 keeps the column
// float64 and no fraction is cut off.
Column to_volume(const Column& c) {
    switch (c.dtype()) {
        case Dtype::NullableInt64: return c;
        case Dtype::Int64:
        case Dtype::Bool: return frame::astype(c, "Int64");
        case Dtype::Float64: return all_whole(c) ? frame::astype(c, "Int64") : c;
        default: return c;
    }
}

// Stands for "no symbol column": no real position equals it, so the copy loop then skips nothing.
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

template <std::size_t N>
bool is_listed(const std::string_view (&names)[N], std::string_view label) {
    return std::find(std::begin(names), std::end(names), label) != std::end(names);
}

std::string house_name(const std::string& label) {
    // The label is lowered before the lookup, so a source name in COLUMN_MAPPING can match only if
    // it is written in lower case. The first match wins, and an unmapped label is upper-cased.
    const std::string lower = frame::lower_text(label);
    for (const auto& [source, house] : COLUMN_MAPPING)
        if (lower == source) return std::string(house);
    return frame::upper_text(label);
}


/// A cell as a number the way the formatters read one; nullopt when it is none.
std::optional<double> num_value(const Value& v) {
    if (v.is_text()) return frame::parse_number(v.as_text());
    if (v.is_number() || v.is_bool()) return v.as_float();
    return std::nullopt;
}

// The result is a text column without missing markers: a missing cell becomes whatever text the
// formatter returns for it.
Column formatted(const Column& c, std::string (*formatter)(const Value&)) {
    std::vector<std::string> out;
    out.reserve(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) out.push_back(formatter(c.at(i)));
    return Column::text(std::move(out));
}

}  // namespace

DataFrame beautify_dataframe(const DataFrame& df, const std::optional<std::string>& symbol) {
    if (df.empty()) return df;

    // Labels first, then each column is built once: converted columns straight from the caller's
    // cells, the others copied.
    std::vector<std::string> labels;
    labels.reserve(df.num_columns());
    for (const auto& label : df.columns()) labels.push_back(house_name(label));
    // Counts house labels, not the caller's, because two different source labels may map to the
    // same one.
    const auto count = [&](std::string_view name) { return std::count(labels.begin(), labels.end(), name); };
    const auto require_unique = [&](std::string_view name) {
        if (count(name) > 1)
            throw ValueError(fmt::format("The column label {} is not unique.", util::repr_str(name)));
    };

    Index index = df.index();
    std::size_t symbol_column = kNoColumn;
    // The symbol is only tested for being present and not empty; its text is not written into the
    // table. A SYMBOL column becomes the index, otherwise a one-level index is given that name,
    // and an index that already has such a level stays as it is.
    if (symbol && !symbol->empty()) {
        const auto& names = index.names();
        const bool has_level = std::any_of(names.begin(), names.end(), [](const auto& n) { return n == "SYMBOL"; });
        if (!has_level) {
            if (count("SYMBOL") > 0) {
                require_unique("SYMBOL");
                symbol_column = static_cast<std::size_t>(std::find(labels.begin(), labels.end(), "SYMBOL") - labels.begin());
                index = Index(df.column_at(symbol_column), std::string("SYMBOL"));
            } else if (index.nlevels() == 1) {
                index = index.with_name("SYMBOL");
            }
        }
    }

    // Duplicates are refused for the numeric labels even when no symbol was given; other repeated
    // labels pass through.
    for (const auto name : NUMERIC_COLUMNS) require_unique(name);

    frame::ColumnList columns;
    columns.reserve(labels.size());
    for (std::size_t pos = 0; pos < labels.size(); ++pos) {
        // This column has become the index, so keeping it here would show it twice.
        if (pos == symbol_column) continue;
        const std::string& label = labels[pos];
        const Column& source = df.column_at(pos);
        if (!is_listed(NUMERIC_COLUMNS, label)) {
            columns.emplace_back(label, source);
            continue;
        }
        Column c = to_numbers(source);
        // Runs after to_numbers, which may have made the column float64 just now. An integer
        // column has no fraction to round and keeps its dtype.
        if (is_listed(PERCENTAGE_COLUMNS, label) && c.dtype() == Dtype::Float64) c = frame::round(c, 2);
        if (is_listed(VOLUME_COLUMNS, label)) c = to_volume(c);
        columns.emplace_back(label, std::move(c));
    }
    DataFrame out = DataFrame::from_columns(std::move(columns), std::move(index));
    // The new table is built from columns and index alone, so the caller's attributes are carried
    // over by hand.
    out.attrs() = df.attrs();
    return out;
}

std::string format_currency(const Value& value) {
    const halvane::detail::RoundToNearest nearest;  // read and written as under round-to-nearest
    const auto x = num_value(value);
    if (!x) return value.str();
    return util::format_grouped(*x, 2);
}

std::string format_percentage(const Value& value) {
    const halvane::detail::RoundToNearest nearest;  // read and written as under round-to-nearest
    // The number is taken as already in percent: 2.5 becomes "2.50%" and is not multiplied by 100.
    // A cell that is no number keeps its own text.
    const auto x = num_value(value);
    if (!x) return value.str();
    return util::format_fixed(*x, 2) + "%";
}

std::string format_volume(const Value& value) {
    const halvane::detail::RoundToNearest nearest;  // read, scaled and written as under round-to-nearest
    const auto x = num_value(value);
    // NaN has to leave here, as it would fail each comparison below and be written as a count.
    if (!x || std::isnan(*x)) return value.str();
    if (std::isinf(*x)) return *x > 0 ? "inf" : "-inf";
    double n = std::trunc(*x);
    if (n == 0.0) n = 0.0;  // no "-0" for a small negative count
    // Largest unit first, since a billion also passes the smaller tests. 2500000 fails this one,
    // passes the next and gives "2.5M".
    if (n >= 1e9) return util::format_fixed(n / 1e9, 1) + "B";
    if (n >= 1e6) return util::format_fixed(n / 1e6, 1) + "M";
    if (n >= 1e3) return util::format_fixed(n / 1e3, 1) + "K";
    return util::format_fixed(n, 0);
}

DataFrame format_dataframe_display(const DataFrame& df) {
    if (df.empty()) return df;
    DataFrame out = df.copy();
    const auto apply = [&](const auto& names, std::string (*formatter)(const Value&)) {
        for (const auto name : names)
            for (std::size_t pos = 0; pos < out.num_columns(); ++pos)
                if (out.columns()[pos] == name) out.column_at(pos) = formatted(out.column_at(pos), formatter);
    };
    // The passes run one after another on the same copy, so a label present in two lists would be
    // read the second time from the text the first pass wrote.
    apply(CURRENCY_DISPLAY_COLUMNS, format_currency);
    apply(PERCENTAGE_DISPLAY_COLUMNS, format_percentage);
    apply(VOLUME_DISPLAY_COLUMNS, format_volume);
    return out;
}

}  // namespace halvane::format::tables
