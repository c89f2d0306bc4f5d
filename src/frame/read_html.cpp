#include "halvane/frame/read_html.hpp"

#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_walk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvane::frame {

namespace {

// Resource caps of one call: a page cannot make the reader build more than this.
constexpr int kMaxColspan = 1000;
constexpr int kMaxRowspan = 65534;
constexpr std::size_t kMaxCells = 2'000'000;       // cells of all tables, padding included
constexpr std::size_t kMaxTextBytes = 100'000'000;  // cell text, nested and spanned copies included

[[noreturn]] void too_many_cells(std::size_t table) {
    throw ValueError(fmt::format("HTML tables expand to more than {} cells (at the table at position {})", kMaxCells, table));
}

[[noreturn]] void too_much_text(std::size_t table) {
    throw ValueError(
        fmt::format("HTML tables hold more than {} bytes of cell text (at the table at position {})", kMaxTextBytes, table));
}

[[gnu::always_inline]] inline bool named(const xmlNode* n, const char* name) { return html::detail::is_element_named(n, name); }
bool is_cell(const xmlNode* n) { return named(n, "td") || named(n, "th"); }

enum class Section { none, head, body, foot };

constexpr std::uint32_t kNoCell = std::numeric_limits<std::uint32_t>::max();

struct Cell {
    bool header;        // a th element
    std::size_t table;  // position of the table whose row holds it
    int colspan;
    int rowspan;
    std::uint32_t next = kNoCell;  // the next cell of its row
};

// A row's cells are chained through the call's cell list (a nested table's cells may come between
// them there): no list of its own per row.
struct Row {
    std::uint32_t first = kNoCell;
    std::uint32_t last = kNoCell;
    Section section;
};

template <class Visit>
void for_each_cell(const Row& r, const std::vector<Cell>& cells, Visit&& visit) {
    for (std::uint32_t id = r.first; id != kNoCell; id = cells[id].next) visit(id);
}

// Cells of one run of rows with colspan and rowspan spread over the places they cover: positions in
// the call's cell list, all rows in one list.
class Grid {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::span<const std::uint32_t> operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {ids_.data() + begin, ends_[i] - begin};
    }
    std::span<const std::uint32_t> all() const { return ids_; }
    std::size_t width() const {
        std::size_t w = 0;
        for (std::size_t i = 0; i < ends_.size(); ++i) w = std::max(w, ends_[i] - (i == 0 ? 0 : ends_[i - 1]));
        return w;
    }
    void push(std::uint32_t id) { ids_.push_back(id); }
    std::size_t open_row() const { return ids_.size() - (ends_.empty() ? 0 : ends_.back()); }
    void end_row() { ends_.push_back(ids_.size()); }

private:
    std::vector<std::uint32_t> ids_;
    std::vector<std::size_t> ends_;
};

// A span attribute's number: digits alone after the strip, 1 for anything else or below 1.
int span_number(const xmlAttr* a, int cap) {
    std::string scratch;
    const std::string_view s = util::strip(html::detail::attribute_text(a, scratch));
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 1;
    int n = 0;
    for (const char c : s) n = n * 10 + (c - '0');
    return n < 1 ? 1 : std::min(n, cap);
}

// colspan and rowspan of a cell, from the first attribute of each name.
std::pair<int, int> spans_of(const xmlNode* cell) {
    int colspan = 0, rowspan = 0;
    for (const xmlAttr* a = cell->properties; a != nullptr && (colspan == 0 || rowspan == 0); a = a->next) {
        if (a->name == nullptr) continue;
        const char* name = reinterpret_cast<const char*>(a->name);
        if (colspan == 0 && html::detail::same_name(name, "colspan")) colspan = span_number(a, kMaxColspan);
        else if (rowspan == 0 && html::detail::same_name(name, "rowspan")) rowspan = span_number(a, kMaxRowspan);
    }
    return {colspan == 0 ? 1 : colspan, rowspan == 0 ? 1 : rowspan};
}

