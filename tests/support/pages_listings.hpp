#pragma once
// The two listing pages of the fixture portal: the compliant companies ("/listings-table/main/nc")
// and the non-compliant ones ("/listings-table/main/dc"). Each page holds a table without class "tbl"
// (a navigation table) and then the listing: a table.tbl with a written thead of th captions and a
// tbody with one row per company, counts with thousands separators, served as UTF-8. Options break the
// page in the ways a reader must survive.

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvane::testing::pages {

inline const std::string kCompliantListingPath = "/listings-table/main/nc";
inline const std::string kNonCompliantListingPath = "/listings-table/main/dc";

/// The captions of the compliant page, in its order.
inline const std::vector<std::string> kCompliantCaptions = {"Symbol", "Name",      "Sector",   "ClearingType",
                                                            "Shares", "Free Float", "Listed In"};
/// The captions of the non-compliant page, in its order.
inline const std::vector<std::string> kNonCompliantCaptions = {
    "Symbol", "Name", "Sector", "Non-Compliance of Orlith Regulations", "ClearingType", "Shares", "Free Float",
    "Listed In"};

/// One company as a listing page shows it; every field is cell text.
struct ListingRow {
    std::string symbol;          // "ALPH"
    std::string name;            // "Alpha Cement, Ltd."
    std::string sector;          // as the page prints it: "CEMENT"
    std::string non_compliance;  // the non-compliant page only: "5.11.1.(a,b,c),5.11.2(a)"
    std::string clearing_type;   // "CDS"
    std::string shares;          // "14,973,750" or "N/A"
    std::string free_float;
    std::string listed_in;  // codes run together: "BRV100HLM30"
};

/// A whole count with thousands separators: 14973750 -> "14,973,750".
std::string grouped_count(std::int64_t n);

/// How a listing page is written.
struct ListingPage {
    bool non_compliant = false;  // the captions and cells of the non-compliant page
    bool tbl = true;             // false: the listing table's class is "tbl-listing", not "tbl"
    bool tbody = true;           // false: the rows stand in the table without a tbody
    bool th_head = true;         // false: the head cells are td
    bool empty_body = false;     // a tbody without rows
    std::size_t short_rows = 0;  // the first n rows lose their last cell
    std::string missing_caption = {};  // a caption left out, with its cells
    std::string split_caption = {};    // a caption written with <br> between its words ("Free<br>Float")
    std::string extra_caption = {};    // an extra column after the last ("Remarks"), cells "note 1", ...
    bool extra_twice = false;          // the extra column written twice (a duplicate caption)
    bool nested_table = false;         // a table inside the first row's name cell
};

/// The page's markup.
std::string listing_page(const std::vector<ListingRow>& rows, const ListingPage& page = {});
/// The page as a reply, gzip-encoded when asked.
Reply listing_reply(const std::vector<ListingRow>& rows, const ListingPage& page = {}, bool gzip = false);

/// The listing rows of the sample market: every company with its upper-cased sector name, its board
/// memberships run together without commas ("BRV100BRV30BRVALLCAP"), shares and free float as grouped
/// counts. Every fifth company (positions 4, 9, ...) is on the non-compliant page, the others on the
/// compliant one.
std::vector<ListingRow> listing_rows(const SampleMarket& market, bool non_compliant);

/// Serves both listing pages of the market.
void install_listing_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
