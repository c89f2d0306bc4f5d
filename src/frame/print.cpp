// Readable prints of tables and series, for examples and logs.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/index.hpp"
#include "halvane/frame/series.hpp"

#include "detail/rounding.hpp"
#include "frame/detail_time.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

namespace halvane::frame {

namespace {

// Turns tables, series, indexes and single values into text, for streams and for fmt. A table or
// series first picks its row positions with shown_rows, then has display_cells turn each column
// and index level into strings at those positions, then measures widths, and only then writes
// padded lines, since a column's form and width depend on all its shown cells. An index printed
// alone takes another path: level_items writes the labels, labels_summary wraps them, and
// index_text adds the class name and attributes. Lone values go through detail::cell_text, and the
// fmt formatters reuse these same texts.
constexpr std::size_t kMaxRows = 60;
// Rows kept at each end of a truncated print. Twice this must stay within kMaxRows, or the head
// and tail picked by shown_rows would overlap.
constexpr std::size_t kEdgeRows = 5;

// Decimals a float needs to show up to `cap` places without trailing zeros.
int decimals_needed(double v, int cap) {
    // Tries the fewest decimals first: 2.5 fails at d = 0, because 2.5 is not whole, and passes at
    // d = 1, because 25 is. A value such as 1/3 never passes and gets `cap`.
    for (int d = 0; d < cap; ++d) {
        const double scaled = v * std::pow(10.0, d);
        // The tolerance is relative above 1 and absolute below it, so binary noise does not add
        // decimals: 0.1 + 0.2 scaled by 10 is a hair above 3 and still counts as whole.
        if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, std::fabs(scaled))) return d;
    }
    return cap;
}

// The form of a float column's cells: the decimals its finite cells need, or exponent form when one
// of them is too large or too small for fixed point.
struct FloatForm {
    // Starts at 1 and only grows, so whole floats still show one decimal and look different from
    // integers.
    int decimals = 1;
    bool exponent = false;

    // Must see every cell of the column before text() is called for the first one, or cells of one
    // column could come out in different forms. NaN and infinities are skipped and leave the form
    // as it is.
    void fit(double v) {
        if (!std::isfinite(v)) return;
        decimals = std::max(decimals, decimals_needed(v, 6));
        // Once set, the flag stays set. Zero is excluded by hand because it is below 1e-6 yet
        // prints well in fixed point.
        exponent = exponent || std::fabs(v) >= 1e16 || (v != 0 && std::fabs(v) < 1e-6);
    }
    std::string text(double v) const {
        if (std::isnan(v)) return "NaN";
        if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
        // One cell out of range switches the whole column: beside 1e16, the value 2.5 prints as
        // 2.500000e+00.
        return exponent ? fmt::format("{:.6e}", v) : util::format_fixed(v, decimals);
    }
};

// A missing time counts as midnight, so a gap in a column of plain dates does not force times onto
// the other cells. The remainder test also holds for negative counts, which give 0 on whole days.
bool at_midnight(std::int64_t ns) { return ns == kNaT || ns % detail::kNsPerDay == 0; }

// A date-time cell; `dates` when the whole column is naive and at midnight.
std::string datetime_text(const Timestamp& t, bool dates) {
    // Tested before either format, so the missing marker is never read as a point in time.
    if (t.is_nat()) return "NaT";
    return dates ? detail::format_date(t.ns) : detail::format_timestamp(t);
}

// Returns one string per entry of `rows`, in that order, so results are indexed by shown position
// and not by row number. Number and date forms are fitted to these rows alone: a value in a row
// that truncation hides has no effect on the decimals.
std::vector<std::string> display_cells(const Column& c, const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    switch (c.dtype()) {
        case Dtype::Float64: {
            const auto d = c.float64_data();
            FloatForm form;
            // Two passes are needed: the first settles the common form, the second writes with it.
            // With 2.5 and 2.25 shown, both get two decimals.
            for (const auto r : rows) form.fit(d[r]);
            for (const auto r : rows) out.push_back(form.text(d[r]));
            break;
        }
        case Dtype::Datetime: {
            const auto d = c.datetime_data();
            // A column with a zone starts out false and skips the scan, so its cells keep the full
            // timestamp even at midnight.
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
                // A float NaN inside a mixed column is written out here, so that it reads the same
                // as in a float column.
                if (v.is_float() && std::isnan(v.as_float()))
                    out.emplace_back("NaN");
                else
                    out.push_back(v.str());
            }
    }
    return out;
}

