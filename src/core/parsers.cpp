#include "halvane/core/parsers.hpp"

#include "core/detail_json.hpp"
#include "core/detail_minus.hpp"
#include "core/detail_parsers.hpp"
#include "core/detail_tags.hpp"
#include "frame/detail_keys.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/settings.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_ascii.hpp"
#include "html/detail_parts.hpp"
#include "html/detail_walk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <tuple>
#include <vector>

namespace halvane::core::parsers {

using frame::Column;
using frame::DataFrame;
using frame::Index;
using frame::Value;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kColumns = std::size(QUOTE_BOARD_COLUMNS);

// ---- quote board ----

/// Caption (upper case, single blanks) -> output column position: the board's own captions and the
/// two other spellings of the change in percent; nothing else.
constexpr std::pair<std::string_view, std::size_t> kCaptions[] = {
    {"SECTOR", 0}, {"LISTED IN", 1}, {"LCP", 2},        {"OPEN", 3},     {"HIGH", 4},      {"LOW", 5},
    {"CURRENT", 6}, {"CHANGE", 7},   {"CHANGE (%)", 8}, {"CHANGE %", 8}, {"%CHANGE", 8},   {"VOLUME", 9},
};
constexpr bool is_text_column(std::size_t j) { return j < 2; }

// The board is read straight from the parsed tree: element children by pointer, names compared in
// place, attribute values and cell texts viewed or gathered into buffers reused across the rows.

bool is_named(const xmlNode* n, const char* name) { return html::detail::is_element_named(n, name); }
bool is_cell(const xmlNode* n) { return is_named(n, "td") || is_named(n, "th"); }

/// The element children of `node` that `keep` accepts, in order, into `out`.
template <class Keep>
void children_where(const xmlNode* node, Keep&& keep, std::vector<xmlNode*>& out) {
    out.clear();
    for (xmlNode* c = node->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && keep(c)) out.push_back(c);
}

xmlNode* first_child_named(const xmlNode* node, const char* name) {
    for (xmlNode* c = node->children; c != nullptr; c = c->next)
        if (is_named(c, name)) return c;
    return nullptr;
}

/// The plain text of a cell (as `html::Node::text`): viewed in the tree when it is one piece of
/// text (most cells), else joined in `scratch`.
std::string_view cell_text(xmlNode* cell, std::string& scratch) {
    std::string_view first;
    std::size_t pieces = 0;
    html::detail::for_each_piece(cell, [&](std::string_view piece) {
        if (pieces++ == 0) {
            first = piece;
            return;
        }
        if (pieces == 2) scratch.assign(first);
        scratch.append(piece);
    });
    return pieces <= 1 ? first : std::string_view(scratch);
}

std::string caption_key(xmlNode* cell, std::string& scratch) {
    std::string key = util::collapse_space(cell_text(cell, scratch));
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

/// The number of a cell: its stripped text without grouping commas, minus signs folded and one
/// trailing "%" dropped.
double cell_number(xmlNode* cell, std::string& text, std::string& number) {
    const std::string_view stripped = util::strip(cell_text(cell, text));
    std::string_view digits = stripped;
    // Read in place unless a comma or a minus variant must go first.
    if (digits.find(',') != std::string_view::npos || core::detail::may_hold_minus_sign(digits)) {
        number.clear();
        for (std::size_t at = 0; at < stripped.size();) {
            const std::size_t comma = std::min(stripped.find(',', at), stripped.size());
            number.append(stripped.substr(at, comma - at));
            at = comma + 1;
        }
        if (core::detail::may_hold_minus_sign(number)) core::detail::fold_minus_signs(number);
        digits = number;
    }
    if (!digits.empty() && digits.back() == '%') digits.remove_suffix(1);
    const auto x = frame::parse_number(digits);
    return x ? *x : std::nan("");
}

/// Grid columns a cell covers: its colspan read as a browser does (leading digits after blanks and
/// an optional "+"; none, 0 or unreadable is 1; at most 1,000).
std::size_t column_span(const xmlNode* cell, std::string& scratch) {
    const xmlAttr* attr = html::detail::attribute_named(cell, "colspan");
    if (attr == nullptr) return 1;
    std::string_view t = html::detail::attribute_text(attr, scratch);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r' ||
                          t.front() == '\f'))
        t.remove_prefix(1);
    if (t.starts_with('+')) t.remove_prefix(1);
    std::size_t n = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') break;
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), 1000);
    }
    return n == 0 ? 1 : n;
}

/// Where the cells of one board row stand on the grid of the captions: each cell's first grid
/// column and the number it covers.
struct RowGrid {
    std::size_t width = 0;
    std::vector<std::pair<std::size_t, std::size_t>> cells;  // (start, span)

    void lay_out(const std::vector<xmlNode*>& row, std::string& scratch) {
        width = 0;
        cells.clear();
        for (const xmlNode* cell : row) {
            const std::size_t n = column_span(cell, scratch);
            cells.emplace_back(width, n);
            width += n;
        }
    }

    /// The cell that begins at grid column `start`, or kNone.
    std::size_t cell_at(std::size_t start) const {
        const auto it = std::lower_bound(cells.begin(), cells.end(), start,
                                         [](const auto& cell, std::size_t s) { return cell.first < s; });
        return it != cells.end() && it->first == start ? static_cast<std::size_t>(it - cells.begin()) : kNone;
    }
};

/// A row's entry of the recorded codes: {"symbol": code, "tags": [tags...]}; its digest follows.
Json recorded_code(codepick::SymbolCell&& cell) {
    Json tags(Json::value_t::array);
    auto& tag_list = tags.get_ref<Json::array_t&>();
    tag_list.reserve(cell.tags.size());
    for (auto& tag : cell.tags) tag_list.emplace_back(std::move(tag));
    // Both keys are new: they go in without the object's look-up of each.
    Json entry(Json::value_t::object);
    auto& fields = entry.get_ref<Json::object_t&>();
    fields.reserve(3);
    fields.emplace_back("symbol", std::move(cell.symbol));
    fields.emplace_back("tags", std::move(tags));
    return entry;
}

struct BoardSections {
    xmlNode *head, *body;
};

