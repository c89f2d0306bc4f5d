#pragma once
// Entries for callers that want a parsed page or a decoded JSON value, or nothing, instead of the
// fetchers' errors. Both use the fetchers' defaults: a time-out of 5.0 s and no cache, so every call
// passes the throttle and sends its GET through the shared session. Nothing is logged; a missing page
// (status 400 or more), a time-out, a failed connection, a body that is not JSON and an empty page all
// come back as no value alike.

#include "halvane/core/fetchers.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::core::fetch {

/// The page as a document tree, or none when the page is empty (a page of blanks only is not empty)
/// or anything on the way fails.
HALVANE_API std::optional<html::Document> get_html(std::string_view url);

/// The decoded JSON value as fetch_json gives it (an empty array stays an empty array), or an empty
/// pointer on any failure and for a body of null.
HALVANE_API fetchers::JsonPtr get_json(std::string_view url);

}  // namespace halvane::core::fetch
