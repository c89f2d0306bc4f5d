#pragma once
// Index overviews: the portal's indices overview page as one row per live index, one index's row of
// it, and the headline index panels of the home page.
//
// Indices overview (INDICES_OVERVIEW_URL, cached 300 s): the rows that core/parsers accepts (see its
// header), kept only when their code is live (core/utils get_orlith_benchglance_codes, asked on every
// call; exact, case-sensitive), in page order, a repeated code repeated. The table is indexed by
// "INDEX" (the codes as the page writes them) with the float64 columns "HIGH", "LOW", "CURRENT",
// "CHANGE", "PERCENTAGE_CHANGE", read from each cell's "data-order" (see get_numeric_value).
//
// Home page (the portal's base address + "/", cached 60 s): every <div> whose class list holds the
// whole word "topIndices__item" is a panel; in it the first <div> of class "topIndices__item__name",
// "__val", "__change", "__changep" and "__date" give the texts (the element's whole text, trimmed)
// NAME, VALUE_RAW, CHANGE_RAW, CHANGE_PERCENT_RAW and DATE (None when the element is absent). A panel
// without a name, or with an empty one, is passed over. The figures:
//   VALUE           VALUE_RAW without "," read as a number ("161,281.76"; a word after it: none);
//   CHANGE          CHANGE_RAW with typographic minus signs read as "-" and "," removed, then its first
//                   figure [+-]?\d+(?:\.\d+)? ("−5.00" -> -5.0, "▲ +487.24" -> 487.24,
//                   "12.5 (3%)" -> 12.5; none: missing);
//   CHANGE_PERCENT  the first \(([+-]?\d+\.?\d*)%\) of CHANGE_PERCENT_RAW ("(-0.93%)" -> -0.93;
//                   no parentheses, blanks inside them or a thousands separator: missing).
// The table is indexed by "NAME" with "VALUE", "VALUE_RAW", "CHANGE", "CHANGE_RAW", "CHANGE_PERCENT",
// "CHANGE_PERCENT_RAW", "DATE"; repeated names stay.
//
// Every result is the table, or its JSON records (led by the index) when `format` is exactly "json".
// Failures are logged on the library logger and give no value.

#include "halvane/endpoints/output.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/html/document.hpp"
#include "halvane/version.hpp"

#include <optional>
#include <string_view>

namespace halvane::endpoints::benchglance {

/// The overview of the live indices. No value when the page is empty ("Failed to fetch benchglance
/// data"), yields no row ("No benchglance data parsed", after the reader's own line) or anything
/// fails ("Error fetching benchglance data: <error>"). No live row gives a table without rows.
HALVANE_API std::optional<Output> get_benchglance(std::string_view format = "dataframe");

/// The overview row of `index_name` upper-cased (a page code in mixed case cannot be reached), as a
/// one-row table still indexed by "INDEX"; the first row when the page repeats the code. No value when
/// the overview has none (only the overview's own lines), when the code is not in it ("Index
/// <index_name as given> not found in snapshot"), or on any error ("Error fetching index overview
/// for <index_name>: <error>").
HALVANE_API std::optional<Output> get_index_overview(std::string_view index_name,
                                                     std::string_view format = "dataframe");

/// The home page's panels. No value when the page is empty ("Failed to fetch homepage"), no panel is
/// accepted ("No homepage indices data extracted") or anything fails ("Error fetching homepage
/// benchglance: <error>").
HALVANE_API std::optional<Output> get_homepage_benchglance(std::string_view format = "dataframe");

namespace detail {

/// The overview table of a parsed overview page, all rows the reader accepts (no live filter). No
/// value after a warning when no row matches "table.tbl tbody tr" ("No indices table found in HTML")
/// or none is accepted ("No valid indices data extracted"); after an error line ("Error parsing
/// benchglance HTML: <error>") on any failure.
HALVANE_API std::optional<frame::DataFrame> _parse_benchglance_html(const html::Document& soup);

/// The figure of an overview cell: its "data-order" when that is digits with points and hyphens
/// only ("-12.5", "12") and reads as a number; none when the attribute is absent or empty, holds
/// anything else ("-1,234.50", " 12", "+5", "1e3") or does not read as a number ("1.2.3", "12-").
HALVANE_API std::optional<double> get_numeric_value(const html::Node& cell);

/// The panel table of a parsed home page (unbeautified), or none when no panel is accepted. A panel
/// that fails is passed over after a warning "Error parsing index item: <error>".
HALVANE_API std::optional<frame::DataFrame> _parse_homepage_panels(const html::Document& soup);

}  // namespace detail

}  // namespace halvane::endpoints::benchglance