// Sets `truncated` as well as returning the positions, and callers use it to place the "..." line.
// With n = 60 all rows are kept; with n = 61 the result is 0 to 4 and 56 to 60.
std::vector<std::size_t> shown_rows(std::size_t n, bool& truncated) {
    std::vector<std::size_t> rows;
    truncated = n > kMaxRows;
    if (!truncated) {
        for (std::size_t i = 0; i < n; ++i) rows.push_back(i);
    } else {
        for (std::size_t i = 0; i < kEdgeRows; ++i) rows.push_back(i);
        // The subtraction cannot wrap below zero, since this branch runs only when n is above
        // kMaxRows.
        for (std::size_t i = n - kEdgeRows; i < n; ++i) rows.push_back(i);
    }
    return rows;
}

// Counts bytes, not characters; lpad corrects for that. The size test comes first because the
// unsigned difference would wrap for a longer text, which is returned uncut.
std::string pad_left(const std::string& s, std::size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string pad_right(const std::string& s, std::size_t w) {
    return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// Display width in code points, so texts with non-ASCII letters still align.
std::size_t width(const std::string& s) {
    std::size_t w = 0;
    // Counts each byte except UTF-8 continuation bytes, which have the form 10xxxxxx. An "é" is
    // two bytes and adds 1.
    for (const unsigned char ch : s) w += (ch & 0xC0) != 0x80;
    return w;
}
// Raises the byte target by the bytes that add no width. For "é" and w = 5 the target is 5 + 2 - 1
// = 6 bytes, which gives four spaces and five visible characters.
std::string lpad(const std::string& s, std::size_t w) { return pad_left(s, w + s.size() - width(s)); }
std::string rpad(const std::string& s, std::size_t w) { return pad_right(s, w + s.size() - width(s)); }

// Puts the separating space before a cell, so a line has none at its start or end.
void append_cell(std::string& line, const std::string& cell) {
    if (!line.empty()) line.push_back(' ');
    line += cell;
}

struct Block {
    // Addressed as [level][shown position]; the second subscript matches the entries of `rows`.
    std::vector<std::vector<std::string>> index_cells;  // per level
    std::vector<std::size_t> index_widths;
};

Block index_block(const Index& idx, const std::vector<std::size_t>& rows) {
    Block b;
    for (std::size_t k = 0; k < idx.nlevels(); ++k) {
        auto cells = display_cells(idx.level(k), rows);
        // The level's name takes part in the width because it is printed above the cells in the
        // same column. A level without a name starts at 0.
        std::size_t w = idx.names()[k] ? width(*idx.names()[k]) : 0;
        for (const auto& c : cells) w = std::max(w, width(c));
        b.index_cells.push_back(std::move(cells));
        b.index_widths.push_back(w);
    }
    return b;
}

// Tests whether a name is set, not whether it has text, so a set but empty name still brings in
// the names line.
bool any_name(const Index& idx) {
    for (const auto& n : idx.names())
        if (n) return true;
    return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const DataFrame& df) {
    // Has to stand before the first formatting call, as it acts for as long as the object lives,
    // here to the end of the function.
    const halvane::detail::RoundToNearest nearest;  // the float forms' digits and decimals
    if (df.empty()) {
        os << "Empty DataFrame\nColumns: " << util::repr_list(df.columns()) << "\nIndex: [";
        // Any rows the table still has are listed by label, with no truncation; with none, the
        // brackets stay empty.
        for (std::size_t i = 0; i < df.num_rows(); ++i) os << (i ? ", " : "") << df.index().label(i).repr();
        return os << "]";
    }
    bool truncated = false;
    // The same positions go to the index and to every column, which is what keeps entry i of each
    // on one printed line.
    const auto rows = shown_rows(df.num_rows(), truncated);
    const Block ib = index_block(df.index(), rows);
    std::vector<std::vector<std::string>> cells;
    std::vector<std::size_t> widths;
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        cells.push_back(display_cells(df.column_at(c), rows));
        // Starts from the label's width, so a long header widens its column even over short cells.
        std::size_t w = width(df.columns()[c]);
        for (const auto& s : cells.back()) w = std::max(w, width(s));
        widths.push_back(w);
    }
    const bool names_line = any_name(df.index());
    // Header: blank over the index, then the labels.
    std::string line;
    for (std::size_t k = 0; k < ib.index_widths.size(); ++k) append_cell(line, std::string(ib.index_widths[k], ' '));
    for (std::size_t c = 0; c < widths.size(); ++c) { line.append(2, ' '); line += lpad(df.columns()[c], widths[c]); }
    // No line break follows. Each later line brings its own in front, so the print ends without a
    // trailing one.
    os << line;
    if (names_line) {
        line.clear();
        for (std::size_t k = 0; k < ib.index_widths.size(); ++k)
            append_cell(line, rpad(df.index().names()[k].value_or(""), ib.index_widths[k]));
        // Pads by each column's width plus its gap of two, so this line is as long as the header.
        for (std::size_t c = 0; c < widths.size(); ++c) line.append(widths[c] + 2, ' ');
        os << '\n' << line;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Position kEdgeRows is the first row of the tail, so the dots land between head and tail.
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
    // Gives the full counts, not the number of rows shown.
    if (truncated) os << "\n\n[" << df.num_rows() << " rows x " << df.num_columns() << " columns]";
    return os;
}

// Fits the form to this one value, so 2.5 prints with one decimal here even if its column would
// show two.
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
            // The column rule applied to a single cell: a date alone only when there is no zone
            // and the time is midnight.
            return datetime_text(t, t.zone.empty() && at_midnight(t.ns));
        }
        case Value::Kind::Text: return v.as_text();
        default: return v.str();
    }
}

