#include "halvane/endpoints/sectors.hpp"

#include "core/detail_codepick.hpp"
#include "core/detail_parsers.hpp"
#include "endpoints/detail_output.hpp"
#include "endpoints/detail_payload.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "html/detail_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace halvane::endpoints::sectors {

namespace parsers = core::parsers;
using frame::Column;
using frame::DataFrame;
using frame::Value;

namespace {

constexpr double kTimeout = 30.0;
constexpr double kTtl = 300.0;

const util::Logger& logger() {
    static const util::Logger bound = util::guarded_logger("halvane.endpoints.sectors");
    return bound;
}

std::string page_text() {
    const auto text = core::fetchers::fetch_html(constants::SECTOR_SUMMARY_URL(), kTimeout, kTtl);
    return text ? *text : std::string();
}

/// The records of one table's rows under its column names: a value stored under a name the record
/// already holds replaces the earlier one in its place. Each name is looked up once per table, so a
/// row costs its cells whatever the number of columns.
class Records {
public:
    explicit Records(const std::vector<std::string>& names)
        : names_(names), slot_(names.size() + 1), at_(names.size() + 1) {
        std::unordered_map<std::string_view, std::size_t> first;
        for (std::size_t k = 0; k < names.size(); ++k) slot_[k] = first.try_emplace(names[k], k).first->second;
        const auto company = first.find("COMPANY_NAME");
        slot_[names.size()] = company != first.end() ? company->second : names.size();
    }
    void start() { rows_.emplace_back(); }
    /// Stores under the name of column k (COMPANY_NAME for k == the number of names).
    void put(std::size_t k, Value value) {
        Value::Map& record = rows_.back();
        auto& [row, place] = at_[slot_[k]];
        if (row == rows_.size()) {
            record[place].second = std::move(value);
            return;
        }
        row = rows_.size();
        place = record.size();
        record.emplace_back(k < names_.size() ? names_[k] : std::string("COMPANY_NAME"), std::move(value));
    }
    std::vector<Value::Map>& rows() { return rows_; }

private:
    const std::vector<std::string>& names_;
    std::vector<std::size_t> slot_;                         // column -> the first column of its name
    std::vector<std::pair<std::size_t, std::size_t>> at_;   // slot -> (rows when it was stored, place)
    std::vector<Value::Map> rows_;
};

namespace parts = html::detail;

/// A header cell's column name: upper case, any text naming both CHANGE and "%" is %CHANGE, NAME is
/// COMPANY_NAME.
std::string header_name(xmlNode* cell) {
    std::string text = frame::upper_text(parts::cell_stripped_text(cell));
    if (text.find("CHANGE") != std::string::npos && text.find('%') != std::string::npos) return "%CHANGE";
    if (text == "NAME") return "COMPANY_NAME";
    return text;
}

bool is_oil_and_gas_code(std::string_view upper_code) {
    return std::find(std::begin(detail::oil_and_gas_codes), std::end(detail::oil_and_gas_codes), upper_code) !=
           std::end(detail::oil_and_gas_codes);
}

/// The text of every table of the page, for the content searches: the page's text pieces in document
/// order, as is or upper-cased piece by piece (case mapping here is the same character by character),
/// with the run of it each table's text is. A table's text is then searched through the places the
/// sought text takes in the whole, so nested tables cost their text once, not once per table around
/// them.
class TableTexts {
public:
    TableTexts(const html::Document& soup, bool upper) {
        std::vector<std::size_t> open;
        html::detail::for_each_piece(
            soup.root().raw(), [&](std::string_view piece) { text_ += upper ? frame::upper_text(piece) : std::string(piece); },
            [&](xmlNode* n) {
                if (!parts::is_table(n)) return;
                open.push_back(runs_.size());
                runs_.push_back({text_.size(), text_.size()});
            },
            [&](xmlNode* n) {
                if (!parts::is_table(n)) return;
                runs_[open.back()].second = text_.size();
                open.pop_back();
            });
    }

