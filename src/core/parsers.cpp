#include "halvane/core/parsers.hpp"

#include "core/detail_json.hpp"
#include "core/detail_minus.hpp"
#include "core/detail_tags.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <string>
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

std::string caption_key(const html::Node& cell) {
    std::string key = html::collapse_space(cell.text());
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

/// The element children of `node` whose tag is one of `names`, in order.
std::vector<html::Node> children_named(const html::Node& node, std::initializer_list<std::string_view> names) {
    std::vector<html::Node> out;
    for (const auto& child : node.children())
        if (std::find(names.begin(), names.end(), child.name()) != names.end()) out.push_back(child);
    return out;
}

double cell_number(const html::Node& cell) {
    std::string text(html::strip(cell.text()));
    std::erase(text, ',');
    detail::fold_minus_signs(text);
    if (!text.empty() && text.back() == '%') text.pop_back();
    const auto x = frame::parse_number(text);
    return x ? *x : std::nan("");
}

/// The board label: the code, then its first board status tag unless the code already ends in it.
std::string board_label(const codepick::SymbolCell& cell) {
    std::string label = cell.symbol;
    const auto tag = std::find_if(cell.tags.begin(), cell.tags.end(),
                                  [](const std::string& t) { return detail::is_tag(detail::kBoardTags, t); });
    if (tag != cell.tags.end() && !label.ends_with(*tag)) label += *tag;
    return label;
}

/// Grid columns a cell covers: its colspan read as a browser does (leading digits after blanks and
/// an optional "+"; none, 0 or unreadable is 1; at most 1,000).
std::size_t column_span(const html::Node& cell) {
    const auto attr = cell.get("colspan");
    if (!attr) return 1;
    std::string_view t = *attr;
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

    void lay_out(const std::vector<html::Node>& row) {
        width = 0;
        cells.clear();
        for (const auto& cell : row) {
            const std::size_t n = column_span(cell);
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

/// A row's entry of the recorded codes: {"symbol": code, "tags": [tags...]}.
Json recorded_code(codepick::SymbolCell&& cell) {
    Json tags = Json::array();
    for (auto& tag : cell.tags) tags.push_back(std::move(tag));
    Json entry = Json::object();
    entry["symbol"] = std::move(cell.symbol);
    entry["tags"] = std::move(tags);
    return entry;
}

struct BoardSections {
    html::Node head, body;
};

/// The head and body of the board: the first table of class "tbl" that has both a thead and a tbody
/// (the first of each).
std::optional<BoardSections> board_sections(const html::Document& doc) {
    for (const auto& table : doc.find_all("table", {.class_name = "tbl"})) {
        const auto heads = children_named(table, {"thead"});
        const auto bodies = children_named(table, {"tbody"});
        if (!heads.empty() && !bodies.empty()) return BoardSections{heads.front(), bodies.front()};
    }
    return std::nullopt;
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
    if (v.is_number()) return v.get<double>();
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
    const std::size_t n = rows.size();
    core::detail::NumberColumn c;
    c.values.resize(n);
    c.ints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Json& row = rows[i];
        const Json* v = position < row.size() ? &row[position] : nullptr;
        switch (v ? v->type() : Json::value_t::null) {
            case Json::value_t::number_integer:
                c.ints[i] = v->get<std::int64_t>();
                c.values[i] = static_cast<double>(c.ints[i]);
                break;
            case Json::value_t::number_unsigned: {
                const auto u = v->get<std::uint64_t>();
                c.values[i] = static_cast<double>(u);
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    c.ints[i] = static_cast<std::int64_t>(u);
                else
                    c.all_int = false;  // a float, as the value reads it
                break;
            }
            case Json::value_t::number_float:
                c.values[i] = v->get<double>();
                c.all_int = false;
                break;
            case Json::value_t::boolean:
                c.ints[i] = v->get<bool>() ? 1 : 0;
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
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].is_array() || rows[i].size() < 3)
            throw ValueError(fmt::format("Invalid {} row at position {}: expected {}", series, i, layout));
}

frame::Buffer<std::int64_t> row_times(const Json& rows, std::int64_t unit_ns, std::string_view series) {
    frame::Buffer<std::int64_t> ns(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto t = time_number(rows[i][0]);
        if (!t || !std::isfinite(*t))
            throw ValueError(fmt::format("Invalid {} time at position {}: {}", series, i, rows[i][0].dump()));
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
    const std::string zone = endpoints::constants::exchange_timezone();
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
        const auto head_rows = children_named(board->head, {"tr"});
        if (!head_rows.empty()) {
            const auto captions = children_named(head_rows.front(), {"td", "th"});
            head.lay_out(captions);
            for (std::size_t i = 1; i < captions.size(); ++i) {
                const std::string key = caption_key(captions[i]);
                for (const auto& [caption, j] : kCaptions)
                    if (key == caption && caption_cell[j] == kNone) caption_cell[j] = i;
            }
        }
        RowGrid grid;
        const auto rows = children_named(board->body, {"tr"});
        codes.get_ref<Json::array_t&>().reserve(rows.size());
        for (const auto& row : rows) {
            const auto cells = children_named(row, {"td", "th"});
            if (cells.empty()) continue;
            codepick::SymbolCell code = codepick::parse_symbol_from_td(cells.front());
            std::string label = board_label(code);
            if (label.empty()) continue;
            // A row short of the captions has lost cells and nothing tells which: its values would land
            // under the wrong captions, so the row is left out.
            grid.lay_out(cells);
            if (grid.width < head.width) {
                util::unguarded_logger().debug(fmt::format("Skipping quote board row {}: {} of {} columns", label,
                                                           grid.width, head.width));
                continue;
            }
            const auto cell_of = [&](std::size_t j) -> const html::Node* {
                if (caption_cell[j] == kNone) return nullptr;
                const auto want = head.cells[caption_cell[j]];
                const std::size_t k = grid.cell_at(want.first);
                return k != kNone && grid.cells[k] == want ? &cells[k] : nullptr;
            };
            for (std::size_t j = 0; j < kColumns; ++j) {
                const html::Node* cell = cell_of(j);
                if (is_text_column(j))
                    texts[j].push_back(cell ? html::collapse_space(cell->text()) : std::string());
                else
                    numbers[j - 2].push_back(cell ? cell_number(*cell) : std::nan(""));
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
    df.attrs()[std::string(QUOTE_BOARD_CODES)] = std::move(codes);
    return df;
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
    df.set("TIMESTAMP", Column::datetime(ns, endpoints::constants::exchange_timezone()));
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
