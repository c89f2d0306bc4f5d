/*
 * Checks the reader that turns a company page into a table indexed by SYMBOL, CATEGORY and METRIC,
 * and the endpoint that fetches such a page and returns the table or its JSON form. The
 * FundamentalsReader tests parse HTML held in memory and need no server. The FirmbasicsTest cases
 * serve pages from the fixture's portal and also pin the log lines, because callers get an empty
 * result on failure and only the log tells the reasons apart. Both groups compare texts, since the
 * reader never turns a value into a number.
 */
#include "halvane/endpoints/firmbasics.hpp"

#include "endpoints/company_support.hpp"

#include <gtest/gtest.h>

namespace firmbasics = halvane::endpoints::firmbasics;
namespace frame = halvane::frame;
using frame::Value;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::warning;
namespace pages = halvane::testing::pages;

namespace {

// One table line without its symbol. The defaulted equality lets whole vectors be compared, so row
// order and repeated metrics count as well.
struct Row {
    std::string category, metric, value;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Row. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Row& r, std::ostream* os) { *os << "(" << r.category << ", " << r.metric << ", " << r.value << ")"; }

// Levels 1 and 2 of the index hold category and metric. Level 0, the symbol, is left out here, so
// the tests that care about it check it on the table itself.
std::vector<Row> rows_of(const frame::DataFrame& t) {
    std::vector<Row> out;
    for (std::size_t i = 0; i < t.num_rows(); ++i)
        out.push_back({t.index().level_value(1, i).as_text(), t.index().level_value(2, i).as_text(),
                       t.column("VALUE").at(i).as_text()});
    return out;
}

// The answer is empty in two cases: the reader found nothing on the page, or it built a table with
// no Website row.
std::optional<std::string> website_of(const std::string& body) {
    const auto t = firmbasics::detail::_parse_fundamentals_html(halvane::html::parse(body), "ABC");
    if (!t) return std::nullopt;
    for (const auto& r : rows_of(*t))
        if (r.metric == "Website") return r.value;
    return std::nullopt;
}

// Gives exactly 12 rows: 1 description, 3 people, address, website, 2 equity, 2 annual, 1
// quarterly and 1 ratio. The endpoint test counts on that 12, so a change here must be carried
// over there.
pages::CompanyPage fundamentals_page() {
    pages::CompanyPage page;
    page.description = "Alpha makes things.";
    // Two people share the title Director, which shows that a repeated metric keeps a row for each
    // person.
    page.people = {{"CEO", "2019", "Amina Haddad"}, {"Director", "2015", "Tomas Varga"}, {"Director", "2016", "Leila Okafor"}};
    page.address = "Unit 4, Harbour Road";
    page.website = "https://www.alpha.example";
    page.equity = {{"Shares", "1,000,000"}, {"Free Float", "35%"}};
    page.annual_headers = {"2023", "2024"};
    // EPS has a blank second cell and one cell more than there are headers. The expected "1 |  |
    // 3" shows that a blank keeps its place and that the headers do not limit the cells.
    page.annual = {{"Sales", {"1,000", "1,200"}}, {"EPS", {"1", "", "3"}}};
    page.quarterly_headers = {"Q1"};
    // Lonely has a label but no values and must leave no row.
    page.quarterly = {{"Sales", {"300"}}, {"Lonely", {}}};
    page.ratios = {{"Net Margin", {"10.5"}}};
    return page;
}

class FirmbasicsTest : public halvane::testing::CompanyPortalTest {};

}  // namespace

