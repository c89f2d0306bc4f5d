#include "halvane/endpoints/company.hpp"

#include "core/detail_parse.hpp"
#include "core/detail_stats.hpp"
#include "endpoints/detail_company.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/parse.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/log.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace halvane::endpoints::company {

using core::parse::clean_text;
using core::parse::detail::is_stats_item;
using core::parse::detail::is_stats_label;
using core::parse::detail::is_stats_value;
using core::parse::detail::part_text;
using core::parse::detail::put;
using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.company");
    return bound;
}

// Each part of the page is read from its own content (html/detail_parts.hpp): an item nested in an
// item of its kind, a row in a nested table, a label in a label is read on its own, so every node is
// read a bounded number of times however the page nests.
namespace parts = html::detail;

bool is_section(const xmlNode* n) { return parts::has_any_class(n, {"quote-section", "market-data", "trading-info"}); }
bool is_item(const xmlNode* n) { return parts::has_any_class(n, {"metric", "data-item", "stat"}); }
bool is_label(const xmlNode* n) { return parts::has_any_class(n, {"label", "metric-label", "stat-label"}); }
bool is_value(const xmlNode* n) { return parts::has_any_class(n, {"value", "metric-value", "stat-value"}); }

const html::Selector& sections() {
    static const html::Selector selector = html::Selector::compile(".quote-section, .market-data, .trading-info");
    return selector;
}

// The bid/ask key a label names, by the first rule that matches; none for other labels.
std::optional<std::string_view> bid_ask_key(std::string_view label) {
    const std::string lower = frame::lower_text(label);
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    if (has("bid") && has("price")) return "BID_PRICE";
    if (has("ask") && has("price")) return "ASK_PRICE";
    if (has("bid") && has("volume")) return "BID_VOLUME";
    if (has("ask") && has("volume")) return "ASK_VOLUME";
    return std::nullopt;
}

void store_bid_ask(Value::Map& out, const std::string& label, const std::string& value) {
    if (label.empty() || value.empty()) return;
    if (const auto key = bid_ask_key(label)) put(out, std::string(*key), core::parse::to_value(core::parse::parse_number(value)));
}

}  // namespace

namespace detail {

std::optional<Value::Map> _extract_bid_ask_data(const html::Document& soup) {
    const auto& log = logger();
    try {
        Value::Map out;
        for (const auto& item : soup.find_all(html::Match{.class_name = "stats_item"})) {
            const auto label = part_text(item.raw(), is_stats_item, is_stats_label);
            const auto value = part_text(item.raw(), is_stats_item, is_stats_value);
            if (!label || !value) continue;
            store_bid_ask(out, *label, *value);
        }
        // Every table's rows at any depth, tables in document order, a nested table's rows coming again
        // with that table: the first row naming a key places it and the last one met gives its value
        // (html/detail_parts.hpp). A row's cells are its own, each read from its own content.
        std::vector<xmlNode*> rows, cells;
        parts::rows_of_each_table(soup.root().raw(), rows);
        for (xmlNode* row : rows) {
            parts::row_cells(row, cells);
            if (cells.size() < 2) continue;
            store_bid_ask(out, clean_text(parts::cell_text(cells[0])), clean_text(parts::cell_text(cells[1])));
        }
        if (out.empty()) {
            for (const auto* key : {"BID_PRICE", "ASK_PRICE", "BID_VOLUME", "ASK_VOLUME"}) out.emplace_back(key, Value());
        }
        return out;
    } catch (const std::exception& e) {
        log.error(std::string("Error extracting bid/ask data: ") + e.what());
        return std::nullopt;
    }
}

std::optional<Value::Map> _extract_additional_quote_data(const html::Document& soup) {
    const auto& log = logger();
    try {
        core::parse::detail::MapBuilder out;
        std::vector<xmlNode*> items;
        for (const auto& section : soup.select(sections())) {
            // The section's own items: those of a nested section are read with it.
            parts::all_own(section.raw(), is_section, is_item, items);
            for (xmlNode* item : items) {
                auto label = part_text(item, is_item, is_label);
                const auto value = part_text(item, is_item, is_value);
                if (!label || !value || label->empty() || value->empty()) continue;
                out.put(std::move(*label), core::parse::detail::read_quote_value(*value).value_or(Value()));
            }
        }
        if (out.empty()) return std::nullopt;
        return out.take();
    } catch (const std::exception& e) {
        log.error(std::string("Error extracting additional quote data: ") + e.what());
        return std::nullopt;
    }
}

std::optional<Value::Map> _extract_comprehensive_quote_data(const html::Document& soup, std::string_view symbol) {
    const auto& log = logger();
    try {
        core::parse::detail::MapBuilder record;
        record.put("SYMBOL", Value(symbol));
        record.merge(core::parse::extract_stats_items(soup));
        if (const auto bid_ask = _extract_bid_ask_data(soup)) record.merge(*bid_ask);
        if (const auto additional = _extract_additional_quote_data(soup)) record.merge(*additional);
        // Placeholders and numbers that did not read are no quote: a page without a value is none.
        const bool has_value = std::any_of(record.map().begin(), record.map().end(), [](const auto& entry) {
            return entry.first != "SYMBOL" && !entry.second.is_none();
        });
        if (!has_value) return std::nullopt;
        return record.take();
    } catch (const std::exception& e) {
        log.error(std::string("Error extracting comprehensive quote data: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace detail

std::optional<Output> get_quote(std::string_view symbol, std::string_view format) {
    const auto& log = logger();
    try {
        std::string normalized_symbol;
        try {
            normalized_symbol = core::utils::validate_symbol(symbol);
        } catch (const ValueError&) {
            log.error(fmt::format("Invalid symbol: {}", symbol));
            return std::nullopt;
        }
        log.info("Fetching quote data for " + normalized_symbol);
        const auto soup = core::fetch::get_html(endpoints::detail::company_page_url(normalized_symbol));
        if (!soup) {
            log.error("Failed to fetch HTML for " + normalized_symbol);
            return std::nullopt;
        }
        const auto record = detail::_extract_comprehensive_quote_data(*soup, normalized_symbol);
        if (!record) {
            log.warning("No quote data found for " + normalized_symbol);
            return std::nullopt;
        }
        frame::DataFrame table = frame::DataFrame::from_records({*record}).set_index("SYMBOL");
        table = core::utils::beautify_dataframe(table, normalized_symbol);
        // Converted before the success line, so a failed conversion is reported as the failure it is.
        Output out = endpoints::detail::shaped_or_throw(std::move(table), format);
        log.info("Successfully fetched quote data for " + normalized_symbol);
        return out;
    } catch (const ValueError& e) {
        log.error(fmt::format("Invalid symbol {}: {}", symbol, e.what()));
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching quote for {}: {}", symbol, e.what()));
    }
    return std::nullopt;
}

QuoteBatch get_quote_batch(const std::vector<std::string>& symbols, std::string_view format) {
    const auto& log = logger();
    QuoteBatch out;
    std::unordered_map<std::string, std::size_t> position;
    for (const auto& symbol : symbols) {
        std::optional<Output> result;
        try {
            result = get_quote(symbol, format);
        } catch (const std::exception& e) {
            log.error(fmt::format("Error fetching quote for {}: {}", symbol, e.what()));
        }
        const auto [it, added] = position.try_emplace(symbol, out.size());
        if (added) out.emplace_back(symbol, std::move(result));
        else out[it->second].second = std::move(result);
    }
    return out;
}

}  // namespace halvane::endpoints::company
