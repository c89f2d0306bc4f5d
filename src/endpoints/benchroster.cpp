/*
 * Fetches the page of one index, parses its constituents into a table and returns that table or
 * records made from it. The cache lifetime is a process-wide setting that can change between
 * calls. An empty table or a std::exception is logged and gives an empty optional.
 */
#include "halvane/endpoints/benchroster.hpp"

#include "endpoints/detail_output.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/util/log.hpp"

#include <fmt/format.h>

#include <atomic>

namespace halvane::endpoints::benchroster {

namespace {

constexpr double kTimeout = 30.0;

std::atomic<int>& ttl_setting() {
    static std::atomic<int> seconds{60};
    return seconds;
}

}  // namespace

int BENCHROSTER_TTL() { return ttl_setting().load(); }
void set_benchroster_ttl(int seconds) { ttl_setting().store(seconds); }

std::optional<Output> get_benchroster(std::string_view index_code, std::string_view format, bool force_refresh) {
    const util::Logger logger = util::unguarded_logger();
    try {
        const std::string url = constants::get_index_url(index_code);
        // Read once, so the test and the store below use the same lifetime even if another thread
        // sets a new one meanwhile.
        const int ttl = BENCHROSTER_TTL();
        core::fetchers::TextPtr text;
        if (force_refresh) {
            // Fetched past the cache; stored only once it arrived, so a failed refresh keeps good data.
            text = core::fetchers::fetch_html(url, kTimeout, std::nullopt);
            // Stored under the page's own key so later unforced calls can find it; zero or a
            // negative lifetime stores nothing.
            if (ttl > 0) core::cache::cache_set(core::fetchers::detail::_html_key(url), text, static_cast<double>(ttl));
        } else {
            text = core::fetchers::fetch_html(url, kTimeout, static_cast<double>(ttl));
        }
        frame::DataFrame table = core::parsers::parse_benchroster_html(text ? std::string_view(*text) : "");
        if (table.num_rows() == 0) {
            logger.error(fmt::format("Failed to parse constituents for {}", index_code));
            return std::nullopt;
        }
        table = core::utils::beautify_dataframe(table);
        // Every format other than "dataframe" yields records; none is rejected here.
        if (format == "dataframe") return Output(std::move(table));
        return Output(format::wirekit::records_with_index_or_throw(table));
    } catch (const std::exception& e) {
        logger.error(fmt::format("Error getting constituents for {}: {}", index_code, e.what()));
        return std::nullopt;
    }
}

}  // namespace halvane::endpoints::benchroster
