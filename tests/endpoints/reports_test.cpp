/*
 * Checks how company report listings become a table indexed by symbol and report type, with the
 * period, the posting date and a PDF link as columns. The first two tests feed small HTML
 * fragments straight to the parser, to pin down which rows count and how a link is resolved. The
 * last two go through get_reports and the fixture server, where the symbol is normalised, the page
 * fetched, parsed and optionally turned into JSON. Log lines are compared exactly and in order,
 * since they show at which stage a request ended.
 */
#include "halvane/endpoints/reports.hpp"

#include "endpoints/company_support.hpp"

#include <gtest/gtest.h>

namespace reports = halvane::endpoints::reports;
namespace frame = halvane::frame;
using frame::Value;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::warning;
namespace pages = halvane::testing::pages;

namespace {

class ReportsTest : public halvane::testing::CompanyPortalTest {
protected:
    // Wraps the rows in what the parser looks for, a table of class tbl with a written tbody, so
    // that a test using this helper varies the rows alone.
    std::optional<frame::DataFrame> read(const std::string& rows) {
        return reports::detail::_parse_reports_html(
            halvane::html::parse("<table class=\"tbl\"><tbody>" + rows + "</tbody></table>"), "ABC");
    }
    // The three leading texts make the row valid, so the given cells start at the fourth column
    // and only the link can differ. The text "no row" matches none of the expected links, which
    // keeps a dropped row apart from a row whose link is missing.
    Value link_of(const std::string& cells) {
        const auto t = read("<tr><td>Annual</td><td>2024-12-31</td><td>2025-03-20</td>" + cells + "</tr>");
        return t && t->num_rows() == 1 ? t->column("PDF_LINK").at(0) : Value("no row");
    }
};

}  // namespace

