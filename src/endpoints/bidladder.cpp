#include "halvane/endpoints/bidladder.hpp"

#include "core/detail_codepick.hpp"
#include "core/detail_parsers.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::endpoints::bidladder {

using frame::Column;
using frame::DataFrame;

namespace {

constexpr double kTimeout = 30.0;
constexpr double kOrderBookTtl = 30.0;
constexpr double kSymbolsTtl = 300.0;

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.bidladder");
    return bound;
}

std::string page_text(double ttl) {
    const auto text = core::fetchers::fetch_html(constants::BIDLADDER_URL(), kTimeout, ttl);
    return text ? *text : std::string();
}

DataFrame symbol_table(std::vector<std::string> symbols, std::vector<std::string> names, std::vector<std::string> tags,
                       std::vector<std::int64_t> positions) {
    return DataFrame::from_columns({{"Symbol", Column::text(std::move(symbols))},
                                    {"Name", Column::text(std::move(names))},
                                    {"Tag", Column::text(std::move(tags))}},
                                   frame::Index(Column::int64(std::move(positions))));
}

/// The rows of the symbol `key` (upper case). With the reader's record of codes: the rows labelled
/// `key` as their own code, else the rows recorded with the code `key` (tagged or not), else the rows
/// whose label the page shows as `key` ("ABCXD" for "ABC" tagged XD). So "ABC" never takes a listed
/// "ABCNC", nor "ABCNC" the row of "ABC" tagged NC. Without a record (a table built by hand): the rows
/// labelled `key`.
DataFrame symbol_rows(const DataFrame& table, const std::string& key) {
    namespace pd = core::parsers::detail;
    const auto codes = pd::recorded_codes(table);
    if (!codes) return table.filter(table.index().isin({frame::Value(key)}));
    // A record implies one level of texts without a missing label.
    const auto labels = table.index().level(0).text_data();
    const auto where = [&](auto match) {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (match(i)) rows.push_back(i);
        return rows;
    };
    auto rows = where([&](std::size_t i) { return labels[i] == key && pd::labelled_by_own_code(codes, i, labels[i]); });
    if (rows.empty()) rows = where([&](std::size_t i) { return (*codes)[i].entry && (*codes)[i].symbol == key; });
    if (rows.empty()) rows = where([&](std::size_t i) { return labels[i] == key; });
    return pd::take_recorded_rows(table, rows, codes);
}

}  // namespace

std::optional<Output> get_orderbook(std::optional<std::string_view> symbol, std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info("Fetching bidladder data");
        DataFrame table = core::parsers::parse_bidladder_html(page_text(kOrderBookTtl));
        if (table.empty()) {
            log.warning("No bidladder data parsed");
            return std::nullopt;
        }
        if (symbol && !symbol->empty()) {
            table = symbol_rows(table, frame::upper_text(*symbol));
            if (table.empty()) {
                log.warning(fmt::format("No order book data found for symbol {}", *symbol));
                return std::nullopt;
            }
        }
        DataFrame beautified = core::utils::beautify_dataframe(table);
        const std::size_t rows = beautified.num_rows();
        Output result = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched bidladder data: {} entries", rows));
        return result;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching bidladder data: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_symbol_orderbook(std::string_view symbol, std::string_view format) {
    return get_orderbook(symbol, format);
}

namespace detail {

std::optional<DataFrame> _parse_symbols_html(const html::Document& soup) {
    const auto table = soup.find("table");
    if (!table) return std::nullopt;
    namespace parts = html::detail;
    std::vector<std::string> symbols, names, tags;
    std::vector<std::int64_t> positions;
    // Every row below the table, a nested table's rows on their own, and each row's own td cells, read
    // from their own content (html/detail_parts.hpp): a row holding a nested table does not take that
    // table's cells or text as well.
    std::vector<xmlNode*> rows, cells;
    parts::table_rows(table->raw(), rows, parts::Rows::every);
    std::int64_t position = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        parts::row_data_cells(rows[r], cells);
        if (cells.empty()) continue;
        const core::codepick::SymbolCell code = core::detail::symbol_of_own_cell(cells.front());
        std::string name;
        if (xmlNode* link = parts::first_own(cells.front(), parts::is_table_part,
                                             [](const xmlNode* n) { return parts::is_element_named(n, "a"); }))
            name = frame::strip_text(html::Node(link).get("data-title").value_or(""));
        if (name.empty() && cells.size() >= 2) name = parts::cell_stripped_text(cells[1]);
        // Every record counts for the row positions; those without a code are left out below.
        const std::int64_t at = position++;
        if (frame::strip_text(code.symbol).empty()) continue;
        std::string tag;
        for (std::size_t t = 0; t < code.tags.size(); ++t) tag += (t ? "," : "") + code.tags[t];
        symbols.push_back(code.symbol);
        names.push_back(std::move(name));
        tags.push_back(std::move(tag));
        positions.push_back(at);
    }
    return symbol_table(std::move(symbols), std::move(names), std::move(tags), std::move(positions));
}

}  // namespace detail

DataFrame get_symbols() {
    const util::Logger& log = logger();
    try {
        const html::Document soup = html::parse(page_text(kSymbolsTtl));
        auto read = detail::_parse_symbols_html(soup);
        if (!read) {
            log.warning("No table found in bidladder HTML");
            return symbol_table({}, {}, {}, {});
        }
        log.info(fmt::format("Successfully extracted {} symbols from bidladder", read->num_rows()));
        return std::move(*read);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching symbols from bidladder: {}", e.what()));
        return symbol_table({}, {}, {}, {});
    }
}

}  // namespace halvane::endpoints::bidladder
