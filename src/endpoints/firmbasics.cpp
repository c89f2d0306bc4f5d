/*
 * Turns a company page into a long table with one VALUE for each SYMBOL, CATEGORY and METRIC.
 * get_firmbasics validates the symbol, fetches the page and passes it to _parse_fundamentals_html,
 * which gathers records section by section and then splits them into columns. A section the page
 * lacks simply adds no records, and a table row or equity item that throws is logged and skipped.
 * Only a page that yields no record at all, or an error outside those loops, gives nullopt.
 * Beautifying and the caller's format come last.
 */
#include "halvane/endpoints/firmbasics.hpp"

#include "core/detail_stats.hpp"
#include "endpoints/detail_company.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <array>
#include <vector>

namespace halvane::endpoints::firmbasics {

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::unguarded_logger();
    return bound;
}

// One row of the final table before it is split into columns. Values stay text as the page shows
// them; nothing is parsed into numbers.
struct Record {
    std::string category, metric, value;
};

struct FundamentalsSelectors {
    static html::Selector c(std::string_view text) { return html::Selector::compile(text); }
    html::Selector description = c("#profile .profile__item--decription p");
    html::Selector people = c("#profile .profile__item--people table.tbl tbody tr");
    html::Selector address = c("#profile .profile__items .profile__item p");
    // The order is the priority: website() moves to the next selector only when the one before
    // gave no usable link. Links in the profile items therefore win over links found anywhere on
    // the page.
    std::array<html::Selector, 7> website = {
        c("#profile .profile__items .profile__item a"),
        c("#profile a[href^='http']"),
        c(".profile__item a"),
        c("a[href*='www']"),
        c("a[href*='http']"),
        c(".profile__items a"),
        c("#profile a"),
    };
    html::Selector profile_items = c("#profile .profile__item");
    html::Selector equity = c("#equity .stats_item");
    html::Selector annual = c("#financials .tabs__panel[data-name='Annual'] table.tbl tbody tr");
    html::Selector quarterly = c("#financials .tabs__panel[data-name='Quarterly'] table.tbl tbody tr");
    html::Selector ratios = c(".company__ratios table.tbl tbody tr");
};

const FundamentalsSelectors& css() {
    static const FundamentalsSelectors selectors;
    return selectors;
}

// Rows, cells, items and their labels and values are each read from their own content: one nested in
// another of its kind is read on its own (html/detail_parts.hpp).
namespace parts = html::detail;

using core::parse::detail::is_stats_item;
using core::parse::detail::is_stats_label;
using core::parse::detail::is_stats_value;

// Marks where an item's own text stops, so an item nested in another is read on its own and not as
// part of the outer one.
bool is_profile_item(const xmlNode* n) { return parts::has_class(n, "profile__item"); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Bytes of the run of characters from `at` that are not white space.
std::size_t non_space_run(std::string_view text, std::size_t at) {
    // Steps by UTF-8 character, not by byte, so white space of several bytes ends the run too. An
    // ill-formed sequence gives a negative c and counts as part of the run. Offsets are signed
    // 32-bit here, which bounds the text to less than 2 GiB. The result is 0 when `at` is the end
    // of the text or a white space.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(at);
    while (i < length) {
        std::int32_t next = i;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        if (c >= 0 && util::is_space(static_cast<char32_t>(c))) break;
        i = next;
    }
    return static_cast<std::size_t>(i) - at;
}

// The first web address written in a text: "http://", "https://" or "www." followed by at least one
// character that is not white space, up to the first white space (the leftmost such address).
std::optional<std::string> web_address_in(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        for (const std::string_view prefix : {"https://", "http://", "www."}) {
            if (!rest.starts_with(prefix)) continue;
            const std::size_t run = non_space_run(text, i + prefix.size());
            if (run > 0) return std::string(text.substr(i, prefix.size() + run));
        }
    }
    return std::nullopt;
}