/// The head and body of the board: the first table of class "tbl" that has both a thead and a tbody
/// (the first of each). The search ends there.
std::optional<BoardSections> board_sections(const html::Document& doc) {
    std::optional<BoardSections> found;
    std::string scratch;
    html::detail::walk(doc.root().raw(), [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return html::detail::Step::skip;
        if (is_named(n, "table"))
            if (const xmlAttr* classes = html::detail::attribute_named(n, "class");
                classes != nullptr && html::detail::any_class_token(html::detail::attribute_text(classes, scratch),
                                                                    [](std::string_view t) { return t == "tbl"; })) {
                xmlNode* head = first_child_named(n, "thead");
                xmlNode* body = first_child_named(n, "tbody");
                if (head != nullptr && body != nullptr) {
                    found = BoardSections{head, body};
                    return html::detail::Step::stop;
                }
            }
        return html::detail::Step::descend;
    });
    return found;
}

Column volume_column(std::vector<double> values) {
    const bool whole = std::all_of(values.begin(), values.end(), [](double v) {
        return std::isfinite(v) && std::trunc(v) == v && v >= -9.2e18 && v <= 9.2e18;
    });
    if (!whole) return Column::float64(std::move(values));
    std::vector<std::int64_t> ints(values.size());
    std::transform(values.begin(), values.end(), ints.begin(), [](double v) { return static_cast<std::int64_t>(v); });
    return Column::int64(std::move(ints));
}

// ---- constituents ----

/// Trimmed upper-case caption -> column name; other captions keep their own text.
constexpr std::pair<std::string_view, std::string_view> kRosterCaptions[] = {
    {"CHANGE (%)", "%CHANGE"},        {"IDX WTG (%)", "IDX_WTG"},       {"IDX POINT", "IDX_POINT"},
    {"FREEFLOAT (M)", "FREE_FLOAT"},  {"MARKET CAP (M)", "MARKET_CAP"}, {"WEIGHT (%)", "IDX_WTG"},
    {"CONTRIBUTION", "IDX_POINT"},
};

/// A numeric column of the constituents table: what its texts lose besides ",", and its default.
struct RosterNumber {
    std::string_view name;
    std::string_view removed;  // characters removed after ","
    bool whole;                // default 0 (int64) rather than 0.0
};
constexpr RosterNumber kRosterNumbers[] = {
    {"LCP", "", false},       {"CURRENT", "", false},    {"CHANGE", "", false},
    {"%CHANGE", "% ", false}, {"IDX_WTG", "% ", false},  {"IDX_POINT", "", false},
    {"VOLUME", " ", true},    {"FREE_FLOAT", " ", true}, {"MARKET_CAP", " ", false},
};

/// One cell of a numeric column as a number, NaN when it reads as none.
double roster_number(const Value& cell, std::string_view removed) {
    if (cell.is_missing()) return std::nan("");
    if (cell.is_number()) return cell.as_float();
    if (!cell.is_text()) return std::nan("");
    std::string text = cell.as_text();
    std::erase(text, ',');
    for (const char c : removed) std::erase(text, c);
    core::detail::fold_minus_signs(text);
    const auto x = frame::parse_number(text);
    return x ? *x : std::nan("");
}

/// The column read as numbers with missing values replaced by the default: float64, or int64 for
/// the whole-number columns when every value is whole.
Column roster_numbers(const Column& column, const RosterNumber& rule) {
    std::vector<double> values(column.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = roster_number(column.at(i), rule.removed);
        values[i] = std::isnan(x) ? 0.0 : x;
    }
    return rule.whole ? volume_column(std::move(values)) : Column::float64(std::move(values));
}

/// The default column of a numeric column the page lacks.
Column roster_default(const RosterNumber& rule, std::size_t rows) {
    return rule.whole ? Column::int64(std::vector<std::int64_t>(rows, 0)) : Column::float64(std::vector<double>(rows, 0.0));
}

/// A SYMBOL text without one trailing status tag (ASCII letters in any case), trimmed, upper-cased.
std::string cleaned_roster_symbol(const Value& cell) {
    std::string text = cell.is_text() ? cell.as_text() : cell.str();
    if (text.size() >= 2) {
        std::string tail = text.substr(text.size() - 2);
        for (char& c : tail)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (tail == "XD" || tail == "XR" || tail == "NC" || tail == "DC") text.resize(text.size() - 2);
    }
    return frame::upper_text(frame::strip_text(text));
}

/// The SYMBOL column: the codes of the rows' first cells when they pair with the table's rows,
/// otherwise the column's own texts cleaned.
Column roster_symbols(const html::Node& page_table, const Column& column, std::size_t rows) {
    // The table's own rows and the first of their own td cells (html/detail_parts.hpp), as the table
    // reader reads them: a nested table's rows are no rows of this table, so the codes pair with the
    // rows of the table the reader made.
    std::vector<xmlNode*> trs, tds;
    html::detail::table_rows(page_table.raw(), trs, html::detail::Rows::own);
    std::vector<std::string> symbols;
    if (!trs.empty()) symbols.reserve(trs.size() - 1);
    for (std::size_t i = 1; i < trs.size(); ++i) {
        html::detail::row_data_cells(trs[i], tds);
        symbols.push_back(tds.empty() ? std::string() : codepick::parse_symbol_from_td(html::Node(tds.front())).symbol);
    }
    if (symbols.empty() || symbols.size() != rows) {
        symbols.assign(rows, std::string());
        for (std::size_t i = 0; i < rows; ++i) symbols[i] = cleaned_roster_symbol(column.at(i));
    }
    return Column::text(std::move(symbols));
}

/// The table parse_benchroster_html gives for a page without constituents.
DataFrame empty_roster() {
    frame::ColumnList columns;
    columns.emplace_back("NAME", Column::text({}));
    for (const auto& rule : kRosterNumbers) columns.emplace_back(std::string(rule.name), roster_default(rule, 0));
    return DataFrame::from_columns(std::move(columns),
                                   Index(Column::text({}), std::string(BENCHROSTER_INDEX)));
}

// ---- indices overview ----

constexpr std::size_t kOverviewCells = 6;

// ---- order book ----

/// Caption (upper case, single blanks) -> position in BIDLADDER_COLUMNS; the page's own captions only.
constexpr std::pair<std::string_view, std::size_t> kLadderCaptions[] = {
    {"BID", 0}, {"BID VOL.", 1}, {"ASK", 2}, {"ASK VOL.", 3}};
constexpr std::size_t kLadderValues = 4;