// Appends the rows to `out`; spans reach no row outside the run.
void expand(const std::vector<const Row*>& rows, const std::vector<Cell>& cells, Grid& out) {
    struct Carry {
        std::size_t column;
        std::uint32_t cell;
        int rows_left;
    };
    std::vector<Carry> carry;
    std::vector<Carry> next;
    const auto take_carried = [&](const Carry& c) {
        out.push(c.cell);
        if (c.rows_left > 1) next.push_back({c.column, c.cell, c.rows_left - 1});
    };
    for (const Row* r : rows) {
        next.clear();
        std::size_t column = 0;
        std::size_t k = 0;
        for_each_cell(*r, cells, [&](std::uint32_t id) {
            while (k < carry.size() && carry[k].column <= column) {
                take_carried(carry[k++]);
                ++column;
            }
            const Cell& cell = cells[id];
            for (int i = 0; i < cell.colspan; ++i) {
                out.push(id);
                if (cell.rowspan > 1) next.push_back({column, id, cell.rowspan - 1});
                ++column;
            }
        });
        for (; k < carry.size(); ++k) take_carried(carry[k]);
        if (out.open_row() > 0) out.end_row();
        std::swap(carry, next);
    }
    while (!carry.empty()) {
        next.clear();
        for (const auto& c : carry) take_carried(c);
        out.end_row();
        std::swap(carry, next);
    }
}

// Whether a stripped text may hold white space to collapse (any byte of a white-space character).
bool may_hold_space(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c >= 0x80;
    });
}

// Every table below (or at) a node with its rows and cells, and the text of every cell, from one walk
// over the tree in document order.
//   Tables: every table element; a nested one is a table of its own. Rows of a table: its tr
//   elements reached through elements other than tables and rows, the section (thead, tbody, tfoot)
//   being the first such element on the way. Cells of a row: its td and th elements reached through
//   elements other than tables, rows and cells.
//   Text of a cell: its plain text with white space collapsed; each piece of text is read once and
//   appended to every cell open around it (an outer cell's text holds its nested tables' text), so
//   the walk costs the tree plus the text it makes. Past the cap of cell text no more text is kept
//   and `text_cap_table` names the table where it was passed; the caller reports it after the
//   checks of the cells, as the text would only be read after them.
//   Nothing of the tree is kept: the caller may free it before the tables are built.
struct Gathered {
    std::vector<std::vector<Row>> rows;  // per table
    std::vector<Cell> cells;
    // Per cell; grown without moving the texts already made.
    std::deque<std::string> texts;
    std::optional<std::size_t> text_cap_table;
};

Gathered gather(xmlNode* root) {
    Gathered g;
    // Where an element stands for the innermost table around it: looking for rows (with the section
    // so far), inside one of its rows, or below a cell or a row it does not read.
    enum class Mode { outside, structure, row, none };
    struct Frame {
        Mode mode;
        std::size_t table;
        Section section;
        std::size_t row;
        bool cell;  // this element is a cell open for text
    };
    std::vector<Frame> frames;
    const auto start_table = [&] {
        g.rows.emplace_back();
        return Frame{Mode::structure, g.rows.size() - 1, Section::none, 0, false};
    };
    frames.push_back(named(root, "table") ? start_table() : Frame{Mode::outside, 0, Section::none, 0, false});

    struct Open {
        std::uint32_t cell;
        bool space;  // white space after the text so far: one blank if more text follows
    };
    std::vector<Open> open;
    std::size_t bytes = 0;
    std::string collapsed;
    const auto piece = [&](std::string_view piece) {
        if (open.empty() || piece.empty() || g.text_cap_table) return;
        const std::string_view s = util::strip(piece);
        if (s.empty()) {
            for (auto& o : open) o.space = true;
            return;
        }
        const bool lead = s.data() != piece.data();
        const bool trail = s.data() + s.size() != piece.data() + piece.size();
        std::string_view core = s;
        if (may_hold_space(s)) {
            collapsed = util::collapse_space(s);
            core = collapsed;
        }
        for (auto& o : open) {
            std::string& t = g.texts[o.cell];
            const bool blank = !t.empty() && (o.space || lead);
            bytes += core.size() + (blank ? 1 : 0);
            if (bytes > kMaxTextBytes) {
                g.text_cap_table = g.cells[open.front().cell].table;
                return;
            }
            if (blank) t += ' ';
            t += core;
            o.space = trail;
        }
    };
    const auto enter = [&](xmlNode* n) {
        const Frame& up = frames.back();
        if (named(n, "table")) {
            frames.push_back(start_table());
            return;
        }
        Frame f = up;
        f.cell = false;
        switch (up.mode) {
            case Mode::outside:
            case Mode::none:
                break;
            case Mode::structure:
                if (named(n, "tr")) {
                    f.mode = Mode::row;
                    f.row = g.rows[up.table].size();
                    g.rows[up.table].push_back({kNoCell, kNoCell, up.section});
                } else if (up.section == Section::none) {
                    if (named(n, "thead")) f.section = Section::head;
                    else if (named(n, "tbody")) f.section = Section::body;
                    else if (named(n, "tfoot")) f.section = Section::foot;
                }
                break;
            case Mode::row:
                if (is_cell(n)) {
                    const auto id = static_cast<std::uint32_t>(g.cells.size());
                    Row& row = g.rows[up.table][up.row];
                    if (row.last == kNoCell) row.first = id;
                    else g.cells[row.last].next = id;
                    row.last = id;
                    const auto [colspan, rowspan] = n->properties != nullptr ? spans_of(n) : std::pair{1, 1};
                    g.cells.push_back({named(n, "th"), up.table, colspan, rowspan});
                    g.texts.emplace_back();
                    open.push_back({id, false});
                    f.mode = Mode::none;
                    f.cell = true;
                } else if (named(n, "tr")) {
                    f.mode = Mode::none;
                }
                break;
        }
        frames.push_back(f);
    };
    const auto leave = [&](xmlNode*) {
        if (frames.back().cell) open.pop_back();
        frames.pop_back();
    };
    if (html::detail::is_raw_text_element(root)) return g;
    html::detail::walk(
        root,
        [&](xmlNode* n) {
            switch (n->type) {
                case XML_ELEMENT_NODE:
                    if (html::detail::is_raw_text_element(n)) return html::detail::Step::skip;
                    enter(n);
                    return html::detail::Step::descend;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (n->content != nullptr) piece(std::string_view(reinterpret_cast<const char*>(n->content)));
                    return html::detail::Step::skip;
                default:
                    return html::detail::Step::skip;
            }
        },
        leave);
    return g;
}

