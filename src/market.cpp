/*
 * Turns endpoint answers into market-level results: plain tables for performers, sectors, quotes
 * and indices, and two nested breakdowns built from several answers. The table functions pass one
 * answer each through a shared fallback, so a missing source yields an empty table and a logged
 * warning. The index breakdown walks the overview table and asks for a roster per index, while the
 * sector breakdown fetches its two tables once and joins them in memory by sector name. Both
 * breakdowns sort their entries by descending count and finish with totals.
 */
#include "halvane/market.hpp"

#include "core/detail_parse.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/benchroster.hpp"
#include "halvane/endpoints/performers.hpp"
#include "halvane/endpoints/quote_board.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/util/log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace halvane::market {

using frame::Column;
using frame::DataFrame;
using frame::Value;
using core::parse::detail::put;

namespace {

/// The board columns averaged per sector, in order, with their keys.
constexpr std::pair<std::string_view, std::string_view> kAveraged[] = {
    {"LCP", "lcp"},         {"Open", "open"},     {"High", "high"},         {"Low", "low"},
    {"Current", "current"}, {"Change", "change"}, {"Change %", "change_%"}, {"Volume", "volume"},
};

/// The endpoint's table, or a new empty one after the warning that names the missing source.
DataFrame table_or_empty(std::optional<endpoints::Output> out, std::string_view source) {
    // An Output that holds something other than a table takes the same path as no Output. The
    // table is moved out, which is fine because `out` is this function's own copy.
    if (out && out->is_table()) return std::move(*out).table();
    util::unguarded_logger().warning("No data from " + std::string(source) + "; returning an empty table");
    return DataFrame();
}

// Reads a count back out of a breakdown entry for sorting and summing. Null, text, NaN and
// infinity count as 0, and a fraction is cut toward zero, so 12.9 gives 12.
std::int64_t whole_count(const Value* v) {
    if (!v) return 0;
    if (v->is_int()) return v->as_int();
    if (v->is_float() && std::isfinite(v->as_float())) return static_cast<std::int64_t>(std::trunc(v->as_float()));
    return 0;
}

/// A summary figure as a double: numbers as they are, texts with "," removed and read as a number;
/// anything missing or unreadable is null.
Value figure(const Value& cell) {
    // NaN stands for "no figure" until the end, so missing cells, unreadable text and an actual
    // NaN all leave as null. The text "1,234" becomes "1234" and then 1234.0.
    double x = std::nan("");
    if (cell.is_number()) {
        x = cell.as_float();
    } else if (cell.is_text()) {
        if (const auto read = frame::parse_number(frame::replace_all(cell.as_text(), ",", ""))) x = *read;
    }
    return std::isnan(x) ? Value() : Value(x);
}

/// A cell kept as the table holds it, a missing one as null.
Value kept(const Value& cell) { return cell.is_missing() ? Value() : cell; }

/// The board's rows by exact "Sector" text, in one pass; missing and non-text cells join no group.
class SectorGroups {
public:
    // Groups hold row positions in ascending order. For a text column the keys point straight into
    // the column's storage, so the column must outlive this object; other columns have their text
    // cells copied into owned_ first.
    explicit SectorGroups(const Column& sector) {
        const std::size_t n = sector.size();
        if (sector.dtype() == frame::Dtype::Text) {
            const auto texts = sector.text_data();
            const auto state = sector.text_state();
            // An empty state array means that no cell is marked missing, so every row is grouped.
            for (std::size_t i = 0; i < n; ++i)
                if (state.empty() || state[i] == frame::TextCell::Present) groups_[texts[i]].push_back(i);
            return;
        }
        // A reallocation would move the strings, and a short string keeps its characters inside
        // the object, so its key would dangle. At most n texts are added, so the reserved room
        // suffices.
        owned_.reserve(n);  // no reallocation: the keys view these texts
        for (std::size_t i = 0; i < n; ++i) {
            const Value cell = sector.at(i);
            if (!cell.is_text()) continue;
            owned_.push_back(cell.as_text());
            groups_[owned_.back()].push_back(i);
        }
    }

    SectorGroups(const SectorGroups&) = delete;  // the keys view owned_ or the board's column
    SectorGroups& operator=(const SectorGroups&) = delete;

    /// The rows whose sector text equals `name`; none for a name that is no text.
    const std::vector<std::size_t>* rows(const Value& name) const {
        // The returned pointer leads into groups_ and is valid only while this object lives. Null
        // means no match; a group that exists has at least one row.
        if (!name.is_text()) return nullptr;
        const auto it = groups_.find(std::string_view(name.as_text()));
        return it == groups_.end() ? nullptr : &it->second;
    }

private:
    std::vector<std::string> owned_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> groups_;
};

}  // namespace

