#include "halvane/core/http.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/net/session.hpp"

#include <mutex>

namespace halvane::core::http {

Payload get(std::string_view url, std::string_view kind, double timeout, std::optional<double> ttl) {
    if (kind == "json") return fetchers::fetch_json(url, timeout, ttl);
    return fetchers::fetch_html(url, timeout, ttl);
}

Payload post(std::string_view url, const FormData& data, std::string_view kind, double timeout,
             std::optional<double> ttl) {
    return fetchers::fetch_post(url, data, timeout, ttl, kind);
}

DataResult fetch_data(std::string_view url, double timeout, std::optional<double> ttl) {
    try {
        return fetchers::fetch_json(url, timeout, ttl);
    } catch (const ValueError&) {
    } catch (const TypeError&) {
    }
    const auto page = fetchers::fetch_html(url, timeout, ttl);
    auto tables = frame::read_html(*page);
    if (tables.empty()) throw ValueError("No tables found");
    return tables;
}

namespace detail {
std::vector<std::pair<std::string, std::string>> _session_headers() {
    return {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"DNT", "1"},
        {"Connection", "keep-alive"},
        {"Upgrade-Insecure-Requests", "1"},
        {"Referer", endpoints::constants::portal_base_url() + "/"},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Site", "same-origin"},
    };
}
}  // namespace detail

std::shared_ptr<net::Session> _session() {
    static std::mutex mutex;
    static std::shared_ptr<net::Session> session;  // this module's own slot, kept for the process
    std::lock_guard lock(mutex);
    if (session) return session;
    net::RetryPolicy retry{
        .total = 3,
        .backoff_factor = 1.0,
        .status_forcelist = {429, 500, 502, 503, 504},
        .allowed_methods = {"GET", "POST"},
        .raise_on_status = false,
    };
    auto built = std::make_shared<net::Session>(
        net::SessionOptions{.pool_connections = 5, .pool_maxsize = 5, .retry = std::move(retry)});
    built->update_headers(detail::_session_headers());
    session = std::move(built);
    return session;
}

}  // namespace halvane::core::http
