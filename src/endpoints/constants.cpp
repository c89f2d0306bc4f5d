/*
 * Builds the portal addresses the endpoints fetch. Each call asks portal_base_url() again and
 * appends a path, so no address is stored here; codes and symbols are percent-encoded as one path
 * segment.
 */
#include "halvane/endpoints/constants.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/util/url.hpp"

namespace halvane::endpoints::constants {

namespace {

std::string on_portal(std::string_view path) { return portal_base_url() + std::string(path); }

// Accepts 1 to kMaxIndexCodeLength ASCII letters or digits in either case; the explicit ranges
// keep the answer independent of the locale.
bool is_index_code(std::string_view code) {
    if (code.empty() || code.size() > kMaxIndexCodeLength) return false;
    for (const char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

std::string QUOTE_BOARD_URL() { return on_portal("/market-watch"); }
std::string BIDLADDER_URL() { return on_portal("/bid-ladder"); }
std::string SECTOR_SUMMARY_URL() { return on_portal("/sector-summary"); }
std::string PERFORMERS_URL() { return on_portal("/performers"); }

std::string get_index_url(std::string_view code) {
    // Thrown before an address is built, so callers must be ready for ValueError.
    if (!is_index_code(code)) throw ValueError("Invalid index code: " + std::string(code));
    return on_portal("/indices/" + util::quote_path_segment(code));
}
std::string get_pricetrail_intraday_url(std::string_view symbol) {
    return on_portal("/timeseries/int/" + util::quote_path_segment(symbol));
}
std::string get_pricetrail_eod_url(std::string_view symbol) {
    return on_portal("/timeseries/eod/" + util::quote_path_segment(symbol));
}

}  // namespace halvane::endpoints::constants
