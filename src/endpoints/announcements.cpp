/*
 * Reads a company's announcements from its portal page into one table indexed by symbol and date.
 * get_announcements validates the symbol, fetches the page, hands it to _parse_announcements_html
 * and shapes the result in the requested format. The parser tells two outcomes apart: a table
 * without rows means that nothing was listed, nullopt means that the reading failed. Errors are
 * logged and end as nullopt instead of reaching the caller.
 */
#include "halvane/endpoints/announcements.hpp"

#include "endpoints/detail_company.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/log.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <vector>

namespace halvane::endpoints::announcements {

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.announcements");
    return bound;
}

struct AnnouncementSelectors {
    html::Selector tables = html::Selector::compile("div.tabs__panel table.tbl");
};

// The selector is compiled at the first call and shared from then on; initialisation of a local
// static is thread-safe.
const AnnouncementSelectors& css() {
    static const AnnouncementSelectors selectors;
    return selectors;
}

namespace parts = html::detail;

bool is_image_link(const xmlNode* n) {
    return parts::is_element_named(n, "a") && parts::attribute_named(n, "data-images") != nullptr;
}

// Both attributes are required, and the target must be exactly "_blank"; a link without a target
// is passed over.
bool is_document_link(const xmlNode* n) {
    if (!parts::is_element_named(n, "a") || parts::attribute_named(n, "href") == nullptr) return false;
    const xmlAttr* target = parts::attribute_named(n, "target");
    std::string scratch;
    return target != nullptr && parts::attribute_text(target, scratch) == "_blank";
}

// The result when the page lists nothing: the four columns over a one-level "SYMBOL" index.
frame::DataFrame empty_table() {
    // DATE is not among these columns, although a filled table has it as an index level, so check
    // the row count before asking for dates.
    frame::ColumnList columns;
    for (const auto* name : {"TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK"}) columns.emplace_back(name, frame::Column::object({}));
    return frame::DataFrame::from_columns(std::move(columns), frame::Index::range(0, "SYMBOL"));
}

}  // namespace

namespace detail {

std::optional<frame::DataFrame> _parse_announcements_html(const html::Document& soup, std::string_view symbol) {
    const auto& log = logger();
    try {
        const auto tables = soup.select(css().tables);
        if (tables.empty()) {
            log.warning("No announcement tables found in HTML");
            return empty_table();
        }
        // Read once, so all links built from one page share the same base address.
        const std::string base = constants::portal_base_url();
        std::vector<std::string> dates, titles, sections;
        std::vector<std::optional<std::string>> images, pdfs;
        // Every row inside a tbody below each table, a nested table's rows on their own, and each row's
        // own cells, read from their own content (html/detail_parts.hpp): a row holding a nested table
        // does not take that table's cells, text or links as well.
        std::vector<xmlNode*> rows, cells;
        // A table's section is known by its position alone: the third table takes SECTIONS[2].
        // Tables beyond the end of SECTIONS are not read, which also keeps SECTIONS[p] in range.
        for (std::size_t p = 0; p < tables.size() && p < std::size(SECTIONS); ++p) {
            parts::table_rows(tables[p].raw(), rows, parts::Rows::every, /*in_body=*/true);
            for (xmlNode* row : rows) {
                // The inner try confines a failure to its row; the rows before and after it still
                // count.
                try {
                    parts::row_data_cells(row, cells);
                    // The code below reads cells 0 to 2, so shorter rows have to be skipped first.
                    if (cells.size() < 3) continue;
                    std::string date = parts::cell_stripped_text(cells[0]);
                    std::string title = parts::cell_stripped_text(cells[1]);
                    xmlNode* document_cell = cells[2];
                    std::optional<std::string> image;
                    // The attribute's value becomes a single path segment, hence the quoting
                    // before it is joined to the address.
                    if (xmlNode* a = parts::first_own(document_cell, parts::is_table_part, is_image_link))
                        image = base + "/download/image/" + util::quote_path_segment(html::Node(a).get("data-images").value_or(""));
                    std::optional<std::string> pdf;
                    if (xmlNode* a = parts::first_own(document_cell, parts::is_table_part, is_document_link))
                        pdf = endpoints::detail::document_link(base, html::Node(a).get("href").value_or(""));
                    // This test stands before the first push, so a rejected row adds to none of
                    // the five vectors and they stay equally long. A missing link, by contrast, is
                    // kept as an empty optional and does not cost the row.
                    if (date.empty() || title.empty()) continue;
                    dates.push_back(std::move(date));
                    titles.push_back(std::move(title));
                    sections.emplace_back(SECTIONS[p]);
                    images.push_back(std::move(image));
                    pdfs.push_back(std::move(pdf));
                } catch (const std::exception& e) {
                    log.warning(std::string("Error parsing announcement row: ") + e.what());
                }
            }
        }
        if (dates.empty()) {
            log.warning("No valid announcement data extracted");
            return empty_table();
        }
        // Counted before `dates` is moved into its column; the SYMBOL column and the log line need
        // the number afterwards.
        const std::size_t n = dates.size();
        frame::ColumnList columns;
        columns.emplace_back("DATE", frame::Column::text(std::move(dates)));
        columns.emplace_back("TITLE", frame::Column::text(std::move(titles)));
        columns.emplace_back("SECTION", frame::Column::text(std::move(sections)));
        columns.emplace_back("IMAGE_LINK", endpoints::detail::optional_texts(std::move(images)));
        columns.emplace_back("PDF_LINK", endpoints::detail::optional_texts(std::move(pdfs)));
        // The validated form is stored, so " abc " is listed as "ABC". An invalid symbol throws
        // here and turns the whole result into nullopt.
        columns.emplace_back("SYMBOL", frame::Column::text(std::vector<std::string>(n, core::utils::validate_symbol(symbol))));
        // Moving SYMBOL and DATE into the index leaves TITLE, SECTION, IMAGE_LINK and PDF_LINK,
        // the same columns that empty_table offers.
        frame::DataFrame table = frame::DataFrame::from_columns(std::move(columns)).set_index({"SYMBOL", "DATE"});
        log.info(fmt::format("Successfully parsed announcements HTML for {}: {} announcements", symbol, n));
        return table;
    } catch (const std::exception& e) {
        log.error(std::string("Error parsing announcements HTML: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace detail

std::optional<Output> get_announcements(std::string_view symbol, std::string_view format) {
    const auto& log = logger();
    try {
        // Validation precedes the request because the symbol becomes part of the page address. A
        // ValueError ends in the handler below, as a log entry and nullopt.
        const std::string validated = core::utils::validate_symbol(symbol);
        log.info(fmt::format("Fetching announcements data for {}", symbol));
        const auto soup = core::fetch::get_html(endpoints::detail::company_page_url(validated));
        if (!soup) {
            log.error(fmt::format("Failed to fetch announcements data for {}", symbol));
            return std::nullopt;
        }
        auto table = detail::_parse_announcements_html(*soup, symbol);
        // The reader has said why; a failed reading is no "no announcements".
        if (!table) return std::nullopt;
        if (table->num_rows() == 0) {
            log.warning(fmt::format("No announcements data found for {}", symbol));
            // An empty listing is a successful answer: "dataframe" gets the table with its
            // columns, and other formats get an empty JSON array.
            if (format == "dataframe") return Output(std::move(*table));
            return Output(Json::array());
        }
        frame::DataFrame beautified = core::utils::beautify_dataframe(*table);
        // The count is taken here because the next step moves the table away.
        const std::size_t rows = beautified.num_rows();
        Output out = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched announcements data for {}: {} announcements", symbol, rows));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching announcements data for {}: {}", symbol, e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::announcements
