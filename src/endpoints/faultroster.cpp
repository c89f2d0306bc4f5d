/*
 * Loads one portal listing through the shared loader and derives three more results from it: that
 * listing joined with clearroster's, a summary per compliance status, and the rows whose
 * NON_COMPLIANCE text matches a pattern. The summary is built on the combined table, which in turn
 * calls get_clearroster and get_faultroster. These inner calls ask for "dataframe", and the
 * caller's format is applied in the last step. The joined table has a cache slot of its own, so a
 * hit there skips both listings. An empty listing counts as a failure, and failures come back as
 * nullopt with a log line.
 */
#include "halvane/endpoints/faultroster.hpp"

#include "endpoints/detail_listings.hpp"
#include "endpoints/detail_output.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/frame/concat.hpp"
#include "halvane/util/log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace halvane::endpoints::faultroster {

using endpoints::detail::shaped_listing;
using frame::DataFrame;
using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger bound(util::named_logger("halvane.endpoints.faultroster"));
    return bound;
}

const endpoints::detail::SectorLabels& labels() {
    static const endpoints::detail::SectorLabels table(detail::sector_mappings);
    return table;
}

const endpoints::detail::ListingRules& rules() {
    // Built at the first call and shared from then on, so the loader and _clean_faultroster_data
    // work by the same rules. The function it points to reaches labels() but never rules(), so
    // building one static does not re-enter the other.
    static const endpoints::detail::ListingRules r{detail::column_mapping, &detail::_normalize_sector_name, true};
    return r;
}

// The order of the tests matters: table() is reached only once the value exists and is a table.
// Output in JSON form counts as having no rows, whatever it holds.
bool has_rows(const std::optional<Output>& out) { return out && out->is_table() && out->table().num_rows() > 0; }

}  // namespace

namespace detail {

std::string _normalize_sector_name(const Value& sector) {
    return endpoints::detail::normalize_sector_name(sector, labels());
}

std::vector<std::string> _parse_index_memberships(const Value& listed_in) {
    return endpoints::detail::parse_index_memberships(listed_in);
}

std::string _categorize_market_cap(const Value& shares) { return endpoints::detail::categorize_market_cap(shares); }

DataFrame _clean_faultroster_data(const DataFrame& df) { return endpoints::detail::clean_listing(df, rules()).table; }

}  // namespace detail

std::optional<Output> get_faultroster(std::string_view format) {
    const auto& log = logger();
    core::cache::TablePtr table;
    try {
        // The pointer is declared outside the try because the shaping below still needs it. A
        // failed load ends here with a debug line and nullopt.
        table = endpoints::detail::load_listing({"/listings-table/main/dc", core::cache::detail::kFaultrosterSlot, rules()});
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error loading faultroster: {}", e.what()));
        return std::nullopt;
    }
    return shaped_listing(table, format, log);
}

std::optional<Output> get_all_listings_combined(std::string_view format) {
    const auto& log = logger();
    try {
        log.info("Fetching combined listings data (Compliant + Non-Compliant)");
        auto& cache = core::cache::HalvaneCache::instance();
        if (const auto hit = cache.get<DataFrame>(core::cache::detail::kCombinedListingsSlot)) {
            log.info("Using cached combined listings data");
            return shaped_listing(hit, format, log);
        }
        // Read before either listing is loaded: a portal move or a clear since then drops the store.
        const auto generation = cache.generation();
        // "dataframe" is asked for whatever the caller's format, since has_rows turns JSON away.
        // Both listings must have rows before anything is joined, so a table with one half absent
        // never reaches the cache.
        const auto compliant = clearroster::get_clearroster("dataframe");
        if (!has_rows(compliant)) {
            log.error("Failed to get clearroster data");
            return std::nullopt;
        }
        const auto non_compliant = get_faultroster("dataframe");
        if (!has_rows(non_compliant)) {
            log.error("Failed to get faultroster data");
            return std::nullopt;
        }
        // A copy takes the two status columns: the cached listing stays as its loader left it.
        DataFrame marked = compliant->table();
        // Only the clearroster rows are marked here; the other table enters concat as
        // get_faultroster gave it. The columns must be set before the join, as
        // get_compliance_summary later summarises by COMPLIANCE_STATUS.
        marked.set("COMPLIANCE_STATUS", Value("Compliant"));
        marked.set("NON_COMPLIANCE", Value(""));
        const DataFrame& other = non_compliant->table();
        // Sorting by index mixes the two listings instead of leaving one block after the other.
        // The result is a shared const table because the same object goes to the cache and to
        // shaped_listing.
        const auto combined = std::make_shared<const DataFrame>(
            core::utils::beautify_dataframe(frame::concat({&marked, &other}).sort_index()));
        // Stored before shaping, so a conversion that fails costs this answer but not the joined
        // table.
        cache.set_if_generation(std::string(core::cache::detail::kCombinedListingsSlot), combined, generation);
        auto out = shaped_listing(combined, format, log);
        if (!out) return std::nullopt;
        log.info(fmt::format("Successfully created combined listings: {} companies", combined->num_rows()));
        log.info(fmt::format("  Compliant: {} companies", marked.num_rows()));
        log.info(fmt::format("  Non-Compliant: {} companies", other.num_rows()));
        return out;
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error in get_all_listings_combined: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_compliance_summary(std::string_view format) {
    const auto& log = logger();
    try {
        log.info("Creating compliance summary");
        const auto combined = get_all_listings_combined("dataframe");
        if (!has_rows(combined)) {
            log.error("Failed to get combined listings data");
            return std::nullopt;
        }
        DataFrame summary = endpoints::detail::listing_summary(combined->table(), "COMPLIANCE_STATUS");
        // Counted before the table is moved into shaped_listing, for the success line below.
        const std::size_t statuses = summary.num_rows();
        auto out = shaped_listing(std::move(summary), format, log);
        if (!out) return std::nullopt;
        log.info(fmt::format("Created compliance summary for {} compliance statuses", statuses));
        return out;
    } catch (const std::exception& e) {
        log.debug(fmt::format("Error in get_compliance_summary: {}", e.what()));
        return std::nullopt;
    }
}

std::optional<Output> get_non_compliant_by_reason(std::string_view reason, std::string_view format) {
    const auto& log = logger();
    try {
        log.info(fmt::format("Getting non-compliant companies by reason: {}", reason));
        const auto listing = get_faultroster("dataframe");
        if (!has_rows(listing)) {
            log.error("Failed to get faultroster data");
            return std::nullopt;
        }
        const DataFrame& table = listing->table();
        const endpoints::detail::Pattern pattern(reason);
        const auto mask = endpoints::detail::text_matches(table.column("NON_COMPLIANCE"), pattern);
        // The mask marks a kept row with 1, so 0, 1, 1 gives 2 rows. No match is an ordinary
        // result: nullopt without an error line.
        const auto rows = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), 1));
        if (rows == 0) return std::nullopt;
        // The throwing form sends a failed conversion to the catch below, so the "Found" line is
        // not logged for it and the caller gets nullopt, not an empty list.
        Output out = endpoints::detail::shaped_or_throw(table.filter(mask), format);
        log.info(fmt::format("Found {} non-compliant companies for reason: {}", rows, reason));
        return out;
    } catch (const std::exception& e) {
        log.error(fmt::format("Error filtering non-compliant companies by reason {}: {}", reason, e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::faultroster