TEST_F(ReportsTest, LinkRules) {
    const std::string b = base();
    const struct {
        std::string cells;
        Value link;
    } cases[] = {
        {R"(<td><a href="/download/r.pdf">p</a></td>)", Value(b + "/download/r.pdf")},
        {R"(<td><a href="r.pdf">p</a></td>)", Value(b + "/r.pdf")},
        {R"(<td><a href="../../r.pdf">p</a></td>)", Value(b + "/r.pdf")},
        {R"(<td><a href="https://files.example">p</a></td>)", Value("https://files.example")},  // as written
        {R"(<td><a href="HTTP://Files.example/R.pdf">p</a></td>)", Value("http://Files.example/R.pdf")},
        {R"x(<td><a href="javascript:alert(1)">p</a></td>)x", Value()},
        {R"(<td><a href="file:///etc/passwd">p</a></td>)", Value()},
        {R"(<td><a href="https://a b/">p</a></td>)", Value()},  // no address
        // Read as a browser reads them: trimmed, then what an address cannot hold encoded.
        {R"(<td><a href="https://cdn.example/Annual Report.pdf">p</a></td>)", Value("https://cdn.example/Annual%20Report.pdf")},
        {R"(<td><a href=" /d/lead.pdf ">p</a></td>)", Value(b + "/d/lead.pdf")},
        {"<td><a href=\"\n\thttps://files.example/r.pdf \">p</a></td>", Value("https://files.example/r.pdf")},
        {R"(<td><a href="  ">p</a></td>)", Value()},
        // The backslashes and slashes of a web address, as a browser reads them; its query keeps them.
        {R"(<td><a href="\d\lead.pdf">p</a></td>)", Value(b + "/d/lead.pdf")},
        {R"(<td><a href="https://cdn.example\d\a.pdf">p</a></td>)", Value("https://cdn.example/d/a.pdf")},
        {R"(<td><a href="\\cdn.example\r.pdf">p</a></td>)", Value("http://cdn.example/r.pdf")},
        {R"(<td><a href="https:///a.pdf">p</a></td>)", Value("https://a.pdf")},
        {R"(<td><a href="https:///?q=1">p</a></td>)", Value()},
        {R"(<td><a href="/r.pdf?name=a\b">p</a></td>)", Value(b + "/r.pdf?name=a\\b")},
        {R"(<td></td><td>x</td><td><a href="/fifth-cell.pdf">p</a></td>)", Value(b + "/fifth-cell.pdf")},
        {R"(<td><a>first</a><a href="/second.pdf">p</a></td>)", Value()},
        {R"(<td><a href="">first</a><a href="/second.pdf">p</a></td>)", Value()},
        {"", Value()},
    };
    // Comparing the printed forms lets a missing link be matched like a text.
    for (const auto& c : cases) EXPECT_EQ(link_of(c.cells).repr(), c.link.repr()) << c.cells;
}

TEST_F(ReportsTest, RowsNeedThreeTextsAndATbody) {
    // Three of the six rows survive. The second has two cells, the third a blank period, and in
    // the fourth a th takes the first place, so no td is the row's first child.
    const auto t = read(
        "<tr><td>Annual</td><td>2024-12-31</td><td>2025-03-20</td></tr>"
        "<tr><td>Quarterly</td><td>2024-09-30</td></tr>"
        "<tr><td>Quarterly</td><td> </td><td>2024-10-28</td></tr>"
        "<tr><th>Head</th><td>Annual</td><td>2023-12-31</td><td>2024-03-20</td></tr>"  // td:nth-child(1) is the th
        "<tr><td> Half <b>Yearly</b></td><td>2024-06-30</td><td>2024-08-25</td></tr>"
        "<tr><td>Annual</td><td>2023-12-31</td><td>2024-03-21</td></tr>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->index().names(), (std::vector<frame::Name>{"SYMBOL", "REPORT_TYPE"}));
    EXPECT_EQ(t->columns(), (std::vector<std::string>{"PERIOD_ENDED", "POSTING_DATE", "PDF_LINK"}));
    ASSERT_EQ(t->num_rows(), 3u);
    // The pieces of text in a cell are trimmed and joined without a blank, so " Half " and
    // "Yearly" become "HalfYearly".
    EXPECT_EQ(t->index().label(1).repr(), "['ABC', 'HalfYearly']");
    EXPECT_EQ(t->index().label(2).repr(), "['ABC', 'Annual']");  // equal keys stay, in page order

    const std::string rows = "<tr><td>Annual</td><td>2024-12-31</td><td>2025-03-20</td></tr>";
    // A tbody left out of the markup is not supplied by the HTML parser, so the first page counts
    // as having no reports table although its row is complete. The third page has the table but no
    // usable row, and gets a different warning.
    const struct {
        const char* name;
        std::string page;
        const char* warning_line;
    } nothing[] = {
        {"rows without a written tbody", "<table class=\"tbl\">" + rows + "</table>", "No reports table found in HTML"},
        {"another class", "<table class=\"grid\"><tbody>" + rows + "</tbody></table>", "No reports table found in HTML"},
        {"no row with three texts", "<table class=\"tbl\"><tbody><tr><td>Annual</td></tr></tbody></table>",
         "No valid report data extracted"},
    };
    // Reading the lines also empties the log. This call discards those of the parse above, so each
    // case sees its own single warning.
    lines();
    for (const auto& c : nothing) {
        EXPECT_FALSE(reports::detail::_parse_reports_html(halvane::html::parse(c.page), "ABC")) << c.name;
        EXPECT_EQ(lines(), std::vector<LogLine>{warning(c.warning_line)}) << c.name;
    }
    // Every table.tbl of the page contributes.
    const auto two = reports::detail::_parse_reports_html(
        halvane::html::parse("<table class=\"tbl\"><tbody>" + rows + "</tbody></table><table class=\"tbl\"><tbody>" + rows +
                             "</tbody></table>"),
        "ABC");
    // The same row stands in both tables and is counted twice: rows are not merged across tables.
    ASSERT_TRUE(two);
    EXPECT_EQ(two->num_rows(), 2u);
}

TEST_F(ReportsTest, EndpointOnTheSamplePortal) {
    // Outlives the fixture server: its handlers read the market on their own threads.
    static const halvane::testing::SampleMarket market(7, 2, 1, 1'767'225'600);  // ends 2026-01-01
    pages::install_company_routes(server(), market);
    const std::string symbol = market.companies()[0].symbol;
    // The blanks around the symbol are dropped for the request path but kept in the log, which
    // quotes the caller's text.
    const std::string caller = " " + symbol + " ";
    const auto t = reports::get_reports(caller);
    ASSERT_TRUE(t && t->is_table());
    EXPECT_EQ(server().requests_to("/company/reports/" + symbol).size(), 1u);
    const auto& table = t->table();
    ASSERT_EQ(table.num_rows(), 6u);
    EXPECT_EQ(table.index().level_value(0, 0), Value(symbol));
    // The three links cover documents on the portal's own host and one on another host, which
    // keeps its address.
    EXPECT_EQ(table.column("PDF_LINK").at(0), Value(base() + "/download/document/" + symbol + "-annual-2025.pdf"));
    EXPECT_EQ(table.column("PDF_LINK").at(1), Value("https://filings.example/" + symbol + "/2025-q3.pdf"));
    EXPECT_EQ(table.column("PDF_LINK").at(2), Value(base() + "/reports/" + symbol + "-h1-2025.pdf"));
    // The parser's line falls between the endpoint's two, and all three give the same count.
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching reports data for " + caller),
                                             info("Successfully parsed reports HTML for " + caller + ": 6 reports"),
                                             info("Successfully fetched reports data for " + caller + ": 6 reports")}));
    const auto json = reports::get_reports(symbol, "json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[0]["SYMBOL"], symbol);
    // Both index levels become fields of the record, with the symbol leading.
    EXPECT_EQ(json->json()[0].begin().key(), "SYMBOL");
    EXPECT_EQ(json->json()[0]["REPORT_TYPE"], "Annual");
    EXPECT_TRUE(reports::get_reports(symbol, "JSON")->is_table());
}

TEST_F(ReportsTest, FailureLines) {
    server().route("GET", "/company/reports/GONE", Reply::html("missing", 404));
    // The row itself is complete; only the missing tbody makes this page fail.
    server().route("GET", "/company/reports/BARE", Reply::html(pages::reports_page({.rows = {{"Annual", "2024-12-31", "2025-03-20", {}}}, .tbody = false})));
    // Each case stops at a different stage. "a b" is rejected before anything is sent, so it has
    // no "Fetching" line. "gone" is requested as GONE and ends on the 404. "bare" is downloaded,
    // and the parser's warning is followed by the endpoint's own.
    const struct {
        const char* symbol;
        std::vector<LogLine> expected;
    } cases[] = {
        {"a b", {error("Error fetching reports data for a b: Invalid symbol: a b")}},
        {"gone", {info("Fetching reports data for gone"), error("Failed to fetch reports data for gone")}},
        {"bare",
         {info("Fetching reports data for bare"), warning("No reports table found in HTML"),
          warning("No reports data parsed for bare")}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(reports::get_reports(c.symbol)) << c.symbol;
        EXPECT_EQ(lines(), c.expected) << c.symbol;
    }
    // One request each for GONE and BARE: the invalid symbol sent none, and the 404 was not tried
    // again.
    EXPECT_EQ(server().request_count(), 2u);
}
