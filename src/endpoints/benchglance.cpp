/*
 * Reads index figures from two web pages, an overview table and a set of home-page panels, and
 * hands them back in the format the caller names. Page text becomes a parsed document, a parser in
 * detail fills parallel vectors that must stay equal in length, and these become a frame indexed
 * by code or by name. get_index_overview fetches nothing itself and picks one row from the result
 * of get_benchglance. A missing figure turns into NaN while its row stays. The endpoints log a
 * std::exception and return an empty optional.
 */
#include "halvane/endpoints/benchglance.hpp"

#include "core/detail_minus.hpp"
#include "endpoints/detail_figures.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/util/log.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>

namespace halvane::endpoints::benchglance {

using endpoints::detail::shaped_or_throw;
using frame::Column;
using frame::DataFrame;
using frame::Index;

namespace {

constexpr double kTimeout = 30.0;
constexpr double kOverviewTtl = 300.0;
constexpr double kHomeTtl = 60.0;

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.benchglance");
    return bound;
}

// The order is tied to the page: entry j is read from cell j + 1 of a row, so CURRENT, at position
// 2, comes from cells[3]. Reordering the names alone would put figures under the wrong headings.
constexpr const char* kOverviewColumns[] = {"HIGH", "LOW", "CURRENT", "CHANGE", "PERCENTAGE_CHANGE"};

// A float64 column holds plain doubles, so an absent figure is carried as NaN.
double or_nan(const std::optional<double>& x) { return x ? *x : std::nan(""); }

// ---- home-page panels ----

/// A text column whose absent texts are None.
Column optional_texts(std::vector<std::optional<std::string>> texts) {
    std::vector<std::string> values(texts.size());
    std::vector<frame::TextCell> state;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i]) {
            values[i] = std::move(*texts[i]);
        } else {
            // States are created only at the first absent text, with Present for all rows, so
            // those already passed are right. {"a", none, "b"} gives values {"a", "", "b"} and
            // states Present, None, Present; with nothing absent the state vector stays empty.
            if (state.empty()) state.assign(texts.size(), frame::TextCell::Present);
            state[i] = frame::TextCell::None;
        }
    }
    return Column::text(std::move(values), std::move(state));
}

/// The trimmed text of the panel's first div of the class, or none without one. Both are read from
/// their own content: a panel or a div of the class nested in another is read on its own
/// (html/detail_parts.hpp).
std::optional<std::string> panel_text(const html::Node& panel, const char* class_name) {
    namespace parts = html::detail;
    const auto is_part = parts::div_of_class(class_name);
    // The search stops at nested panels, the second argument, so an outer panel without a name
    // does not take an inner one's.
    xmlNode* element = parts::first_own(panel.raw(), parts::div_of_class("topIndices__item"), is_part);
    if (element == nullptr) return std::nullopt;
    return parts::own_trimmed_text(element, is_part);
}

std::optional<double> value_figure(const std::optional<std::string>& raw) {
    if (!raw || raw->empty()) return std::nullopt;
    std::string text = *raw;
    // Grouping commas are taken out first, so "12,345.67" reaches parse_number as "12345.67".
    std::erase(text, ',');
    return frame::parse_number(text);
}

std::optional<double> change_figure(const std::optional<std::string>& raw) {
    if (!raw || raw->empty()) return std::nullopt;
    std::string text = core::detail::minus_folded(*raw);
    std::erase(text, ',');
    return endpoints::detail::first_figure(text);
}

