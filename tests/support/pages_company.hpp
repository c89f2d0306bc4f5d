#pragma once
// Pages of the fixture portal for one company: the company page (statistics tabs, quote sections, a
// bid/ask table, announcement panels, profile, equity, financials and ratios), the reports page, and
// the outside quote site's dividend page. Every builder closes its tags, writes each tbody (unless
// told not to) and declares UTF-8; texts are escaped. The options structs hold each region's content,
// so a test sets only what it checks; the sample_* builders fill them from the sample market.

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing::pages {

/// A label with its value text, as one item of a page region.
struct Item {
    std::string label, value;
};

/// A statistics tab: `div.tabs__panel[data-name] > div.stats > div.stats_item > .stats_label +
/// .stats_value`. An empty name writes the panel without a data-name.
struct StatsTab {
    std::string name;
    std::vector<Item> items;
};

/// One announcement row: date, title, and a document cell with an image link (`a[data-images]`) and
/// a document link (`a[href][target=_blank]`) where given.
struct Announcement {
    std::string date, title;
    std::optional<std::string> image;  // the data-images value
    std::optional<std::string> href;   // the document link's href
};

/// A key-people row: `<td><strong>CEO</strong> (since 2019)</td><td>name</td>`.
struct Person {
    std::string title, since, name;
};

/// A table row: the first cell, then the value cells.
struct TableRow {
    std::string first;
    std::vector<std::string> cells;
};

struct CompanyPage {
    std::string name = "Alpha Holdings";
    std::vector<StatsTab> tabs;
    std::vector<Item> market_data;   // `.market-data .metric` (.metric-label / .metric-value)
    std::vector<Item> trading_info;  // `.trading-info .stat` (.stat-label / .stat-value)
    std::vector<Item> bid_ask;       // rows `<th>Bid Price</th><td>…</td>`
    /// Announcement panels in page order, one `table.tbl` each (the portal has three).
    std::vector<std::vector<Announcement>> announcements;
    std::optional<std::string> description;  // outside `.profile__items`
    std::vector<Person> people;
    std::optional<std::string> address;
    std::optional<std::string> website;  // the href of the profile's website link
    std::vector<Item> equity;            // `#equity .stats_item`s
    std::vector<std::string> annual_headers, quarterly_headers;  // th cells after the first, in each thead
    std::vector<TableRow> annual, quarterly;  // `#financials` panels "Annual" and "Quarterly"
    std::vector<TableRow> ratios;                // `.company__ratios table.tbl`
};

/// The company page.
std::string company_page(const CompanyPage& page);
/// The company page of a sample company: figures from its last trade days, made-up filings.
CompanyPage sample_company_page(const Company& company, const SampleMarket& market);

/// One report row: type, end of period, posting date, and a link where given.
struct ReportRow {
    std::string type, period_ended, posted;
    std::optional<std::string> href;
};

struct ReportsPage {
    std::vector<ReportRow> rows = {};
    bool tbody = true;  // false writes the rows straight into the table
};

/// The reports page: one `table.tbl` of report rows.
std::string reports_page(const ReportsPage& page);
/// A sample company's reports: annual and quarterly, with relative and absolute links.
ReportsPage sample_reports_page(const Company& company);

struct DividendPage {
    /// `.grid` cards `<div><div>Label</div><div>Value</div></div>`, in page order.
    std::vector<Item> cards = {};
    bool wrapper = true;          // the cards sit inside one div inside the grid
    bool unrelated_table = true;  // a table of other figures comes before the history
    std::vector<std::vector<std::string>> history = {};  // td texts of each history row
};

/// The quote site's dividend page.
std::string dividend_page(const DividendPage& page);
/// A sample company's dividend page: the six cards and a few years of payments.
DividendPage sample_dividend_page(const Company& company);

/// Serves "/company/{SYMBOL}", "/company/reports/{SYMBOL}" and the quote site's
/// "/quote/orlith/{SYMBOL}/dividend/" of every company of the market (404 for other symbols). The
/// dividend pages answer on the same server: point the quote-site setting at it.
void install_company_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