bool is_missing_text(std::string_view s) {
    static constexpr std::array<std::string_view, 9> na = {"", "N/A", "NA", "nan", "NaN", "None", "null", "-nan", "n/a"};
    return s.size() <= 4 && std::find(na.begin(), na.end(), s) != na.end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Number {
    bool whole;
    std::int64_t i;
    double d;
};

// A number as the C library reads it (strtod, and strtoll for a whole one), from the text without
// "," between digits. The text is copied into `buffer` only when it holds such a comma; the common
// case reads in place with from_chars, which rounds as strtod does, and anything from_chars does
// not take (a magnitude beyond the double range, or below it) goes to strtod itself.
std::optional<Number> read_number(std::string_view text, std::string& buffer) {
    std::string_view s = text;
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
        if (text[i] == ',' && is_digit(text[i - 1]) && is_digit(text[i + 1])) {
            buffer.clear();
            for (std::size_t j = 0; j < text.size(); ++j)
                if (!(text[j] == ',' && j > 0 && j + 1 < text.size() && is_digit(text[j - 1]) && is_digit(text[j + 1])))
                    buffer += text[j];
            s = buffer;
            break;
        }
    std::size_t p = 0;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    const std::size_t int_start = p;
    while (p < s.size() && is_digit(s[p])) ++p;
    const std::size_t int_digits = p - int_start;
    std::size_t frac_digits = 0;
    bool point = false;
    if (p < s.size() && s[p] == '.') {
        point = true;
        ++p;
        const std::size_t f = p;
        while (p < s.size() && is_digit(s[p])) ++p;
        frac_digits = p - f;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    bool exponent = false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        exponent = true;
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        const std::size_t e = p;
        while (p < s.size() && is_digit(s[p])) ++p;
        if (p == e) return std::nullopt;
    }
    if (p != s.size()) return std::nullopt;
    const bool negative = s[0] == '-';
    const std::string_view magnitude = s.substr(int_start);
    double d = 0;
    const auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), d);
    if (ec == std::errc() && end == magnitude.data() + magnitude.size()) {
        if (negative) d = -d;
    } else {
        d = std::strtod(std::string(s).c_str(), nullptr);
    }
    if (!point && !exponent) {
        // The sign stays for from_chars, which takes "-" (and the most negative value) but not "+".
        const std::string_view digits = s.substr(s[0] == '+' ? 1 : 0);
        std::int64_t v = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) return Number{true, v, d};
    }
    return Number{false, 0, d};
}

