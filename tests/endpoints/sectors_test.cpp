/*
 * Checks the sector summary and the lists of sector members, which are both read from the one page
 * at /sector-summary. The endpoint tests follow a call through fetching, caching, finding the
 * right table, parsing and converting to JSON, with a hand-moved clock to age the cache. The
 * parser tests then pass HTML or JSON directly to the detail functions to fix header names, number
 * cleaning, nested tables and malformed input. Failures are expected as an empty result plus exact
 * log lines, so the wording and order of those lines are part of what is tested. A capture sees
 * the lines logged while it lives, which is why it is created or cleared just before the call it
 * examines.
 */
#include "halvane/endpoints/sectors.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_sectors.hpp"
#include "support/portal.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>

namespace sectors = halvane::endpoints::sectors;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::Json;
using halvane::testing::floats;
using halvane::testing::labels;
using halvane::testing::texts;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

constexpr std::int64_t kLastDay = 1'736'069'405;
constexpr auto kInfo = spdlog::level::info;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;

// The row is copied into the result, not moved, so its symbol can still be read to build the
// company name: "ABC" becomes "ABC Limited".
pages::SectorMember member(std::string symbol, std::string status, double current) {
    pages::BoardRow r;
    r.symbol = std::move(symbol);
    r.status = std::move(status);
    r.lcp = current - 1;
    r.open = r.high = r.low = r.current = current;
    r.volume = 1000;
    return {r, r.symbol + " Limited"};
}

// A summary and the tables "0801 Banks", "0802 Cement" and "0820 Oil & Gas".
std::string small_page() {
    // The summary rows are derived from these same tables, so both halves of the page agree. Oil &
    // Gas comes third here, not at the position its code 0820 maps to.
    const std::vector<pages::SectorTable> tables = {{"0801", "Banks", {member("ABC", "", 10), member("BNK", "XD", 20)}},
                                                    {"0802", "Cement", {member("CEM", "", 30)}},
                                                    {"0820", "Oil & Gas", {member("OIL", "", 40)}}};
    return pages::sector_summary_page(pages::sector_summary_rows(tables), tables);
}

/// The page of one sector table built from raw rows, behind a summary table.
std::string constituents_page(const std::string& rows) {
    // The summary takes index 0, so the rows under test land at index 1, where code 0801 is looked
    // up.
    return pages::document("x", "<table><tr><th>Sector Code</th></tr></table><table>" + rows + "</table>");
}

// Serves a chosen page at the sector address and counts its downloads; the count is how the tests
// tell a cached answer from a new one.
class SectorsTest : public halvane::testing::EndpointTest {
protected:
    void serve(const std::string& page) { server().route("GET", "/sector-summary", Reply::html(page)); }
    std::size_t requests() { return server().requests_to("/sector-summary").size(); }
};

}  // namespace