    /// Whether the text of table i (in document order) holds `sought`.
    bool holds(std::size_t i, std::string_view sought) const {
        if (sought.empty()) return true;
        const std::vector<std::size_t>& at = places(sought);
        const auto [begin, end] = runs_[i];
        const auto first = std::lower_bound(at.begin(), at.end(), begin);
        return first != at.end() && *first + sought.size() <= end;
    }

private:
    // Every place `sought` starts at in the text, overlapping ones included, found once per text sought.
    const std::vector<std::size_t>& places(std::string_view sought) const {
        for (const auto& [text, at] : places_)
            if (text == sought) return at;
        std::vector<std::size_t> at;
        const std::boyer_moore_horspool_searcher searcher(sought.begin(), sought.end());
        for (auto from = text_.begin(); from != text_.end();) {
            const auto found = std::search(from, text_.end(), searcher);
            if (found == text_.end()) break;
            at.push_back(static_cast<std::size_t>(found - text_.begin()));
            from = found + 1;
        }
        return places_.emplace_back(std::string(sought), std::move(at)).second;
    }

    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> runs_;
    mutable std::vector<std::pair<std::string, std::vector<std::size_t>>> places_;
};

/// The table of one sector among the page's tables, with the search lines of the content search.
std::optional<html::Node> sector_table(const html::Document& soup, const std::vector<html::Node>& tables,
                                       std::string_view sector_code) {
    for (const auto& [code, position] : detail::sector_table_mapping)
        if (code == sector_code && position < tables.size()) return tables[position];
    if (tables.size() > 1) {
        const TableTexts texts(soup, false);
        for (std::size_t i = 1; i < tables.size(); ++i)
            if (texts.holds(i, sector_code)) return tables[i];
    }

    logger().warning(fmt::format("No table found for sector code {}", sector_code));
    const std::string code = frame::upper_text(sector_code);
    // Only the oil-and-gas codes may stand for a table naming OIL and GAS, so an unknown code is not
    // answered with that sector's members.
    const bool oil_and_gas = is_oil_and_gas_code(code);
    if (tables.size() > 1) {
        const TableTexts texts(soup, true);
        for (std::size_t i = 1; i < tables.size(); ++i) {
            if (texts.holds(i, code) || (oil_and_gas && texts.holds(i, "OIL") && texts.holds(i, "GAS"))) {
                logger().info(fmt::format("Found sector table at index {} by content search", i));
                return tables[i];
            }
        }
    }
    return std::nullopt;
}

/// Characters taken out of a constituents column before it is read as numbers.
std::string_view removed_from(std::string_view column) {
    if (column == "VOLUME") return ", ";
    if (column == "%CHANGE") return "%, ";
    return ",";
}

}  // namespace