std::optional<std::string> website(const html::Document& soup) {
    for (const auto& selector : css().website) {
        for (const auto& link : soup.select(selector)) {
            // A link without an href is treated like one with an empty href. Relative paths and
            // mail links holding neither "http" nor "www" are passed over, and the accepted href
            // is returned as written.
            const std::string href = link.get("href").value_or("");
            if (!href.empty() && (contains(href, "http") || contains(href, "www"))) return href;
        }
    }
    // Reached when no link was usable: an address may still stand as plain text in a profile item.
    for (const auto& item : soup.select(css().profile_items)) {
        const std::string text = parts::own_stripped_text(item.raw(), is_profile_item);
        // A quick test that is looser than web_address_in: the word "http" alone passes it but
        // yields no address, and then the next item is tried.
        if (!contains(text, "www.") && !contains(text, "http")) continue;
        if (auto address = web_address_in(text)) return address;
    }
    return std::nullopt;
}

void read_rows(const html::Document& soup, const html::Selector& rows, std::string_view category,
               std::string_view warning, std::vector<Record>& out) {
    std::vector<xmlNode*> cells;
    for (const auto& row : soup.select(rows)) {
        // The try is inside the loop, so a row that throws costs only itself; rows already in
        // `out` stay.
        try {
            parts::row_data_cells(row.raw(), cells);
            // A row needs a metric and at least one value.
            if (cells.size() < 2) continue;
            std::string joined;
            for (std::size_t i = 1; i < cells.size(); ++i) {
                // Separators go by position, not by content, so an empty cell keeps its place:
                // cells "Sales", "120", "", "95" give the metric "Sales" and the value "120 |  |
                // 95".
                if (i > 1) joined += " | ";
                joined += parts::cell_stripped_text(cells[i]);
            }
            out.push_back({std::string(category), parts::cell_stripped_text(cells[0]), std::move(joined)});
        } catch (const std::exception& e) {
            logger().warning(std::string(warning) + e.what());
        }
    }
}

}  // namespace