/// The rows of a table: those of its thead, tbody and tfoot sections and those written directly in it,
/// in document order; rows of a nested table are not among them.
std::vector<xmlNode*> section_rows(const xmlNode* table) {
    std::vector<xmlNode*> rows;
    for (xmlNode* child = table->children; child != nullptr; child = child->next) {
        if (is_named(child, "tr")) {
            rows.push_back(child);
        } else if (is_named(child, "thead") || is_named(child, "tbody") || is_named(child, "tfoot")) {
            for (xmlNode* row = child->children; row != nullptr; row = row->next)
                if (is_named(row, "tr")) rows.push_back(row);
        }
    }
    return rows;
}

bool has_data_cell(const std::vector<xmlNode*>& cells) {
    return std::any_of(cells.begin(), cells.end(), [](const xmlNode* c) { return is_named(c, "td"); });
}

// ---- performers ----

bool is_marker_tag(std::string_view label) {
    return std::find(std::begin(detail::PERFORMER_MARKER_TAGS), std::end(detail::PERFORMER_MARKER_TAGS), label) !=
           std::end(detail::PERFORMER_MARKER_TAGS);
}

/// The number at the front of `text` ("[+-]?digits[.digits]"), or none.
std::optional<double> leading_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    return frame::parse_number(text.substr(0, i));
}

/// The first number written "(" number "%)" anywhere in `text`, or none.
std::optional<double> parenthesised_percent(std::string_view text) {
    for (std::size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
        const std::string_view rest = text.substr(open + 1);
        std::size_t i = 0;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
        if (i == digits) continue;
        if (i < rest.size() && rest[i] == '.') {
            ++i;
            while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
        }
        if (rest.substr(i).starts_with("%)")) return frame::parse_number(rest.substr(0, i));
    }
    return std::nullopt;
}

/// The change and the change in percent of one CHANGE cell text.
std::pair<double, double> split_change(const Value& cell) {
    std::string text = frame::strip_text(cell.is_missing() ? std::string("nan") : cell.str());
    const std::string lower = frame::lower_text(text);
    if (text.empty() || lower == "nan" || lower == "none" || lower == "n/a") return {0.0, 0.0};
    std::erase(text, ',');
    core::detail::fold_minus_signs(text);
    const auto change = leading_number(text);
    const auto percent = parenthesised_percent(text);
    return {change.value_or(0.0), percent.value_or(0.0)};
}

/// The values as floats with every missing value 0.0.
Column floats_or_zero(const Column& numbers) {
    std::vector<double> v = numbers.to_float64();
    for (double& x : v)
        if (std::isnan(x)) x = 0.0;
    return Column::float64(std::move(v));
}

// ---- price series ----

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

/// A time number as nanoseconds; `unit_ns` is the length of one unit. ValueError for a time that
/// date-times cannot hold (about 1677 to 2262).
std::int64_t epoch_ns(double t, std::int64_t unit_ns) {
    const double limit = 9.2e18 / static_cast<double>(unit_ns);
    if (!(t > -limit && t < limit)) throw ValueError(fmt::format("Time out of range: {}", t));
    const double whole = std::floor(t);
    return static_cast<std::int64_t>(whole) * unit_ns + std::llround((t - whole) * static_cast<double>(unit_ns));
}

std::optional<double> time_number(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_unsigned: return static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
        case Json::value_t::number_integer: return static_cast<double>(v.get_ref<const Json::number_integer_t&>());
        case Json::value_t::number_float: return v.get_ref<const Json::number_float_t&>();
        default: break;
    }
    if (v.is_string()) return frame::parse_number(v.get_ref<const std::string&>());
    return std::nullopt;
}

/// The rows under "data", or none when the series has no such member.
const Json* series_rows(const Json& data) {
    if (!data.is_object()) return nullptr;
    const auto it = data.find("data");
    if (it == data.end() || it->is_null()) return nullptr;
    return &*it;
}

/// A number column from its cells read one by one: integers only -> int64, else float64.
Column number_column(core::detail::NumberColumn&& c) {
    if (c.all_int && !c.values.empty()) return Column::int64(std::move(c.ints));
    return Column::float64(std::move(c.values));
}

/// Cells of one value position of the rows as a numeric column (unreadable values missing), as
/// to_numeric reads an object column of those values; numbers and nulls are read in place, and a
/// position holding anything else goes through that reading.
Column numeric_cells(const Json& rows, std::size_t position) {
    const auto& items = rows.get_ref<const Json::array_t&>();  // rows of lists, as check_rows found them
    const std::size_t n = items.size();
    core::detail::NumberColumn c;
    c.values.resize(n);
    c.ints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = items[i].get_ref<const Json::array_t&>();
        const Json* v = position < row.size() ? &row[position] : nullptr;
        switch (v ? v->type() : Json::value_t::null) {
            case Json::value_t::number_integer:
                c.ints[i] = v->get_ref<const Json::number_integer_t&>();
                c.values[i] = static_cast<double>(c.ints[i]);
                break;
            case Json::value_t::number_unsigned: {
                const auto u = v->get_ref<const Json::number_unsigned_t&>();
                c.values[i] = static_cast<double>(u);
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    c.ints[i] = static_cast<std::int64_t>(u);
                else
                    c.all_int = false;  // a float, as the value reads it
                break;
            }
            case Json::value_t::number_float:
                c.values[i] = v->get_ref<const Json::number_float_t&>();
                c.all_int = false;
                break;
            case Json::value_t::boolean:
                c.ints[i] = v->get_ref<const Json::boolean_t&>() ? 1 : 0;
                c.values[i] = static_cast<double>(c.ints[i]);
                break;
            case Json::value_t::null:
                c.values[i] = std::numeric_limits<double>::quiet_NaN();
                c.all_int = false;
                break;
            default: {
                std::vector<Value> cells;
                cells.reserve(n);
                for (const auto& r : rows) cells.push_back(position < r.size() ? Value::from_json(r[position]) : Value());
                return frame::to_numeric(Column::object(std::move(cells)), frame::Errors::Coerce);
            }
        }
    }
    return number_column(std::move(c));
}

/// Row positions ordered by time, ties kept in input order. Rows newest first, as the portal sends
/// them, are reversed without a sort.
std::vector<std::size_t> time_order(std::span<const std::int64_t> ns) {
    std::vector<std::size_t> order(ns.size());
    bool descending = true;
    for (std::size_t i = 1; i < ns.size() && descending; ++i) descending = ns[i] < ns[i - 1];
    if (descending) {
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
        return order;
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ns[a] < ns[b]; });
    return order;
}

