#pragma once
// The listing of the companies that do not comply with the exchange's listing regulations, the
// combined table of every listed company and the views derived from them.
//
// get_faultroster reads the portal's page "/listings-table/main/dc" exactly as clearroster's
// get_clearroster reads its page (same GET, same reading of the listing table), cleans it with
// detail::_clean_faultroster_data, indexes it by "SYMBOL" and keeps it in the dataset cache slot
// "faultroster" for 300 s: the compliant listing's columns with NON_COMPLIANCE (the clauses as the
// page writes them) after SECTOR and COMPLIANCE_STATUS ("Non-Compliant") last.
//
// get_all_listings_combined stacks copies of both listings (the cached tables never change): the
// compliant rows with COMPLIANCE_STATUS "Compliant" and NON_COMPLIANCE "", then the non-compliant
// rows aligned by column name; columns are the compliant listing's, COMPLIANCE_STATUS,
// NON_COMPLIANCE, then those only the non-compliant listing has, in its order (a column only one list
// has is missing in the other's rows). Rows are sorted by SYMBOL, stably (a symbol in both lists comes
// twice, its compliant row first). The table is kept in the slot "combined_listings" for 300 s, which
// expires on its own: a cached combined table may outlive the listings it was built from.
//
// Results with a `format` are the table, or its JSON records led by the row-index level (SYMBOL, or
// COMPLIANCE_STATUS for the summary) when `format` is exactly "json"; the loaded and the combined
// tables come back shared (the cached object itself). Nothing is thrown. The module logs through its
// own logger "halvane.endpoints.faultroster", which shows its warnings and errors on standard error.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::endpoints::faultroster {

/// The non-compliant listing: from the cache while fresh, else loaded and stored. No value on the
/// failures of clearroster's get_clearroster (debug line "Error loading faultroster: <error>"; error
/// line "Error converting DataFrame to JSON: <error>" when the JSON cannot be written).
HALVANE_API std::optional<Output> get_faultroster(std::string_view format = "dataframe");

/// The combined table (see the top of this header). Logs "Fetching combined listings data (Compliant
/// + Non-Compliant)", then on a hit "Using cached combined listings data", else after the build
/// "Successfully created combined listings: <rows> companies", "  Compliant: <rows> companies",
/// "  Non-Compliant: <rows> companies". No value, after the error line "Failed to get clearroster
/// data" or "Failed to get faultroster data", when a listing cannot be had or has no rows; after
/// "Error converting DataFrame to JSON: <error>" when the JSON cannot be written; after the debug line
/// "Error in get_all_listings_combined: <error>" on any other failure.
HALVANE_API std::optional<Output> get_all_listings_combined(std::string_view format = "dataframe");

/// One row per COMPLIANCE_STATUS of the combined table, in label order, with the seven columns of
/// clearroster's get_sector_summary_from_listings. Logs "Creating compliance summary" and "Created
/// compliance summary for <rows> compliance statuses"; no value after "Failed to get combined listings
/// data" when the combined table cannot be had or has no rows, or after the debug line "Error in
/// get_compliance_summary: <error>".
HALVANE_API std::optional<Output> get_compliance_summary(std::string_view format = "dataframe");

/// The non-compliant rows whose NON_COMPLIANCE text holds a match of `reason`, a pattern (Perl syntax,
/// ignoring case, searched anywhere: "5.11.1.(a)" does not match the text "5.11.1.(a)"); a missing
/// cell never matches, the empty text matches every text cell. Logs "Getting non-compliant companies
/// by reason: <reason>" and "Found <rows> non-compliant companies for reason: <reason>". No value
/// when no row matches (silently), after "Failed to get faultroster data", or after "Error filtering
/// non-compliant companies by reason <reason>: <error>" (an invalid pattern, a search past 1,000,000
/// steps, no NON_COMPLIANCE column, a failed JSON conversion).
HALVANE_API std::optional<Output> get_non_compliant_by_reason(std::string_view reason,
                                                              std::string_view format = "dataframe");

namespace detail {

using Mapping = std::pair<std::string_view, std::string_view>;

/// Page caption -> column of the non-compliant listing (exact match).
inline constexpr Mapping column_mapping[] = {
    {"Symbol", "SYMBOL"},
    {"Name", "NAME"},
    {"Sector", "SECTOR"},
    {"Non-Compliance of Orlith Regulations", "NON_COMPLIANCE"},
    {"ClearingType", "CLEARING_TYPE"},
    {"Shares", "SHARES"},
    {"Free Float", "FREE_FLOAT"},
    {"Listed In", "LISTED_IN"},
};

/// Page sector label -> display label (exact match).
inline constexpr Mapping sector_mappings[] = {
    {"TEXTILE SPINNING", "Textile Spinning"},
    {"SYNTHETIC & RAYON", "Synthetic and Rayon"},
    {"PAPER, BOARD & PACKAGING", "Paper Board and Packaging"},
    {"INV. BANKS / INV. COS. / SECURITIES COS.", "Investment Banks and Securities"},
    {"AUTOMOBILE PARTS & ACCESSORIES", "Automobile Parts and Accessories"},
    {"INSURANCE", "Insurance"},
    {"JUTE", "Jute"},
    {"TEXTILE COMPOSITE", "Textile Composite"},
    {"CEMENT", "Cement"},
    {"MISCELLANEOUS", "Miscellaneous"},
    {"TEXTILE WEAVING", "Textile Weaving"},
    {"ENGINEERING", "Engineering"},
    {"CHEMICAL", "Chemical"},
    {"SUGAR & ALLIED INDUSTRIES", "Sugar and Allied Industries"},
    {"CLOSE - END MUTUAL FUND", "Close-End Mutual Fund"},
    {"GLASS & CERAMICS", "Glass and Ceramics"},
    {"EDIBLE OILS & ALLIED INDUSTRIES", "Edible Oils and Allied Industries"},
    {"LEASING COMPANIES", "Leasing Companies"},
};

/// The steps of clearroster's _clean_clearroster_data with this module's caption map and label
/// table, then 8: COMPLIANCE_STATUS "Non-Compliant" added. NON_COMPLIANCE keeps the page's text.
HALVANE_API frame::DataFrame _clean_faultroster_data(const frame::DataFrame& df);

/// clearroster's _normalize_sector_name with this module's label table.
HALVANE_API std::string _normalize_sector_name(const frame::Value& sector);

/// The same rules as clearroster's.
HALVANE_API std::vector<std::string> _parse_index_memberships(const frame::Value& listed_in);
HALVANE_API std::string _categorize_market_cap(const frame::Value& shares);

}  // namespace detail

}  // namespace halvane::endpoints::faultroster
