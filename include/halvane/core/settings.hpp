#pragma once
// The library's settings: the portal's base address, the outside quote web site's base address and the
// exchange's time zone, plus the one page address the core fetches itself (the indices overview, whose
// codes core/utils reads). They sit at the core's level because the core reads them (the sessions'
// Referer, the intraday reader's zone); endpoints/constants offers the same names beside the other page
// addresses. Safe to read and change from any thread.

#include "halvane/version.hpp"

#include <string>
#include <string_view>

namespace halvane::core::settings {

inline constexpr std::string_view DEFAULT_PORTAL_BASE_URL = "https://portal.orlith.exchange";
inline constexpr std::string_view DEFAULT_QUOTE_SITE_BASE_URL = "https://quotes.orlithmarkets.com";
inline constexpr std::string_view DEFAULT_EXCHANGE_TIMEZONE = "Asia/Dubai";

/// The portal's scheme and host, no trailing slash.
HALVANE_API std::string portal_base_url();
/// Sets the portal's base address; a trailing "/" is dropped. A change moves the dataset cache's
/// generation on (see HalvaneCache::generation): a listing load still in flight then stores nothing.
HALVANE_API void set_portal_base_url(std::string_view url);

/// The outside quote web site's scheme and host, no trailing slash (the dividend pages).
HALVANE_API std::string quote_site_base_url();
HALVANE_API void set_quote_site_base_url(std::string_view url);

/// The exchange's local time zone, a name of the time-zone database.
HALVANE_API std::string exchange_timezone();
HALVANE_API void set_exchange_timezone(std::string_view zone);

/// Restores the three settings to their defaults.
HALVANE_API void reset_settings();

/// The indices overview page, built from the portal's base address when asked for.
HALVANE_API std::string INDICES_OVERVIEW_URL();

}  // namespace halvane::core::settings