std::ostream& operator<<(std::ostream& os, const Value& v) { return os << detail::cell_text(v); }

std::ostream& operator<<(std::ostream& os, const Timestamp& t) { return os << detail::cell_text(Value(t)); }

// Unlike the table, each row line ends with its own break, and the closing line with name, length
// and dtype has none. An empty series prints just that closing line, below any index names.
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

// ---- the index print ----

namespace {

constexpr std::size_t kDisplayWidth = 80;  // the common print's line width where no terminal is asked
constexpr std::size_t kMaxSeqItems = 100;  // more labels than this show the first and last ten
constexpr std::size_t kEdgeItems = 10;

// Sums the sizes first so the result is allocated once. Parts may be temporaries: they live until
// the calling expression ends, and the result holds its own copy.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (const auto p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (const auto p : parts) out += p;
    return out;
}

std::string rstripped(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\n' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    return s.substr(0, end);
}

// Texts alone are not aligned to one width; everything else is, once the labels take more than a line.
bool only_texts(const Column& c) {
    if (c.dtype() == Dtype::Text) return c.text_state().empty();
    if (c.dtype() != Dtype::Object) return false;
    const auto cells = c.object_data();
    // The emptiness test matters because all_of is true for an empty range, which would make a
    // column without cells count as text.
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const Value& v) { return v.is_text(); });
}

// The labels of one level at `rows` as the index print writes them: texts and date-times quoted,
// date-times as dates when the whole level is naive and at midnight, floats in shortest form, other
// cells as they print inside a list.
std::vector<std::string> level_items(const Column& c, const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    switch (c.dtype()) {
        case Dtype::Datetime: {
            const auto d = c.datetime_data();
            // Looks at the whole level, not just `rows`, so one hidden label with a time of day
            // makes all shown labels print with times.
            const bool dates = c.zone().empty() && std::all_of(d.begin(), d.end(), at_midnight);
            for (const auto r : rows) out.push_back(concat({"'", datetime_text(Timestamp{d[r], c.zone()}, dates), "'"}));
            break;
        }
        case Dtype::Float64:
            for (const auto r : rows) out.push_back(util::format_float(c.float64_data()[r]));
            break;
        case Dtype::Text:
            for (const auto r : rows) {
                const Value v = c.at(r);
                out.push_back(v.is_text() ? util::repr_str(v.as_text()) : (v.is_none() ? "None" : "nan"));
            }
            break;
        default:
            for (const auto r : rows) out.push_back(c.at(r).repr());
    }
    return out;
}

// One label of a multi-level index: its level texts as a tuple, the first `items` of them.
std::string tuple_text(const std::vector<std::string>& parts, std::size_t items) {
    std::string body;
    // For three levels a, b, c and items = 2 this gives "(a, b, ...)". A single part gets a
    // trailing comma, "(a,)", as Python writes a tuple of one.
    for (std::size_t k = 0; k < std::min(items, parts.size()); ++k) {
        if (k) body += ", ";
        body += parts[k];
    }
    if (items < parts.size())
        body += ", ...";
    else if (parts.size() == 1)
        body += ",";
    return concat({"(", body, ")"});
}

void extend_line(std::string& summary, std::string& line, const std::string& word, std::size_t limit,
                 const std::string& prefix) {
    // Trailing blanks are left out of the count, so a word's own separator space cannot cause a
    // wrap. A stripped line of 70 with a word of 11 reaches 81 and wraps at limit 80. If the line
    // holds only the prefix, it strips to nothing, so an overlong first word leaves no blank line
    // behind.
    if (width(rstripped(line)) + width(rstripped(word)) >= limit) {
        summary += rstripped(line);
        line = prefix;
    }
    line += word;
}

