#include "halvane/frame/read_html.hpp"

#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

namespace halvane::frame {

namespace {

enum class Section { none, head, body, foot };

struct Row {
    std::vector<html::Node> cells;
    Section section;
};

// Rows of one table, in document order, without those of nested tables.
std::vector<Row> table_rows(const html::Node& table) {
    std::vector<Row> rows;
    std::vector<std::pair<html::Node, Section>> stack;
    const auto push_children = [&](const html::Node& n, Section s) {
        const auto kids = n.children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, s);
    };
    push_children(table, Section::none);
    while (!stack.empty()) {
        const auto [n, section] = stack.back();
        stack.pop_back();
        const std::string name = n.name();
        if (name == "table") continue;
        if (name == "tr") {
            Row row{{}, section};
            std::vector<html::Node> cstack;
            const auto kids = n.children();
            cstack.assign(kids.rbegin(), kids.rend());
            while (!cstack.empty()) {
                const html::Node c = cstack.back();
                cstack.pop_back();
                const std::string cname = c.name();
                if (cname == "td" || cname == "th") {
                    row.cells.push_back(c);
                } else if (cname != "table" && cname != "tr") {
                    const auto inner = c.children();
                    for (auto it = inner.rbegin(); it != inner.rend(); ++it) cstack.push_back(*it);
                }
            }
            rows.push_back(std::move(row));
            continue;
        }
        Section s = section;
        if (section == Section::none) {
            if (name == "thead") s = Section::head;
            else if (name == "tbody") s = Section::body;
            else if (name == "tfoot") s = Section::foot;
        }
        push_children(n, s);
    }
    return rows;
}

int span_of(const html::Node& cell, const char* attr, int cap) {
    const auto v = cell.get(attr);
    if (!v) return 1;
    const std::string_view s = html::strip(*v);
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 1;
    const int n = std::stoi(std::string(s));
    return n < 1 ? 1 : std::min(n, cap);
}

// Cell texts of a run of rows with colspan and rowspan spread over the cells they cover.
std::vector<std::vector<std::string>> expand(const std::vector<const Row*>& rows) {
    struct Carry {
        std::size_t column;
        std::string text;
        int rows_left;
    };
    std::vector<std::vector<std::string>> out;
    std::vector<Carry> carry;
    const auto take_carried = [](std::vector<std::string>& texts, std::vector<Carry>& next, const Carry& c) {
        texts.push_back(c.text);
        if (c.rows_left > 1) next.push_back({c.column, c.text, c.rows_left - 1});
    };
    for (const Row* row : rows) {
        std::vector<std::string> texts;
        std::vector<Carry> next;
        std::size_t column = 0;
        std::size_t k = 0;
        for (const auto& cell : row->cells) {
            while (k < carry.size() && carry[k].column <= column) {
                take_carried(texts, next, carry[k++]);
                ++column;
            }
            const std::string text = html::collapse_space(cell.text());
            const int colspan = span_of(cell, "colspan", 1000);
            const int rowspan = span_of(cell, "rowspan", 65534);
            for (int i = 0; i < colspan; ++i) {
                texts.push_back(text);
                if (rowspan > 1) next.push_back({column, text, rowspan - 1});
                ++column;
            }
        }
        for (; k < carry.size(); ++k) take_carried(texts, next, carry[k]);
        if (!texts.empty()) out.push_back(std::move(texts));
        carry = std::move(next);
    }
    while (!carry.empty()) {
        std::vector<std::string> texts;
        std::vector<Carry> next;
        for (const auto& c : carry) take_carried(texts, next, c);
        out.push_back(std::move(texts));
        carry = std::move(next);
    }
    return out;
}

bool is_missing_text(std::string_view s) {
    static constexpr std::array<std::string_view, 9> na = {"", "N/A", "NA", "nan", "NaN", "None", "null", "-nan", "n/a"};
    return std::find(na.begin(), na.end(), s) != na.end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text without "," between digits.
std::string without_thousands(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ',' && i > 0 && i + 1 < s.size() && is_digit(s[i - 1]) && is_digit(s[i + 1])) continue;
        out += s[i];
    }
    return out;
}

struct Number {
    bool whole;
    std::int64_t i;
    double d;
};

std::optional<Number> read_number(std::string_view text) {
    const std::string s = without_thousands(text);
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
    const double d = std::strtod(s.c_str(), nullptr);
    if (!point && !exponent) {
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (errno != ERANGE) return Number{true, static_cast<std::int64_t>(v), d};
    }
    return Number{false, 0, d};
}

Column build_column(const std::vector<std::optional<std::string>>& cells, bool keep_text) {
    const std::size_t n = cells.size();
    if (!keep_text) {
        std::vector<Number> numbers;
        numbers.reserve(n);
        bool numeric = true;
        bool all_whole = true;
        bool any_missing = false;
        for (const auto& c : cells) {
            if (!c) {
                any_missing = true;
                numbers.push_back({false, 0, 0.0});
                continue;
            }
            const auto num = read_number(*c);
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

DataFrame read_table(const html::Node& table, const ReadHtmlOptions& options) {
    const std::vector<Row> rows = table_rows(table);
    std::vector<const Row*> head, body, foot;
    for (const auto& r : rows) {
        if (r.section == Section::head) head.push_back(&r);
        else if (r.section == Section::foot) foot.push_back(&r);
        else body.push_back(&r);
    }
    if (head.empty()) {
        // Leading rows made only of header cells are the header.
        std::size_t k = 0;
        while (k < body.size() && !body[k]->cells.empty() &&
               std::all_of(body[k]->cells.begin(), body[k]->cells.end(), [](const html::Node& c) { return c.name() == "th"; }))
            ++k;
        head.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(k));
        body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(k));
    }
    const auto header = expand(head);
    auto data = expand(body);
    for (auto& r : expand(foot)) data.push_back(std::move(r));

    std::size_t width = 0;
    for (const auto& r : header) width = std::max(width, r.size());
    for (const auto& r : data) width = std::max(width, r.size());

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
            std::string label = i < header[0].size() ? header[0][i] : "";
            if (label.empty()) label = fmt::format("Unnamed: {}", i);
            const int n = seen[label]++;
            labels.push_back(n == 0 ? label : fmt::format("{}.{}", label, n));
        }
    } else {
        kind = "tuples";
        for (std::size_t i = 0; i < width; ++i) {
            Json column = Json::array();
            std::vector<std::string> parts;
            for (std::size_t j = 0; j < header.size(); ++j) {
                std::string level = i < header[j].size() ? header[j][i] : "";
                if (level.empty()) level = fmt::format("Unnamed: {}_level_{}", i, j);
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
    for (std::size_t c = 0; c < width; ++c) {
        std::vector<std::optional<std::string>> cells;
        cells.reserve(data.size());
        for (const auto& r : data) {
            if (c < r.size() && !is_missing_text(r[c])) cells.emplace_back(r[c]);
            else cells.emplace_back(std::nullopt);
        }
        columns.emplace_back(labels[c], build_column(cells, options.keep_text));
    }
    DataFrame df = width == 0 ? DataFrame() : DataFrame::from_columns(std::move(columns), Index::range(data.size()));
    df.attrs()["column_labels"] = kind;
    if (kind == "tuples") df.attrs()["column_levels"] = std::move(levels);
    return df;
}

}  // namespace

std::vector<DataFrame> read_html(const html::Node& node, const ReadHtmlOptions& options) {
    std::vector<DataFrame> out;
    if (node.name() == "table") out.push_back(read_table(node, options));
    for (const auto& t : node.find_all("table")) out.push_back(read_table(t, options));
    return out;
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
