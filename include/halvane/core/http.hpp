#pragma once
// Deprecated: the request functions of the older interface, kept for backward compatibility only. Use
// core/fetchers (fetch_html, fetch_json, fetch_post) instead.
//
// get, post and fetch_data forward to the fetchers, so they send through the shared, throttled
// session and raise the fetchers' errors unchanged. _session builds this module's own retrying
// session, which none of them uses.

#include "halvane/core/fetchers.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/version.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace halvane::net {
class Session;
}

namespace halvane::core::http {

using fetchers::FormData;
using fetchers::JsonPtr;
using fetchers::Payload;
using fetchers::TextPtr;

/// GET: the decoded JSON when kind is exactly "json" (the default), else the page text.
HALVANE_API [[deprecated("use core::fetchers::fetch_json or fetch_html")]] Payload get(
    std::string_view url, std::string_view kind = "json", double timeout = 20.0,
    std::optional<double> ttl = std::nullopt);

/// fetch_post with each argument handed on by name; kind comes before timeout and ttl here.
HALVANE_API [[deprecated("use core::fetchers::fetch_post")]] Payload post(std::string_view url, const FormData& data,
                                                                          std::string_view kind = "text",
                                                                          double timeout = 20.0,
                                                                          std::optional<double> ttl = std::nullopt);

/// What fetch_data gives: the decoded JSON, or the tables of a page that is not JSON.
using DataResult = std::variant<JsonPtr, std::vector<frame::DataFrame>>;

/// The decoded JSON of url; when the body is not JSON (ValueError), the same address fetched again as
/// text and every table of that page, in page order. A page without any table raises ValueError
/// "No tables found". An error status or a transport failure of the JSON fetch raises at once, without
/// the second fetch. Both fetches take timeout and ttl.
HALVANE_API [[deprecated("use core::fetchers::fetch_json or fetch_html")]] DataResult fetch_data(
    std::string_view url, double timeout = 10.0, std::optional<double> ttl = std::nullopt);

/// The older interface's own session, built on first call and then the same: at most 3 retries with a
/// backoff factor of 1.0 on the statuses 429, 500, 502, 503 and 504, for GET and POST only, the last
/// response returned when retries run out; pools for 5 hosts of 5 connections; its own eleven headers
/// ("Accept-Encoding" "gzip, deflate, br", "Connection" "keep-alive").
HALVANE_API std::shared_ptr<net::Session> _session();

namespace detail {
/// The headers of _session(), in the order they are set.
HALVANE_API std::vector<std::pair<std::string, std::string>> _session_headers();
}  // namespace detail

}  // namespace halvane::core::http
