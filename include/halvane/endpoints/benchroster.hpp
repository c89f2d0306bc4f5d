#pragma once
// The constituents of one index with a short cache life and a forced refresh: the index's
// constituents page (endpoints/constants get_index_url), read by core/parsers parse_benchroster_html
// and beautified, over "SYMBOL" with "NAME", "LCP", "CURRENT", "CHANGE", "%CHANGE", "IDX_WTG",
// "IDX_POINT", "VOLUME", "FREE_FLOAT", "MARKET_CAP".
//
// The page text is shared with every other reader of the same address through the response cache
// ("GET::text::" + address): a plain call is served by any live entry, whoever stored it and for
// however long (get_index keeps it 300 s), and otherwise stores the page for BENCHROSTER_TTL()
// seconds. The code is passed through as given: it is not compared with the live index codes.
// Failures are logged on the library logger (the module removes no sink) and give no value.

#include "halvane/endpoints/output.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::benchroster {

/// The cache life of a page this module stores, in seconds; default 60. Read at every call; with 0 or
/// less the cache is neither read nor written. Safe to read and change from any thread.
HALVANE_API int BENCHROSTER_TTL();
HALVANE_API void set_benchroster_ttl(int seconds);

/// The constituents of `index_code`: the table for `format` exactly "dataframe", otherwise its JSON
/// records led by "SYMBOL". With `force_refresh` the page is fetched whatever the cache holds, and a
/// page fetched that way replaces the cached entry for BENCHROSTER_TTL() seconds; a refresh that
/// fails leaves the entry as it was. No value, after one error line, when the code is no index code
/// ("Error getting constituents for <code>: Invalid index code: <code>", nothing sent), the fetch or
/// the reading fails ("Error getting constituents for <code>: <error>") or the page has no
/// constituents ("Failed to parse constituents for <code>").
HALVANE_API std::optional<Output> get_benchroster(std::string_view index_code, std::string_view format = "dataframe",
                                                  bool force_refresh = false);

}  // namespace halvane::endpoints::benchroster
