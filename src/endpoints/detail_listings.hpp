#pragma once
// What the two listing modules (endpoints/clearroster, endpoints/faultroster) share: the page reading,
// the cleaning steps, the per-value rules, the load through the dataset cache, the text patterns of
// the queries and the per-group summary.

#include "halvane/core/cache.hpp"
#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/net/session.hpp"
#include "halvane/util/log.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvane::endpoints::detail {

/// A page caption or sector label and what it becomes.
using Mapping = std::pair<std::string_view, std::string_view>;

/// The columns read as numbers by the third cleaning step, in that order.
inline constexpr std::string_view numeric_columns[] = {"SHARES", "FREE_FLOAT"};

/// The index codes reported in INDEX_MEMBERSHIPS, in the order they are listed.
inline constexpr std::string_view index_codes[] = {"ALLCAP", "BRV100", "BRV100PR", "HLMALLCAP", "NMI30", "BRV30", "HLM30"};
/// Codes the portal writes in LISTED_IN that are matched (so their letters yield no other code) but
/// not reported.
inline constexpr std::string_view unreported_index_codes[] = {"BRVALLCAP"};

/// Market-cap classes by shares outstanding: the first threshold reached (>=) gives its class.
inline constexpr std::pair<double, std::string_view> market_cap_classes[] = {
    {1'000'000'000.0, "Large Cap"}, {100'000'000.0, "Mid Cap"}, {10'000'000.0, "Small Cap"}};

/// A label table looked up by exact key.
class SectorLabels {
public:
    explicit SectorLabels(std::span<const Mapping> entries);
    /// The display label of `key`, or nullptr.
    const std::string_view* find(std::string_view key) const;

private:
    std::unordered_map<std::string_view, std::string_view> labels_;
};

/// Sector normalisation with a module's label table: "Unknown" for an empty, false or missing value;
/// the table's label for an exact key; otherwise the title-cased fallback. TypeError for any other
/// value that is not text.
std::string normalize_sector_name(const frame::Value& sector, const SectorLabels& labels);
/// The fallback: letters title-cased (a letter after a non-letter, or at the start, takes its title
/// case, every other letter its lower case), "&" and "/" with white space on both sides made " and "
/// and " / ", then each white-space run one blank; not trimmed.
std::string title_fallback(std::string_view text);

/// The reported index codes of a LISTED_IN value (see clearroster::detail::_parse_index_memberships).
std::vector<std::string> parse_index_memberships(const frame::Value& listed_in);
/// The market-cap class of a share count (see clearroster::detail::_categorize_market_cap).
std::string categorize_market_cap(const frame::Value& shares);

/// How one module cleans its listing.
struct ListingRules {
    std::span<const Mapping> column_mapping;
    std::string (*normalize_sector)(const frame::Value&);
    bool non_compliant;  // adds COMPLIANCE_STATUS "Non-Compliant" as the last step
};

/// The table after the cleaning steps that completed, and how many did (7 for the compliant list, 8
/// for the non-compliant one when all ran). A step that fails leaves the table as the step before it
/// left it; its error's text is kept.
struct CleanedListing {
    frame::DataFrame table;
    int steps_completed = 0;
    std::string stop_reason = {};
};
CleanedListing clean_listing(frame::DataFrame raw, const ListingRules& rules);
/// The number of steps of a whole cleaning by `rules`.
int cleaning_steps(const ListingRules& rules);

/// The raw listing table of a page: the first table of class "tbl", its captions (the th children of
/// its thead's rows) and its rows (the tr children of its tbody, cells their td and th children), each
/// text the element's spaced text with white-space runs made one blank; a short row is padded with
/// None. ValueError naming what the page lacks: no such table, no thead or tbody child, no row, or a
/// widest row whose cell count differs from the captions'.
frame::DataFrame read_listing_table(const html::Document& page);

/// One module's load.
struct ListingSource {
    std::string_view path;  // on the portal's base address
    std::string_view slot;  // its dataset-cache key
    ListingRules rules;
};

/// The listing table: the cached one while fresh, else fetched (the direct GET with the six browser
/// headers), read, cleaned, indexed by SYMBOL, beautified and stored. Any failure throws, and nothing
/// is stored: a cleaning that stopped early fails too. A fetched table is returned but not stored
/// when the portal's base address changed or the cache was cleared while it was loading.
core::cache::TablePtr load_listing(const ListingSource& source);

/// The headers of a listing GET, built anew for each fetch.
net::Headers listing_headers();

/// Test seam: the whole-transfer deadline of the listing GETs (none restores the 15 s).
void set_listing_deadline_for_testing(std::optional<double> seconds);

/// The table as asked (shaped_or_throw); a failed conversion is logged on `log` at error level as
/// "Error converting DataFrame to JSON: <error>" and gives no value.
std::optional<Output> shaped_listing(const core::cache::TablePtr& table, std::string_view format, const util::Logger& log);
std::optional<Output> shaped_listing(frame::DataFrame table, std::string_view format, const util::Logger& log);

/// A query's text pattern: Perl syntax, searched anywhere, ignoring case (Unicode case and classes).
/// Compiling an invalid pattern is a ValueError with the engine's message and offset; a search that
/// passes 1,000,000 match steps throws std::runtime_error ("match limit exceeded").
class Pattern {
public:
    explicit Pattern(std::string_view pattern);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool search(std::string_view subject) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The step limit of one pattern search.
inline constexpr std::uint32_t kPatternMatchLimit = 1'000'000;

/// Row mask of the cells of `column` that are text and hold a match of `pattern`.
std::vector<std::uint8_t> text_matches(const frame::Column& column, const Pattern& pattern);

/// Full Unicode case folding.
std::string case_folded(std::string_view text);

/// Per-group figures of a listing, over the groups of `key` in ascending order: COMPANIES_COUNT,
/// TOTAL_SHARES, AVG_SHARES, TOTAL_FREE_FLOAT, AVG_FREE_FLOAT, AVG_FREE_FLOAT_PCT (rounded to 2
/// decimals) and MARKET_CAP_DISTRIBUTION (class -> rows, largest count first, ties by first
/// appearance).
frame::DataFrame listing_summary(const frame::DataFrame& listing, std::string_view key);

}  // namespace halvane::endpoints::detail
