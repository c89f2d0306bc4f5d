/*
 * Turns a company page into a map from tab name to that tab's labelled values, or into a table of
 * them. get_snapshot validates the symbol, fetches the page and hands the parsed document to
 * _extract_snapshot_data, which walks from panel to block to item and lets _parse_snapshot_value
 * give a type to the text it finds. The map goes back as it is unless the format asks for a table,
 * which _snapshot_dict_to_dataframe builds with one row per value. A failed step is logged and
 * comes back as nullopt, so callers test the result rather than catch.
 */
#include "halvane/endpoints/snapshot.hpp"

#include "core/detail_parse.hpp"
#include "endpoints/detail_company.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/parse.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <vector>

namespace halvane::endpoints::snapshot {

using core::parse::clean_text;
using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.snapshot");
    return bound;
}

// Both separators include their spaces, so a leading minus or a hyphen inside a word does not
// count as a range.
constexpr std::string_view kRange = " - ";
constexpr std::string_view kEmRange = " \u2014 ";

// Parts between separators, empty ones kept.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    // The parts are views into the given text, which must outlive them. A text without the
    // separator comes back as one part, and "1 - " gives "1" and an empty part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

namespace detail {

// The order of the tests decides the type: nothing, percentage, range, number, then plain text. A
// percent sign is looked for before a range, so "1% - 2%" goes to parse_percentage and not to the
// range branch.
Value _parse_snapshot_value(std::string_view label, std::string_view value) {
    logger();  // the module binds its logger on its first use
    if (value.empty()) return Value();
    const std::string_view trimmed = util::strip(value);
    if (trimmed == "-") return Value();
    // A label holding "change" in upper or lower case is enough, so such a value is read as a
    // percentage even when it has no percent sign.
    if (value.find('%') != std::string_view::npos || frame::lower_text(label).find("change") != std::string::npos)
        return core::parse::to_value(core::parse::parse_percentage(value));
    if (value.find(kRange) != std::string_view::npos || value.find(kEmRange) != std::string_view::npos) {
        // One separator is left after this, so a single split serves both spellings. The parts
        // point into unified, which therefore has to stay alive while they are read.
        const std::string unified = frame::replace_all(value, kEmRange, kRange);
        const auto parts = split(unified, kRange);
        // Three parts, or a side that is no number, are no range; the value then falls through to
        // the number test and at last to text.
        if (parts.size() == 2) {
            const auto low = core::parse::parse_number(util::strip(parts[0]));
            const auto high = core::parse::parse_number(util::strip(parts[1]));
            if (low && high) return Value(Value::List{core::parse::to_value(low), core::parse::to_value(high)});
        }
    }
    if (core::parse::detail::has_digit(value)) {
        if (const auto number = core::parse::parse_number(value)) return core::parse::to_value(number);
    }
    return Value(trimmed);
}

std::optional<Value::Map> _extract_snapshot_data(const html::Document& soup, std::string_view /*symbol*/) {
    const auto& log = logger();
    try {
        core::parse::detail::MapBuilder snapshot;
        const auto panels = soup.find_all("div", {.class_name = "tabs__panel"});
        if (panels.empty()) {
            log.warning("No tabs found on company page");
            return std::nullopt;
        }
        // Panels, blocks, items and their labels and values are each read from their own content: one
        // nested in another of its kind is read on its own (html/detail_parts.hpp).
        namespace parts = html::detail;
        const auto is_panel = parts::div_of_class("tabs__panel");
        const auto is_block = parts::div_of_class("stats");
        const auto is_item = parts::div_of_class("stats_item");
        const auto is_label = parts::div_of_class("stats_label");
        const auto is_value = parts::div_of_class("stats_value");
        // The same two vectors serve all panels and blocks. After an all_own call they must hold
        // that call's matches alone, or nodes of an earlier panel would be read again.
        std::vector<xmlNode*> blocks, items;
        for (const auto& panel : panels) {
            auto tab_name = panel.get("data-name");
            // The name is the key in the result, so a panel without one has nowhere to go and is
            // skipped.
            if (!tab_name || tab_name->empty()) continue;
            core::parse::detail::MapBuilder stats;
            parts::all_own(panel.raw(), is_panel, is_block, blocks);
            for (xmlNode* block : blocks) {
                parts::all_own(block, is_block, is_item, items);
                for (xmlNode* item : items) {
                    xmlNode* label_node = parts::first_own(item, is_item, is_label);
                    xmlNode* value_node = parts::first_own(item, is_item, is_value);
                    if (label_node == nullptr || value_node == nullptr) continue;
                    std::string label = clean_text(parts::own_text(label_node, is_label));
                    const std::string value = clean_text(parts::own_text(value_node, is_value));
                    if (label.empty() || value.empty()) continue;
                    // Parsed in a statement of its own because it reads the label, which the next
                    // line moves away. In one call the order of the two arguments would be open.
                    Value parsed = _parse_snapshot_value(label, value);
                    stats.put(std::move(label), std::move(parsed));
                }
            }
            // A tab that yields no value is left out, so an empty snapshot below means that no tab
            // had any.
            if (!stats.empty()) snapshot.put(std::move(*tab_name), Value(stats.take()));
        }
        if (snapshot.empty()) return std::nullopt;
        return snapshot.take();
    } catch (const std::exception& e) {
        log.error(std::string("Error extracting snapshot data: ") + e.what());
        return std::nullopt;
    }
}

// Each tab's value must itself be a map, as _extract_snapshot_data builds it, because as_map is
// called on it without a test.
frame::DataFrame _snapshot_dict_to_dataframe(const Value::Map& snapshot_data, std::string_view symbol) {
    logger();  // the module binds its logger on its first use
    std::vector<Value::Map> rows;
    for (const auto& [tab, stats] : snapshot_data) {
        for (const auto& [label, value] : stats.as_map())
            rows.push_back({{"SYMBOL", Value(symbol)}, {"TAB", Value(tab)}, {"METRIC", Value(label)}, {"VALUE", value}});
    }
    // Without rows there would be no columns for set_index to find.
    if (rows.empty()) return frame::DataFrame();
    const frame::DataFrame table = frame::DataFrame::from_records(rows).set_index({"SYMBOL", "TAB", "METRIC"});
    return core::utils::beautify_dataframe(table);
}

}  // namespace detail