void check_rows(const Json& rows, std::string_view series, std::string_view layout) {
    const auto& items = rows.get_ref<const Json::array_t&>();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto* row = items[i].get_ptr<const Json::array_t*>();
        if (row == nullptr || row->size() < 3)
            throw ValueError(fmt::format("Invalid {} row at position {}: expected {}", series, i, layout));
    }
}

frame::Buffer<std::int64_t> row_times(const Json& rows, std::int64_t unit_ns, std::string_view series) {
    const auto& items = rows.get_ref<const Json::array_t&>();  // rows of lists, as check_rows found them
    frame::Buffer<std::int64_t> ns(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& first = items[i].get_ref<const Json::array_t&>().front();
        const auto t = time_number(first);
        if (!t || !std::isfinite(*t))
            throw ValueError(fmt::format("Invalid {} time at position {}: {}", series, i, first.dump()));
        ns[i] = epoch_ns(*t, unit_ns);
    }
    return ns;
}

std::int64_t eod_unit(const Json& first_time) {
    const auto t = time_number(first_time);
    return t && *t > 1e12 ? 1'000'000 : kNsPerSecond;
}

/// Rows in time order; a position index is renumbered, any other index travels with its rows.
DataFrame sorted_by(const DataFrame& df, std::span<const std::int64_t> ns) {
    const auto order = time_order(ns);
    if (std::is_sorted(order.begin(), order.end())) return df;
    DataFrame sorted = df.iloc(order);
    if (df.index().is_range()) sorted.set_row_index(Index::range(sorted.num_rows(), df.index().name()));
    return sorted;
}

/// Epoch numbers of a column as date-times (NaT where a value is missing or no number).
std::vector<std::int64_t> column_times(const Column& c, std::int64_t unit_ns) {
    const Column numbers = frame::to_numeric(c, frame::Errors::Coerce);
    const std::vector<double> values = numbers.to_float64();
    std::vector<std::int64_t> ns(values.size(), frame::kNaT);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::isfinite(values[i])) ns[i] = epoch_ns(values[i], unit_ns);
    return ns;
}

/// Sorting key of date-times with NaT last.
std::vector<std::int64_t> sort_key(std::vector<std::int64_t> ns) {
    for (auto& v : ns)
        if (v == frame::kNaT) v = std::numeric_limits<std::int64_t>::max();
    return ns;
}

void add_missing(DataFrame& df, std::initializer_list<std::string_view> names) {
    for (const auto name : names)
        if (!df.contains(name)) df.set(name, Column::float64(std::vector<double>(df.num_rows(), std::nan(""))));
}

// The row forms' tables from their times and value columns, whichever way the rows were read.

DataFrame intraday_rows(frame::Buffer<std::int64_t> ns, Column price, Column volume) {
    const std::string zone = settings::exchange_timezone();
    DataFrame df = DataFrame::from_columns({{"TIMESTAMP", Column::datetime(ns, zone)},
                                            {"PRICE", frame::astype(price, "float64")},
                                            {"VOLUME", std::move(volume)}});
    return sorted_by(df, ns);
}

DataFrame eod_rows(frame::Buffer<std::int64_t> ns, Column close, Column volume, Column open) {
    DataFrame df = DataFrame::from_columns({{"CLOSE", frame::astype(close, "float64")},
                                            {"VOLUME", std::move(volume)},
                                            {"OPEN", frame::astype(open, "float64")}},
                                           Index(Column::datetime(ns), std::string("DATE")));
    return sorted_by(df, ns);
}

/// Epoch numbers read straight from the text as date-times; none when one cannot be held (the
/// decoded value's reading then words the error).
std::optional<frame::Buffer<std::int64_t>> fast_times(const frame::Buffer<double>& t, std::int64_t unit_ns) {
    frame::Buffer<std::int64_t> ns(t.size());
    const double limit = 9.2e18 / static_cast<double>(unit_ns);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!(t[i] > -limit && t[i] < limit)) return std::nullopt;
        ns[i] = epoch_ns(t[i], unit_ns);
    }
    return ns;
}

/// The decoded value of a series text; ValueError for a text that is not JSON.
Json decoded(const std::string& text) {
    try {
        return core::detail::parse_json(text);
    } catch (const Json::exception& e) {
        throw ValueError(fmt::format("Invalid JSON series: {}", e.what()));
    }
}

}  // namespace