TEST_F(SectorsTest, SummaryAndASectorsMembersFromOneDownload) {
    static const SampleMarket market(7, 27, 1, kLastDay);  // outlives the server, whose handlers read it
    halvane::testing::install_sample_portal(server(), market);

    // Started only after the portal is installed, so the capture holds nothing but the endpoint's
    // lines.
    ScopedCapture log;
    const auto summary = sectors::get_sector_summary();
    ASSERT_TRUE(summary && summary->is_table());
    const frame::DataFrame& t = summary->table();
    EXPECT_EQ(t.index().name(), frame::Name("SECTOR_CODE"));
    EXPECT_THAT(labels(t), ElementsAre("0801", "0802", "0803", "0804", "0805", "0806", "0807", "0808", "0820"));
    EXPECT_THAT(t.columns(), ElementsAre("SECTOR_NAME", "ADVANCES", "DECLINES", "UNCHANGED", "TURNOVER", "MARKET_CAP"));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Fetching sector summary data"},
                                                 {kInfo, "Successfully fetched sector summary data: 9 sectors"}}));
    // An empty code given to the summary function means no code, and the whole summary comes back.
    // The constituents function treats it differently, as AnEmptyCodeSendsNothing shows.
    const auto empty_code = sectors::get_sector_summary("");
    ASSERT_TRUE(empty_code);
    EXPECT_TRUE(empty_code->table().equals(t));

    // A code through either function gives the sector's members, each with its own lines.
    log.sink().clear();
    // With a code, the summary function returns the members of that sector. The closing line keeps
    // the summary's wording and counts the rows returned.
    const auto by_summary = sectors::get_sector_summary("0801");
    ASSERT_TRUE(by_summary);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{{kInfo, "Fetching sector summary data"},
                                    {kInfo, "Successfully parsed sector constituents HTML for 0801: 3 stocks"},
                                    {kInfo, "Successfully fetched sector summary data: 3 sectors"}}));
    log.sink().clear();
    const auto banks = sectors::get_sector_constituents("0801");
    ASSERT_TRUE(banks);
    // The parser's line appears again although nothing new is downloaded: the page is what the
    // cache keeps, and the members are parsed anew on each call.
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{{kInfo, "Fetching constituents for sector 0801"},
                                    {kInfo, "Successfully parsed sector constituents HTML for 0801: 3 stocks"},
                                    {kInfo, "Successfully fetched constituents for sector 0801: 3 companies"}}));
    EXPECT_TRUE(banks->table().equals(by_summary->table()));

    // The members are the board's: same symbols, names and prices.
    const frame::DataFrame& m = banks->table();
    EXPECT_EQ(m.index().name(), frame::Name("SYMBOL"));
    // Collected in market order, so the comparison also requires the members to keep that order on
    // the page.
    std::vector<std::string> expected;
    for (const auto& c : market.companies())
        if (c.sector == "0801") expected.push_back(c.symbol);
    EXPECT_EQ(labels(m), expected);
    const auto& first = *market.find(expected[0]);
    EXPECT_EQ(m.column("COMPANY_NAME").at(0), frame::Value(first.name));
    // The current price on the page is the close of the company's last day in the market's
    // history.
    EXPECT_DOUBLE_EQ(floats(m, "CURRENT")[0], first.history.back().close);
    EXPECT_EQ(m.column("VOLUME").dtype_name(), "Int64");
    EXPECT_EQ(m.column("VOLUME").at(0), frame::Value(first.history.back().volume));

    // Four calls so far, through both functions and with or without a code, have shared one
    // download.
    EXPECT_EQ(requests(), 1u);
    // At 299 seconds the page is still served from the cache, even for a sector not asked for
    // before. Two more seconds make 301, past the lifetime, and the summary is downloaded again.
    clock_->advance(299);
    ASSERT_TRUE(sectors::get_sector_constituents("0820"));
    EXPECT_EQ(requests(), 1u);
    clock_->advance(2);
    ASSERT_TRUE(sectors::get_sector_summary());
    EXPECT_EQ(requests(), 2u);
}

TEST_F(SectorsTest, OnlyTheExactFormatJsonGivesRecordsLedByTheIndex) {
    serve(small_page());
    const auto summary = sectors::get_sector_summary(std::nullopt, "json");
    ASSERT_TRUE(summary && summary->is_json());
    ASSERT_EQ(summary->json().size(), 3u);
    EXPECT_EQ(summary->json()[2]["SECTOR_CODE"], "0820");
    EXPECT_EQ(summary->json()[2]["SECTOR_NAME"], "Oil & Gas");
    // The index is written as the first field of the record, ahead of the ordinary columns.
    EXPECT_EQ(summary->json()[0].begin().key(), "SECTOR_CODE");
    const auto members = sectors::get_sector_constituents("0801", "json");
    ASSERT_TRUE(members && members->is_json());
    EXPECT_EQ(members->json()[1]["SYMBOL"], "BNK");
    EXPECT_EQ(members->json()[1]["TAG"], "XD");
    EXPECT_EQ(members->json()[0].begin().key(), "SYMBOL");
    // The empty format counts as unknown as well, and the call still succeeds with a table.
    for (const char* other : {"JSON", "Json", "dataframe", ""}) {
        const auto out = sectors::get_sector_summary("0801", other);
        ASSERT_TRUE(out) << other;
        EXPECT_TRUE(out->is_table()) << other;
    }
}

