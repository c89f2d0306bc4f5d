#include "halvane/core/settings.hpp"

#include "halvane/core/cache.hpp"

#include <mutex>
#include <shared_mutex>

namespace halvane::core::settings {

namespace {

struct Settings {
    std::shared_mutex mutex;
    std::string portal{DEFAULT_PORTAL_BASE_URL};
    std::string quote_site{DEFAULT_QUOTE_SITE_BASE_URL};
    std::string zone{DEFAULT_EXCHANGE_TIMEZONE};
};

Settings& settings() {
    static Settings s;
    return s;
}

std::string read(std::string Settings::*field) {
    auto& s = settings();
    std::shared_lock lock(s.mutex);
    return s.*field;
}

/// Whether the value changed.
bool write(std::string Settings::*field, std::string_view value) {
    auto& s = settings();
    std::unique_lock lock(s.mutex);
    if (s.*field == value) return false;
    s.*field = std::string(value);
    return true;
}

std::string without_trailing_slash(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

}  // namespace

std::string portal_base_url() { return read(&Settings::portal); }
void set_portal_base_url(std::string_view url) {
    // The dataset cache's generation moves once the new address is in place: a load reads the
    // generation before the address, so one that still saw the old address cannot store.
    if (write(&Settings::portal, without_trailing_slash(url))) cache::detail::portal_moved();
}
std::string quote_site_base_url() { return read(&Settings::quote_site); }
void set_quote_site_base_url(std::string_view url) { write(&Settings::quote_site, without_trailing_slash(url)); }
std::string exchange_timezone() { return read(&Settings::zone); }
void set_exchange_timezone(std::string_view zone) { write(&Settings::zone, zone); }

void reset_settings() {
    set_portal_base_url(DEFAULT_PORTAL_BASE_URL);
    set_quote_site_base_url(DEFAULT_QUOTE_SITE_BASE_URL);
    set_exchange_timezone(DEFAULT_EXCHANGE_TIMEZONE);
}

std::string INDICES_OVERVIEW_URL() { return portal_base_url() + "/indices"; }

}  // namespace halvane::core::settings
