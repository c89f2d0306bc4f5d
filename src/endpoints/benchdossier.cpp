/*
 * Reads detailed index figures from the portal's base page. get_benchdossier fetches the page,
 * picks the panel whose data-name matches, collects its labels and values in an IndexData, and
 * turns these into a table with one row per metric. The two functions for several indices call it
 * once per code: one stacks the tables under (INDEX, METRIC), the other makes each index a row
 * with its metrics as columns. Failures are logged and end as nullopt, and an index that fails is
 * left out of the joint results. Apart from the logger and the compiled selectors, which are local
 * statics, the calls share no state here.
 */
#include "halvane/endpoints/benchdossier.hpp"

#include "core/detail_minus.hpp"
#include "core/detail_stats.hpp"
#include "endpoints/detail_direct_get.hpp"
#include "endpoints/detail_figures.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/concat.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <vector>

namespace halvane::endpoints::benchdossier {

using endpoints::detail::shaped_or_throw;
using frame::Column;
using frame::DataFrame;
using frame::Value;

namespace detail {

// Entries keep the order in which their keys first came, while the latest value wins: setting A=1,
// B=2, A=3 leaves A=3 before B=2. The readers below rely on this when a later part of the panel
// repeats a label.
void IndexData::set(std::string key, Value value) {
    if (const auto it = positions_.find(key); it != positions_.end()) {
        entries_[it->second].second = std::move(value);
        return;
    }
    // The position is recorded before the entry is appended, so size() is the index the new entry
    // will get. `key` is copied here and may be moved only in the next statement.
    positions_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer leads to the stored entry and not to a copy, so a later set of the same key changes
// what it shows. An unknown key gives null.
const Value* IndexData::find(std::string_view key) const {
    const auto it = positions_.find(key);
    return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

}  // namespace detail

namespace {

using endpoints::detail::figure_at;
using endpoints::detail::is_digit;

// Three bytes in UTF-8, so stepping over the dash takes size() and not 1.
constexpr std::string_view kEmDash = "\xE2\x80\x94";
// Each word serves twice: as the end of a "data-" attribute's name and as the end of the key its
// figure is stored under.
constexpr std::string_view kRangeWords[] = {"low", "high", "current"};

/// The text from `at` on without its leading white space (the text itself ends in none), as a position.
std::size_t past_space(std::string_view text, std::size_t at) {
    // For "1 - 5" and position 1, the stripped rest "- 5" has 3 characters, so the result is 5 - 3
    // = 2, where the dash stands. If only blanks or nothing follow, the result is the text's size,
    // which callers must not index.
    return text.size() - util::strip(text.substr(at)).size();
}

// Looks for four digits, a dash, two digits, a dash and two digits at any position. The
// neighbouring characters are not examined, so "12024-01-155" counts as well. The loop needs ten
// characters from `at` on, which keeps each index inside the text.
bool holds_date(std::string_view text) {
    const auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (!is_digit(text[at + k])) return false;
        return true;
    };
    for (std::size_t at = 0; at + 10 <= text.size(); ++at)
        if (digits(at, 4) && text[at + 4] == '-' && digits(at + 5, 2) && text[at + 7] == '-' && digits(at + 8, 2))
            return true;
    return false;
}

/// A range attribute's figure: "," removed, minus signs folded, trimmed, read as a number; None when
/// it reads as none.
Value attribute_figure(std::string_view raw) {
    std::string text = core::detail::minus_folded(raw);
    std::erase(text, ',');
    const auto x = frame::parse_number(util::strip(text));
    return x ? Value(*x) : Value();
}

Value optional_figure(const std::optional<double>& x) { return x ? Value(*x) : Value(); }

// Each blank separates, so two in a row yield an empty piece: "a  b" gives "a", "" and "b". There
// is at least one piece even for an empty text, and so the caller may use front() unchecked.
std::vector<std::string> split_at_blanks(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        pieces.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) return pieces;
        start = blank + 1;
    }
}

const util::Logger& logger() {
    static const util::Logger bound = util::unguarded_logger();
    return bound;
}

net::Headers snapshot_headers() {
    net::Headers headers;
    for (const auto& [name, value] : SNAPSHOT_HEADERS) headers.emplace_back(name, value);
    return headers;
}

/// The selectors of the panel reading, compiled once.
struct PanelSelectors {
    html::Selector panel = html::Selector::compile(".tabs__panel.marketIndices__details");
    html::Selector price = html::Selector::compile(".marketIndices__price");
    html::Selector date = html::Selector::compile(".marketIndices__date");
    html::Selector stats_item = html::Selector::compile(".stats_item");
    html::Selector metric_item = html::Selector::compile(".marketIndices__metric, .index__stat, .metric__item");
};

// Below each item, row and cell the parts are looked for in its own content and read from theirs: an
// item, label or row nested in another of its kind is read on its own (html/detail_parts.hpp).
namespace parts = html::detail;

using core::parse::detail::is_stats_item;
using core::parse::detail::is_stats_label;
using core::parse::detail::is_stats_value;

bool is_num_range(const xmlNode* n) { return parts::has_class(n, "numRange"); }
// These are the classes of the metric_item selector. The two lists must stay in step, because this
// test marks where a nested item begins while the selector finds the items themselves.
bool is_metric_item(const xmlNode* n) { return parts::has_any_class(n, {"marketIndices__metric", "index__stat", "metric__item"}); }
bool is_metric_label(const xmlNode* n) { return parts::has_any_class(n, {"label", "metric__label"}); }
bool is_metric_value(const xmlNode* n) { return parts::has_any_class(n, {"value", "metric__value"}); }

const PanelSelectors& selectors() {
    static const PanelSelectors compiled;
    return compiled;
}

// The name is compared as a plain string and not built into a selector, so quotes or brackets in
// it need no escaping. The match is exact, case included, and the first matching panel wins.
std::optional<html::Node> panel_of(const html::Document& doc, std::string_view index_name) {
    for (const auto& panel : doc.select(selectors().panel))
        if (panel.get("data-name") == index_name) return panel;
    return std::nullopt;
}

std::string label_text(const Value& label) { return label.is_text() ? label.as_text() : label.str(); }


}  // namespace

