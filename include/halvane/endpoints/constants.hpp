#pragma once
// The portal's page addresses. Each is built from the base address when it is asked for, so moving
// the base address (for a test portal, say) moves every address at once. Settings are safe to read and
// change from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvane::endpoints::constants {

inline constexpr std::string_view DEFAULT_PORTAL_BASE_URL = "https://portal.orlith.exchange";
inline constexpr std::string_view DEFAULT_QUOTE_SITE_BASE_URL = "https://quotes.orlithmarkets.com";
inline constexpr std::string_view DEFAULT_EXCHANGE_TIMEZONE = "Asia/Dubai";

/// The portal's scheme and host, no trailing slash.
std::string portal_base_url();
/// Sets the portal's base address; a trailing "/" is dropped.
void set_portal_base_url(std::string_view url);

/// The outside quote web site's scheme and host, no trailing slash (the dividend pages).
std::string quote_site_base_url();
void set_quote_site_base_url(std::string_view url);

/// The exchange's local time zone, a name of the time-zone database.
std::string exchange_timezone();
void set_exchange_timezone(std::string_view zone);

/// Restores the three settings to their defaults.
void reset_settings();

// Page addresses.
std::string QUOTE_BOARD_URL();
std::string BIDLADDER_URL();
std::string SECTOR_SUMMARY_URL();
std::string PERFORMERS_URL();
std::string INDICES_OVERVIEW_URL();

/// Longest index code accepted by get_index_url.
inline constexpr std::size_t kMaxIndexCodeLength = 16;

/// The constituents page of one index code, taken as given (letter case kept) and percent-encoded as a
/// path segment. Only 1 to 16 ASCII letters and digits make a code, so outside text never shapes the
/// path; anything else raises ValueError("Invalid index code: " + code), before any request.
std::string get_index_url(std::string_view code);
/// The intraday JSON series of a symbol (the symbol percent-encoded as a path segment).
std::string get_pricetrail_intraday_url(std::string_view symbol);
/// The end-of-day JSON series of a symbol.
std::string get_pricetrail_eod_url(std::string_view symbol);

}  // namespace halvane::endpoints::constants