/// Group 1 of the first \(([+-]?\d+\.?\d*)%\) in the text.
std::optional<double> percent_figure(const std::optional<std::string>& raw) {
    if (!raw || raw->empty()) return std::nullopt;
    const std::string_view text = *raw;
    using endpoints::detail::is_digit;
    // Each opening bracket is a candidate, and a failed one moves the search to the next. In "(a)
    // (+1.25%)" the first has no digit after it, and the second yields "+1.25".
    for (std::size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
        std::size_t i = open + 1;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == digits) continue;
        // The point is optional and needs no digits after it, so "(5.%)" matches, while "(.5%)"
        // was already passed over for lacking a digit in front.
        if (i < text.size() && text[i] == '.') ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (text.substr(i, 2) == "%)") return frame::parse_number(text.substr(open + 1, i - open - 1));
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

// Reads the cell's data-order attribute, not its visible text, and accepts only digits, points and
// minus signs: "1234.5" goes on to parse_number, while "1,234" and "1e5" give none.
std::optional<double> get_numeric_value(const html::Node& cell) {
    const auto order = cell.get("data-order");
    if (!order || order->empty()) return std::nullopt;
    // Without this flag a lone "-" or "." would pass the character test and reach parse_number.
    bool digit = false;
    for (const char c : *order) {
        if (c == '.' || c == '-') continue;
        if (!endpoints::detail::is_digit(c)) return std::nullopt;
        digit = true;
    }
    if (!digit) return std::nullopt;
    return frame::parse_number(*order);
}

std::optional<DataFrame> _parse_benchglance_html(const html::Document& soup) {
    const util::Logger& log = logger();
    try {
        const auto found = core::parsers::detail::_overview_rows(soup.root());
        if (found.matched == 0) {
            log.warning("No indices table found in HTML");
            return std::nullopt;
        }
        std::vector<std::string> codes;
        std::vector<std::vector<double>> figures(std::size(kOverviewColumns));
        for (const auto& row : found.rows) {
            try {
                // A row's figures are collected here before anything is appended, so a throw while
                // reading skips the whole row and leaves codes and columns the same length.
                double values[std::size(kOverviewColumns)];
                // j + 1 runs from 1 to 5, which relies on _overview_rows giving rows of at least
                // six cells.
                for (std::size_t j = 0; j < std::size(kOverviewColumns); ++j)
                    values[j] = or_nan(get_numeric_value(row.cells[j + 1]));
                codes.push_back(row.code);
                for (std::size_t j = 0; j < std::size(kOverviewColumns); ++j) figures[j].push_back(values[j]);
            } catch (const std::exception& e) {
                log.warning(fmt::format("Error parsing indices row: {}", e.what()));
            }
        }
        if (codes.empty()) {
            log.warning("No valid indices data extracted");
            return std::nullopt;
        }
        frame::ColumnList columns;
        for (std::size_t j = 0; j < std::size(kOverviewColumns); ++j)
            columns.emplace_back(kOverviewColumns[j], Column::float64(std::move(figures[j])));
        DataFrame table = DataFrame::from_columns(std::move(columns), Index(Column::text(std::move(codes)), std::string("INDEX")));
        log.info(fmt::format("Successfully parsed benchglance HTML: {} indices", table.num_rows()));
        return table;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing benchglance HTML: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<DataFrame> _parse_homepage_panels(const html::Document& soup) {
    const util::Logger& log = logger();
    std::vector<std::string> names;
    std::vector<double> value, change, percent;
    std::vector<std::optional<std::string>> value_raw, change_raw, percent_raw, date;
    for (const auto& panel : soup.find_all("div", {.class_name = "topIndices__item"})) {
        try {
            auto name = panel_text(panel, "topIndices__item__name");
            auto val = panel_text(panel, "topIndices__item__val");
            auto chg = panel_text(panel, "topIndices__item__change");
            auto pct = panel_text(panel, "topIndices__item__changep");
            auto day = panel_text(panel, "topIndices__item__date");
            if (!name || name->empty()) continue;
            // Figures are worked out before the first push, as parsing may throw and the eight
            // vectors must grow together. The raw texts are moved away only afterwards, since the
            // figures are read from them.
            const double v = or_nan(value_figure(val)), c = or_nan(change_figure(chg)), p = or_nan(percent_figure(pct));
            names.push_back(std::move(*name));
            value.push_back(v);
            change.push_back(c);
            percent.push_back(p);
            value_raw.push_back(std::move(val));
            change_raw.push_back(std::move(chg));
            percent_raw.push_back(std::move(pct));
            date.push_back(std::move(day));
        } catch (const std::exception& e) {
            log.warning(fmt::format("Error parsing index item: {}", e.what()));
        }
    }
    if (names.empty()) return std::nullopt;
    frame::ColumnList columns;
    // Each figure sits beside the text it came from, so a NaN can still be traced to what the
    // panel showed; the date is kept as text only.
    columns.emplace_back("VALUE", Column::float64(std::move(value)));
    columns.emplace_back("VALUE_RAW", optional_texts(std::move(value_raw)));
    columns.emplace_back("CHANGE", Column::float64(std::move(change)));
    columns.emplace_back("CHANGE_RAW", optional_texts(std::move(change_raw)));
    columns.emplace_back("CHANGE_PERCENT", Column::float64(std::move(percent)));
    columns.emplace_back("CHANGE_PERCENT_RAW", optional_texts(std::move(percent_raw)));
    columns.emplace_back("DATE", optional_texts(std::move(date)));
    return DataFrame::from_columns(std::move(columns), Index(Column::text(std::move(names)), std::string("NAME")));
}

}  // namespace detail

std::optional<Output> get_benchglance(std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info("Fetching benchglance data");
        const auto codes = core::utils::get_orlith_benchglance_codes();
        std::unordered_set<std::string> live;
        for (const auto& entry : codes) live.insert(entry.first);
        const auto text = core::fetchers::fetch_html(constants::INDICES_OVERVIEW_URL(), kTimeout, kOverviewTtl);
        if (!text || text->empty()) {
            log.error("Failed to fetch benchglance data");
            return std::nullopt;
        }
        const html::Document doc = html::parse(*text);
        auto table = detail::_parse_benchglance_html(doc);
        if (!table || table->num_rows() == 0) {
            log.warning("No benchglance data parsed");
            return std::nullopt;
        }
        const auto labels = table->index().level(0).text_data();
        // One flag per row: labels A, B, C with A and C live give 1, 0, 1. The match is exact,
        // case included. When no label is live the table has no rows, yet it is still shaped and
        // returned, as the empty check came before the filter.
        std::vector<std::uint8_t> keep(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) keep[i] = live.contains(labels[i]);
        DataFrame live_rows = core::utils::beautify_dataframe(table->filter(keep));
        const std::size_t rows = live_rows.num_rows();
        Output out = shaped_or_throw(std::move(live_rows), format);
        log.info(fmt::format("Successfully fetched benchglance data: {} indices", rows));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching benchglance data: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_index_overview(std::string_view index_name, std::string_view format) {
    const util::Logger& log = logger();
    try {
        // The frame form is requested whatever format the caller wants, because the row is looked
        // up by label; format applies only to the final shaping.
        const auto overview = get_benchglance("dataframe");
        if (!overview || overview->table().num_rows() == 0) return std::nullopt;
        const DataFrame& table = overview->table();
        const std::string code = frame::upper_text(index_name);
        const std::size_t rows = table.num_rows();
        // rows is one past the last position and stands for not found. The loop ends at the first
        // match, so of duplicate labels the earliest row wins.
        std::size_t at = rows;
        for (std::size_t i = 0; i < rows && at == rows; ++i)
            if (table.index().label(i) == frame::Value(code)) at = i;
        if (at == rows) {
            log.warning(fmt::format("Index {} not found in snapshot", index_name));
            return std::nullopt;
        }
        const std::size_t pick[] = {at};
        return shaped_or_throw(table.iloc(pick), format);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching index overview for {}: {}", index_name, e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_homepage_benchglance(std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info("Fetching homepage benchglance");
        const auto text = core::fetchers::fetch_html(constants::portal_base_url() + "/", kTimeout, kHomeTtl);
        if (!text || text->empty()) {
            log.error("Failed to fetch homepage");
            return std::nullopt;
        }
        const html::Document doc = html::parse(*text);
        auto table = detail::_parse_homepage_panels(doc);
        // A null test is enough here, since the parser returns none rather than a frame without
        // rows. Unlike the overview, panels are not checked against the live codes.
        if (!table) {
            log.warning("No homepage indices data extracted");
            return std::nullopt;
        }
        DataFrame panels = core::utils::beautify_dataframe(*table);
        const std::size_t rows = panels.num_rows();
        Output out = shaped_or_throw(std::move(panels), format);
        log.info(fmt::format("Successfully fetched homepage benchglance: {} indices", rows));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching homepage benchglance: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::benchglance