DataFrame parse_quote_board_html(std::string_view text) {
    const html::Document doc = html::parse(text);
    const auto board = board_sections(doc);

    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> texts(2);
    std::vector<std::vector<double>> numbers(kColumns - 2);
    Json codes = Json::array();

    if (board) {
        // Each output column reads the head cell of its caption: the body cell that covers exactly the
        // same grid columns holds its value. A body cell spanning other columns fills none of them.
        RowGrid head;
        std::size_t caption_cell[kColumns];
        std::fill(std::begin(caption_cell), std::end(caption_cell), kNone);
        std::string text, number;
        std::vector<xmlNode*> cells;
        if (xmlNode* head_row = first_child_named(board->head, "tr")) {
            children_where(head_row, is_cell, cells);
            head.lay_out(cells, text);
            for (std::size_t i = 1; i < cells.size(); ++i) {
                const std::string key = caption_key(cells[i], text);
                for (const auto& [caption, j] : kCaptions)
                    if (key == caption && caption_cell[j] == kNone) caption_cell[j] = i;
            }
        }
        RowGrid grid;
        std::vector<xmlNode*> rows;
        children_where(board->body, [](const xmlNode* n) { return is_named(n, "tr"); }, rows);
        codes.get_ref<Json::array_t&>().reserve(rows.size());
        for (auto& column : texts) column.reserve(rows.size());
        for (auto& column : numbers) column.reserve(rows.size());
        labels.reserve(rows.size());
        for (xmlNode* row : rows) {
            children_where(row, is_cell, cells);
            if (cells.empty()) continue;
            codepick::SymbolCell code = codepick::parse_symbol_from_td(html::Node(cells.front()));
            std::string label = detail::board_label(code);
            if (label.empty()) continue;
            // A row short of the captions has lost cells and nothing tells which: its values would land
            // under the wrong captions, so the row is left out.
            grid.lay_out(cells, text);
            if (grid.width < head.width) {
                util::unguarded_logger().debug(fmt::format("Skipping quote board row {}: {} of {} columns", label,
                                                           grid.width, head.width));
                continue;
            }
            const auto cell_of = [&](std::size_t j) -> xmlNode* {
                if (caption_cell[j] == kNone) return nullptr;
                const auto want = head.cells[caption_cell[j]];
                const std::size_t k = grid.cell_at(want.first);
                return k != kNone && grid.cells[k] == want ? cells[k] : nullptr;
            };
            for (std::size_t j = 0; j < kColumns; ++j) {
                xmlNode* cell = cell_of(j);
                if (is_text_column(j)) {
                    texts[j].push_back(cell != nullptr ? util::collapse_space(cell_text(cell, text)) : std::string());
                } else {
                    numbers[j - 2].push_back(cell != nullptr ? cell_number(cell, text, number) : std::nan(""));
                }
            }
            labels.push_back(std::move(label));
            codes.push_back(recorded_code(std::move(code)));
        }
    }

    frame::ColumnList columns;
    for (std::size_t j = 0; j < kColumns; ++j) {
        const std::string name(QUOTE_BOARD_COLUMNS[j]);
        if (is_text_column(j))
            columns.emplace_back(name, Column::text(std::move(texts[j])));
        else if (name == "Volume")
            columns.emplace_back(name, volume_column(std::move(numbers[j - 2])));
        else
            columns.emplace_back(name, Column::float64(std::move(numbers[j - 2])));
    }
    DataFrame df = DataFrame::from_columns(std::move(columns),
                                           Index(Column::text(std::move(labels)), std::string(QUOTE_BOARD_INDEX)));
    // Each entry also records its row's digest, so that the row can be told apart after a reorder.
    detail::record_codes(df, std::move(codes));
    return df;
}

namespace detail {

namespace {

std::optional<std::string_view> tag_text(const std::string& tag) { return tag; }
std::optional<std::string_view> tag_text(const Json& tag) {
    if (!tag.is_string()) return std::nullopt;
    return tag.get_ref<const std::string&>();
}

constexpr std::string_view kSymbolKey = "symbol", kTagsKey = "tags";

// Text equality as one length test and one memcmp: this runs a few times for every row of a board.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

/// What the board label adds to a code: its first board tag, unless the code already ends in it.
template <class Tags>
std::string_view label_suffix(std::string_view code, const Tags& tags) {
    for (const auto& tag : tags) {
        const auto t = tag_text(tag);
        if (t && core::detail::is_tag(core::detail::kBoardTags, *t)) return code.ends_with(*t) ? std::string_view() : *t;
    }
    return {};
}

}  // namespace

std::string board_label(const codepick::SymbolCell& cell) {
    std::string label = cell.symbol;
    label += label_suffix(cell.symbol, cell.tags);
    return label;
}

namespace {

/// An entry of the record, read: its code and tags, what its label must be and its digest, if any.
struct Entry {
    const Json* json = nullptr;
    const std::string* code = nullptr;
    const Json::array_t* tags = nullptr;
    std::string_view suffix;
    std::optional<std::uint64_t> digest;

    bool labels(std::string_view label) const {
        return label.size() == code->size() + suffix.size() && label.starts_with(*code) && label.ends_with(suffix);
    }
    /// Whether both entries record one security: the same code and the same tags.
    bool same_security(const Entry& other) const {
        if (*code != *other.code) return false;
        if (!tags || !other.tags) return !tags && !other.tags;
        return *tags == *other.tags;
    }
};

/// The entry as read, or none when it has no code or a field of another kind: such an entry agrees
/// with no row.
std::optional<Entry> read_entry(const Json& json) {
    const auto* fields = json.get_ptr<const Json::object_t*>();
    if (!fields) return std::nullopt;
    Entry e;
    e.json = &json;
    for (const auto& [key, value] : *fields) {
        if (same_text(key, kSymbolKey)) {
            e.code = value.get_ptr<const std::string*>();
            if (!e.code) return std::nullopt;
        } else if (same_text(key, kTagsKey)) {
            e.tags = value.get_ptr<const Json::array_t*>();
            if (!e.tags) return std::nullopt;
        } else if (same_text(key, kDigestKey)) {
            if (!value.is_number_unsigned()) return std::nullopt;
            e.digest = value.get<std::uint64_t>();
        }
    }
    if (!e.code) return std::nullopt;
    if (e.tags) e.suffix = label_suffix(*e.code, *e.tags);
    return e;
}

}  // namespace

std::vector<std::uint64_t> row_digests(const DataFrame& table) { return frame::detail::row_digests(table); }

void record_codes(DataFrame& table, Json codes) {
    const auto digests = row_digests(table);
    auto& entries = codes.get_ref<Json::array_t&>();
    for (std::size_t i = 0; i < entries.size() && i < digests.size(); ++i)
        entries[i].get_ref<Json::object_t&>().emplace_back(std::string(kDigestKey), digests[i]);
    table.attrs()[std::string(QUOTE_BOARD_CODES)] = std::move(codes);
}

std::optional<std::vector<RecordedCode>> recorded_codes(const DataFrame& table) {
    const Json& attrs = table.attrs();
    if (!attrs.is_object()) return std::nullopt;
    const auto it = attrs.find(std::string(QUOTE_BOARD_CODES));
    if (it == attrs.end() || !it->is_array()) return std::nullopt;
    // The reader's labels: one level of texts, none missing.
    const frame::Index& index = table.index();
    if (index.nlevels() != 1 || index.is_range()) return std::nullopt;
    const Column& level = index.level(0);
    if (level.dtype() != frame::Dtype::Text || !level.text_state().empty()) return std::nullopt;
    const auto labels = level.text_data();

    // The containers themselves, not the JSON iterators: this runs over every row of the table.
    const auto& json = it->get_ref<const Json::array_t&>();
    std::vector<std::optional<Entry>> entries;
    entries.reserve(json.size());
    bool digested = false;
    for (const Json& j : json) {
        entries.push_back(read_entry(j));
        digested = digested || (entries.back() && entries.back()->digest);
    }
    const std::size_t n = table.num_rows();
    const std::vector<std::uint64_t> digests = digested ? row_digests(table) : std::vector<std::uint64_t>();
    const auto agrees = [&](const Entry& e, std::size_t row) {
        return e.labels(labels[row]) && (!e.digest || *e.digest == digests[row]);
    };
    const auto code_of = [](const Entry& e) { return RecordedCode{*e.code, e.json}; };

    std::vector<RecordedCode> codes;
    codes.reserve(n);
    // As read: every row agrees with the entry at its place (entries without a digest are trusted
    // only so, by their labels).
    if (entries.size() == n) {
        for (std::size_t i = 0; i < n && entries[i] && agrees(*entries[i], i); ++i) codes.push_back(code_of(*entries[i]));
        if (codes.size() == n) return codes;
        codes.clear();
    }
    // Rows moved, taken or repeated: each row takes the entry its label and digest agree with, however
    // many rows agree with it. Where they agree with entries of two securities (alike in every cell),
    // or with none, the row's label stands for its code.
    codes.assign(n, RecordedCode{});
    if (!digested) return codes;
    std::unordered_multimap<std::uint64_t, std::size_t> by_digest;
    by_digest.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k] && entries[k]->digest) by_digest.emplace(*entries[k]->digest, k);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t first = kNone;  // the first such entry, so that repeated rows read one entry
        bool ambiguous = false;
        for (auto [from, to] = by_digest.equal_range(digests[i]); from != to; ++from) {
            const std::size_t k = from->second;
            if (!entries[k]->labels(labels[i])) continue;
            if (first != kNone) ambiguous = ambiguous || !entries[first]->same_security(*entries[k]);
            if (first == kNone || k < first) first = k;
        }
        if (first != kNone && !ambiguous) codes[i] = code_of(*entries[first]);
    }
    return codes;
}

