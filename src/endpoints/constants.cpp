#include "halvane/endpoints/constants.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/util/url.hpp"

#include <mutex>
#include <shared_mutex>

namespace halvane::endpoints::constants {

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

void write(std::string Settings::*field, std::string_view value) {
    auto& s = settings();
    std::unique_lock lock(s.mutex);
    s.*field = std::string(value);
}

std::string without_trailing_slash(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

std::string on_portal(std::string_view path) { return portal_base_url() + std::string(path); }

bool is_index_code(std::string_view code) {
    if (code.empty() || code.size() > kMaxIndexCodeLength) return false;
    for (const char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

std::string portal_base_url() { return read(&Settings::portal); }
void set_portal_base_url(std::string_view url) { write(&Settings::portal, without_trailing_slash(url)); }
std::string quote_site_base_url() { return read(&Settings::quote_site); }
void set_quote_site_base_url(std::string_view url) { write(&Settings::quote_site, without_trailing_slash(url)); }
std::string exchange_timezone() { return read(&Settings::zone); }
void set_exchange_timezone(std::string_view zone) { write(&Settings::zone, zone); }

void reset_settings() {
    set_portal_base_url(DEFAULT_PORTAL_BASE_URL);
    set_quote_site_base_url(DEFAULT_QUOTE_SITE_BASE_URL);
    set_exchange_timezone(DEFAULT_EXCHANGE_TIMEZONE);
}

std::string QUOTE_BOARD_URL() { return on_portal("/market-watch"); }
std::string BIDLADDER_URL() { return on_portal("/bid-ladder"); }
std::string SECTOR_SUMMARY_URL() { return on_portal("/sector-summary"); }
std::string PERFORMERS_URL() { return on_portal("/performers"); }
std::string INDICES_OVERVIEW_URL() { return on_portal("/indices"); }

std::string get_index_url(std::string_view code) {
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