// The bracketed labels and what follows them up to the attributes, laid out as the common print
// lays them out under a class name of `name_len` characters: on one line when they fit in 80
// characters, else wrapped under the first label (a multi-level index takes a line per label), the
// first and last ten around "..." past 100 labels.
std::string labels_summary(const Index& index, std::size_t name_len) {
    const std::size_t n = index.size();
    const bool multi = index.nlevels() > 1;
    // Indents for what follows the labels: space1 aligns attributes just after the opening
    // parenthesis, space2 aligns labels just after the bracket, one column further.
    const std::string space1 = concat({"\n", std::string(name_len + 1, ' ')});
    const std::string space2 = concat({"\n", std::string(name_len + 2, ' ')});
    // For several levels the separator itself breaks the line. With the space added after it, the
    // next label is indented by name_len + 2, the same as space2, so a wrap in extend_line gives
    // the same layout.
    const std::string sep = multi ? concat({",\n ", std::string(name_len, ' ')}) : std::string(",");
    const bool truncated = n > kMaxSeqItems;

    std::vector<std::size_t> rows;
    if (truncated) {
        for (std::size_t i = 0; i < kEdgeItems; ++i) rows.push_back(i);
        for (std::size_t i = n - kEdgeItems; i < n; ++i) rows.push_back(i);
    } else {
        for (std::size_t i = 0; i < n; ++i) rows.push_back(i);
    }
    // items[k][j]: level j of the k-th shown label.
    std::vector<std::vector<std::string>> items(rows.size(), std::vector<std::string>(index.nlevels()));
    for (std::size_t j = 0; j < index.nlevels(); ++j) {
        auto texts = level_items(index.level(j), rows);
        for (std::size_t k = 0; k < rows.size(); ++k) items[k][j] = std::move(texts[k]);
    }

    // Must come before the code below, which takes items.back() and tail.back() and so needs at
    // least one label.
    if (n == 0) return "[], ";
    if (!multi && n == 1) return concat({"[", items[0][0], "], "});
    if (!multi && n == 2) return concat({"[", items[0][0], ", ", items[1][0], "], "});

    // Without truncation this is 0 and every label goes to `tail`; `head` is filled only when dots
    // follow it.
    const std::size_t head_count = truncated ? kEdgeItems : 0;
    std::vector<std::string> head, tail;
    if (multi) {
        // Each level's texts right-aligned to the level's widest, so the labels stack in columns.
        std::vector<std::size_t> widths(index.nlevels(), 0);
        for (const auto& item : items)
            for (std::size_t j = 0; j < item.size(); ++j) widths[j] = std::max(widths[j], width(item[j]));
        for (auto& item : items)
            for (std::size_t j = 0; j < item.size(); ++j) item[j] = lpad(item[j], widths[j]);
        // As many levels per label as fit on a line (the rest as "..."), judged on the last label.
        const std::size_t room = kDisplayWidth - space2.size();
        // Stays at 1 when even one level is too wide, so a label always shows its first level.
        // Judging by the last label is enough, since the padding above made all labels equally
        // wide.
        std::size_t shown = 1;
        for (std::size_t count = items.back().size(); count >= 1; --count)
            if (width(tuple_text(items.back(), count)) < room) {
                shown = count;
                break;
            }
        for (std::size_t k = 0; k < items.size(); ++k) (k < head_count ? head : tail).push_back(tuple_text(items[k], shown));
    } else {
        for (std::size_t k = 0; k < items.size(); ++k) (k < head_count ? head : tail).push_back(items[k][0]);
        const auto joined = [](const std::vector<std::string>& v) {
            // Adds two for each ", " between labels: three labels of width 5 make 15 + 4 = 19.
            std::size_t w = v.empty() ? 0 : 2 * (v.size() - 1);
            for (const auto& x : v) w += width(x);
            return w;
        };
        // Short lists stay unpadded. When padding is needed, head and tail share one width, so the
        // columns match on both sides of the dots.
        if (!only_texts(index.level(0)) &&
            (truncated || joined(head) >= kDisplayWidth || joined(tail) >= kDisplayWidth)) {
            std::size_t w = 0;
            for (const auto* part : {&head, &tail})
                for (const auto& x : *part) w = std::max(w, width(x));
            for (auto* part : {&head, &tail})
                for (auto& x : *part) x = lpad(x, w);
        }
    }

    std::string summary;
    std::string line = space2;
    for (const auto& h : head) extend_line(summary, line, concat({h, sep, " "}), kDisplayWidth, space2);
    if (truncated) {
        summary += concat({rstripped(line), space2, "..."});
        line = space2;
    }
    for (std::size_t k = 0; k + 1 < tail.size(); ++k) extend_line(summary, line, concat({tail[k], sep, " "}), kDisplayWidth, space2);
    // The limit is two lower because "],", the closing characters, still has to fit on this line.
    extend_line(summary, line, tail.back(), kDisplayWidth - 2, space2);
    summary += line;
    summary += "],";
    // A wrapped list is wider than 80 in total, so its attributes go on a new line; a short list
    // is followed by them on the same line.
    summary += (width(summary) > kDisplayWidth || multi) ? space1 : std::string(" ");
    // The text began with space2, its break and indent. These are cut off so that the first label
    // follows the bracket directly.
    return concat({"[", std::string_view(summary).substr(space2.size())});
}