TEST_F(SectorsTest, NoDataAndFailuresGiveNoValueAfterOneLine) {
    struct Case {
        const char* what;
        Reply reply;
        // The two functions fail with different lines on the same page, so each case lists both
        // sequences. The leading line is left out because it is checked separately.
        std::vector<LogLine> summary, constituents;  // after the "Fetching" line
    };
    const std::string url = server().base_url() + "/sector-summary";
    // Two rows in the head make each column label a pair of texts, which the summary reader
    // rejects rather than guess a name.
    const std::string two_header_rows = pages::document(
        "x", "<table><thead><tr><th>Sector</th></tr><tr><th>Code</th></tr></thead><tr><td>0801</td></tr></table>");
    const std::string spanned_head = pages::document(
        "x", "<table><thead><tr><th rowspan=\"2\">Sector Code</th><th>Advance</th></tr></thead>"
             "<tbody><tr><td>0801</td><td>7</td></tr></tbody></table>");
    // For the members, a page without any table stops at once. A page with only the summary table
    // goes through the lookup by position, then the search by content, then the endpoint's own
    // warning. A malformed summary head is an error for the summary alone; the members' lookup
    // never gets that far and just finds no table. An HTTP failure is reported once, with the
    // address, and nothing is parsed.
    const Case cases[] = {
        {"no table", Reply::html(pages::document("x", "<p>closed</p>")),
         {{kWarn, "No sector data parsed"}},
         {{kWarn, "No tables found in sector constituents HTML"}, {kWarn, "No constituents data parsed for sector 0801"}}},
        {"summary without rows", Reply::html(pages::sector_summary_page({}, {})),
         {{kWarn, "No sector data parsed"}},
         {{kWarn, "No table found for sector code 0801"},
          {kWarn, "Could not find table for sector 0801 even after content search"},
          {kWarn, "No constituents data parsed for sector 0801"}}},
        {"status 500", Reply::html("down", 500),
         {{kError, "Error fetching sector summary data: HTTP 500 for " + url}},
         {{kError, "Error fetching constituents for sector 0801: HTTP 500 for " + url}}},
        {"two header rows", Reply::html(two_header_rows),
         {{kError, "Error fetching sector summary data: The sector summary table has no single header row of texts "
                   "(column labels: tuples)"}},
         {{kWarn, "No table found for sector code 0801"},
          {kWarn, "Could not find table for sector 0801 even after content search"},
          {kWarn, "No constituents data parsed for sector 0801"}}},
        // A rowspan past a one-row head adds a header row: the labels are tuples.
        {"a rowspan past the head", Reply::html(spanned_head),
         {{kError, "Error fetching sector summary data: The sector summary table has no single header row of texts "
                   "(column labels: tuples)"}},
         {{kWarn, "No table found for sector code 0801"},
          {kWarn, "Could not find table for sector 0801 even after content search"},
          {kWarn, "No constituents data parsed for sector 0801"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the page of the previous case would still be in the cache and answer for
        // the new route.
        halvane::core::cache::cache_clear();
        server().route("GET", "/sector-summary", c.reply);
        ScopedCapture log;
        // Asking for JSON must not change a failure: there is no value, not an empty array.
        EXPECT_FALSE(sectors::get_sector_summary(std::nullopt, "json"));
        auto lines = log.lines();
        // Guards front() and begin() + 1 below, which are undefined on an empty list.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), (LogLine{kInfo, "Fetching sector summary data"}));
        EXPECT_EQ(std::vector<LogLine>(lines.begin() + 1, lines.end()), c.summary);
        // The second call is judged by its own lines only.
        log.sink().clear();
        EXPECT_FALSE(sectors::get_sector_constituents("0801"));
        lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), (LogLine{kInfo, "Fetching constituents for sector 0801"}));
        EXPECT_EQ(std::vector<LogLine>(lines.begin() + 1, lines.end()), c.constituents);
    }
}

TEST_F(SectorsTest, AnEmptyCodeSendsNothing) {
    // A good page is available, so the empty result comes from the code and not from the server.
    serve(small_page());
    ScopedCapture log;
    EXPECT_FALSE(sectors::get_sector_constituents(""));
    // The usual opening and closing lines are logged with nothing after "sector", and no parser
    // line stands between them.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Fetching constituents for sector "},
                                                 {kWarn, "No constituents data parsed for sector "}}));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(SectorsTest, AFailedJsonConversionIsTheEndpointsErrorNotASuccess) {
    // "Sector Name" and "SECTOR NAME" are two headers of one name once upper-cased.
    serve(pages::document("x", "<table><tr><th>Sector Code</th><th>Sector Name</th><th>SECTOR NAME</th></tr>"
                               "<tr><td>0801</td><td>Banks</td><td>Banks</td></tr></table>"));
    // The table form tolerates two columns of the same name, so the page itself is readable and
    // the failure below belongs to the conversion.
    ASSERT_TRUE(sectors::get_sector_summary());
    ScopedCapture log;
    // Records are keyed by column name, and two SECTOR NAME columns cannot both be held in one
    // record.
    EXPECT_FALSE(sectors::get_sector_summary(std::nullopt, "json"));
    const auto lines = log.lines();
    // Exactly the opening line and the error: success is logged only after the conversion, so no
    // success line may come before the failure.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].level, kError);
    EXPECT_EQ(lines[1].message, "Error fetching sector summary data: DataFrame columns must be unique for orient='records'.");
}

