#pragma once
// The portal's page addresses. Each is built from the base address when it is asked for, so moving
// the base address (for a test portal, say) moves every address at once. Settings are safe to read and
// change from any thread.

#include "halvane/core/settings.hpp"
#include "halvane/version.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace halvane::endpoints::constants {

// The settings, kept by core/settings (the core reads them too) and offered here under the same names.
using core::settings::DEFAULT_EXCHANGE_TIMEZONE;
using core::settings::DEFAULT_PORTAL_BASE_URL;
using core::settings::DEFAULT_QUOTE_SITE_BASE_URL;
using core::settings::exchange_timezone;
using core::settings::portal_base_url;
using core::settings::quote_site_base_url;
using core::settings::reset_settings;
using core::settings::set_exchange_timezone;
using core::settings::set_portal_base_url;
using core::settings::set_quote_site_base_url;

// Page addresses.
HALVANE_API std::string QUOTE_BOARD_URL();
HALVANE_API std::string BIDLADDER_URL();
HALVANE_API std::string SECTOR_SUMMARY_URL();
HALVANE_API std::string PERFORMERS_URL();
using core::settings::INDICES_OVERVIEW_URL;

/// Longest index code accepted by get_index_url.
inline constexpr std::size_t kMaxIndexCodeLength = 16;

/// The constituents page of one index code, taken as given (letter case kept) and percent-encoded as a
/// path segment. Only 1 to 16 ASCII letters and digits make a code, so outside text never shapes the
/// path; anything else raises ValueError("Invalid index code: " + code), before any request.
HALVANE_API std::string get_index_url(std::string_view code);
/// The intraday JSON series of a symbol (the symbol percent-encoded as a path segment).
HALVANE_API std::string get_pricetrail_intraday_url(std::string_view symbol);
/// The end-of-day JSON series of a symbol.
HALVANE_API std::string get_pricetrail_eod_url(std::string_view symbol);

}  // namespace halvane::endpoints::constants