TEST(FundamentalsReader, SectionsInReadingOrder) {
    // The symbol goes in as "abc " and comes out in the index as "ABC", trimmed and in upper case.
    const auto t = firmbasics::detail::_parse_fundamentals_html(halvane::html::parse(pages::company_page(fundamentals_page())),
                                                                "abc ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->index().names(), (std::vector<frame::Name>{"SYMBOL", "CATEGORY", "METRIC"}));
    EXPECT_EQ(t->columns(), std::vector<std::string>{"VALUE"});
    EXPECT_EQ(t->column("VALUE").dtype_name(), "object");
    EXPECT_EQ(t->index().level_value(0, 0), Value("ABC"));
    // Rows follow the reading order and are not grouped by category: Profile opens the table and
    // returns after Governance with the address and website.
    EXPECT_EQ(rows_of(*t), (std::vector<Row>{
                               {"Profile", "Business Description", "Alpha makes things."},
                               {"Governance", "CEO", "Amina Haddad"},  // the strong element only
                               {"Governance", "Director", "Tomas Varga"},
                               {"Governance", "Director", "Leila Okafor"},
                               {"Profile", "Address", "Unit 4, Harbour Road"},
                               {"Profile", "Website", "https://www.alpha.example"},
                               {"Equity Profile", "Shares", "1,000,000"},  // texts, never numbers
                               {"Equity Profile", "Free Float", "35%"},
                               {"Financials Annual", "Sales", "1,000 | 1,200"},
                               {"Financials Annual", "EPS", "1 |  | 3"},
                               {"Financials Quarterly", "Sales", "300"},  // the header row is not read
                               {"Ratios", "Net Margin", "10.5"},
                           }));
}

TEST(FundamentalsReader, RowsAndCells) {
    // Three rows drop out: CEO has one cell, Chair has no strong element, and the last ratio row
    // has no td. The ratio row in the thead is not read either. For CFO only the strong text
    // becomes the metric, so "(since 2020)" is lost.
    const auto t = firmbasics::detail::_parse_fundamentals_html(halvane::html::parse(R"(
        <div id="profile"><div class="profile__item--people"><table class="tbl"><tbody>
          <tr><td><strong>CEO</strong></td></tr>
          <tr><td>Chair</td><td>No title element</td></tr>
          <tr><td><strong>CFO</strong> (since 2020)</td><td><b>Jonah</b> <i>Lindqvist</i></td></tr>
        </tbody></table></div></div>
        <div class="company__ratios"><table class="tbl">
          <thead><tr><td>Ratio</td><td>In the head</td></tr></thead>
          <tbody><tr><th>row head</th><td>ROE</td><td>12</td><td>14</td></tr><tr><th>x</th><th>y</th></tr></tbody>
        </table></div>)"),
                                                                "ABC");
    ASSERT_TRUE(t);
    // Pieces are stripped and joined with nothing; a th opening the row is not a cell.
    EXPECT_EQ(rows_of(*t), (std::vector<Row>{{"Governance", "CFO", "JonahLindqvist"}, {"Ratios", "ROE", "12 | 14"}}));
}

TEST(FundamentalsReader, WebsiteCandidatesThenTheTextFallback) {
    const struct {
        const char* name;
        std::string body;
        std::optional<std::string> website;
    } cases[] = {
        {"a mail link is passed over",
         R"(<div id="profile"><div class="profile__items"><div class="profile__item"><a href="mailto:ir@alpha.example">Mail</a>
            <a href="https://alpha.example">Site</a></div></div></div>)",
         "https://alpha.example"},
        {"a link outside the profile by selector 4",
         R"(<div id="profile"><a href="/about">About</a></div><footer><a href="//www.alpha.example">w</a></footer>)",
         "//www.alpha.example"},
        {"selector 2 before a later selector's link",
         R"(<a href="http://first.example">x</a><div id="profile"><a href="http://second.example">y</a></div>)",
         "http://second.example"},
        {"a found link ends the search before the text",
         R"(<div id="profile"><div class="profile__item">www.text.example <a href="www.link.example">l</a></div></div>)",
         "www.link.example"},
        {"the text fallback, up to white space",
         R"(<div id="profile"><div class="profile__item">Web: https://alpha.example/ir now</div></div>)",
         "https://alpha.example/ir"},
        {"pieces join without separators",
         R"(<div id="profile"><div class="profile__item"><span>www.alpha.example</span><span>Contact</span></div></div>)",
         "www.alpha.exampleContact"},
        {"http without :// is no address; the next item is tried",
         R"(<div id="profile"><div class="profile__item">httpbin</div><div class="profile__item">at www.b.example</div></div>)",
         "www.b.example"},
        {"www. alone is no address", R"(<div id="profile"><div class="profile__item">www. example</div></div>)",
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(website_of(c.body), c.website) << c.name;
}

TEST(FundamentalsReader, NothingFoundAndABadSymbol) {
    halvane::testing::ScopedCapture log;
    EXPECT_FALSE(firmbasics::detail::_parse_fundamentals_html(halvane::html::parse("<p>nothing</p>"), "ABC"));
    // The description element is present but blank. That still counts as one data point with an
    // empty value, unlike the page above, which gives no table.
    const auto doc = halvane::html::parse(R"(<div id="profile"><div class="profile__item--decription"><p></p></div></div>)");
    const auto empty_description = firmbasics::detail::_parse_fundamentals_html(doc, "ABC");
    ASSERT_TRUE(empty_description);
    EXPECT_EQ(rows_of(*empty_description), (std::vector<Row>{{"Profile", "Business Description", ""}}));
    // The same document parsed a moment ago, so the symbol alone causes this failure. The reader
    // logs the error and returns nothing instead of throwing.
    EXPECT_FALSE(firmbasics::detail::_parse_fundamentals_html(doc, "a b"));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{warning("No valid fundamentals data extracted"),
                                                 info("Successfully parsed firmbasics HTML for ABC: 1 data points"),
                                                 error("Error parsing firmbasics HTML: Invalid symbol: a b")}));
}