TEST_F(SectorsTest, ATimeOutIsOneErrorLine) {
    // The page itself is good but arrives after 30.5 seconds, later than the fetcher is willing to
    // wait.
    server().route("GET", "/sector-summary", halvane::testing::delayed(Reply::html(small_page()), 30.5));
    ScopedCapture log;
    // Both at once, so the test waits out one time-out.
    auto summary = std::async(std::launch::async, [] { return sectors::get_sector_summary(); });
    auto members = std::async(std::launch::async, [] { return sectors::get_sector_constituents("0802"); });
    // get() waits for the worker thread, so both calls have finished logging before the errors are
    // read.
    EXPECT_FALSE(summary.get());
    EXPECT_FALSE(members.get());
    const auto errors = log.messages(kError);
    ASSERT_EQ(errors.size(), 2u);
    // The two threads may log in either order, so the first message decides which index belongs to
    // which function.
    const bool summary_first = errors[0].starts_with("Error fetching sector summary data: ");
    EXPECT_THAT(errors[summary_first ? 0 : 1], StartsWith("Error fetching sector summary data: "));
    EXPECT_THAT(errors[summary_first ? 1 : 0], StartsWith("Error fetching constituents for sector 0802: "));
    // Leaves out the first letter so that "Timed out" and "timed out" both match.
    EXPECT_THAT(errors[0], ::testing::HasSubstr("imed out"));
    // A time-out must not be taken for a page without data, which would add a warning.
    EXPECT_EQ(log.messages(kWarn).size(), 0u);
}

// ---- the sector's table on the page ----

