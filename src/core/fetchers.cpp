#include "halvane/core/fetchers.hpp"

#include "core/detail_headers.hpp"
#include "core/detail_json.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/net/session.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace halvane::core::fetchers {

namespace detail {

std::vector<std::pair<std::string, std::string>> _session_headers() {
    return core::detail::browser_headers("gzip, deflate", "close");
}

namespace {

struct SessionSlot {
    std::mutex mutex;
    std::shared_ptr<net::Session> session;
};

SessionSlot& session_slot() {
    static SessionSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<net::Session> _get_session() {
    auto& slot = session_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.session) return slot.session;
    auto session = std::make_shared<net::Session>(net::SessionOptions{
        .pool_connections = SESSION_POOL_CONNECTIONS, .pool_maxsize = SESSION_POOL_MAXSIZE, .retry = {}});
    session->update_headers(_session_headers());
    slot.session = session;
    return session;
}

void _reset_session() {
    std::shared_ptr<net::Session> dropped;
    {
        auto& slot = session_slot();
        std::lock_guard lock(slot.mutex);
        dropped = std::move(slot.session);
    }
    if (!dropped) return;
    try {
        dropped->close();
    } catch (const std::exception&) {
        // A session that cannot close cleanly is dropped all the same.
    }
}

std::string _html_key(std::string_view url) { return fmt::format("GET::text::{}", url); }

std::string _json_key(std::string_view url) { return fmt::format("GET::json::{}", url); }

std::string _form_text(const FormData& data) {
    std::vector<std::pair<std::string, util::ReprScalar>> pairs;
    pairs.reserve(data.size());
    for (const auto& [name, value] : data) {
        if (const auto* number = std::get_if<std::int64_t>(&value))
            pairs.emplace_back(name, *number);
        else
            pairs.emplace_back(name, std::get<std::string>(value));
    }
    // std::string compares bytes as unsigned, which for UTF-8 is code-point order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return util::repr_pairs(pairs);
}

std::string _post_key(std::string_view url, const FormData& data, std::string_view kind) {
    return fmt::format("POST::{}::{}::{}", kind, url, _form_text(data));
}

namespace {

struct Throttle {
    std::mutex mutex;
    std::optional<double> last_start;  // monotonic seconds of `clock`
    std::uint64_t epoch = 0;           // util::clock_epoch() when last_start was read
    std::weak_ptr<util::Clock> clock;  // the clock it was read on
    std::mt19937_64 random{std::random_device{}()};
    std::uniform_real_distribution<double> jitter{0.0, MAX_JITTER};
};

Throttle& throttle() {
    static Throttle t;
    return t;
}

}  // namespace

void _throttle_request() {
    const auto epoch = util::clock_epoch();  // before the clock: see clock_epoch()
    const auto clock = util::clock();
    double wait = 0.0;
    {
        auto& t = throttle();
        std::lock_guard lock(t.mutex);
        const double now = clock->monotonic();
        double start = now;
        // A start read on a clock since replaced lies on another time line: measured against this
        // clock it would hold the request for days, or move a manual clock on by the uptime. The
        // epoch alone can lag a replacement that lands between the two reads above, so the clock
        // itself must be the one the start was read on too.
        if (t.last_start && t.epoch == epoch && t.clock.lock() == clock) {
            const double elapsed = now - *t.last_start;
            if (elapsed < MIN_REQUEST_INTERVAL) {
                wait = MIN_REQUEST_INTERVAL - elapsed + t.jitter(t.random);
                start = now + wait;
            }
        }
        t.last_start = start;
        t.epoch = epoch;
        t.clock = clock;
    }
    if (wait > 0) clock->sleep(wait);
}

std::optional<double> _last_request_time() {
    auto& t = throttle();
    std::lock_guard lock(t.mutex);
    return t.last_start;
}

void _reset_throttle() {
    auto& t = throttle();
    std::lock_guard lock(t.mutex);
    t.last_start.reset();
    t.clock.reset();
}

JsonPtr decode_json(const std::string& body, std::string_view url) {
    Json value;
    try {
        value = core::detail::parse_json(body);
    } catch (const Json::exception& error) {
        throw ValueError(fmt::format("Invalid JSON response from {}: {}", url, error.what()));
    }
    if (value.is_null()) return {};
    // The shared value is dismantled before it is destroyed (see core::detail::dismantle).
    struct Held {
        explicit Held(Json v) : value(std::move(v)) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { core::detail::dismantle(value); }
        Json value;
    };
    auto held = std::make_shared<Held>(std::move(value));
    return JsonPtr(held, &held->value);
}

}  // namespace detail

namespace {

// The two wordings of request failures: fetch_html passes the client's text on as it stands, the JSON
// and POST fetchers name what failed.
enum class Wording { client_text, named };

[[noreturn]] void raise_mapped(const net::RequestError& error, Wording wording, std::string_view url,
                               double timeout) {
    const std::string text = error.what();
    if (const auto* late = dynamic_cast<const net::Timeout*>(&error)) {
        if (wording == Wording::client_text) throw OrlithTimeoutError(text);
        // The seconds of the bound that ran out: the time-out, or the whole transfer's deadline.
        const double seconds = late->deadline().value_or(timeout);
        throw OrlithTimeoutError(
            fmt::format("Orlith API request timed out after {} seconds: {}", util::format_float(seconds), url));
    }
    if (wording == Wording::client_text) throw OrlithHTTPError(text);
    if (dynamic_cast<const net::ConnectionError*>(&error))
        throw OrlithHTTPError(fmt::format("Orlith API connection error: {}", text));
    throw OrlithHTTPError(fmt::format("Orlith API request failed: {}", text));
}

// Throttle, session, one request; only the request is under the error mapping.
// An address with a control byte is refused first, so it neither waits nor counts as a start. No
// such address can have been stored, so a cache lookup of one is always a miss and reaches here.
template <class Send>
net::Response send(Send&& request, Wording wording, std::string_view url, double timeout) {
    net::check_url(url);
    detail::_throttle_request();
    net::Response response;
    try {
        auto session = detail::_get_session();
        response = request(*session);
    } catch (const net::RequestError& error) {
        raise_mapped(error, wording, url, timeout);
    }
    if (response.status_code >= 400)
        throw OrlithHTTPError(fmt::format("HTTP {} for {}", response.status_code, url));
    return response;
}

// With a ttl above 0: a stored result under the key, or the fetched one stored for ttl seconds.
// Without: the fetched result, the cache neither read nor written.
template <class T, class Fetch>
std::shared_ptr<const T> through_cache(std::string key, const std::optional<double>& ttl, Fetch&& fetch) {
    const bool caching = ttl && *ttl > 0;
    if (caching)
        if (auto hit = cache::cache_get<T>(key)) return hit;
    std::shared_ptr<const T> result = fetch();
    if (caching) cache::cache_set(std::move(key), result, ttl);
    return result;
}

// The body's text alone. The response is the parameter, so it goes, and its raw bytes with it, at the
// end of the statement that calls these: never kept beside the text while the text is read.
TextPtr as_text(net::Response response) { return std::make_shared<const std::string>(std::move(response.text)); }
std::string text_of(net::Response response) { return std::move(response.text); }

net::Response get_page(std::string_view url, double timeout, Wording wording) {
    const std::string address(url);
    return send([&](net::Session& s) { return s.get(address, timeout); }, wording, url, timeout);
}

net::Form form_fields(const FormData& data) {
    net::Form form;
    form.reserve(data.size());
    for (const auto& [name, value] : data) {
        if (const auto* number = std::get_if<std::int64_t>(&value))
            form.emplace_back(name, std::to_string(*number));
        else
            form.emplace_back(name, std::get<std::string>(value));
    }
    return form;
}

}  // namespace

TextPtr fetch_html(std::string_view url, double timeout, std::optional<double> ttl) {
    return through_cache<std::string>(detail::_html_key(url), ttl,
                                      [&] { return as_text(get_page(url, timeout, Wording::client_text)); });
}

JsonPtr fetch_json(std::string_view url, double timeout, std::optional<double> ttl) {
    return through_cache<Json>(detail::_json_key(url), ttl, [&] {
        const std::string text = text_of(get_page(url, timeout, Wording::named));
        return detail::decode_json(text, url);
    });
}

Payload fetch_post(std::string_view url, const FormData& data, double timeout, std::optional<double> ttl,
                   std::string_view kind) {
    const auto post = [&] {
        const std::string address(url);
        const net::Form form = form_fields(data);
        return send([&](net::Session& s) { return s.post(address, form, timeout); }, Wording::named, url, timeout);
    };
    std::string key = detail::_post_key(url, data, kind);
    if (kind == "json")
        return through_cache<Json>(std::move(key), ttl, [&] {
            const std::string text = text_of(post());
            return detail::decode_json(text, url);
        });
    return through_cache<std::string>(std::move(key), ttl, [&] { return as_text(post()); });
}

}  // namespace halvane::core::fetchers
