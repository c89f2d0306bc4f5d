// Readable prints of tables and series, for examples and logs.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/series.hpp"

#include "detail/rounding.hpp"
#include "frame/detail_time.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace halvane::frame {

namespace {

constexpr std::size_t kMaxRows = 60;
constexpr std::size_t kEdgeRows = 5;

// Decimals a float needs to show up to `cap` places without trailing zeros.
int decimals_needed(double v, int cap) {
    for (int d = 0; d < cap; ++d) {
        const double scaled = v * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, std::fabs(scaled))) return d;
    }
    return cap;
}

// The form of a float column's cells: the decimals its finite cells need, or exponent form when one
// of them is too large or too small for fixed point.
struct FloatForm {
    int decimals = 1;
    bool exponent = false;

    void fit(double v) {
        if (!std::isfinite(v)) return;
        decimals = std::max(decimals, decimals_needed(v, 6));
        exponent = exponent || std::fabs(v) >= 1e16 || (v != 0 && std::fabs(v) < 1e-6);
    }
    std::string text(double v) const {
        if (std::isnan(v)) return "NaN";
        if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
        return exponent ? fmt::format("{:.6e}", v) : util::format_fixed(v, decimals);
    }
};

bool at_midnight(std::int64_t ns) { return ns == kNaT || ns % detail::kNsPerDay == 0; }

// A date-time cell; `dates` when the whole column is naive and at midnight.
std::string datetime_text(const Timestamp& t, bool dates) {
    if (t.is_nat()) return "NaT";
    return dates ? detail::format_date(t.ns) : detail::format_timestamp(t);
}

std::vector<std::string> display_cells(const Column& c, const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    switch (c.dtype()) {
        case Dtype::Float64: {
            const auto d = c.float64_data();
            FloatForm form;
            for (const auto r : rows) form.fit(d[r]);
            for (const auto r : rows) out.push_back(form.text(d[r]));
            break;
        }
        case Dtype::Datetime: {
            const auto d = c.datetime_data();
            bool dates = c.zone().empty();
            for (std::size_t k = 0; k < rows.size() && dates; ++k) dates = at_midnight(d[rows[k]]);
            for (const auto r : rows) out.push_back(datetime_text(Timestamp{d[r], c.zone()}, dates));
            break;
        }
        case Dtype::Text:
            for (const auto r : rows) {
                const Value v = c.at(r);
                out.push_back(v.is_text() ? v.as_text() : (v.is_none() ? "None" : "NaN"));
            }
            break;
        default:
            for (const auto r : rows) {
                const Value v = c.at(r);
                if (v.is_float() && std::isnan(v.as_float()))
                    out.emplace_back("NaN");
                else
                    out.push_back(v.str());
            }
    }
    return out;
}

std::vector<std::size_t> shown_rows(std::size_t n, bool& truncated) {
    std::vector<std::size_t> rows;
    truncated = n > kMaxRows;
    if (!truncated) {
        for (std::size_t i = 0; i < n; ++i) rows.push_back(i);
    } else {
        for (std::size_t i = 0; i < kEdgeRows; ++i) rows.push_back(i);
        for (std::size_t i = n - kEdgeRows; i < n; ++i) rows.push_back(i);
    }
    return rows;
}

