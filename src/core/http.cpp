/*
 * Routes requests to the shared fetchers by the kind of body wanted, and reads a page of unknown
 * kind as JSON first, then as HTML tables. The session built here stands apart: the request
 * functions go through the fetchers' own session, so its retry policy and headers do not apply to
 * them.
 */
#include "halvane/core/http.hpp"

#include "core/detail_headers.hpp"
#include "halvane/core/errors.hpp"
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
        // not JSON: read the page's tables instead
    }
    // A second request for the same address: a body that fails to decode is never cached, and text
    // is stored under a different key from JSON.
    const auto page = fetchers::fetch_html(url, timeout, ttl);
    auto tables = frame::read_html(*page);
    if (tables.empty()) throw ValueError("No tables found");
    return tables;
}

namespace detail {
std::vector<std::pair<std::string, std::string>> _session_headers() {
    return core::detail::browser_headers("gzip, deflate, br", "keep-alive");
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
    // Stored only after its headers are set, so a throw while building leaves the slot empty and
    // the next call tries again.
    session = std::move(built);
    return session;
}

}  // namespace halvane::core::http
