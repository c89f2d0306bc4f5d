#pragma once
// The fetch layer: every request the library sends to the portal through its one shared session goes
// through fetch_html, fetch_json or fetch_post. They return raw data (page text, decoded JSON); parsing
// is the caller's business.
//
// Each call, in this order:
//   1. builds its cache key (detail::_html_key, _json_key, _post_key);
//   2. with a ttl above 0 only, looks the key up in the TTL response cache and returns a hit at once:
//      no throttle, no request. An empty (None) entry is a miss;
//   3. refuses an address holding NUL or another C0 control byte (ValueError naming it; such an
//      address is never stored, so its lookup was a miss): nothing is waited for, sent or stored;
//      passes the throttle (starts at least 0.5 s apart across all threads), takes the shared session
//      and sends the request once, with `timeout` (seconds) as the client's time-out: it bounds
//      connecting and each wait for data, while the session's deadline bounds the whole transfer
//      (net::deadline_for: the set net::transfer_deadline(), else the larger of 60 s and 12 × timeout);
//   4. raises OrlithHTTPError "HTTP {status_code} for {url}" for a status of 400 or more;
//   5. takes the body's text, releasing the response's raw bytes first, and returns it or decodes it
//      as JSON: what a call holds while it decodes is the text (at most net::max_body_bytes()) and
//      what is made of it;
//   6. with a ttl above 0, stores the result under the key for ttl seconds.
// Nothing is stored after a failure, nothing is retried and nothing is logged.
//
// Failures of the request itself:
//                       fetch_html                   fetch_json, fetch_post
//   time-out            OrlithTimeoutError(client's  OrlithTimeoutError("Orlith API request timed out
//                       text)                        after {timeout} seconds: {url}")
//   connection failure  OrlithHTTPError(client's     OrlithHTTPError("Orlith API connection error: {e}")
//                       text)
//   other failure       OrlithHTTPError(client's     OrlithHTTPError("Orlith API request failed: {e}")
//                       text)
// {timeout} in shortest form with a decimal point (5.0, 10.0, 2.5); the deadline's seconds when the
// deadline ran out. Failures of the transport's own bounds are other failures: a body over
// net::max_body_bytes() ("Response body from {url} is larger than 67108864 bytes"), a content
// encoding not asked for, a header line longer than libcurl accepts. A body that is not JSON, where JSON
// is asked for: ValueError("Invalid JSON response from {url}: {e}"). OrlithTimeoutError is a kind of
// OrlithHTTPError, so a caller catching the latter sees time-outs too.
//
// Results are shared: a hit hands out the very object the storing call returned, and nobody can change
// it. A JSON body of null decodes to an empty pointer (None); it is stored like any result, and reads
// back as a miss.

#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace halvane::net {
class Session;
}

namespace halvane::core::fetchers {

/// Page text as fetched.
using TextPtr = std::shared_ptr<const std::string>;
/// A decoded JSON value; empty for a body of null.
using JsonPtr = std::shared_ptr<const Json>;
/// What fetch_post returns: the text, or the decoded JSON for kind "json".
using Payload = std::variant<TextPtr, JsonPtr>;

/// One form field's value: a text or a whole number (written in decimal digits).
using FormValue = std::variant<std::string, std::int64_t>;
/// A form: field name to value, sent in this order.
using FormData = std::vector<std::pair<std::string, FormValue>>;

/// GET of url; the body as text.
HALVANE_API TextPtr fetch_html(std::string_view url, double timeout = 5.0, std::optional<double> ttl = std::nullopt);
/// GET of url; the body decoded as JSON.
HALVANE_API JsonPtr fetch_json(std::string_view url, double timeout = 5.0, std::optional<double> ttl = std::nullopt);
/// Form-encoded POST of data (fields percent-encoded, in their order) to url; the body decoded as JSON
/// when kind is exactly "json", the body as text for any other kind.
HALVANE_API Payload fetch_post(std::string_view url, const FormData& data, double timeout = 5.0,
                               std::optional<double> ttl = std::nullopt, std::string_view kind = "text");

namespace detail {

/// The eleven headers of the shared session, in the order they are set; the Referer is the portal's
/// home page (the base address setting followed by "/") at the time the session is built.
HALVANE_API std::vector<std::pair<std::string, std::string>> _session_headers();
/// Pools for up to 10 hosts, 10 connections each; no retry.
inline constexpr int SESSION_POOL_CONNECTIONS = 10;
inline constexpr int SESSION_POOL_MAXSIZE = 10;

/// The shared session, built on first use (once, also when several threads ask at the same time) and
/// then handed to every caller unchanged. A caller keeps its session until its request is done, also
/// when the slot is reset meanwhile.
HALVANE_API std::shared_ptr<net::Session> _get_session();
/// Closes and drops the shared session; the next request builds a fresh one. Errors of the close are
/// ignored.
HALVANE_API void _reset_session();

/// The cache keys of the fetchers: "GET::text::<url>", "GET::json::<url>" and
/// "POST::<kind>::<url>::<form text>". The form text lists the pairs sorted by name (code-point order)
/// as [('month', 3), ('symbol', 'abc'), ('year', 2025)], texts quoted and escaped as repr_str writes
/// them, so the same pairs in any order give one key and two different forms never share one.
HALVANE_API std::string _html_key(std::string_view url);
HALVANE_API std::string _json_key(std::string_view url);
HALVANE_API std::string _post_key(std::string_view url, const FormData& data, std::string_view kind);
/// The form text alone.
HALVANE_API std::string _form_text(const FormData& data);

/// The JSON decoding of fetch_json and fetch_post: the body's value, empty for a body of null;
/// ValueError("Invalid JSON response from {url}: {e}") for a body that is not JSON.
HALVANE_API JsonPtr decode_json(const std::string& body, std::string_view url);

/// Minimum spacing, in seconds, between two request starts of the fetchers.
inline constexpr double MIN_REQUEST_INTERVAL = 0.5;
/// Upper bound of the random wait added whenever a start had to be delayed.
inline constexpr double MAX_JITTER = 0.1;

/// Returns once the caller may start its request. Starts are spaced across all threads: each caller
/// reserves the next free start slot under a lock, max(now, last start + 0.5 s) plus a random 0-0.1 s
/// when that lies in the future, and sleeps outside the lock until it. The first call of the process,
/// and a call 0.5 s or more after the last start, return at once. Runs on the monotonic clock, so a
/// wall clock set back cannot hold requests up; a replacement of the clock (util::clock_epoch) starts
/// the spacing afresh, as the first call of the process.
HALVANE_API void _throttle_request();

/// The monotonic time of the last reserved start, or none before the first request.
HALVANE_API std::optional<double> _last_request_time();
/// Forgets the last start, as at process start.
HALVANE_API void _reset_throttle();

}  // namespace detail

}  // namespace halvane::core::fetchers