// One column from its cells' texts (nullptr: missing).
Column build_column(const std::vector<const std::string*>& cells, bool keep_text) {
    const std::size_t n = cells.size();
    if (!keep_text) {
        std::vector<Number> numbers;
        numbers.reserve(n);
        std::string buffer;
        bool numeric = true;
        bool all_whole = true;
        bool any_missing = false;
        for (const auto& c : cells) {
            if (!c) {
                any_missing = true;
                numbers.push_back({false, 0, 0.0});
                continue;
            }
            const auto num = read_number(*c, buffer);
            if (!num) {
                numeric = false;
                break;
            }
            all_whole = all_whole && num->whole;
            numbers.push_back(*num);
        }
        if (numeric) {
            if (all_whole && !any_missing && n > 0) {
                std::vector<std::int64_t> v;
                v.reserve(n);
                for (const auto& x : numbers) v.push_back(x.i);
                return Column::int64(std::move(v));
            }
            std::vector<double> v;
            v.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                v.push_back(cells[i] ? numbers[i].d : std::numeric_limits<double>::quiet_NaN());
            return Column::float64(std::move(v));
        }
    }
    std::vector<std::string> values(n);
    std::vector<TextCell> state;
    for (std::size_t i = 0; i < n; ++i) {
        if (cells[i]) {
            values[i] = *cells[i];
        } else {
            if (state.empty()) state.assign(n, TextCell::Present);
            state[i] = TextCell::NaN;
        }
    }
    return Column::text(std::move(values), std::move(state));
}

// One table laid out: its header and data rows with spans spread, and its width.
struct Layout {
    Grid header;
    Grid data;
    std::size_t width = 0;
};

Layout lay_out(const std::vector<Row>& rows, const std::vector<Cell>& cells) {
    std::vector<const Row*> head, body, foot;
    for (const auto& r : rows) {
        if (r.section == Section::head) head.push_back(&r);
        else if (r.section == Section::foot) foot.push_back(&r);
        else body.push_back(&r);
    }
    if (head.empty()) {
        // Leading rows made only of header cells are the header.
        const auto all_header_cells = [&](const Row& r) {
            bool all = r.first != kNoCell;
            for_each_cell(r, cells, [&](std::uint32_t id) { all = all && cells[id].header; });
            return all;
        };
        std::size_t k = 0;
        while (k < body.size() && all_header_cells(*body[k])) ++k;
        head.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(k));
        body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(k));
    }
    Layout out;
    expand(head, cells, out.header);
    expand(body, cells, out.data);
    expand(foot, cells, out.data);
    out.width = std::max(out.header.width(), out.data.width());
    return out;
}

// A repeated label takes the first free ".n" suffix, counting on from that label's own last one, so a
// label the page already writes with a suffix never collides with a made-up one: "A", "A", "A.1" ->
// "A", "A.1", "A.1.1". `scope` keeps the counts of one tuple prefix apart from another's.
std::string unique_label(std::string label, std::unordered_map<std::string, int>& seen, const std::string& scope = {}) {
    int count = seen[scope + label];
    while (count > 0) {
        seen[scope + label] = count + 1;
        label = fmt::format("{}.{}", label, count);
        count = seen[scope + label];
    }
    seen[scope + label] = count + 1;
    return label;
}