namespace detail {

// Accepts two figures joined by an em dash, "-" or "to", optionally followed by a third in
// brackets. "1,200 - 1,300 (1,250)" becomes "1200 - 1300 (1250)" and gives low 1200, high 1300 and
// current 1250. The whole text must fit this form; otherwise the result is nullopt.
std::optional<IndexRange> _extract_range_from_text(std::string_view text) {
    try {
        std::string folded = core::detail::minus_folded(text);
        // The commas go before anything is measured, so all positions below refer to the cleaned
        // text. `cleaned` is a view into `folded`, which must not change from here on.
        std::erase(folded, ',');
        const std::string_view cleaned = util::strip(folded);
        // A date such as 2024-01-15 also has digits on both sides of a dash and must not pass for
        // a range.
        if (holds_date(cleaned)) return std::nullopt;

        // figure_at is used as a length: 0 means that no figure starts there, otherwise the
        // position moves on by that many characters.
        const std::size_t n1 = figure_at(cleaned, 0);
        if (n1 == 0) return std::nullopt;
        std::size_t at = past_space(cleaned, n1);
        const std::string_view rest = cleaned.substr(at);
        if (rest.starts_with(kEmDash)) {
            at += kEmDash.size();
        } else if (rest.starts_with("-")) {
            at += 1;
        } else if (rest.starts_with("to")) {
            at += 2;
        } else {
            return std::nullopt;
        }
        at = past_space(cleaned, at);
        const std::size_t n2 = figure_at(cleaned, at);
        if (n2 == 0) return std::nullopt;
        const std::string_view second = cleaned.substr(at, n2);
        at += n2;

        std::optional<double> current;
        // After the second figure the text must end or go on with a bracket. A trailing unit or
        // word makes it no range at all, rather than a range with something ignored.
        if (at < cleaned.size()) {
            at = past_space(cleaned, at);
            if (at >= cleaned.size() || cleaned[at] != '(') return std::nullopt;
            const std::size_t n3 = figure_at(cleaned, at + 1);
            // The length is compared before the bracket is read, which keeps the index in range.
            // In "1200 - 1300 (1250)" the bracket opens at 12, so 12 + 1 + 4 + 1 = 18 equals the
            // size, and the character at 17 must be the closing one.
            if (n3 == 0 || at + 1 + n3 + 1 != cleaned.size() || cleaned[at + 1 + n3] != ')') return std::nullopt;
            current = frame::parse_number(cleaned.substr(at + 1, n3));
        }
        const auto low = frame::parse_number(cleaned.substr(0, n1));
        const auto high = frame::parse_number(second);
        // A falling pair such as "5 - 3" is refused, while equal ends are allowed. The current
        // figure is not compared with either end.
        if (!low || !high || *low > *high) return std::nullopt;
        return IndexRange{*low, *high, current};
    } catch (const std::exception& e) {
        logger().warning(fmt::format("Error extracting range from text '{}': {}", text, e.what()));
        return std::nullopt;
    }
}

// Metric items come first and table rows second, so a row with the same label replaces the item's
// value but keeps its place. On an error the entries already stored stay in `data`, and the caller
// carries on with them.
void _extract_additional_data(const html::Node& panel, IndexData& data) {
    try {
        for (const auto& item : panel.select(selectors().metric_item)) {
            xmlNode* label = parts::first_own(item.raw(), is_metric_item, is_metric_label);
            xmlNode* value = parts::first_own(item.raw(), is_metric_item, is_metric_value);
            if (label == nullptr || value == nullptr) continue;
            std::string key = parts::own_stripped_text(label, is_metric_label);
            std::string text = parts::own_stripped_text(value, is_metric_value);
            if (!key.empty() && !text.empty()) data.set(std::move(key), Value(std::move(text)));
        }
        // Every table's rows at any depth, tables in document order, a nested table's rows coming again
        // with that table: the first row naming a key places it and the last one met gives its value
        // (html/detail_parts.hpp). A row's cells are its own, each read from its own content.
        std::vector<xmlNode*> rows, cells;
        parts::rows_of_each_table(panel.raw(), rows);
        for (xmlNode* row : rows) {
            // `cells` is one buffer reused for all rows, so its pointers are used before the next
            // row is read.
            parts::row_data_cells(row, cells);
            if (cells.size() < 2) continue;
            std::string key = parts::cell_stripped_text(cells[0]);
            std::string text = parts::cell_stripped_text(cells[1]);
            if (!key.empty() && !text.empty()) data.set(std::move(key), Value(std::move(text)));
        }
    } catch (const std::exception& e) {
        logger().warning(fmt::format("Error extracting additional data: {}", e.what()));
    }
}

// The parts are read in a fixed order, and a later one overrides an earlier one that used the same
// key: name, price, date, stats items, then the additional data. If an error reaches the handler,
// even the "Index" entry is dropped, so an empty result tells the caller that the extraction
// failed.
IndexData _extract_index_data(const html::Node& panel, std::string_view index_name) {
    IndexData data;
    data.set("Index", Value(index_name));
    try {
        if (const auto price = panel.select_one(selectors().price)) {
            // The first piece is the price and the rest, joined again, the change: "1,000 +5
            // (0.5%)" gives "1,000" and "+5 (0.5%)". Both remain text. With a single piece there
            // is no "Change" entry.
            auto pieces = split_at_blanks(price->spaced_text());
            data.set("Price", Value(pieces.front()));
            if (pieces.size() > 1) {
                std::string change = pieces[1];
                for (std::size_t i = 2; i < pieces.size(); ++i) change += " " + pieces[i];
                data.set("Change", Value(std::move(change)));
            }
        }
        if (const auto date = panel.select_one(selectors().date)) data.set("Date", Value(date->stripped_text()));

        for (const auto& item : panel.select(selectors().stats_item)) {
            xmlNode* label_el = parts::first_own(item.raw(), is_stats_item, is_stats_label);
            xmlNode* value_el = parts::first_own(item.raw(), is_stats_item, is_stats_value);
            if (label_el == nullptr || value_el == nullptr) continue;
            const std::string label = parts::own_stripped_text(label_el, is_stats_label);
            const std::string value = parts::own_spaced_text(value_el, is_stats_value);
            data.set(label, Value(value));
            // A range element's figures win; the text is read only without one.
            if (xmlNode* range_el = parts::first_own(item.raw(), is_stats_item, is_num_range)) {
                const html::Node range(range_el);
                // On an item labelled "Day Range", data-low is stored as "Day Range low". An
                // absent attribute adds no key, whereas one that does not read as a number adds
                // its key with None.
                for (const auto word : kRangeWords)
                    if (const auto attr = range.get("data-" + std::string(word)))
                        data.set(label + " " + std::string(word), attribute_figure(*attr));
            } else if (value.find(kEmDash) != std::string::npos || value.find('-') != std::string::npos) {
                // The dash test is merely a cheap filter: a negative figure such as "-12" passes
                // it too, but is no range and keeps just its plain value.
                if (const auto r = _extract_range_from_text(value)) {
                    data.set(label + " low", Value(r->low));
                    data.set(label + " high", Value(r->high));
                    data.set(label + " current", optional_figure(r->current));
                }
            }
        }
        // Runs last, so labels found here override those set above.
        _extract_additional_data(panel, data);
        return data;
    } catch (const std::exception& e) {
        logger().error(fmt::format("Error extracting data from panel: {}", e.what()));
        return IndexData();
    }
}

// Makes one row of each entry except "Index", and joins the range figures to the row of their
// stem. "Day Range low" thus fills the LOW cell of "Day Range" and also remains a row of its own.
// The result is nullopt when there is no metric to list.
std::optional<DataFrame> _create_index_dataframe(const IndexData& data, std::string_view /*index_name*/) {
    try {
        if (data.empty()) return std::nullopt;
        // The range keys of every stem ("<stem> low", "<stem> high", "<stem> current"), gathered in one
        // pass, so each key then costs one look-up in a table of the few stems that have them.
        struct RangeKeys {
            const Value* low = nullptr;
            const Value* high = nullptr;
            const Value* current = nullptr;
        };
        static constexpr std::pair<std::string_view, const Value* RangeKeys::*> kWords[] = {
            {" low", &RangeKeys::low}, {" high", &RangeKeys::high}, {" current", &RangeKeys::current}};
        // The keys are views into the entries' strings and the slots point at the entries' values,
        // so the map is valid only while `data` lives unchanged. The size test in the loop keeps a
        // key that is nothing but a range word from producing an empty stem.
        std::unordered_map<std::string_view, RangeKeys> ranges;
        for (const auto& [key, value] : data.entries())
            for (const auto& [word, slot] : kWords)
                if (key.size() > word.size() && std::string_view(key).ends_with(word))
                    ranges[std::string_view(key).substr(0, key.size() - word.size())].*slot = &value;

        const std::size_t n = data.size();
        std::vector<std::string> metrics;
        std::vector<Value> values, lows, highs, currents;
        metrics.reserve(n);
        values.reserve(n);
        lows.reserve(n);
        highs.reserve(n);
        currents.reserve(n);
        const auto figure = [](const Value* v) { return v ? *v : Value(); };
        for (const auto& [key, value] : data.entries()) {
            // "Index" names the panel and is no metric. Since the extraction sets it first, data
            // holding nothing else ends in the metrics.empty() test below.
            if (key == "Index") continue;
            metrics.push_back(key);
            values.push_back(value);
            const auto it = ranges.find(key);
            // A key without range entries gets three null pointers, which become None; each pass
            // therefore adds one element to all five vectors, as the columns need equal lengths.
            const RangeKeys found = it == ranges.end() ? RangeKeys{} : it->second;
            lows.push_back(figure(found.low));
            highs.push_back(figure(found.high));
            currents.push_back(figure(found.current));
        }
        if (metrics.empty()) return std::nullopt;
        frame::ColumnList columns;
        columns.emplace_back("METRIC", Column::text(std::move(metrics)));
        columns.emplace_back("VALUE", Column::from_values(std::move(values)));
        columns.emplace_back("LOW", Column::from_values(std::move(lows)));
        columns.emplace_back("HIGH", Column::from_values(std::move(highs)));
        columns.emplace_back("CURRENT", Column::from_values(std::move(currents)));
        return DataFrame::from_columns(std::move(columns)).set_index("METRIC");
    } catch (const std::exception& e) {
        logger().error(fmt::format("Error creating DataFrame: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace detail

std::optional<Output> get_benchdossier(std::string_view index_name, std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info(fmt::format("Fetching detailed index snapshot for {}", index_name));
        // The request does not depend on the index: the name serves only afterwards, to choose a
        // panel within the page.
        const net::Response response = endpoints::detail::direct_get(constants::portal_base_url(), snapshot_headers());
        const html::Document doc = html::parse(response.text);
        const auto panel = panel_of(doc, index_name);
        if (!panel) {
            log.error(fmt::format("No data found for index: {}", index_name));
            return std::nullopt;
        }
        const detail::IndexData data = detail::_extract_index_data(*panel, index_name);
        // A successful extraction holds at least "Index", so this is the case where it threw.
        if (data.empty()) {
            log.warning(fmt::format("No data extracted for index {}", index_name));
            return std::nullopt;
        }
        auto table = detail::_create_index_dataframe(data, index_name);
        if (!table || table->num_rows() == 0) {
            log.warning(fmt::format("Failed to create DataFrame for index {}", index_name));
            return std::nullopt;
        }
        DataFrame metrics = core::utils::beautify_dataframe(*table);
        const std::size_t rows = metrics.num_rows();
        Output out = shaped_or_throw(std::move(metrics), format);
        log.info(fmt::format("Successfully fetched detailed index snapshot for {}: {} metrics", index_name, rows));
        return out;
    } catch (const net::RequestError& e) {
        log.error(fmt::format("Request failed for index {}: {}", index_name, e.what()));
        return std::nullopt;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching detailed index snapshot for {}: {}", index_name, e.what()));
        return std::nullopt;
    }
}

// Calls get_benchdossier for each code of DETAILED_INDICES in turn, so the page is requested once
// per code. The result is nullopt only if no code gave a table or the joining or shaping fails.
std::optional<Output> get_all_benchglance_detailed(std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info("Fetching detailed snapshot for all indices");
        std::vector<DataFrame> tables;
        for (const auto code : DETAILED_INDICES) {
            try {
                // The "dataframe" format is needed here whatever the caller asked for, because
                // table() is read from the output; the caller's format applies to the joined
                // table.
                auto snapshot = get_benchdossier(code, "dataframe");
                if (!snapshot || snapshot->table().num_rows() == 0) continue;
                DataFrame table = std::move(*snapshot).table();
                // INDEX is added as a column and reset_index turns METRIC into one too, because
                // both must be ordinary columns for the set_index after joining.
                table.set("INDEX", Value(code));
                tables.push_back(table.reset_index());
            } catch (const std::exception& e) {
                log.warning(fmt::format("Failed to get data for {}: {}", code, e.what()));
            }
        }
        if (tables.empty()) {
            log.warning("No detailed index data retrieved");
            return std::nullopt;
        }
        // Each table brings its own row numbers starting anew, so they are dropped and the joined
        // rows numbered afresh.
        DataFrame joined = frame::concat(tables, {.ignore_index = true});
        if (joined.contains("INDEX") && joined.contains("METRIC"))
            joined = joined.set_index({"INDEX", "METRIC"});
        else
            log.warning("Missing required columns for multi-index setup");
        Output out = shaped_or_throw(std::move(joined), format);
        log.info(fmt::format("Successfully fetched detailed snapshot for {} indices", tables.size()));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching detailed snapshot for all indices: {}", e.what()));
        return std::nullopt;
    }
}

// Without a list the default indices are compared. An empty list is taken as it is, so no index is
// fetched and the result is nullopt. A code given twice is fetched twice and gives two rows.
std::optional<Output> get_index_comparison(const std::optional<std::vector<std::string>>& indices,
                                           std::string_view format) {
    const util::Logger& log = logger();
    try {
        const std::vector<std::string> codes =
            indices ? *indices
                    : std::vector<std::string>(std::begin(DEFAULT_COMPARISON_INDICES), std::end(DEFAULT_COMPARISON_INDICES));
        log.info("Getting comparison data for indices: " + util::repr_list(codes));
        std::vector<Value::Map> rows;
        for (const auto& code : codes) {
            try {
                const auto snapshot = get_benchdossier(code, "dataframe");
                if (!snapshot || snapshot->table().num_rows() == 0) continue;
                const DataFrame& table = snapshot->table();
                const Column& value = table.column("VALUE");
                // IndexData serves as an ordered map here: metrics keep the table's order, and a
                // label that occurs twice keeps its last value. INDEX is set after the metrics, so
                // the code prevails over a metric of that name.
                detail::IndexData row;
                for (std::size_t i = 0; i < table.num_rows(); ++i) row.set(label_text(table.index().label(i)), value.at(i));
                row.set("INDEX", Value(code));
                rows.emplace_back(row.entries().begin(), row.entries().end());
            } catch (const std::exception& e) {
                log.warning(fmt::format("Failed to get comparison data for {}: {}", code, e.what()));
            }
        }
        if (rows.empty()) {
            log.warning("No comparison data retrieved");
            return std::nullopt;
        }
        // Each record becomes a row labelled by its code, with the metrics as columns. This is the
        // layout of get_all_benchglance_detailed turned on its side, and it carries just the VALUE
        // column, not LOW, HIGH or CURRENT.
        DataFrame table = DataFrame::from_records(rows).set_index("INDEX");
        const std::size_t count = table.num_rows();
        Output out = shaped_or_throw(std::move(table), format);
        log.info(fmt::format("Successfully created comparison for {} indices", count));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error creating index comparison: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::benchdossier
