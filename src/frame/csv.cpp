/*
 * Turns a table into delimited text, returned as a string or written to a file. One Field is built
 * per output column, index levels first when the index is written, and a Datetime column's style
 * is settled there because it depends on the whole column. The header and the rows then follow
 * that same field order. Each cell goes through append_cell, which picks the text form by dtype
 * and appends to one shared output string.
 */
#include "halvane/frame/csv.hpp"

#include "frame/detail_format.hpp"
#include "frame/detail_time.hpp"
#include "halvane/util/files.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace halvane::frame {

namespace {

// A naive column takes the finest fraction any of its values needs (none, milliseconds,
// microseconds or nanoseconds), or dates alone when every time is midnight; an aware column writes
// each value as its own text does.
struct DateStyle {
    bool date_only = false;
    bool per_value = false;
    int fraction_digits = 0;  // 0, 3, 6 or 9
};

// Takes the nanoseconds within a second and tests the finest unit first: 1'500 needs 9 digits,
// 1'500'000 needs 6 and 250'000'000 needs 3.
int fraction_digits(std::int64_t sub) {
    if (sub == 0) return 0;
    if (sub % 1000 != 0) return 9;
    return sub % 1'000'000 != 0 ? 6 : 3;
}

// Missing values are skipped, so they do not affect the style. Midnight beside 12:30:00.250 gives
// three digits and no date-only form, so the midnight cell is written with .000.
DateStyle date_style(const Column& c) {
    DateStyle s;
    if (!c.zone().empty()) {
        s.per_value = true;
        return s;
    }
    bool midnight = true;
    for (const auto v : c.datetime_data()) {
        if (v == kNaT) continue;
        const std::int64_t within = detail::split_wall(v).within;
        if (within != 0) midnight = false;
        s.fraction_digits = std::max(s.fraction_digits, fraction_digits(within % detail::kNsPerSecond));
    }
    s.date_only = midnight;
    return s;
}

void append_datetime(std::string& out, std::int64_t ns, const std::string& zone, const DateStyle& style) {
    // The offset joins the split time of day, so an aware value near either end of the range, whose
    // wall time lies beyond int64, still reads right.
    const std::int64_t offset = zone.empty() ? 0 : detail::zone_offset_ns(zone, ns);
    const detail::Civil c = detail::civil_from_ns(ns, offset);
    detail::append_wall(out, c, !style.date_only);
    // An aware column never gets date_only, since date_style returns before setting it, so this
    // exit cannot drop an offset.
    if (style.date_only) return;
    // A value on its own shows microseconds, or nanoseconds when it has them (as Value::str).
    const int digits = !style.per_value ? style.fraction_digits : c.nanos == 0 ? 0 : c.nanos % 1000 != 0 ? 9 : 6;
    if (digits) {
        out.push_back('.');
        if (digits == 3)
            detail::append_digits(out, c.nanos / 1'000'000, 3);
        else if (digits == 6)
            detail::append_digits(out, c.nanos / 1000, 6);
        else
            detail::append_digits(out, c.nanos, 9);
    }
    if (!zone.empty()) {
        const std::int64_t mins = offset / (60 * detail::kNsPerSecond);
        // The sign is written apart from the digits, because / and % on a negative count would
        // give negative parts: -330 minutes becomes -05:30.
        const std::int64_t a = mins < 0 ? -mins : mins;
        out.push_back(mins < 0 ? '-' : '+');
        detail::append_digits(out, a / 60, 2);
        out.push_back(':');
        detail::append_digits(out, a % 60, 2);
    }
}

// One column's writer: the style is worked out once per column.
struct Field {
    const Column* col;
    DateStyle style;
};

// Quotes text that holds the separator, a quote or a line break, and doubles inner quotes, so a"b
// becomes "a""b". Empty text stays unquoted here; to_csv_text handles the case where that matters.
void append_quoted(std::string& out, std::string_view text, char sep) {
    bool quote = false;
    for (const char c : text)
        if (c == sep || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    if (!quote) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void append_cell(std::string& out, const Field& f, std::size_t i, const CsvOptions& o) {
    const Column& c = *f.col;
    switch (c.dtype()) {
        case Dtype::Float64: {
            const double d = c.float64_data()[i];
            if (std::isnan(d))
                out += o.na_rep;
            else
                detail::append_float(out, d);
            return;
        }
        case Dtype::Int64:
        case Dtype::NullableInt64: {
            if (c.is_missing(i)) {
                out += o.na_rep;
                return;
            }
            // The longest int64 text is 20 characters, sign included, so the conversion fits and
            // its error code needs no check.
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, c.int64_data()[i]);
            out.append(buf, r.ptr);
            return;
        }
        case Dtype::Bool: out += c.bool_data()[i] ? "True" : "False"; return;
        case Dtype::Text:
            if (c.is_missing(i))
                out += o.na_rep;
            else
                append_quoted(out, c.text_data()[i], o.sep);
            return;
        case Dtype::Datetime: {
            const auto v = c.datetime_data()[i];
            if (v == kNaT)
                out += o.na_rep;
            else
                append_datetime(out, v, c.zone(), f.style);
            return;
        }
        case Dtype::Object: {
            const Value& v = c.object_data()[i];
            if (v.is_missing())
                out += o.na_rep;
            else
                append_quoted(out, v.str(), o.sep);
            return;
        }
    }
}

// The Field points at the column without owning it, so the table must outlive the field list.
// Other dtypes keep the default style, which append_cell does not read.
Field field_of(const Column& c) {
    Field f{&c, {}};
    if (c.dtype() == Dtype::Datetime) f.style = date_style(c);
    return f;
}

}  // namespace

std::string to_csv_text(const DataFrame& df, const CsvOptions& o) {
    std::vector<Field> fields;
    if (o.index)
        for (std::size_t k = 0; k < df.index().nlevels(); ++k) fields.push_back(field_of(df.index().level(k)));
    // Taken before the data columns join, so it counts the index levels alone.
    const std::size_t lead = fields.size();
    for (std::size_t c = 0; c < df.num_columns(); ++c) fields.push_back(field_of(df.column_at(c)));

    std::string out;
    // A capacity guess of about 12 characters per field, with one extra row for the header; a
    // wrong guess costs memory or a reallocation, not correctness.
    out.reserve((df.num_rows() + 1) * (fields.size() * 12 + 1));
    if (o.header) {
        bool first = true;
        // A flag tracks the first field because an empty first name leaves the output empty while
        // the next field still needs its separator.
        const auto next = [&] {
            if (!first) out.push_back(o.sep);
            first = false;
        };
        if (o.index)
            for (std::size_t k = 0; k < lead; ++k) {
                next();
                // An unnamed level still takes its empty field, which keeps the header aligned
                // with the rows.
                if (df.index().names()[k]) append_quoted(out, *df.index().names()[k], o.sep);
            }
        for (const auto& l : df.columns()) {
            next();
            append_quoted(out, l, o.sep);
        }
        if (fields.size() == 1 && out.empty()) out += "\"\"";
        out += o.line_terminator;
    }
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
        const std::size_t start = out.size();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f) out.push_back(o.sep);
            append_cell(out, fields[f], r, o);
        }
        // A lone empty field is quoted, so the row does not read back as a blank line.
        if (fields.size() == 1 && out.size() == start) out += "\"\"";
        out += o.line_terminator;
    }
    return out;
}

// The text is complete before the file is touched, so an exception while formatting leaves the
// path alone.
void to_csv(const DataFrame& df, const std::string& path, const CsvOptions& options) {
    util::write_file_atomically(path, to_csv_text(df, options));
}

// The frame:: qualifier is needed because the member name hides the free function.
void DataFrame::to_csv(const std::string& path) const { frame::to_csv(*this, path); }

}  // namespace halvane::frame
