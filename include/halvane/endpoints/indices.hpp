#pragma once
// The constituents of the indices the portal lists live (core/utils get_orlith_benchglance_codes,
// asked afresh on every call): one index's constituents page (endpoints/constants get_index_url), read
// by core/parsers parse_benchroster_html and beautified, over "SYMBOL" with "NAME", "LCP", "CURRENT",
// "CHANGE", "%CHANGE", "IDX_WTG", "IDX_POINT", "VOLUME", "FREE_FLOAT", "MARKET_CAP".
//
// The page text stays in the response cache for 300 s under "GET::text::" + address, shared with
// every other reader of that page. Failures are logged on the library logger and give no value;
// nothing is thrown.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::endpoints::indices {

/// The constituents of `index_name`, which must be a live code exactly as given (no trimming, no
/// change of case); JSON records led by "SYMBOL" when `format` is exactly "json". No value when the
/// code is not live (warning "Index <code> not in Orlith benchglance.", nothing fetched), when the
/// page has no constituents (warning "No index data parsed for <code>"), or on any error (error
/// "Error fetching benchroster data for <code>: <error>").
HALVANE_API std::optional<Output> get_index(std::string_view index_name = "BRV100",
                                            std::string_view format = "dataframe");

/// Live code -> what get_index gave for it, in the live order.
using IndexResults = std::vector<std::pair<std::string, std::optional<Output>>>;

/// get_index of every live code with `format`, one after the other. Empty when no code is live, or
/// when the live codes cannot be had (error "Error fetching list of indices: <error>").
HALVANE_API IndexResults get_all_indices(std::string_view format = "dataframe");

namespace detail {

/// The page reader over a parsed constituents page (or any element of one): the table of
/// parse_benchroster_html, with each way of finding nothing logged as a warning ("No tables found in
/// benchroster HTML", "No data extracted from benchroster table", "Empty DataFrame extracted from
/// benchroster table") and no value; any error logged ("Error parsing benchroster HTML: <error>")
/// and no value. `index_name` names the index in the success line only.
HALVANE_API std::optional<frame::DataFrame> _parse_benchroster_html(const html::Node& soup,
                                                                    std::string_view index_name);
HALVANE_API std::optional<frame::DataFrame> _parse_benchroster_html(const html::Document& soup,
                                                                    std::string_view index_name);

/// A JSON payload of constituents, {"data": [record, ...]}: the records as rows (fields as columns in
/// order of first appearance), "INDEX_NAME" set to `index_name` on every row, the required "SYMBOL",
/// "INDEX_NAME", "WEIGHT", "CONTRIBUTION" added as None when missing (warning "Missing columns in index
/// data: ['SYMBOL', ...]"), over the index "SYMBOL"; no renaming, no conversion. No value without a
/// "data" member (warning "No 'data' key found in benchroster response"), or on any error, such as a
/// payload of null or a "data" that holds no records ("Error parsing benchroster data: <error>").
HALVANE_API std::optional<frame::DataFrame> _parse_benchroster_data(const Json& data, std::string_view index_name);

}  // namespace detail

}  // namespace halvane::endpoints::indices
