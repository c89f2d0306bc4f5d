#pragma once
// The detailed figures of one index, read from its tab panel on the portal's home page, and the
// all-indices and comparison tables built on them.
//
// get_benchdossier sends its own GET to the portal's base address (no path added): six browser
// headers (SNAPSHOT_HEADERS, in order), no shared session, no throttle, no response cache, the whole
// transfer bounded by 15 s; the body is decoded by gzip or deflate and its charset, else UTF-8. The
// panel is the first element matching ".tabs__panel.marketIndices__details" whose "data-name" equals
// the code exactly (the code never enters a selector). From the panel (text modes as html/document
// names them):
//   "Index"        the code;
//   "Price"        first blank-separated piece of the spaced text of ".marketIndices__price";
//   "Change"       the other pieces, joined by one blank (only when there are any);
//   "Date"         stripped text of ".marketIndices__date";
//   each ".stats_item": its ".stats_label" (stripped text) -> its ".stats_value" (spaced text), then
//                  the range keys "<label> low", "<label> high", "<label> current": from a ".numRange"
//                  in the item, each of "data-low", "data-high", "data-current" it carries ("," removed,
//                  read as a number, unreadable: None); without one, from the value text when it
//                  holds "—" or "-" and reads as a range (_extract_range_from_text);
//   then every ".marketIndices__metric, .index__stat, .metric__item" (".label, .metric__label" ->
//                  ".value, .metric__value", both stripped and non-empty) and every row with two td
//                  cells of its own of every table in the panel (first cell -> second, both stripped
//                  and non-empty): tables in document order, each with every tr below it at any depth,
//                  so a nested table's rows are read with each table around it and again with its
//                  own; a row's cells and their text are its own, not those of a table nested in it.
//   Items, labels and values are read from their own content: one nested in another of its kind is
//   read on its own.
// A key written again keeps its first place and takes the later value. The table has one row per key
// but "Index", indexed by "METRIC", with "VALUE" (the value as read: text, number or None) and "LOW",
// "HIGH", "CURRENT" (the values of exactly "<key> low", "<key> high", "<key> current", else None);
// range keys are rows of their own too.
//
// Results are the table, beautified, or its JSON records (led by the row-index levels) when `format`
// is exactly "json". Failures are logged on the library logger (the module removes no sink) and give
// no value; nothing is thrown.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvane::endpoints::benchdossier {

/// The request headers of the snapshot's GET, in the order they are sent.
inline constexpr std::pair<std::string_view, std::string_view> SNAPSHOT_HEADERS[] = {
    {"User-Agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/129.0.0.0 "
     "Safari/537.36"},
    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
    {"Accept-Language", "en-US,en;q=0.5"},
    {"Accept-Encoding", "gzip, deflate"},
    {"Connection", "keep-alive"},
    {"Upgrade-Insecure-Requests", "1"},
};

/// The indices of get_all_benchglance_detailed, in order (not compared with the live codes).
inline constexpr std::string_view DETAILED_INDICES[] = {"BRV100", "HLM30", "BRV30", "BRVALLCAP", "HLMALLCAP"};
/// The indices of get_index_comparison when none are given.
inline constexpr std::string_view DEFAULT_COMPARISON_INDICES[] = {"BRV100", "HLM30", "BRV30"};

/// The metric table of `index_name` (see the top of this header). No value when the request fails or
/// answers with an error status ("Request failed for index <code>: <error>"), no panel has that
/// data-name ("No data found for index: <code>"), reading the panel fails ("No data extracted for index
/// <code>"), the panel gives no metric ("Failed to create DataFrame for index <code>"), or anything
/// else fails ("Error fetching detailed index snapshot for <code>: <error>").
HALVANE_API std::optional<Output> get_benchdossier(std::string_view index_name = "BRV100",
                                                   std::string_view format = "dataframe");

/// The snapshots of DETAILED_INDICES one after the other, joined: indexed by ("INDEX", "METRIC") with
/// "VALUE", "LOW", "HIGH", "CURRENT"; an index without a snapshot is left out. No value when none was
/// retrieved ("No detailed index data retrieved") or on any error ("Error fetching detailed snapshot
/// for all indices: <error>"). Every call fetches the home page five times.
HALVANE_API std::optional<Output> get_all_benchglance_detailed(std::string_view format = "dataframe");

/// One row per index of `indices` (DEFAULT_COMPARISON_INDICES when none; an empty list stays empty)
/// that has a snapshot, in that order and as given (a repeated code gives two rows), indexed by
/// "INDEX"; one column per metric in order of first appearance, each cell the snapshot's VALUE, None
/// where an index lacks the metric. A metric labelled "INDEX" takes the code. No value when no snapshot
/// was retrieved ("No comparison data retrieved") or on any error ("Error creating index comparison:
/// <error>").
HALVANE_API std::optional<Output> get_index_comparison(
    const std::optional<std::vector<std::string>>& indices = std::nullopt, std::string_view format = "dataframe");

namespace detail {

/// The index data map: text keys in the order first written; writing a key again replaces its value
/// in place. Values are texts, numbers or None.
class HALVANE_API IndexData {
public:
    using Entry = std::pair<std::string, frame::Value>;

    void set(std::string key, frame::Value value);
    /// The value of `key`, or nullptr.
    const frame::Value* find(std::string_view key) const;
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> positions_;
};

/// A range read from a value text.
struct IndexRange {
    double low = 0;
    double high = 0;
    std::optional<double> current;
    bool operator==(const IndexRange&) const = default;
};

/// The index data map of one panel (see the top of this header), or an empty map when reading it
/// failed ("Error extracting data from panel: <error>").
HALVANE_API IndexData _extract_index_data(const html::Node& panel, std::string_view index_name);

/// The range of a value text, once "," is removed, typographic minus signs read as "-" and the text is
/// trimmed: the whole text must be N, then "—", "-" or "to" between optional blanks, then N, then
/// optionally "(N)" after optional blanks, with N = [+-]?\d+(?:\.\d+)? and low <= high ("90.00 —
/// 110.00 (101.5)"). A text holding a date (\d{4}-\d{2}-\d{2}) is never a range. None otherwise.
HALVANE_API std::optional<IndexRange> _extract_range_from_text(std::string_view text);

/// The metric items and two-cell table rows of a panel written into `data` (see the top of this
/// header); a failure keeps what was written and logs "Error extracting additional data: <error>".
HALVANE_API void _extract_additional_data(const html::Node& panel, IndexData& data);

/// The metric table of an index data map, or none for a map without metrics. `index_name` is not
/// used. Failures log "Error creating DataFrame: <error>" and give none.
HALVANE_API std::optional<frame::DataFrame> _create_index_dataframe(const IndexData& data, std::string_view index_name);

}  // namespace detail

}  // namespace halvane::endpoints::benchdossier