namespace detail {

std::optional<frame::DataFrame> _parse_fundamentals_html(const html::Document& soup, std::string_view symbol) {
    const auto& log = logger();
    try {
        std::vector<Record> records;
        // The element is tested, not its text: an empty paragraph still gives a record with an
        // empty value.
        if (const auto p = soup.select_one(css().description))
            records.push_back({"Profile", "Business Description", p->stripped_text()});
        std::vector<xmlNode*> cells;
        for (const auto& row : soup.select(css().people)) {
            try {
                // The first strong inside one of the row's cells, and the first cell that is the second
                // child of its parent.
                parts::row_data_cells(row.raw(), cells);
                xmlNode* title = nullptr;
                xmlNode* name = nullptr;
                // Title and name are looked for independently across the cells, and the first find
                // of each is kept. The row <td><strong>X</strong></td><td>Y</td> gives the metric
                // X and the value Y. A strong inside a nested table is not taken for this row.
                for (xmlNode* cell : cells) {
                    if (title == nullptr)
                        title = parts::first_own(cell, parts::is_table_part,
                                                 [](const xmlNode* n) { return parts::is_element_named(n, "strong"); });
                    if (name == nullptr && parts::is_nth_element(cell, 2)) name = cell;
                }
                // A row lacking either part adds nothing and logs nothing.
                if (title && name)
                    records.push_back({"Governance", parts::own_stripped_text(title, parts::is_table_part),
                                       parts::cell_stripped_text(name)});
            } catch (const std::exception& e) {
                log.warning(std::string("Error parsing key people row: ") + e.what());
            }
        }
        if (const auto p = soup.select_one(css().address)) records.push_back({"Profile", "Address", p->stripped_text()});
        if (auto site = website(soup)) records.push_back({"Profile", "Website", std::move(*site)});
        for (const auto& item : soup.select(css().equity)) {
            try {
                // Both searches stop at a nested stats item, so a label is not paired with the
                // value of an item inside this one.
                xmlNode* label = parts::first_own(item.raw(), is_stats_item, is_stats_label);
                xmlNode* value = parts::first_own(item.raw(), is_stats_item, is_stats_value);
                if (label && value)
                    records.push_back({"Equity Profile", parts::own_stripped_text(label, is_stats_label),
                                       parts::own_stripped_text(value, is_stats_value)});
            } catch (const std::exception& e) {
                log.warning(std::string("Error parsing equity profile item: ") + e.what());
            }
        }
        // The annual and quarterly tables can share metric names; separate categories keep their
        // index entries apart.
        read_rows(soup, css().annual, "Financials Annual", "Error parsing annual financials row: ", records);
        read_rows(soup, css().quarterly, "Financials Quarterly", "Error parsing quarterly financials row: ", records);
        read_rows(soup, css().ratios, "Ratios", "Error parsing ratios row: ", records);
        // Past this test the table has at least one row.
        if (records.empty()) {
            log.warning("No valid fundamentals data extracted");
            return std::nullopt;
        }

        // The count is taken once and sizes the symbol column to match the other three. The loop
        // below empties the records by moving their strings out, so they must not be read after
        // it.
        const std::size_t n = records.size();
        std::vector<std::string> categories, metrics, values;
        categories.reserve(n);
        metrics.reserve(n);
        values.reserve(n);
        for (auto& r : records) {
            categories.push_back(std::move(r.category));
            metrics.push_back(std::move(r.metric));
            values.push_back(std::move(r.value));
        }
        frame::ColumnList columns;
        // The symbol is validated here as well, because the caller passes it as it was given; the
        // page's own text plays no part in it.
        columns.emplace_back("SYMBOL", frame::Column::text(std::vector<std::string>(n, core::utils::validate_symbol(symbol))));
        columns.emplace_back("CATEGORY", frame::Column::text(std::move(categories)));
        columns.emplace_back("METRIC", frame::Column::text(std::move(metrics)));
        columns.emplace_back("VALUE", frame::Column::text(std::move(values)));
        // Three columns become index levels and VALUE is left as the only data column. Rows keep
        // the order in which the sections were read above.
        frame::DataFrame table =
            frame::DataFrame::from_columns(std::move(columns)).set_index({"SYMBOL", "CATEGORY", "METRIC"});
        log.info(fmt::format("Successfully parsed firmbasics HTML for {}: {} data points", symbol, n));
        return table;
    } catch (const std::exception& e) {
        log.error(std::string("Error parsing firmbasics HTML: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace detail

std::optional<Output> get_firmbasics(std::string_view symbol, std::string_view format) {
    const auto& log = logger();
    try {
        // Validation comes before the fetch, so a symbol it rejects by throwing causes no request.
        // The validated form builds the URL, while the log lines show the symbol as given.
        const std::string validated = core::utils::validate_symbol(symbol);
        log.info(fmt::format("Fetching firmbasics data for {}", symbol));
        const auto soup = core::fetch::get_html(endpoints::detail::company_page_url(validated));
        if (!soup) {
            log.error(fmt::format("Failed to fetch firmbasics data for {}", symbol));
            return std::nullopt;
        }
        const auto table = detail::_parse_fundamentals_html(*soup, symbol);
        // The parser has already logged its own reason; this line adds which symbol it was.
        if (!table || table->num_rows() == 0) {
            log.warning(fmt::format("No fundamentals data parsed for {}", symbol));
            return std::nullopt;
        }
        frame::DataFrame beautified = core::utils::beautify_dataframe(*table);
        // Read before the table is moved away on the next line.
        const std::size_t rows = beautified.num_rows();
        // A failed conversion throws into the catch below, so the success line is logged only for
        // output that was really made.
        Output out = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched firmbasics data for {}: {} data points", symbol, rows));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching firmbasics data for {}: {}", symbol, e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::firmbasics