DataFrame take_recorded_rows(const DataFrame& table, const std::vector<std::size_t>& rows,
                             const std::optional<std::vector<RecordedCode>>& codes) {
    frame::ColumnList columns;
    columns.reserve(table.num_columns());
    for (std::size_t j = 0; j < table.num_columns(); ++j)
        columns.emplace_back(table.columns()[j], table.column_at(j).take(rows));
    DataFrame out = DataFrame::from_columns(std::move(columns), table.index().take(rows));
    const Json& attrs = table.attrs();
    if (!attrs.is_object()) {
        out.attrs() = attrs;
        return out;
    }
    const std::string codes_key(QUOTE_BOARD_CODES);
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it.key() != codes_key) {
            out.attrs()[it.key()] = it.value();
        } else if (codes) {
            // The taken rows' own entries; a row without one adds none, so it stays without one.
            Json picked(Json::value_t::array);
            for (const std::size_t r : rows)
                if ((*codes)[r].entry) picked.push_back(*(*codes)[r].entry);
            out.attrs()[it.key()] = std::move(picked);
        } else if (it->is_array() && it->size() == table.num_rows()) {
            Json picked(Json::value_t::array);
            for (const std::size_t r : rows) picked.push_back((*it)[r]);
            out.attrs()[it.key()] = std::move(picked);
        } else {
            out.attrs()[it.key()] = it.value();
        }
    }
    return out;
}

Column numbers_from_text(const Column& cells, std::string_view removed) {
    if (cells.is_numeric()) return frame::to_numeric(cells, frame::Errors::Coerce);
    const std::size_t n = cells.size();
    std::vector<std::string> texts(n);
    std::vector<frame::TextCell> state(n, frame::TextCell::Present);
    for (std::size_t i = 0; i < n; ++i) {
        const Value cell = cells.at(i);
        if (cell.is_missing()) {
            state[i] = frame::TextCell::NaN;
            continue;
        }
        std::string text = cell.is_text() ? cell.as_text() : cell.str();
        if (!removed.empty())
            std::erase_if(text, [&](char c) { return removed.find(c) != std::string_view::npos; });
        if (core::detail::may_hold_minus_sign(text)) core::detail::fold_minus_signs(text);
        texts[i] = frame::strip_text(text);
    }
    return frame::to_numeric(Column::text(std::move(texts), std::move(state)), frame::Errors::Coerce);
}

void require_text_labels(const DataFrame& table, std::string_view what) {
    if (frame::labels_are_text(table)) return;
    throw TypeError(fmt::format("The {} table has no single header row of texts (column labels: {})", what,
                                table.attrs().value("column_labels", std::string("unknown"))));
}

DataFrame shaped_sector_summary(DataFrame read) {
    require_text_labels(read, "sector summary");
    read.attrs().erase("column_labels");
    read.rename([](const std::string& label) {
        const std::string key = frame::upper_text(frame::strip_text(label));
        for (const auto& [header, name] : SECTOR_SUMMARY_COLUMNS)
            if (key == header) return std::string(name);
        return key;
    });
    if (read.contains("SECTOR_CODE")) return read.set_index("SECTOR_CODE");
    return read;
}

DataFrame clean_performers_table(DataFrame t) {
    require_text_labels(t, "performers");
    t.attrs().erase("column_labels");
    t.rename([](const std::string& label) { return frame::upper_text(frame::strip_text(label)); });
    const std::size_t n = t.num_rows();

    if (t.contains("CHANGE")) {
        const Column& cells = t.column("CHANGE");
        std::vector<double> change(n), percent(n);
        for (std::size_t i = 0; i < n; ++i) std::tie(change[i], percent[i]) = split_change(cells.at(i));
        if (t.contains("CHANGE_ORIG")) t.drop("CHANGE_ORIG");
        t.set("CHANGE", Column::float64(std::move(change)));
        t.set("%CHANGE", Column::float64(std::move(percent)));
    }
    if (t.contains("%CHANGE")) t.set("%CHANGE", numbers_from_text(t.column("%CHANGE"), "%"));
    if (t.contains("SYMBOL")) t = t.set_index("SYMBOL");

    // Marker rows and rows without a readable price go; without a price column every row does.
    std::vector<std::uint8_t> keep(n, 0);
    if (t.contains("PRICE")) {
        t.set("PRICE", numbers_from_text(t.column("PRICE"), ","));
        const Column& price = t.column("PRICE");
        for (std::size_t i = 0; i < n; ++i)
            keep[i] = !price.is_missing(i) &&
                      !is_marker_tag(frame::upper_text(frame::strip_text(t.index().label(i).str())));
    }
    t = t.filter(keep);

    for (const auto* name : {"PRICE", "CHANGE", "%CHANGE"})
        t.set(name, t.contains(name) ? floats_or_zero(frame::to_numeric(t.column(name), frame::Errors::Coerce))
                                     : Column::float64(std::vector<double>(t.num_rows(), 0.0)));
    if (t.contains("VOLUME")) {
        std::vector<double> volume = numbers_from_text(t.column("VOLUME"), ", ").to_float64();
        for (double& v : volume)
            if (std::isnan(v)) v = 0.0;
        t.set("VOLUME", volume_column(std::move(volume)));
    } else {
        t.set("VOLUME", Column::int64(std::vector<std::int64_t>(t.num_rows(), 0)));
    }
    return t;
}

