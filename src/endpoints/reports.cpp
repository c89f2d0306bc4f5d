/*
 * Fetches a company's reports page and turns its table rows into a table of report type, period,
 * posting date and document link, indexed by symbol and type. get_reports validates the symbol,
 * builds the page address, and passes the parsed page to _parse_reports_html, then beautifies and
 * shapes what comes back. Errors are contained at two levels: a row that throws is logged and
 * skipped, while a failure elsewhere is logged and ends the call with an empty optional.
 */
#include "halvane/endpoints/reports.hpp"

#include "endpoints/detail_company.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/log.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace halvane::endpoints::reports {

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.reports");
    return bound;
}

// Compiled once and reused. Only rows inside the tbody of a table with class tbl match, so a page
// without that structure is reported as having no reports table.
const html::Selector& report_rows() {
    static const html::Selector selector = html::Selector::compile("table.tbl tbody tr");
    return selector;
}

namespace parts = html::detail;

// The texts of "td:nth-child(1)", "(2)" and "(3)" inside a row: for each, the first of the row's own
// td cells that is that child of its parent (empty when none), read from the cell's own content; a
// nested table's rows are rows of their own (html/detail_parts.hpp).
std::array<std::string, 3> cell_texts(xmlNode* row, std::vector<xmlNode*>& cells) {
    // The vector cells is scratch space that the caller lends, so one buffer serves all the rows.
    std::array<std::string, 3> texts;
    std::array<bool, 3> found{};
    parts::row_data_cells(row, cells);
    for (xmlNode* td : cells) {
        // Position counts among all the row's cells, not only the td ones. In a row of th "A", td
        // "B", td "C", the first text stays empty and the others are "B" and "C"; the caller then
        // drops that row.
        for (int k = 1; k <= 3; ++k) {
            if (found[k - 1] || !parts::is_nth_element(td, k)) continue;
            texts[k - 1] = parts::cell_stripped_text(td);
            found[k - 1] = true;
        }
        if (found[0] && found[1] && found[2]) break;
    }
    return texts;
}

}  // namespace

namespace detail {

std::optional<frame::DataFrame> _parse_reports_html(const html::Document& soup, std::string_view symbol) {
    const auto& log = logger();
    try {
        const auto rows = soup.select(report_rows());
        if (rows.empty()) {
            log.warning("No reports table found in HTML");
            return std::nullopt;
        }
        const std::string base = constants::portal_base_url();
        std::vector<std::string> types, periods, postings;
        std::vector<std::optional<std::string>> links;
        std::vector<xmlNode*> cells;
        for (const auto& row : rows) {
            try {
                auto [type, period, posted] = cell_texts(row.raw(), cells);
                std::optional<std::string> link;
                // The first link of the row's own content: one in a nested table is that table's.
                if (xmlNode* a = parts::first_own(row.raw(), [](const xmlNode* n) { return parts::is_table(n) || parts::is_row(n); },
                                                  [](const xmlNode* n) { return parts::is_element_named(n, "a"); })) {
                    // A missing href and an empty one are treated alike: the row is kept and its
                    // PDF_LINK is missing.
                    const std::string href = html::Node(a).get("href").value_or("");
                    if (!href.empty()) link = endpoints::detail::document_link(base, href);
                }
                // All three texts are required, the link is not. Nothing is stored before this
                // point, so a skipped row adds to none of the four vectors and they stay the same
                // length, as the columns built from them need.
                if (type.empty() || period.empty() || posted.empty()) continue;
                types.push_back(std::move(type));
                periods.push_back(std::move(period));
                postings.push_back(std::move(posted));
                links.push_back(std::move(link));
            } catch (const std::exception& e) {
                log.warning(std::string("Error parsing report row: ") + e.what());
            }
        }
        if (types.empty()) {
            log.warning("No valid report data extracted");
            return std::nullopt;
        }
        // Taken before types is moved into its column; the SYMBOL column and the final log line
        // still need the count.
        const std::size_t n = types.size();
        frame::ColumnList columns;
        columns.emplace_back("REPORT_TYPE", frame::Column::text(std::move(types)));
        columns.emplace_back("PERIOD_ENDED", frame::Column::text(std::move(periods)));
        columns.emplace_back("POSTING_DATE", frame::Column::text(std::move(postings)));
        columns.emplace_back("PDF_LINK", endpoints::detail::optional_texts(std::move(links)));
        columns.emplace_back("SYMBOL", frame::Column::text(std::vector<std::string>(n, core::utils::validate_symbol(symbol))));
        frame::DataFrame table = frame::DataFrame::from_columns(std::move(columns)).set_index({"SYMBOL", "REPORT_TYPE"});
        log.info(fmt::format("Successfully parsed reports HTML for {}: {} reports", symbol, n));
        return table;
    } catch (const std::exception& e) {
        log.error(std::string("Error parsing reports HTML: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace detail

std::optional<Output> get_reports(std::string_view symbol, std::string_view format) {
    const auto& log = logger();
    try {
        const std::string validated = core::utils::validate_symbol(symbol);
        log.info(fmt::format("Fetching reports data for {}", symbol));
        // The address uses the validated symbol, quoted as one path segment so that its characters
        // cannot alter the path. The parser is given the symbol as passed in and validates it
        // again itself.
        const auto soup = core::fetch::get_html(constants::portal_base_url() + "/company/reports/" +
                                                util::quote_path_segment(validated));
        if (!soup) {
            log.error(fmt::format("Failed to fetch reports data for {}", symbol));
            return std::nullopt;
        }
        const auto table = detail::_parse_reports_html(*soup, symbol);
        if (!table || table->num_rows() == 0) {
            log.warning(fmt::format("No reports data parsed for {}", symbol));
            return std::nullopt;
        }
        frame::DataFrame beautified = core::utils::beautify_dataframe(*table);
        // Counted before the table is moved into the output.
        const std::size_t rows = beautified.num_rows();
        // A shaping error is thrown, not returned as an empty result, so it reaches the catch
        // below and is logged; the success message is written only once shaping has worked.
        Output out = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched reports data for {}: {} reports", symbol, rows));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching reports data for {}: {}", symbol, e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::reports