std::string name_text(const Name& name) { return name ? util::repr_str(*name) : std::string(util::kNone); }

std::string index_text(const Index& index) {
    const std::size_t n = index.size();
    if (index.is_range()) {
        // A range index lists no labels: five rows give "RangeIndex(start=0, stop=5, step=1)".
        std::string out = fmt::format("RangeIndex(start=0, stop={}, step=1", n);
        if (index.name()) out += concat({", name=", name_text(index.name())});
        return out + ")";
    }
    const bool multi = index.nlevels() > 1;
    // The length of this word sets the indent of wrapped labels, so it is chosen before
    // labels_summary is called.
    const std::string klass = multi ? "MultiIndex" : index.is_datetime() ? "DatetimeIndex" : "Index";
    std::vector<std::string> attrs;
    if (!multi) {
        attrs.push_back(concat({"dtype='", index.level(0).dtype_name(), "'"}));
        if (index.name()) attrs.push_back(concat({"name=", name_text(index.name())}));
    } else if (std::any_of(index.names().begin(), index.names().end(), [](const Name& x) { return x.has_value(); })) {
        std::string names = "names=[";
        for (std::size_t j = 0; j < index.names().size(); ++j) names += concat({j ? ", " : "", name_text(index.names()[j])});
        attrs.push_back(names + "]");
    }
    // Uses the same limit as the truncation in labels_summary, so the length appears exactly when
    // labels are left out.
    if (n > kMaxSeqItems) attrs.push_back(fmt::format("length={}", n));
    if (index.is_datetime()) attrs.emplace_back("freq=None");
    std::string out = concat({klass, "(", labels_summary(index, klass.size())});
    // The separator goes between attributes only, because labels_summary already ends with the
    // comma and the space or line break before the first one.
    for (std::size_t k = 0; k < attrs.size(); ++k) out += concat({k ? ", " : "", attrs[k]});
    return out + ")";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Index& index) { return os << index_text(index); }

}  // namespace halvane::frame

// ---- fmt: the printers' texts, with fmt's width, fill and alignment ----

namespace {

// Prints into a fresh stream, so width or flags set on some other stream have no effect on the
// text.
template <typename T>
std::string printed(const T& v) {
    std::ostringstream os;
    os << v;
    return std::move(os).str();
}

}  // namespace

// The inherited string_view formatter applies the format spec to the finished text. The temporary
// string lives until the call returns, by which time its characters have been written out.
fmt::format_context::iterator fmt::formatter<halvane::frame::Timestamp>::format(const halvane::frame::Timestamp& t,
                                                                               fmt::format_context& ctx) const {
    return fmt::formatter<fmt::string_view>::format(halvane::frame::detail::cell_text(halvane::frame::Value(t)), ctx);
}

// Width and fill apply to the whole text as one string, not to each of its lines.
fmt::format_context::iterator fmt::formatter<halvane::frame::DataFrame>::format(const halvane::frame::DataFrame& df,
                                                                               fmt::format_context& ctx) const {
    return fmt::formatter<fmt::string_view>::format(printed(df), ctx);
}

fmt::format_context::iterator fmt::formatter<halvane::frame::Series>::format(const halvane::frame::Series& s,
                                                                            fmt::format_context& ctx) const {
    return fmt::formatter<fmt::string_view>::format(printed(s), ctx);
}

fmt::format_context::iterator fmt::formatter<halvane::frame::Index>::format(const halvane::frame::Index& index,
                                                                           fmt::format_context& ctx) const {
    return fmt::formatter<fmt::string_view>::format(printed(index), ctx);
}