PayloadTable payload_table(const Json& rows, std::span<const std::string_view> required, std::string_view index,
                           const std::vector<std::pair<std::string, Value>>& before,
                           const std::vector<std::pair<std::string, Value>>& after) {
    // No rows at all (null) build the table of no rows, as the general constructor does.
    PayloadTable out{rows.is_null() ? DataFrame() : DataFrame::from_json(rows), {}};
    DataFrame& df = out.table;
    for (const auto& [name, value] : before) df.set(name, value);
    for (const auto name : required)
        if (!df.contains(name)) out.missing.emplace_back(name);
    for (const auto& name : out.missing) df.set(name, Value());
    for (const auto& [name, value] : after) df.set(name, value);
    if (df.contains(index)) df = df.set_index(index);
    return out;
}

}  // namespace detail

DataFrame parse_bidladder_html(std::string_view text) {
    const html::Document doc = html::parse(text);
    std::vector<std::string> labels;
    std::vector<std::vector<double>> values(kLadderValues);
    Json codes(Json::value_t::array);

    if (const auto table = doc.find("table")) {
        const auto rows = section_rows(table->raw());
        if (!rows.empty()) {
            codes.get_ref<Json::array_t&>().reserve(rows.size() - 1);
            std::string scratch, text, number;
            RowGrid head;
            std::size_t caption_cell[kLadderValues];
            std::fill(std::begin(caption_cell), std::end(caption_cell), kNone);
            std::vector<xmlNode*> captions, cells;
            children_where(rows.front(), is_cell, captions);
            head.lay_out(captions, scratch);
            for (std::size_t i = 1; i < captions.size(); ++i) {
                const std::string key = caption_key(captions[i], scratch);
                for (const auto& [caption, j] : kLadderCaptions)
                    if (key == caption && caption_cell[j] == kNone) caption_cell[j] = i;
            }
            RowGrid grid;
            for (std::size_t r = 1; r < rows.size(); ++r) {
                children_where(rows[r], is_cell, cells);
                if (!has_data_cell(cells)) continue;
                codepick::SymbolCell code = codepick::parse_symbol_from_td(html::Node(cells.front()));
                std::string label = detail::board_label(code);
                if (label.empty()) continue;
                grid.lay_out(cells, scratch);
                if (grid.width < head.width) continue;  // lost cells: the values would stand under other captions
                for (std::size_t j = 0; j < kLadderValues; ++j) {
                    double v = std::nan("");
                    if (caption_cell[j] != kNone) {
                        const auto want = head.cells[caption_cell[j]];
                        const std::size_t k = grid.cell_at(want.first);
                        if (k != kNone && grid.cells[k] == want) v = cell_number(cells[k], text, number);
                    }
                    values[j].push_back(v);
                }
                labels.push_back(std::move(label));
                codes.push_back(recorded_code(std::move(code)));
            }
        }
    }

    std::vector<double> spread(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) spread[i] = values[2][i] - values[0][i];
    DataFrame df = DataFrame::from_columns({{"BID_PRICE", Column::float64(std::move(values[0]))},
                                            {"BID_VOLUME", volume_column(std::move(values[1]))},
                                            {"ASK_PRICE", Column::float64(std::move(values[2]))},
                                            {"ASK_VOLUME", volume_column(std::move(values[3]))},
                                            {"SPREAD", Column::float64(std::move(spread))}},
                                           Index(Column::text(std::move(labels)), std::string(BIDLADDER_INDEX)));
    detail::record_codes(df, std::move(codes));
    return df;
}

DataFrame parse_sector_summary_html(std::string_view text) {
    const html::Document doc = html::parse(text);
    const auto table = doc.find("table");
    if (!table) return DataFrame();
    auto read = frame::read_html(*table, {.keep_text = true});
    if (read.empty() || read.front().empty()) return DataFrame();
    return detail::shaped_sector_summary(std::move(read.front()));
}

PerformerTables parse_performers_html(std::string_view text) {
    const html::Document doc = html::parse(text);
    const auto tables = doc.find_all("table");
    PerformerTables out;
    for (std::size_t i = 0; i < std::size(PERFORMER_KEYS); ++i) {
        DataFrame table;
        if (i < tables.size()) {
            auto read = frame::read_html(tables[i], {.keep_text = true});
            if (!read.empty() && read.front().num_rows() > 0)
                table = detail::clean_performers_table(std::move(read.front()));
        }
        out.emplace_back(PERFORMER_KEYS[i], std::move(table));
    }
    return out;
}

PerformerTables parse_performers_json(const Json& data) {
    constexpr std::string_view shape = "Performers JSON must be an object whose \"data\" is an object of category lists";
    if (!data.is_object()) throw ValueError(std::string(shape));
    const auto lists = data.find("data");
    if (lists == data.end() || !lists->is_object()) throw ValueError(std::string(shape));
    PerformerTables out;
    for (std::size_t i = 0; i < std::size(PERFORMER_KEYS); ++i) {
        const std::string category(PERFORMER_JSON_LISTS[i]);
        DataFrame table;
        if (const auto rows = lists->find(category); rows != lists->end()) {
            if (!rows->is_array() || !std::all_of(rows->begin(), rows->end(), [](const Json& r) { return r.is_object(); }))
                throw ValueError(fmt::format("Performers JSON \"{}\" is not a list of records", category));
            table = detail::payload_table(*rows, detail::PERFORMER_PAYLOAD_COLUMNS, "SYMBOL", {},
                                          {{"CATEGORY", Value(category)}})
                        .table;
        }
        out.emplace_back(PERFORMER_KEYS[i], std::move(table));
    }
    return out;
}