std::optional<Snapshot> get_snapshot(std::string_view symbol, std::string_view format) {
    const auto& log = logger();
    try {
        std::string validated;
        // Caught apart from the outer handler so that a bad symbol is logged as such and no fetch
        // is tried.
        try {
            validated = core::utils::validate_symbol(symbol);
        } catch (const ValueError&) {
            log.error(fmt::format("Invalid symbol: {}", symbol));
            return std::nullopt;
        }
        log.info("Fetching snapshot data for " + validated);
        const auto soup = core::fetch::get_html(endpoints::detail::company_page_url(validated));
        if (!soup) {
            log.error("Failed to fetch HTML for " + validated);
            return std::nullopt;
        }
        auto data = detail::_extract_snapshot_data(*soup, validated);
        if (!data || data->empty()) {
            log.warning("No snapshot data found for " + validated);
            return std::nullopt;
        }
        log.info(fmt::format("Successfully fetched snapshot data for {}: {} tabs", validated, data->size()));
        // Only this exact word gives a table; any other format, an unknown one included, gives the
        // map.
        if (format == "dataframe") return Snapshot(detail::_snapshot_dict_to_dataframe(*data, validated));
        return Snapshot(std::move(*data));
    } catch (const std::exception& e) {
        // Logs the symbol as the caller gave it, since validated belongs to the try block and is
        // out of scope here.
        log.error(fmt::format("Error fetching snapshot for {}: {}", symbol, e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::snapshot