std::optional<Output> get_sector_summary(std::optional<std::string_view> sector_code, std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info("Fetching sector summary data");
        const std::string text = page_text();
        std::optional<DataFrame> table;
        if (sector_code && !sector_code->empty()) {
            const html::Document soup = html::parse(text);
            table = detail::_parse_sector_constituents_html(soup, *sector_code);
        } else {
            table = parsers::parse_sector_summary_html(text);
        }
        if (!table || table->empty()) {
            log.warning("No sector data parsed");
            return std::nullopt;
        }
        DataFrame beautified = core::utils::beautify_dataframe(*table);
        const std::size_t rows = beautified.num_rows();
        Output result = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched sector summary data: {} sectors", rows));
        return result;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching sector summary data: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_sector_constituents(std::string_view sector_code, std::string_view format) {
    const util::Logger& log = logger();
    try {
        log.info(fmt::format("Fetching constituents for sector {}", sector_code));
        std::optional<DataFrame> table;
        // An empty code is held in every table's text: it names no sector, so nothing is fetched.
        if (!sector_code.empty()) {
            const html::Document soup = html::parse(page_text());
            table = detail::_parse_sector_constituents_html(soup, sector_code);
        }
        if (!table || table->empty()) {
            log.warning(fmt::format("No constituents data parsed for sector {}", sector_code));
            return std::nullopt;
        }
        DataFrame beautified = core::utils::beautify_dataframe(*table);
        const std::size_t rows = beautified.num_rows();
        Output result = endpoints::detail::shaped_or_throw(std::move(beautified), format);
        log.info(fmt::format("Successfully fetched constituents for sector {}: {} companies", sector_code, rows));
        return result;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching constituents for sector {}: {}", sector_code, e.what()));
        return std::nullopt;
    }
}

namespace detail {

std::optional<DataFrame> _parse_sector_constituents_html(const html::Document& soup, std::string_view sector_code) {
    const util::Logger& log = logger();
    try {
        const auto tables = soup.find_all("table");
        if (tables.empty()) {
            log.warning("No tables found in sector constituents HTML");
            return std::nullopt;
        }
        const auto table = sector_table(soup, tables, sector_code);
        if (!table) {
            log.warning(fmt::format("Could not find table for sector {} even after content search", sector_code));
            return std::nullopt;
        }

        // Every row below the table, a nested table's rows as members of their own, and each row's own
        // cells, read from their own content (html/detail_parts.hpp): a row holding a nested table does
        // not take that table's cells or text as well.
        std::vector<xmlNode*> rows, cells;
        parts::table_rows(table->raw(), rows, parts::Rows::every);
        if (rows.empty()) {
            log.warning("No header row found in sector constituents table");
            return std::nullopt;
        }
        std::vector<std::string> column_names;
        parts::row_cells(rows.front(), cells);
        for (xmlNode* cell : cells) column_names.push_back(header_name(cell));
        // Without a header row the names are the default ones, the name column being COMPANY_NAME: the
        // second cell's text, missing when empty, in one column.
        const bool default_header = column_names.empty();
        if (default_header) {
            column_names.assign(std::begin(default_column_names), std::end(default_column_names));
            column_names[1] = "COMPANY_NAME";
        }
        if (rows.size() < 2) {
            log.warning("No data rows found in sector constituents table");
            return std::nullopt;
        }

        std::vector<std::string> codes, tags;
        std::vector<frame::TextCell> tag_state;
        Records records(column_names);
        bool any_tags = false;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            parts::row_data_cells(rows[r], cells);
            if (cells.empty()) continue;
            const core::codepick::SymbolCell code = core::detail::symbol_of_own_cell(cells.front());
            if (code.symbol.empty()) continue;
            codes.push_back(code.symbol);
            if (code.tags.empty()) {
                tags.emplace_back();
                tag_state.push_back(frame::TextCell::None);
            } else {
                std::string joined = code.tags.front();
                for (std::size_t t = 1; t < code.tags.size(); ++t) joined += "," + code.tags[t];
                tags.push_back(std::move(joined));
                tag_state.push_back(frame::TextCell::Present);
                any_tags = true;
            }
            records.start();
            for (std::size_t k = 1; k < cells.size() && k < column_names.size(); ++k) {
                std::string text = parts::cell_stripped_text(cells[k]);
                records.put(k, default_header && k == 1 && text.empty() ? Value() : Value(std::move(text)));
            }
            if (cells.size() >= 2 && !default_header)
                if (std::string name = parts::cell_stripped_text(cells[1]); !name.empty())
                    records.put(column_names.size(), Value(std::move(name)));
        }
        if (records.rows().empty()) {
            log.warning("No valid data rows extracted from sector constituents table");
            return std::nullopt;
        }

        DataFrame df = DataFrame::from_records(records.rows());
        df.insert(0, "SYMBOL", Column::text(codes));
        if (any_tags) df.set("TAG", Column::text(std::move(tags), std::move(tag_state)));
        df = df.set_index("SYMBOL");
        // Grouping commas go from every figure: "1,234.50" is a price.
        for (const auto column : constituent_numeric_columns)
            if (df.contains(column))
                df.set(column, parsers::detail::numbers_from_text(df.column(column), removed_from(column)));

        log.info(fmt::format("Successfully parsed sector constituents HTML for {}: {} stocks", sector_code,
                             df.num_rows()));
        return df;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing sector constituents HTML: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<DataFrame> _parse_sector_summary_html(const html::Document& soup) {
    const util::Logger& log = logger();
    try {
        const auto tables = soup.find_all("table");
        if (tables.empty()) {
            log.warning("No tables found in sector summary HTML");
            return std::nullopt;
        }
        auto read = frame::read_html(tables.front(), {.keep_text = true});
        if (read.empty()) {
            log.warning("No data extracted from sector summary table");
            return std::nullopt;
        }
        if (read.front().empty()) {
            log.warning("Empty DataFrame extracted from sector summary table");
            return std::nullopt;
        }
        DataFrame df = parsers::detail::shaped_sector_summary(std::move(read.front()));
        for (const auto column : summary_numeric_columns)
            if (df.contains(column)) {
                const bool grouped = column == "TURNOVER" || column == "MARKET_CAP";
                df.set(column, parsers::detail::numbers_from_text(df.column(column), grouped ? ", " : ","));
            }
        log.info(fmt::format("Successfully parsed sector summary HTML: {} sectors", df.num_rows()));
        return df;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing sector summary HTML: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<DataFrame> _parse_sector_summary_data(const Json& data) {
    static constexpr std::string_view required[] = {"SECTOR_CODE", "SECTOR_NAME", "ADVANCES", "DECLINES", "TURNOVER"};
    const util::Logger& log = logger();
    try {
        const Json* rows = endpoints::detail::data_member(data);
        if (!rows) {
            log.warning("No 'data' key found in sector summary response");
            return std::nullopt;
        }
        auto read = parsers::detail::payload_table(*rows, required, "SECTOR_CODE");
        if (!read.missing.empty())
            log.warning(fmt::format("Missing columns in sector data: {}", util::repr_list(read.missing)));
        return std::move(read.table);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing sector summary data: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<DataFrame> _parse_sector_constituents_data(const Json& data, std::string_view sector_code) {
    static constexpr std::string_view required[] = {"SYMBOL", "SECTOR_CODE", "CURRENT", "VOLUME"};
    const util::Logger& log = logger();
    try {
        const Json* rows = endpoints::detail::data_member(data);
        if (!rows) {
            log.warning("No 'data' key found in sector constituents response");
            return std::nullopt;
        }
        auto read = parsers::detail::payload_table(*rows, required, "SYMBOL", {{"SECTOR_CODE", Value(sector_code)}});
        if (!read.missing.empty())
            log.warning(fmt::format("Missing columns in constituents data: {}", util::repr_list(read.missing)));
        return std::move(read.table);
    } catch (const std::exception& e) {
        log.error(fmt::format("Error parsing sector constituents data: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace halvane::endpoints::sectors