std::optional<DataFrame> parse_pricetrail_intraday_json(const Json& data) {
    const Json* rows = series_rows(data);
    if (!rows) return std::nullopt;

    if (rows->is_array()) {
        check_rows(*rows, "intraday", "[time, price, volume]");
        return intraday_rows(row_times(*rows, kNsPerSecond, "intraday"), numeric_cells(*rows, 1), numeric_cells(*rows, 2));
    }

    DataFrame df = DataFrame::from_json(*rows);
    add_missing(df, {"TIMESTAMP", "PRICE", "VOLUME"});
    std::vector<std::int64_t> ns = column_times(df.column("TIMESTAMP"), kNsPerSecond);
    df.set("TIMESTAMP", Column::datetime(ns, settings::exchange_timezone()));
    return sorted_by(df, sort_key(std::move(ns)));
}

std::optional<DataFrame> parse_pricetrail_eod_json(const Json& data) {
    const Json* rows = series_rows(data);
    if (!rows) return std::nullopt;

    if (rows->is_array()) {
        check_rows(*rows, "end-of-day", "[time, close, volume, open]");
        const std::int64_t unit = rows->empty() ? kNsPerSecond : eod_unit((*rows)[0][0]);
        return eod_rows(row_times(*rows, unit, "end-of-day"), numeric_cells(*rows, 1), numeric_cells(*rows, 2),
                        numeric_cells(*rows, 3));
    }

    DataFrame df = DataFrame::from_json(*rows);
    std::vector<std::int64_t> ns;
    if (df.contains("DATE")) {
        const Column dates = frame::to_datetime(df.column("DATE"));
        ns.assign(dates.datetime_data().begin(), dates.datetime_data().end());
        df.drop("DATE");
        df.set_row_index(Index(dates, std::string("DATE")));
    } else if (df.contains("TIMESTAMP")) {
        const Column& times = df.column("TIMESTAMP");
        const Value first = times.size() ? times.at(0) : Value();
        const std::int64_t unit = first.is_number() && first.as_float() > 1e12 ? 1'000'000 : kNsPerSecond;
        ns = column_times(times, unit);
        df.drop("TIMESTAMP");
        df.set_row_index(Index(Column::datetime(ns), std::string("DATE")));
    } else {
        throw ValueError("End-of-day series has neither a DATE nor a TIMESTAMP column");
    }
    add_missing(df, {"CLOSE", "VOLUME", "OPEN"});
    return sorted_by(df, sort_key(std::move(ns)));
}

DataFrame parse_benchroster_html(std::string_view text) {
    const html::Document doc = html::parse(text);
    detail::RosterRead read = detail::_read_benchroster(doc.root());
    if (read.outcome != detail::RosterOutcome::table) return empty_roster();
    return std::move(read.table);
}

namespace detail {

RosterRead _read_benchroster(const html::Node& soup) {
    // The first table in document order, nested ones included; the walk stops there.
    const auto page_table = soup.find("table");
    if (!page_table) return {RosterOutcome::no_table, {}};
    // Texts as the page shows them: the numeric columns are read below, codes such as "0801" stay.
    auto read = frame::read_html(*page_table, {.keep_text = true});
    if (read.empty()) return {RosterOutcome::no_data, {}};
    DataFrame df = std::move(read.front());
    if (df.empty()) return {RosterOutcome::empty, {}};
    if (!frame::labels_are_text(df)) throw TypeError("Column labels of the constituents table are not texts");

    df.rename([](const std::string& label) {
        std::string name = frame::upper_text(frame::strip_text(label));
        for (const auto& [caption, column] : kRosterCaptions)
            if (name == caption) return std::string(column);
        return name;
    });

    if (df.contains(BENCHROSTER_INDEX)) {
        df.set(BENCHROSTER_INDEX, roster_symbols(*page_table, df.column(BENCHROSTER_INDEX), df.num_rows()));
        df = df.set_index(BENCHROSTER_INDEX);
    }
    for (const auto& rule : kRosterNumbers)
        if (df.contains(rule.name)) df.set(rule.name, roster_numbers(df.column(rule.name), rule));
    for (const auto& rule : kRosterNumbers)
        if (!df.contains(rule.name)) df.set(rule.name, roster_default(rule, df.num_rows()));
    return {RosterOutcome::table, std::move(df)};
}

OverviewRows _overview_rows(const html::Node& root) {
    namespace parts = html::detail;
    OverviewRows out;
    const auto rows = root.select("table.tbl tbody tr");
    out.matched = rows.size();
    // Each row's own cells, read from their own content: a nested table's rows are rows of their own
    // (html/detail_parts.hpp).
    std::vector<xmlNode*> cells;
    for (const auto& row : rows) {
        parts::row_data_cells(row.raw(), cells);
        if (cells.size() < kOverviewCells) continue;
        xmlNode* bold = parts::first_own(cells.front(), parts::is_table_part, [](const xmlNode* n) { return is_named(n, "b"); });
        if (bold == nullptr) continue;
        std::string code = parts::own_stripped_text(bold, parts::is_table_part);
        if (code.empty()) continue;
        out.rows.push_back({std::move(code), std::vector<html::Node>(cells.begin(), cells.end())});
    }
    return out;
}

}  // namespace detail

std::optional<DataFrame> parse_pricetrail_intraday_json(const std::string& text) {
    // Rows of numbers are read from the text itself; any other series through its decoded value.
    if (auto rows = core::detail::fast_series_rows(text, 3, 3))
        if (auto ns = fast_times((*rows)[0].values, kNsPerSecond))
            return intraday_rows(std::move(*ns), number_column(std::move((*rows)[1])), number_column(std::move((*rows)[2])));
    return parse_pricetrail_intraday_json(decoded(text));
}

std::optional<DataFrame> parse_pricetrail_eod_json(const std::string& text) {
    // The open is the fourth value; a row of three has none.
    if (auto rows = core::detail::fast_series_rows(text, 3, 4)) {
        auto& cells = *rows;
        const std::int64_t unit = cells[0].values[0] > 1e12 ? 1'000'000 : kNsPerSecond;
        if (auto ns = fast_times(cells[0].values, unit))
            return eod_rows(std::move(*ns), number_column(std::move(cells[1])), number_column(std::move(cells[2])),
                            number_column(std::move(cells[3])));
    }
    return parse_pricetrail_eod_json(decoded(text));
}

}  // namespace halvane::core::parsers