// All three tables are fetched before the first is wrapped, so an exception from any fetch leaves
// no partial result. The entries keep the order gainers, decliners, actives.
TableMap top_performers() {
    namespace performers = endpoints::performers;
    auto gainers = performers::get_performers("advancers", "dataframe");
    auto decliners = performers::get_performers("decliners", "dataframe");
    auto actives = performers::get_performers("active", "dataframe");
    TableMap out;
    out.emplace_back("top_gainers", table_or_empty(std::move(gainers), "get_performers(advancers)"));
    out.emplace_back("top_decliners", table_or_empty(std::move(decliners), "get_performers(decliners)"));
    out.emplace_back("top_actives", table_or_empty(std::move(actives), "get_performers(active)"));
    return out;
}

// Like the other single-table functions here, this catches nothing: an absent answer becomes an
// empty table, but an exception from the endpoint reaches the caller.
DataFrame sector_summary() {
    return table_or_empty(endpoints::sectors::get_sector_summary(std::nullopt, "dataframe"), "get_sector_summary");
}

DataFrame quote_board() { return table_or_empty(endpoints::quote_board::get_quote_board("dataframe"), "get_quote_board"); }

DataFrame get_indices() { return table_or_empty(endpoints::benchglance::get_benchglance("dataframe"), "get_benchglance"); }

DataFrame get_homepage_indices() {
    return table_or_empty(endpoints::benchglance::get_homepage_benchglance("dataframe"), "get_homepage_benchglance");
}

Value::Map get_indices_breakdown() {
    // An entry is the list {code, count, figures}, so position 1 holds the count the sort needs.
    const auto get_symbol_count = [](const Value& item) {
        const auto& entry = item.as_list();
        return whole_count(entry.size() > 1 ? &entry[1] : nullptr);
    };

    const auto overview = endpoints::benchglance::get_benchglance("dataframe");
    if (!overview || !overview->is_table())
        util::unguarded_logger().warning("No data from get_benchglance; returning a zero breakdown");
    // An overview table without rows gives the same zero result as a missing one, but without the
    // warning above.
    if (!overview || !overview->is_table() || overview->table().empty())
        return {{"total_indices", Value(0)},
                {"indices", Value(Value::List{})},
                {"total_symbols_analyzed", Value(0)},
                {"unique_symbols", Value(0)}};
    const DataFrame& table = overview->table();
    const std::size_t n = table.num_rows();
    std::vector<Value> indices_list;
    indices_list.reserve(n);
    // The overview's row labels are the index codes; each later serves as the argument of the
    // roster request.
    for (std::size_t i = 0; i < n; ++i) indices_list.push_back(table.index().label(i));

    // Each index's figures: the overview row's cells under the lower-cased column names.
    std::vector<std::optional<Value::Map>> index_stats(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A row that cannot be read leaves its slot unset, which later becomes an empty map, so
        // one bad row does not stop the rest.
        try {
            Value::Map stats;
            for (auto& [column, cell] : table.row(i)) put(stats, frame::lower_text(column), std::move(cell));
            index_stats[i] = std::move(stats);
        } catch (const std::exception&) {
        }
    }

    Value::List breakdown;
    std::unordered_set<std::string> all_symbols;
    std::int64_t total_symbols_across_indices = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Value& code = indices_list[i];
        // Failures are contained per index: if the roster request throws, the loop falls through
        // to the zero entry and goes on to the next index.
        try {
            const auto members =
                endpoints::benchroster::get_benchroster(code.is_text() ? code.as_text() : code.str(), "dataframe");
            if (members && members->is_table() && members->table().num_rows() > 0) {
                const DataFrame& m = members->table();
                const auto count = static_cast<std::int64_t>(m.num_rows());
                // The set keeps one copy of a symbol shared by several indices, while the running
                // total counts it each time. Rosters of 50 and 100 that share 50 symbols give a
                // total of 150 and 100 unique.
                for (std::size_t r = 0; r < m.num_rows(); ++r) all_symbols.insert(m.index().label(r).str());
                total_symbols_across_indices += count;
                breakdown.emplace_back(Value::List{code, Value(count), Value(index_stats[i].value_or(Value::Map{}))});
                continue;
            }
        } catch (const std::exception&) {
        }
        // Reached when the roster is missing, empty or failed. The entry carries an empty map even
        // if the overview row was read, and the index still counts in total_indices.
        breakdown.emplace_back(Value::List{code, Value(0), Value(Value::Map{})});
    }
    // Largest roster first; the stable sort leaves equal counts in the overview's order.
    std::stable_sort(breakdown.begin(), breakdown.end(), [&](const Value& a, const Value& b) {
        return get_symbol_count(a) > get_symbol_count(b);
    });
    return {{"total_indices", Value(static_cast<std::int64_t>(indices_list.size()))},
            {"indices", Value(std::move(breakdown))},
            {"total_symbols_analyzed", Value(total_symbols_across_indices)},
            {"unique_symbols", Value(static_cast<std::int64_t>(all_symbols.size()))}};
}