std::string pad_left(const std::string& s, std::size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string pad_right(const std::string& s, std::size_t w) {
    return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// Display width in code points, so texts with non-ASCII letters still align.
std::size_t width(const std::string& s) {
    std::size_t w = 0;
    for (const unsigned char ch : s) w += (ch & 0xC0) != 0x80;
    return w;
}
std::string lpad(const std::string& s, std::size_t w) { return pad_left(s, w + s.size() - width(s)); }
std::string rpad(const std::string& s, std::size_t w) { return pad_right(s, w + s.size() - width(s)); }

void append_cell(std::string& line, const std::string& cell) {
    if (!line.empty()) line.push_back(' ');
    line += cell;
}

struct Block {
    std::vector<std::vector<std::string>> index_cells;  // per level
    std::vector<std::size_t> index_widths;
};

Block index_block(const Index& idx, const std::vector<std::size_t>& rows) {
    Block b;
    for (std::size_t k = 0; k < idx.nlevels(); ++k) {
        auto cells = display_cells(idx.level(k), rows);
        std::size_t w = idx.names()[k] ? width(*idx.names()[k]) : 0;
        for (const auto& c : cells) w = std::max(w, width(c));
        b.index_cells.push_back(std::move(cells));
        b.index_widths.push_back(w);
    }
    return b;
}

bool any_name(const Index& idx) {
    for (const auto& n : idx.names())
        if (n) return true;
    return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const DataFrame& df) {
    const halvane::detail::RoundToNearest nearest;  // the float forms' digits and decimals
    if (df.empty()) {
        os << "Empty DataFrame\nColumns: " << util::repr_list(df.columns()) << "\nIndex: [";
        for (std::size_t i = 0; i < df.num_rows(); ++i) os << (i ? ", " : "") << df.index().label(i).repr();
        return os << "]";
    }
    bool truncated = false;
    const auto rows = shown_rows(df.num_rows(), truncated);
    const Block ib = index_block(df.index(), rows);
    std::vector<std::vector<std::string>> cells;
    std::vector<std::size_t> widths;
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        cells.push_back(display_cells(df.column_at(c), rows));
        std::size_t w = width(df.columns()[c]);
        for (const auto& s : cells.back()) w = std::max(w, width(s));
        widths.push_back(w);
    }
    const bool names_line = any_name(df.index());
    // Header: blank over the index, then the labels.
    std::string line;
    for (std::size_t k = 0; k < ib.index_widths.size(); ++k) append_cell(line, std::string(ib.index_widths[k], ' '));
    for (std::size_t c = 0; c < widths.size(); ++c) { line.append(2, ' '); line += lpad(df.columns()[c], widths[c]); }
    os << line;
    if (names_line) {
        line.clear();
        for (std::size_t k = 0; k < ib.index_widths.size(); ++k)
            append_cell(line, rpad(df.index().names()[k].value_or(""), ib.index_widths[k]));
        for (std::size_t c = 0; c < widths.size(); ++c) line.append(widths[c] + 2, ' ');
        os << '\n' << line;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (truncated && i == kEdgeRows) {
            line.clear();
            for (std::size_t k = 0; k < ib.index_widths.size(); ++k) append_cell(line, rpad("...", ib.index_widths[k]));
            for (std::size_t c = 0; c < widths.size(); ++c) { line.append(2, ' '); line += lpad("...", widths[c]); }
            os << '\n' << line;
        }
        line.clear();
        for (std::size_t k = 0; k < ib.index_widths.size(); ++k) append_cell(line, rpad(ib.index_cells[k][i], ib.index_widths[k]));
        for (std::size_t c = 0; c < widths.size(); ++c) { line.append(2, ' '); line += lpad(cells[c][i], widths[c]); }
        os << '\n' << line;
    }
    if (truncated) os << "\n\n[" << df.num_rows() << " rows x " << df.num_columns() << " columns]";
    return os;
}

std::string detail::cell_text(const Value& v) {
    const halvane::detail::RoundToNearest nearest;
    switch (v.kind()) {
        case Value::Kind::Float: {
            FloatForm form;
            form.fit(v.as_float());
            return form.text(v.as_float());
        }
        case Value::Kind::Timestamp: {
            const Timestamp& t = v.as_timestamp();
            return datetime_text(t, t.zone.empty() && at_midnight(t.ns));
        }
        case Value::Kind::Text: return v.as_text();
        default: return v.str();
    }
}

std::ostream& operator<<(std::ostream& os, const Value& v) { return os << detail::cell_text(v); }

std::ostream& operator<<(std::ostream& os, const Timestamp& t) { return os << detail::cell_text(Value(t)); }

std::ostream& operator<<(std::ostream& os, const Series& s) {
    const halvane::detail::RoundToNearest nearest;
    bool truncated = false;
    const auto rows = shown_rows(s.size(), truncated);
    const Block ib = index_block(s.index(), rows);
    const auto cells = display_cells(s.values(), rows);
    std::size_t w = 0;
    for (const auto& c : cells) w = std::max(w, width(c));
    std::string line;
    if (any_name(s.index())) {
        for (std::size_t k = 0; k < ib.index_widths.size(); ++k)
            append_cell(line, rpad(s.index().names()[k].value_or(""), ib.index_widths[k]));
        os << line << '\n';
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (truncated && i == kEdgeRows) os << "...\n";
        line.clear();
        for (std::size_t k = 0; k < ib.index_widths.size(); ++k) append_cell(line, rpad(ib.index_cells[k][i], ib.index_widths[k]));
        os << line << "  " << lpad(cells[i], w) << '\n';
    }
    if (s.name()) os << "Name: " << *s.name() << ", ";
    if (truncated) os << "Length: " << s.size() << ", ";
    return os << "dtype: " << s.values().dtype_name();
}

}  // namespace halvane::frame
