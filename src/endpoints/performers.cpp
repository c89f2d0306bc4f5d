/*
 * Produces ranked stock tables for a category of performers. The main path validates the category,
 * fetches one page that carries the lists of every category, picks the wanted list, tidies it and
 * shapes it into the requested format; three small entries fix the category. Ordinary exceptions
 * are logged and become an empty optional, so callers test the result rather than catch. The
 * detail functions read the same kind of table from a parsed page or a JSON payload, without
 * fetching.
 */
#include "halvane/endpoints/performers.hpp"

#include "core/detail_parsers.hpp"
#include "endpoints/detail_output.hpp"
#include "endpoints/detail_payload.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace halvane::endpoints::performers {

namespace parsers = core::parsers;
using frame::DataFrame;
using frame::Value;

namespace {

constexpr double kTimeout = 30.0;
constexpr double kTtl = 30.0;

// The module binds the library logger without the guard: it removes no sink.
util::Logger logger() { return util::unguarded_logger(); }

// An unknown category gives an empty view rather than an error; get_performers checks the category
// before it relies on this.
std::string_view list_key(std::string_view category) {
    for (const auto& [name, key] : CATEGORY_MAP)
        if (name == category) return key;
    return {};
}

/// The table under `key`, or the empty table when the result has none.
DataFrame list_of(parsers::PerformerTables&& tables, std::string_view key) {
    // Taking the tables as an rvalue lets the first match be moved out instead of copied; the rest
    // are discarded with the argument.
    for (auto& [k, table] : tables)
        if (k == key) return std::move(table);
    return DataFrame();
}

// Maps a category to its table's place on the page: active first, decliners third. Every other
// text, unknown ones included, falls to the second place.
std::size_t table_position(std::string_view category) {
    if (category == "active") return 0;
    if (category == "decliners") return 2;
    return 1;
}

}  // namespace

std::optional<Output> get_performers(std::string_view category, std::string_view format) {
    const util::Logger log = logger();
    try {
        // Checked before the request, so a wrong category costs no fetch. The exception serves
        // only to reach the ValueError handler below, and the caller sees nullopt.
        if (std::find(std::begin(VALID_CATEGORIES), std::end(VALID_CATEGORIES), category) == std::end(VALID_CATEGORIES))
            throw ValueError(fmt::format("Invalid category: {}. Use one of: {}", category,
                                         util::repr_list({VALID_CATEGORIES[0], VALID_CATEGORIES[1], VALID_CATEGORIES[2]})));
        log.info(fmt::format("Fetching top performers data for category: {}", category));
        const auto text = core::fetchers::fetch_html(constants::PERFORMERS_URL(), kTimeout, kTtl);
        // The whole page is parsed and one list kept. A null text is parsed as an empty page, and
        // a list that is absent comes back as an empty table, caught by the next check.
        DataFrame table = list_of(parsers::parse_performers_html(text ? std::string_view(*text) : ""), list_key(category));
        if (table.empty()) {
            log.warning(fmt::format("No performers data parsed for category {}", category));
            return std::nullopt;
        }
        DataFrame beautified = core::utils::beautify_dataframe(table);
        // Read before the table is moved into the shaping call, for the log line after it.
        const std::size_t rows = beautified.num_rows();
        Output result = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched performers data for {}: {} stocks", category, rows));
        return result;
    } catch (const ValueError& e) {
        log.error(fmt::format("Invalid category {}: {}", category, e.what()));
        return std::nullopt;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching performers data for {}: {}", category, e.what()));
        return std::nullopt;
    }
}

// Gainers are requested under the category name "advancers", and losers below under "decliners".
std::optional<Output> get_top_gainers(std::string_view format) { return get_performers("advancers", format); }
std::optional<Output> get_top_losers(std::string_view format) { return get_performers("decliners", format); }
std::optional<Output> get_most_active(std::string_view format) { return get_performers("active", format); }

namespace detail {

std::optional<DataFrame> _parse_performers_html(const html::Document& soup, std::string_view category) {
    const util::Logger log = logger();
    try {
        const auto tables = soup.find_all("table");
        if (tables.empty()) {
            log.warning("No tables found in performers HTML");
            return std::nullopt;
        }
        const std::size_t position = table_position(category);
        // The position is fixed by category, not found by heading, so a page with fewer tables
        // must be caught before indexing. With two tables, "decliners" asks for position 2 and
        // gets nothing.
        if (position >= tables.size()) {
            log.warning(fmt::format("Table index {} not found for category {}", position, category));
            return std::nullopt;
        }
        auto read = frame::read_html(tables[position], {.keep_text = true});
        if (read.empty()) {
            log.warning("No data extracted from performers table");
            return std::nullopt;
        }
        // front() is valid only after the emptiness check above; this one catches a table that was
        // read but has no rows.
        if (read.front().num_rows() == 0) {
            log.warning("Empty DataFrame extracted from performers table");
            return std::nullopt;
        }
        DataFrame df = parsers::detail::clean_performers_table(std::move(read.front()));
        log.info(fmt::format("Successfully parsed performers HTML for {}: {} stocks", category, df.num_rows()));
        return df;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing performers HTML: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<DataFrame> _parse_performers_data(const Json& data, std::string_view category) {
    const util::Logger log = logger();
    try {
        // The pointer refers into data rather than to a copy, and is null when there is no such
        // member.
        const Json* rows = endpoints::detail::data_member(data);
        if (!rows) {
            log.warning("No 'data' key found in performers response");
            return std::nullopt;
        }
        // Two shapes are accepted: {"data": [...]} is used as it stands, while {"data": {"active":
        // [...]}} is narrowed to the list under the category's name.
        if (rows->is_object()) {
            // A "data" object holds the lists by category; one without this category holds none of its rows.
            const auto list = rows->find(std::string(category));
            if (list == rows->end()) {
                log.warning(fmt::format("No '{}' key found in performers response", category));
                return std::nullopt;
            }
            // Repoints to the inner list, still inside data, so both shapes share the code below.
            rows = &*list;
        }
        // The requested category is passed along as the CATEGORY value, since a plain list does
        // not say which category it belongs to.
        auto read = parsers::detail::payload_table(*rows, parsers::detail::PERFORMER_PAYLOAD_COLUMNS, "SYMBOL", {},
                                                   {{"CATEGORY", Value(category)}});
        // Missing columns only cause a warning; the table is returned all the same.
        if (!read.missing.empty())
            log.warning(fmt::format("Missing columns in performers data: {}", util::repr_list(read.missing)));
        return std::move(read.table);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing performers data: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace halvane::endpoints::performers
