/*
 * Produces constituent tables for indices: a code is checked against the portal's current list,
 * its page is fetched, parsed and tidied, and the table is shaped into the requested format.
 * Ordinary exceptions are logged and turned into an empty optional, so callers test the result
 * instead of catching. The bulk entry repeats this path for each listed code. The functions in
 * detail take an already parsed page or JSON value and follow the same convention of logging and
 * returning nothing.
 */
#include "halvane/endpoints/indices.hpp"

#include "endpoints/detail_output.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace halvane::endpoints::indices {

namespace {

constexpr double kTimeout = 30.0;
constexpr double kTtl = 300.0;

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.indices");
    return bound;
}

// Matches the whole code exactly, including letter case, with a linear scan over the pairs.
bool is_live(const core::utils::IndexCodes& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(), [&](const auto& entry) { return entry.first == code; });
}

// The kind of a JSON value that allows no member test, as the message names it.
std::string_view json_kind(const Json& j) {
    // The caller has already ruled out objects, arrays and strings, so the last return is left for
    // floating-point numbers. Unsigned values count as integers here.
    if (j.is_null()) return "NoneType";
    if (j.is_boolean()) return "bool";
    if (j.is_number_integer()) return "int";
    return "float";
}

}  // namespace

std::optional<Output> get_index(std::string_view index_name, std::string_view format) {
    const util::Logger& log = logger();
    try {
        // The list is looked up inside the try, so a failed lookup also ends as a logged error and
        // nullopt. An unknown code stops here, before its page is requested.
        const auto codes = core::utils::get_orlith_benchglance_codes();
        if (!is_live(codes, index_name)) {
            log.warning(fmt::format("Index {} not in Orlith benchglance.", index_name));
            return std::nullopt;
        }
        log.info(fmt::format("Fetching benchroster data for {}", index_name));
        const std::string url = constants::get_index_url(index_name);
        const auto text = core::fetchers::fetch_html(url, kTimeout, kTtl);
        // A null text is parsed as an empty page, which leads to the zero-row check below if
        // nothing is extracted.
        frame::DataFrame table = core::parsers::parse_benchroster_html(text ? std::string_view(*text) : "");
        if (table.num_rows() == 0) {
            log.warning(fmt::format("No index data parsed for {}", index_name));
            return std::nullopt;
        }
        table = core::utils::beautify_dataframe(table);
        // The count is taken now because the table is moved away on the next line.
        const std::size_t rows = table.num_rows();
        // The format is applied last, after the fetch; if it is refused by an exception, the catch
        // below logs it and the caller gets nullopt.
        Output out = endpoints::detail::shaped_or_throw(std::move(table), format);
        log.info(fmt::format("Successfully fetched benchroster data for {}: {} constituents", index_name, rows));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching benchroster data for {}: {}", index_name, e.what()));
        return std::nullopt;
    }
}

// Returns one entry per listed code, in the order of the list. A code that failed stays in the
// result with nullopt, while a failed list lookup gives an empty result.
IndexResults get_all_indices(std::string_view format) {
    const util::Logger& log = logger();
    IndexResults results;
    try {
        const auto codes = core::utils::get_orlith_benchglance_codes();
        results.reserve(codes.size());
        for (const auto& [code, value] : codes) {
            try {
                // get_index looks the code list up again for itself on each pass, and already
                // turns ordinary failures into nullopt.
                results.emplace_back(code, get_index(code, format));
            } catch (const std::exception& e) {
                log.error(fmt::format("Error fetching data for {}: {}", code, e.what()));
                results.emplace_back(code, std::nullopt);
            }
        }
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching list of indices: {}", e.what()));
    }
    return results;
}

namespace detail {

std::optional<frame::DataFrame> _parse_benchroster_html(const html::Node& soup, std::string_view index_name) {
    const util::Logger& log = logger();
    try {
        core::parsers::detail::RosterRead read = core::parsers::detail::_read_benchroster(soup);
        // Only the table outcome leaves the switch; the other three each log their own warning and
        // return nothing.
        switch (read.outcome) {
            case core::parsers::detail::RosterOutcome::no_table:
                log.warning("No tables found in benchroster HTML");
                return std::nullopt;
            case core::parsers::detail::RosterOutcome::no_data:
                log.warning("No data extracted from benchroster table");
                return std::nullopt;
            case core::parsers::detail::RosterOutcome::empty:
                log.warning("Empty DataFrame extracted from benchroster table");
                return std::nullopt;
            case core::parsers::detail::RosterOutcome::table:
                break;
        }
        log.info(fmt::format("Successfully parsed benchroster HTML for {}: {} stocks", index_name,
                             read.table.num_rows()));
        // The table is a member of a local, which a plain return would copy, so the move is
        // spelled out.
        return std::move(read.table);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing benchroster HTML: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<frame::DataFrame> _parse_benchroster_html(const html::Document& soup, std::string_view index_name) {
    return _parse_benchroster_html(soup.root(), index_name);
}

std::optional<frame::DataFrame> _parse_benchroster_data(const Json& data, std::string_view index_name) {
    const util::Logger& log = logger();
    try {
        // Separates values on which a membership test makes no sense from those that merely lack
        // the key. A bare 5 is logged as an error about type 'int', while an array or a string
        // gets the warning below. The exception never leaves this function.
        if (!data.is_object() && !data.is_array() && !data.is_string())
            throw TypeError(fmt::format("argument of type '{}' is not iterable", json_kind(data)));
        if (!data.is_object() || !data.contains("data")) {
            log.warning("No 'data' key found in benchroster response");
            return std::nullopt;
        }
        const Json& records = data["data"];
        if (!records.is_array()) throw ValueError("DataFrame constructor not properly called!");
        frame::DataFrame df = frame::DataFrame::from_json(records);
        // Set before the column check, so INDEX_NAME is not reported missing, and a column of that
        // name in the records is overwritten.
        df.set("INDEX_NAME", frame::Value(index_name));
        std::vector<std::string> missing;
        for (const char* name : {"SYMBOL", "INDEX_NAME", "WEIGHT", "CONTRIBUTION"})
            if (!df.contains(name)) missing.emplace_back(name);
        if (!missing.empty()) {
            log.warning("Missing columns in index data: " + util::repr_list(missing));
            // Missing columns are filled with an empty value rather than rejected. This includes
            // SYMBOL, which must exist for set_index below.
            for (const auto& name : missing) df.set(name, frame::Value());
        }
        return df.set_index("SYMBOL");
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing benchroster data: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace halvane::endpoints::indices