DataFrame build_table(const Layout& layout, const std::deque<std::string>& texts, const ReadHtmlOptions& options) {
    const Grid& header = layout.header;
    const Grid& data = layout.data;
    const std::size_t width = layout.width;
    const auto text_at = [&](std::span<const std::uint32_t> row, std::size_t i) -> const std::string* {
        return i < row.size() ? &texts[row[i]] : nullptr;
    };

    std::vector<std::string> labels;
    labels.reserve(width);
    Json levels = Json::array();
    std::string kind;
    if (header.empty()) {
        kind = "positions";
        for (std::size_t i = 0; i < width; ++i) labels.push_back(std::to_string(i));
    } else if (header.size() == 1) {
        kind = "text";
        std::unordered_map<std::string, int> seen;
        for (std::size_t i = 0; i < width; ++i) {
            const std::string* t = text_at(header[0], i);
            std::string label = t != nullptr ? *t : "";
            if (label.empty()) label = fmt::format("Unnamed: {}", i);
            labels.push_back(unique_label(std::move(label), seen));
        }
    } else {
        kind = "tuples";
        std::unordered_map<std::string, int> seen;
        for (std::size_t i = 0; i < width; ++i) {
            Json column = Json::array();
            std::vector<std::string> parts;
            for (std::size_t j = 0; j < header.size(); ++j) {
                const std::string* t = text_at(header[j], i);
                std::string level = t != nullptr ? *t : "";
                if (level.empty()) level = fmt::format("Unnamed: {}_level_{}", i, j);
                if (j + 1 == header.size()) {
                    // A repeated column takes its suffix on the last level, so the tuple stays unique.
                    std::string key;
                    for (std::size_t k = 0; k < j; ++k) key += parts[k] + '\x1f';
                    level = unique_label(std::move(level), seen, key);
                }
                parts.push_back(util::repr_str(level));
                column.push_back(level);
            }
            std::string label = "(";
            for (std::size_t j = 0; j < parts.size(); ++j) label += (j ? ", " : "") + parts[j];
            labels.push_back(label + ")");
            levels.push_back(std::move(column));
        }
    }

    ColumnList columns;
    columns.reserve(width);
    std::vector<const std::string*> cells;
    for (std::size_t c = 0; c < width; ++c) {
        cells.clear();
        cells.reserve(data.size());
        for (std::size_t r = 0; r < data.size(); ++r) {
            const std::string* t = text_at(data[r], c);
            cells.push_back(t != nullptr && !is_missing_text(*t) ? t : nullptr);
        }
        columns.emplace_back(labels[c], build_column(cells, options.keep_text));
    }
    DataFrame df = width == 0 ? DataFrame() : DataFrame::from_columns(std::move(columns), Index::range(data.size()));
    df.attrs()["column_labels"] = kind;
    if (kind == "tuples") df.attrs()["column_levels"] = std::move(levels);
    return df;
}

// The tables of what gather read: the checks of every cap, then the tables.
std::vector<DataFrame> read_gathered(const Gathered& g, const ReadHtmlOptions& options) {
    const std::size_t tables = g.rows.size();
    const auto& cells = g.cells;

    // The cells every table's spans cover, before anything is built.
    std::size_t spanned = 0;
    for (std::size_t k = 0; k < tables; ++k)
        for (const Row& r : g.rows[k])
            for_each_cell(r, cells, [&](std::uint32_t id) {
                spanned += static_cast<std::size_t>(cells[id].colspan) * static_cast<std::size_t>(cells[id].rowspan);
                if (spanned > kMaxCells) too_many_cells(k);
            });
    // Laid out, with the places that rows shorter than the widest one leave empty.
    std::vector<Layout> layouts(tables);
    std::size_t placed = 0;
    for (std::size_t k = 0; k < tables; ++k) {
        layouts[k] = lay_out(g.rows[k], cells);
        const Layout& l = layouts[k];
        placed += l.width * (l.header.size() + l.data.size());
        if (placed > kMaxCells) too_many_cells(k);
    }
    if (g.text_cap_table) too_much_text(*g.text_cap_table);
    const std::deque<std::string>& texts = g.texts;
    // The text the tables will hold, every copy a span makes counted.
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < tables; ++k) {
        for (const Grid* grid : {&layouts[k].header, &layouts[k].data})
            for (const std::uint32_t id : grid->all()) bytes += texts[id].size();
        if (bytes > kMaxTextBytes) too_much_text(k);
    }
    std::vector<DataFrame> out;
    out.reserve(tables);
    for (const Layout& l : layouts) out.push_back(build_table(l, texts, options));
    return out;
}

}  // namespace

std::vector<DataFrame> read_html(const html::Node& node, const ReadHtmlOptions& options) {
    return read_gathered(gather(node.raw()), options);
}

std::vector<DataFrame> read_html(std::string_view markup, const ReadHtmlOptions& options) {
    const html::Document doc = html::Document::parse(markup);
    return read_html(doc.root(), options);
}

bool labels_are_text(const DataFrame& table) {
    const Json& attrs = table.attrs();
    if (!attrs.is_object() || !attrs.contains("column_labels")) return true;
    return attrs["column_labels"] == "text";
}

}  // namespace halvane::frame