TEST_F(SectorsTest, TheSectorsTableIsFoundByPositionThenByText) {
    // Position 1 is captioned "Banks" only; the oil-and-gas table stands at position 3.
    const std::vector<pages::SectorTable> tables = {{"", "Banks", {member("ABC", "", 10)}},
                                                    {"0802", "Cement", {member("CEM", "", 30)}},
                                                    {"0820", "Oil & Gas", {member("OIL", "", 40)}},
                                                    {"0806", "Technology", {member("TEC", "", 50)}}};
    // Parsed once and shared by the cases; the parser is called directly, without server or cache.
    const halvane::html::Document soup =
        halvane::html::parse(pages::sector_summary_page(pages::sector_summary_rows(tables), tables));
    struct Case {
        const char* code;
        const char* first;  // first member, or nullptr for no table
        std::vector<LogLine> lines;
    };
    const std::string found = "Found sector table at index 3 by content search";
    // Codes 0801 to 0820 are resolved without a warning, 0820 even though its mapped position is
    // absent. Other input is warned about first and then searched for in the tables' text,
    // ignoring case: "banks" finds index 1 and "OIL & GAS" index 3. The summary at index 0 also
    // names the sectors but is not taken as a match. "ZZZ" is found nowhere and ends with the
    // second warning.
    const Case cases[] = {
        {"0801", "ABC", {}},
        {"0802", "CEM", {}},
        {"0806", "TEC", {}},
        {"0820", "OIL", {}},  // mapped to position 20, which this page lacks
        {"banks", "ABC", {{kWarn, "No table found for sector code banks"}, {kInfo, "Found sector table at index 1 by content search"}}},
        {"o&gmcs", "OIL", {{kWarn, "No table found for sector code o&gmcs"}, {kInfo, found}}},
        {"OIL & GAS", "OIL", {{kWarn, "No table found for sector code OIL & GAS"}, {kInfo, found}}},
        {"ZZZ", nullptr,
         {{kWarn, "No table found for sector code ZZZ"},
          {kWarn, "Could not find table for sector ZZZ even after content search"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ScopedCapture log;
        const auto t = sectors::detail::_parse_sector_constituents_html(soup, c.code);
        auto lines = log.lines();
        if (!c.first) {
            EXPECT_FALSE(t);
            // With no table there is no success line to strip, so the warnings are compared as
            // they are.
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(t->index().label(0), frame::Value(c.first));
        ASSERT_FALSE(lines.empty());
        lines.pop_back();  // the success line
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SectorsTest, MemberRowsAreCleaned) {
    // The cell has no text of its own: the code comes from the data-search attribute and the tags
    // from the inner divs.
    const std::string symbol = R"(<td data-search="ABC"><div class="tag">XD</div><div class="tag">NC</div></td>)";
    // Of the four rows below the header, two are members. The row with "-" as its code and the row
    // made of th cells are skipped. ABC has nine cells for eight headers and DEF only five, so
    // both a surplus and a shortage of cells are covered.
    const auto soup = halvane::html::parse(constituents_page(
        "<tr><th>Symbol</th><th>Name</th><th>LCP</th><th>Change (%)</th><th>% CHANGE</th><th>VOLUME</th>"
        "<th>CURRENT</th><th>Other</th></tr>"
        "<tr>" + symbol + "<td> Abc  Ltd </td><td>1,234.50</td><td>x</td><td>-2.5 %</td><td>1,234 567</td><td>−3.10</td>"
        "<td> a </td><td>extra</td></tr>"
        R"(<tr><td>-</td><td>No code</td><td>1</td></tr>)"
        R"(<tr><th>HDR</th><th>only</th></tr>)"
        R"(<tr><td data-search="DEF"></td><td></td><td>10</td><td>0</td><td>+1.5%</td></tr>)"));
    ScopedCapture log;
    const auto t = sectors::detail::_parse_sector_constituents_html(soup, "0801");
    ASSERT_TRUE(t);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Successfully parsed sector constituents HTML for 0801: 2 stocks"}}));
    EXPECT_THAT(labels(*t), ElementsAre("ABC", "DEF"));
    EXPECT_EQ(t->index().name(), frame::Name("SYMBOL"));
    // NAME becomes COMPANY_NAME, and "Change (%)" and "% CHANGE" merge into one %CHANGE that
    // stands where the first of them was. The unknown header is only upper-cased, the ninth cell
    // has no column, and TAG is added last.
    EXPECT_THAT(t->columns(), ElementsAre("COMPANY_NAME", "LCP", "%CHANGE", "VOLUME", "CURRENT", "OTHER", "TAG"));
    // Outer blanks are trimmed while the double blank inside the name is kept.
    EXPECT_EQ(t->column("COMPANY_NAME").at(0), frame::Value("Abc  Ltd"));
    // An empty cell under a name header stays an empty text and does not become a missing value.
    EXPECT_EQ(t->column("COMPANY_NAME").at(1), frame::Value(""));
    EXPECT_THAT(floats(*t, "LCP"), ElementsAre(1234.5, 10));
    // Both change headers name %CHANGE: the later cell is kept.
    EXPECT_THAT(floats(*t, "%CHANGE"), ElementsAre(-2.5, 1.5));
    // Both the comma and the blank in "1,234 567" are taken as separators between thousands.
    EXPECT_EQ(t->column("VOLUME").at(0), frame::Value(1234567.0));
    // DEF's row ends before this column, so the value is missing. NaN equals nothing, itself
    // included, hence the isnan check.
    EXPECT_TRUE(std::isnan(floats(*t, "VOLUME")[1]));
    // The page writes the sign as the typographic minus, not the ASCII hyphen, and it must still
    // be read as negative.
    EXPECT_EQ(floats(*t, "CURRENT")[0], -3.1);
    EXPECT_EQ(t->column("OTHER").at(0), frame::Value("a"));
    // Several tags are joined with a comma and no blank, in the order they have in the cell.
    EXPECT_EQ(t->column("TAG").at(0), frame::Value("XD,NC"));
    EXPECT_TRUE(t->column("TAG").at(1).is_missing());

    // Without tags there is no TAG column; a second cell with text is the name whatever its header.
    const auto untagged = sectors::detail::_parse_sector_constituents_html(
        halvane::html::parse(constituents_page(R"(<tr><th>SYMBOL</th><th>LCP</th></tr><tr><td data-search="A1"></td><td>5</td></tr>)")),
        "0801");
    ASSERT_TRUE(untagged);
    // The second cell fills two columns here: "5" is read as LCP by its header and as COMPANY_NAME
    // by its position. The name column comes last because no header introduced it.
    EXPECT_THAT(untagged->columns(), ElementsAre("LCP", "COMPANY_NAME"));
    EXPECT_EQ(untagged->column("COMPANY_NAME").at(0), frame::Value("5"));
}

TEST_F(SectorsTest, EveryRowAtAnyDepthIsAMemberOfItsOwn) {
    // Rows are taken in document order, so a nested row follows the row that holds it, and one
    // nested in the header comes before the ordinary members. In the second case ABC is read from
    // the cell's own text, while the nested row takes its code from the end of its link,
    // /company/zzz, in upper case.
    const struct {
        const char* what;
        const char* rows;
        std::vector<std::string> symbols, names;
    } cases[] = {
        {"a table in a name cell: its row a member after the row holding it, the name the cell's own text",
         "<tr><th>SYMBOL</th><th>NAME</th></tr>"
         "<tr><td data-search=\"ABC\"></td><td>Alpha<table><tr><td data-search=\"XYZ\"></td><td>Xyz</td></tr></table></td></tr>"
         "<tr><td data-search=\"DEF\"></td><td>Delta</td></tr>",
         {"ABC", "XYZ", "DEF"}, {"Alpha", "Xyz", "Delta"}},
        {"a table in the code cell lends it neither its link nor its text",
         "<tr><th>SYMBOL</th><th>NAME</th></tr>"
         "<tr><td>ABC<table><tr><td><a href=\"/company/zzz\">z</a></td><td>Zed</td></tr></table></td><td>Abc Ltd</td></tr>",
         {"ABC", "ZZZ"}, {"Abc Ltd", "Zed"}},
        {"a table in the header row: its row is a member, its text no header name",
         "<tr><th>SYMBOL<table><tr><td data-search=\"QQQ\"></td><td>Qqq</td></tr></table></th><th>NAME</th></tr>"
         "<tr><td data-search=\"ABC\"></td><td>Abc</td></tr>",
         {"QQQ", "ABC"}, {"Qqq", "Abc"}},
        {"a layout table around the members: its row is the header, the members are read all the same",
         "<tr><td><table><tr><th>SYMBOL</th><th>NAME</th></tr><tr><td data-search=\"AAA\"></td><td>Aaa</td></tr>"
         "</table></td></tr>",
         {"AAA"}, {"Aaa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = sectors::detail::_parse_sector_constituents_html(halvane::html::parse(constituents_page(c.rows)), "0801");
        ASSERT_TRUE(t);
        EXPECT_EQ(labels(*t), c.symbols);
        EXPECT_EQ(texts(*t, "COMPANY_NAME"), c.names);
    }
    // The header row's own cells name the columns: the nested table's text is no part of them.
    const auto t = sectors::detail::_parse_sector_constituents_html(
        halvane::html::parse(constituents_page(
            "<tr><th>SYMBOL</th><th>LCP<table><tr><td data-search=\"QQQ\"></td><td>1</td></tr></table></th></tr>"
            "<tr><td data-search=\"ABC\"></td><td>12</td></tr>")),
        "0801");
    ASSERT_TRUE(t);
    EXPECT_THAT(t->columns(), ElementsAre("LCP", "COMPANY_NAME"));
    // The row nested in the LCP header comes first with 1, then ABC with 12. Both read the column
    // name "LCP" without the nested text.
    EXPECT_THAT(floats(*t, "LCP"), ElementsAre(1, 12));
}

TEST_F(SectorsTest, WithoutAHeaderRowTheDefaultNamesHoldOneNameColumn) {
    const auto t = sectors::detail::_parse_sector_constituents_html(
        halvane::html::parse(constituents_page(
            R"(<tr></tr><tr><td data-search="ABC"></td><td> Abc Ltd </td><td>10</td><td>11</td></tr>)"
            R"(<tr><td data-search="DEF"></td><td> </td><td>20</td></tr>)")),
        "0801");
    ASSERT_TRUE(t);
    // The empty first row is consumed as the header and yields no names, so default names are
    // given by position. The fourth cell is OPEN, and default columns that no row reaches are left
    // out.
    EXPECT_THAT(t->columns(), ElementsAre("COMPANY_NAME", "LCP", "OPEN"));
    EXPECT_EQ(t->column("COMPANY_NAME").at(0), frame::Value("Abc Ltd"));
    // A blank name is missing here, unlike the empty text kept under a written name header in
    // MemberRowsAreCleaned.
    EXPECT_TRUE(t->column("COMPANY_NAME").at(1).is_missing());
    EXPECT_THAT(floats(*t, "LCP"), ElementsAre(10, 20));
    // DEF has three cells, one fewer than ABC, so its OPEN is filled with a missing value.
    EXPECT_TRUE(std::isnan(floats(*t, "OPEN")[1]));
}

TEST_F(SectorsTest, TablesWithoutUsableRows) {
    struct Case {
        const char* rows;
        LogLine line;
    };
    // The cases fail one step later each time: no row at all, a header alone, rows without a
    // usable code, and finally a valid row whose table cannot be built. In the last, "SYMBOL" and
    // "Symbol" are the same name once upper-cased and collide when the index is made. That error
    // is logged and turned into an empty result, not thrown to the caller.
    const Case cases[] = {
        {"", {kWarn, "No header row found in sector constituents table"}},
        {"<tr><th>SYMBOL</th></tr>", {kWarn, "No data rows found in sector constituents table"}},
        {"<tr><th>SYMBOL</th></tr><tr><td>-</td><td>1</td></tr><tr></tr>",
         {kWarn, "No valid data rows extracted from sector constituents table"}},
        {R"(<tr><th>SYMBOL</th><th>Symbol</th></tr><tr><td data-search="ABC"></td><td>x</td></tr>)",
         {kError, "Error parsing sector constituents HTML: cannot insert SYMBOL, already exists"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        ScopedCapture log;
        EXPECT_FALSE(sectors::detail::_parse_sector_constituents_html(halvane::html::parse(constituents_page(c.rows)), "0801"));
        EXPECT_EQ(log.lines(), std::vector<LogLine>{c.line});
    }
    ScopedCapture log;
    // No table at all is reported by its own warning, before any lookup for the sector.
    EXPECT_FALSE(sectors::detail::_parse_sector_constituents_html(halvane::html::parse("<p>x</p>"), "0801"));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kWarn, "No tables found in sector constituents HTML"}}));
}

// ---- the module's own summary reader ----

TEST_F(SectorsTest, SummaryReaderConvertsTheFigures) {
    // The header texts are trimmed and matched whatever their case, then renamed: "Market Cap.
    // (B)" becomes MARKET_CAP. A header that is not known, "% Chg", is only upper-cased.
    const auto t = sectors::detail::_parse_sector_summary_html(halvane::html::parse(pages::document(
        "x", "<table><thead><tr><th> Sector Code </th><th>sector name</th><th>Advance</th><th>Decline</th>"
             "<th>Unchange</th><th>Turnover</th><th>Market Cap. (B)</th><th>% Chg</th></tr></thead><tbody>"
             "<tr><td>0801</td><td>Banks</td><td>1,234</td><td>-</td><td>1 2</td><td>1,234 567</td><td>1,234 567.5</td>"
             "<td>+2.5%</td></tr><tr><td>0820</td><td>Oil &amp; Gas</td><td>3</td><td>−4</td><td>5</td><td>-</td>"
             "<td>6</td><td>x</td></tr></tbody></table>")));
    ASSERT_TRUE(t);
    EXPECT_THAT(labels(*t), ElementsAre("0801", "0820"));
    EXPECT_THAT(t->columns(),
                ElementsAre("SECTOR_NAME", "ADVANCES", "DECLINES", "UNCHANGED", "TURNOVER", "MARKET_CAP", "% CHG"));
    EXPECT_THAT(floats(*t, "ADVANCES"), ElementsAre(1234, 3));
    // A lone "-" stands for no figure and is read as NaN, while the typographic minus in front of
    // the 4 below is a sign.
    EXPECT_TRUE(std::isnan(floats(*t, "DECLINES")[0]));
    EXPECT_EQ(floats(*t, "DECLINES")[1], -4);
    EXPECT_TRUE(std::isnan(floats(*t, "UNCHANGED")[0]));  // blanks are removed only from the two figures
    // Turnover and market cap lose blanks as well as commas, so "1,234 567" is read as 1234567.
    EXPECT_EQ(floats(*t, "TURNOVER")[0], 1234567);
    EXPECT_TRUE(std::isnan(floats(*t, "TURNOVER")[1]));
    EXPECT_THAT(floats(*t, "MARKET_CAP"), ElementsAre(1234567.5, 6));
    // A column that is not known is not converted: its text keeps the sign and the percent mark.
    EXPECT_EQ(t->column("% CHG").at(0), frame::Value("+2.5%"));
    EXPECT_EQ(t->column("SECTOR_NAME").at(1), frame::Value("Oil & Gas"));

    const auto no_code = sectors::detail::_parse_sector_summary_html(
        halvane::html::parse("<table><tr><th>Advance</th></tr><tr><td>7</td></tr></table>"));
    ASSERT_TRUE(no_code);
    // Without a sector code column the table is still returned, with plain row numbers as its
    // index.
    EXPECT_TRUE(no_code->index().is_range());
    EXPECT_THAT(floats(*no_code, "ADVANCES"), ElementsAre(7));
}

TEST_F(SectorsTest, SummaryReaderFailures) {
    struct Case {
        const char* page;
        LogLine line;
    };
    // A th row is accepted as the header without a thead, so the second page is merely empty. A
    // row of td cells is data, which leaves the columns labelled by position; two header rows, or
    // a rowspan reaching past the head, give tuples. Both kinds of label are refused with the same
    // message, which names the kind found.
    const Case cases[] = {
        {"<p>x</p>", {kWarn, "No tables found in sector summary HTML"}},
        {"<table><tr><th>Sector Code</th></tr></table>", {kWarn, "Empty DataFrame extracted from sector summary table"}},
        {"<table><thead><tr><th>Sector</th></tr><tr><th>Code</th></tr></thead><tr><td>0801</td></tr></table>",
         {kError, "Error parsing sector summary HTML: The sector summary table has no single header row of texts "
                  "(column labels: tuples)"}},
        {"<table><tr><td>0801</td></tr></table>",
         {kError, "Error parsing sector summary HTML: The sector summary table has no single header row of texts "
                  "(column labels: positions)"}},
        {"<table><thead><tr><th rowspan=2>Sector Code</th><th>Advance</th></tr></thead>"
         "<tbody><tr><td>0801</td><td>7</td></tr></tbody></table>",
         {kError, "Error parsing sector summary HTML: The sector summary table has no single header row of texts "
                  "(column labels: tuples)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ScopedCapture log;
        EXPECT_FALSE(sectors::detail::_parse_sector_summary_html(halvane::html::parse(c.page)));
        EXPECT_EQ(log.lines(), std::vector<LogLine>{c.line});
    }
    ScopedCapture log;
    // The same reader on a good page logs one line at info level, so the warnings and errors above
    // come from the pages and not from the reader.
    ASSERT_TRUE(sectors::detail::_parse_sector_summary_html(halvane::html::parse(small_page())));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Successfully parsed sector summary HTML: 3 sectors"}}));
}

// ---- JSON payload readers ----

TEST(SectorPayloads, TablesOfTheDataMember) {
    struct Case {
        const char* what;
        bool constituents;  // else the summary reader
        const char* body;
        // For a parsed table these are the columns without the index, which is checked separately.
        std::vector<std::string> columns;  // empty: no value
        std::vector<LogLine> lines;
    };
    // The check for "data" follows Python's "in": a list passes if it holds that element and a
    // text if it contains it, as "metadata" does, and both then fail when indexed by name. Null
    // and a number already fail at the check. Missing required columns are only a warning: they
    // are appended and the table is returned. For members, SECTOR_CODE is never listed as missing
    // because the parser fills it from its argument.
    const Case cases[] = {
        {"summary rows", false,
         R"({"data": [{"SECTOR_CODE": "0801", "SECTOR_NAME": "Banks", "ADVANCES": 1, "DECLINES": 2, "TURNOVER": 3}]})",
         {"SECTOR_NAME", "ADVANCES", "DECLINES", "TURNOVER"},
         {}},
        {"summary without rows", false, R"({"data": []})",
         {"SECTOR_NAME", "ADVANCES", "DECLINES", "TURNOVER"},
         {{kWarn, "Missing columns in sector data: ['SECTOR_CODE', 'SECTOR_NAME', 'ADVANCES', 'DECLINES', 'TURNOVER']"}}},
        {"no data member", false, R"({"rows": []})", {}, {{kWarn, "No 'data' key found in sector summary response"}}},
        {"a list without it", false, R"(["rows"])", {}, {{kWarn, "No 'data' key found in sector summary response"}}},
        {"a list holding it", false, R"(["data"])", {},
         {{kError, "Error parsing sector summary data: list indices must be integers or slices, not str"}}},
        {"a text holding it", false, R"("metadata")", {},
         {{kError, "Error parsing sector summary data: string indices must be integers, not 'str'"}}},
        {"null", false, "null", {}, {{kError, "Error parsing sector summary data: argument of type 'NoneType' is not iterable"}}},
        {"scalars under data", false, R"({"data": {"a": 1}})", {},
         {{kError, "Error parsing sector summary data: If using all scalar values, you must pass an index"}}},
        {"members, the code replaced", true,
         R"({"data": [{"SYMBOL": "ABC", "SECTOR_CODE": "9999", "CURRENT": 1.5, "NAME": "Abc"}]})",
         {"SECTOR_CODE", "CURRENT", "NAME", "VOLUME"},
         {{kWarn, "Missing columns in constituents data: ['VOLUME']"}}},
        {"members without rows", true, R"({"data": []})",
         {"SECTOR_CODE", "CURRENT", "VOLUME"},
         {{kWarn, "Missing columns in constituents data: ['SYMBOL', 'CURRENT', 'VOLUME']"}}},
        {"a number", true, "7", {}, {{kError, "Error parsing sector constituents data: argument of type 'int' is not iterable"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCapture log;
        const Json body = Json::parse(c.body);
        const auto t = c.constituents ? sectors::detail::_parse_sector_constituents_data(body, "0801")
                                      : sectors::detail::_parse_sector_summary_data(body);
        // Compared before the branch below, so the log is checked for successes and failures
        // alike.
        EXPECT_EQ(log.lines(), c.lines);
        if (c.columns.empty()) {
            EXPECT_FALSE(t);
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(t->columns(), c.columns);
        EXPECT_EQ(t->index().name(), frame::Name(c.constituents ? "SYMBOL" : "SECTOR_CODE"));
        // Tables without rows have the columns but no cell to look at.
        if (c.constituents && t->num_rows()) {
            // The code passed to the parser wins over the one in the payload: "9999" is replaced
            // by "0801".
            EXPECT_EQ(t->column("SECTOR_CODE").at(0), frame::Value("0801"));
            // VOLUME was not in the payload, so the added column holds none, not zero, which would
            // read as a day without trades.
            EXPECT_TRUE(t->column("VOLUME").at(0).is_none());
        }
    }
}