// The request path and the index use the cleaned symbol ABC, while the log lines repeat the
// caller's text, blanks included.
TEST_F(FirmbasicsTest, EndpointNamesTheCallersSymbol) {
    serve_company("ABC", fundamentals_page());
    const auto basics = firmbasics::get_firmbasics(" abc ");
    ASSERT_TRUE(basics);
    EXPECT_EQ(server().requests_to("/company/ABC").size(), 1u);
    EXPECT_EQ(basics->table().num_rows(), 12u);
    EXPECT_EQ(basics->table().index().level_value(0, 0), Value("ABC"));
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching firmbasics data for  abc "),
                                             info("Successfully parsed firmbasics HTML for  abc : 12 data points"),
                                             info("Successfully fetched firmbasics data for  abc : 12 data points")}));

    const auto json = firmbasics::get_firmbasics("ABC", "json");
    ASSERT_TRUE(json && json->is_json());
    ASSERT_EQ(json->json().size(), 12u);
    // Each row becomes one object with the index levels as plain fields ahead of VALUE. Element 1
    // is the CEO row, after the description.
    EXPECT_EQ(json->json()[1].dump(), R"({"SYMBOL":"ABC","CATEGORY":"Governance","METRIC":"CEO","VALUE":"Amina Haddad"})");
    // The format name is case-sensitive: "JSON" is not refused but gives a table.
    EXPECT_TRUE(firmbasics::get_firmbasics("ABC", "JSON")->is_table());
}

TEST_F(FirmbasicsTest, FailureLines) {
    server().route("GET", "/company/GONE", Reply::html("missing", 404));
    serve_company("EMPTY", pages::CompanyPage{});
    // The bad symbol fails before the "Fetching" line is written. The 404 and the page without
    // data both get past it and differ in level, error against warning.
    const struct {
        const char* symbol;
        std::vector<LogLine> expected;
    } cases[] = {
        {"a b", {error("Error fetching firmbasics data for a b: Invalid symbol: a b")}},
        {"gone", {info("Fetching firmbasics data for gone"), error("Failed to fetch firmbasics data for gone")}},
        {"empty",
         {info("Fetching firmbasics data for empty"), warning("No valid fundamentals data extracted"),
          warning("No fundamentals data parsed for empty")}},
    };
    for (const auto& c : cases) {
        // The format must not affect how a failure is reported, so both are held to the same
        // lines.
        for (const char* format : {"dataframe", "json"}) {
            EXPECT_FALSE(firmbasics::get_firmbasics(c.symbol, format)) << c.symbol;
            EXPECT_EQ(lines(), c.expected) << c.symbol << " " << format;
        }
    }
    // Two symbols reach the server, once for each format: 2 x 2 = 4. "a b" is refused before any
    // request goes out.
    EXPECT_EQ(server().request_count(), 4u);
}
