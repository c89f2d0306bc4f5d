#pragma once
// The direct GET of the endpoints that read the portal outside the shared session (the detailed
// index snapshot, the listings): no throttle, no retry, no response cache, no shared connection.

#include "halvane/net/session.hpp"

#include <functional>
#include <string>

namespace halvane::endpoints::detail {

/// The whole transfer's bound of a direct GET, in seconds.
inline constexpr double DIRECT_GET_DEADLINE = 15.0;

/// One GET of `url` with exactly `headers`, on a connection of its own (net::get): the body decoded by
/// gzip or deflate and turned into text by the response's charset, else UTF-8; at most 5 redirects,
/// http and https only; the whole transfer ended after `deadline` seconds (net::Timeout); the body
/// bounded by net::max_body_bytes() like every response. A status of 400 or more raises
/// net::HTTPError. Every failure is a net::RequestError.
net::Response direct_get(const std::string& url, const net::Headers& headers, double deadline = DIRECT_GET_DEADLINE);

/// Test seam: when set, every direct GET hands its deadline to `probe` before it is sent; an empty
/// function removes the probe.
void set_direct_get_probe_for_testing(std::function<void(double deadline)> probe);

}  // namespace halvane::endpoints::detail