// Joins the summary's sector names to the board's "Sector" texts. The match is exact, so a
// difference in case or spacing gives that sector a count of 0 and no averages.
Value::Map get_sector_breakdown() {
    const auto get_company_count = [](const Value& item) { return whole_count(frame::find(item.as_map(), "company_count")); };
    const auto get_count = get_company_count;

    // Both tables are requested before either is checked, and an exception from either request
    // ends the call.
    const auto summary_out = endpoints::sectors::get_sector_summary(std::nullopt, "dataframe");
    const auto board_out = endpoints::quote_board::get_quote_board("dataframe");
    if (!summary_out || !summary_out->is_table())
        util::unguarded_logger().warning("No data from get_sector_summary; returning a zero breakdown");
    if (!summary_out || !summary_out->is_table() || summary_out->table().empty())
        return {{"total_sectors", Value(0)}, {"sectors", Value(Value::List{})}, {"total_companies", Value(0)}};
    const DataFrame& summary = summary_out->table();
    // The board is optional: without it the summary figures are still reported, with zero counts
    // and empty averages.
    const bool has_board = board_out && board_out->is_table();
    if (!has_board) util::unguarded_logger().warning("No data from get_quote_board; company counts are 0");

    // The board is read once: its rows grouped by sector, each averaged column as numbers.
    std::optional<SectorGroups> groups;
    // Each vector has one number per board row, so the row positions held by the groups index it
    // directly.
    std::vector<std::pair<std::string_view, std::vector<double>>> numeric_cols;
    if (has_board) {
        const DataFrame& board = board_out->table();
        // The groups may view this column's texts, which stay alive because board_out lasts until
        // the function returns.
        if (board.contains("Sector")) groups.emplace(board.column("Sector"));
        for (const auto& [column, key] : kAveraged)
            if (board.contains(column))
                numeric_cols.emplace_back(key, frame::to_numeric(board.column(column), frame::Errors::Coerce).to_float64());
    }

    const Column* names = summary.contains("SECTOR_NAME") ? &summary.column("SECTOR_NAME") : nullptr;
    // A column the summary lacks reads as null in each row, so the keys of a sector's entry do not
    // depend on which columns arrived.
    const auto cell_of = [&](std::string_view column, std::size_t r) {
        return summary.contains(column) ? summary.column(column).at(r) : Value();
    };

    Value::List sectors_breakdown;
    for (std::size_t r = 0; r < summary.num_rows(); ++r) {
        const std::string code = summary.index().label(r).str();
        // The code stands in for the name only when the whole name column is absent. A missing
        // cell gives a null name, which matches no group.
        const Value name = names ? kept(names->at(r)) : Value(code);
        const std::vector<std::size_t>* members = groups ? groups->rows(name) : nullptr;
        const std::size_t company_count = members ? members->size() : 0;

        Value::Map averages;
        if (company_count > 0) {
            for (const auto& [key, values] : numeric_cols) {
                double sum = 0.0;
                std::size_t present = 0;
                for (const std::size_t i : *members) {
                    // NaN cells are left out of both the sum and the divisor: 10, NaN and 20
                    // average to 15, not 10.
                    if (std::isnan(values[i])) continue;
                    sum += values[i];
                    ++present;
                }
                // A column with no usable number in this sector gets no key at all, which also
                // avoids dividing by zero.
                if (present > 0)
                    averages.emplace_back(std::string(key), Value(core::utils::round_numeric_values(
                                                                sum / static_cast<double>(present), 2)));
            }
        }

        const Value::Map sector_stats{{"code", Value(code)},
                                      {"name", name},
                                      {"advances", figure(cell_of("ADVANCES", r))},
                                      {"declines", figure(cell_of("DECLINES", r))},
                                      {"unchanged", figure(cell_of("UNCHANGED", r))},
                                      {"turnover", kept(cell_of("TURNOVER", r))}};
        Value::Map sector_data = sector_stats;
        sector_data.emplace_back("company_count", Value(static_cast<std::int64_t>(company_count)));
        sector_data.emplace_back("averages", Value(std::move(averages)));
        sectors_breakdown.emplace_back(std::move(sector_data));
    }
    // Largest sector first, with ties in the summary's order.
    std::stable_sort(sectors_breakdown.begin(), sectors_breakdown.end(), [&](const Value& a, const Value& b) {
        return get_company_count(a) > get_company_count(b);
    });
    // Board rows whose sector matches no summary row are not in this total, and two summary rows
    // with the same name each add the same group.
    std::int64_t total_companies = 0;
    for (const auto& s : sectors_breakdown) total_companies += get_count(s);
    // Braced initialisers run left to right, so the size is read before the list is moved into
    // "sectors"; keep that order.
    return {{"total_sectors", Value(static_cast<std::int64_t>(sectors_breakdown.size()))},
            {"sectors", Value(std::move(sectors_breakdown))},
            {"total_companies", Value(total_companies)}};
}

}  // namespace halvane::market
