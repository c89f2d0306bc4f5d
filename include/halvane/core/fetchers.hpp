#pragma once
// The fetch layer: every request the library sends to the portal through its one shared session goes
// through fetch_html, fetch_json or fetch_post. They return raw data (page text, decoded JSON); parsing
// is the caller's business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace halvane::core::fetchers {

/// One form field's value: a text or a whole number (written in decimal digits).
using FormValue = std::variant<std::string, std::int64_t>;
/// A form: field name to value, sent in this order.
using FormData = std::vector<std::pair<std::string, FormValue>>;

namespace detail {

/// The cache keys of the fetchers: "GET::text::<url>", "GET::json::<url>" and
/// "POST::<kind>::<url>::<form text>". The form text lists the pairs sorted by name (code-point order)
/// as [('month', 3), ('symbol', 'abc'), ('year', 2025)], texts quoted and escaped as repr_str writes
/// them, so the same pairs in any order give one key and two different forms never share one.
std::string _html_key(std::string_view url);
std::string _json_key(std::string_view url);
std::string _post_key(std::string_view url, const FormData& data, std::string_view kind);
/// The form text alone.
std::string _form_text(const FormData& data);

/// Minimum spacing, in seconds, between two request starts of the fetchers.
inline constexpr double MIN_REQUEST_INTERVAL = 0.5;
/// Upper bound of the random wait added whenever a start had to be delayed.
inline constexpr double MAX_JITTER = 0.1;

/// Returns once the caller may start its request. Starts are spaced across all threads: each caller
/// reserves the next free start slot under a lock, max(now, last start + 0.5 s) plus a random 0-0.1 s
/// when that lies in the future, and sleeps outside the lock until it. The first call of the process,
/// and a call 0.5 s or more after the last start, return at once. Runs on the monotonic clock, so a
/// wall clock set back cannot hold requests up.
void _throttle_request();

/// The monotonic time of the last reserved start, or none before the first request.
std::optional<double> _last_request_time();
/// Forgets the last start, as at process start (for tests that swap the clock).
void _reset_throttle();

}  // namespace detail

}  // namespace halvane::core::fetchers
