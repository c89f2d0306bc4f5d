/*
 * Checks how the announcement tables of a company page become one frame keyed by symbol and date,
 * and which log lines come with it. The parsing tests hand HTML straight to
 * `_parse_announcements_html`, through the fixture's `read` and `links` or from literal markup,
 * while the last two go through `get_announcements` and the fixture's server. `lines()` gives the
 * log lines since it was last called, so where it is called decides which lines a comparison sees.
 */
#include "halvane/endpoints/announcements.hpp"

#include "endpoints/company_support.hpp"

#include <gtest/gtest.h>

namespace announcements = halvane::endpoints::announcements;
namespace frame = halvane::frame;
using frame::Value;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::warning;
namespace pages = halvane::testing::pages;

namespace {

// Leaves the last two fields, the image and the PDF link, empty, so that rows built with it test
// only dates, titles and sections.
pages::Announcement plain(std::string date, std::string title) { return {std::move(date), std::move(title), {}, {}}; }

class AnnouncementsTest : public halvane::testing::CompanyPortalTest {
protected:
    // Passes the symbol on as given: trimming, upper-casing and rejecting it are the parser's
    // work, and tests rely on that with "abc " and "a b".
    std::optional<frame::DataFrame> read(const pages::CompanyPage& page, std::string_view symbol = "ABC") {
        return announcements::detail::_parse_announcements_html(halvane::html::parse(pages::company_page(page)), symbol);
    }
    // The link cells of one announcement row with the given document cell.
    std::pair<Value, Value> links(const std::string& document_cell) {
        // The date and title are filled and the row has three cells because the parser drops a row
        // that lacks any of these; only the third cell differs between cases.
        const auto t = announcements::detail::_parse_announcements_html(
            halvane::html::parse("<div class=\"tabs__panel\"><table class=\"tbl\"><tbody><tr><td>2025-01-02</td><td>T</td><td>" +
                                 document_cell + "</td></tr></tbody></table></div>"),
            "ABC");
        // Many link cases expect an empty `Value()`, so a lost row must not look like a missing
        // link. The text "no row" matches no expected value and makes the case fail.
        if (!t || t->num_rows() != 1) return {Value("no row"), Value("no row")};
        return {t->column("IMAGE_LINK").at(0), t->column("PDF_LINK").at(0)};
    }
};

}  // namespace

// A table's section comes from its position on the page, not from its content: first Financial
// Results, second Board Meetings, third Others. The four tables hold 2 + 1 + 1 + 1 rows, and the
// fourth has no section, so four rows remain.
TEST_F(AnnouncementsTest, SectionsByTablePositionAndAFourthTableSkipped) {
    pages::CompanyPage page;
    page.announcements = {{plain("2025-03-01", "Results"), plain("2025-03-01", "Results again")},
                          {plain("2025-02-01", "Board")},
                          {plain("2025-01-01", "Notice")},
                          {plain("2024-12-01", "Fourth table")}};
    // The lower-case letters and the trailing blank are deliberate: the row label checked below
    // must still read 'ABC'.
    const auto t = read(page, "abc ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->index().names(), (std::vector<frame::Name>{"SYMBOL", "DATE"}));
    EXPECT_EQ(t->columns(), (std::vector<std::string>{"TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK"}));
    ASSERT_EQ(t->num_rows(), 4u);
    const std::vector<std::string> sections{"Financial Results", "Financial Results", "Board Meetings", "Others"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t->column("SECTION").at(i), Value(sections[i])) << i;
    EXPECT_EQ(t->index().label(1).repr(), "['ABC', '2025-03-01']");  // equal keys stay, in page order
    EXPECT_EQ(t->column("TITLE").at(3), Value("Notice"));
}

TEST_F(AnnouncementsTest, LinkRules) {
    const std::string b = base();
    // `Value()` stands for no link. Each case states both links, so a PDF anchor that leaked into
    // the image column, or the reverse, would show up.
    const struct {
        std::string cell;
        Value image, pdf;
    } cases[] = {
        {R"(<a data-images="ABC/2025/x.png">i</a><a href="/download/a.pdf" target="_blank">p</a>)",
         Value(b + "/download/image/ABC%2F2025%2Fx.png"), Value(b + "/download/a.pdf")},
        {R"(<a data-images="">i</a><a href="a b.pdf" target="_blank">p</a>)", Value(b + "/download/image/"),
         Value(b + "/a%20b.pdf")},
        {R"(<a data-images="../../etc/passwd">i</a>)", Value(b + "/download/image/..%2F..%2Fetc%2Fpasswd"), Value()},
        {R"(<a href="https://files.example/r.pdf" target="_blank">p</a>)", Value(), Value("https://files.example/r.pdf")},
        {R"(<a href="HTTPS://Files.example/R.pdf" target="_blank">p</a>)", Value(), Value("https://Files.example/R.pdf")},
        {R"x(<a href="javascript:alert(1)" target="_blank">p</a>)x", Value(), Value()},
        {R"(<a href="data:text/html,x" target="_blank">p</a>)", Value(), Value()},
        {R"(<a href="file:///etc/passwd" target="_blank">p</a>)", Value(), Value()},
        {R"(<a href="/no-target.pdf">p</a><a href="/second.pdf" target="_blank">p</a>)", Value(), Value(b + "/second.pdf")},
        {R"(<a href="/other-target.pdf" target="_self">p</a>)", Value(), Value()},
        {R"(<a href="https://cdn.example/Annual Report.pdf" target="_blank">p</a>)", Value(),
         Value("https://cdn.example/Annual%20Report.pdf")},
        {R"(<a href=" /d/lead.pdf" target="_blank">p</a>)", Value(), Value(b + "/d/lead.pdf")},
        {R"(<a href=" " target="_blank">p</a>)", Value(), Value()},
        // The backslashes and slashes of a web address, as a browser reads them.
        {R"(<a href="\d\lead.pdf" target="_blank">p</a>)", Value(), Value(b + "/d/lead.pdf")},
        {R"(<a href="https://cdn.example\d\a.pdf" target="_blank">p</a>)", Value(), Value("https://cdn.example/d/a.pdf")},
        {R"(<a href="https:///?q=1" target="_blank">p</a>)", Value(), Value()},
        {"no link", Value(), Value()},
    };
    for (const auto& c : cases) {
        const auto [image, pdf] = links(c.cell);
        // The cases have no names, so the cell's markup is printed to tell which one failed.
        EXPECT_EQ(image.repr(), c.image.repr()) << c.cell;
        EXPECT_EQ(pdf.repr(), c.pdf.repr()) << c.cell;
    }
}

// A row counts when a `tbody` encloses it somewhere inside the matched table, even if that body
// belongs to an outer table. This is why a nested row without its own body is read inside the
// outer body but not inside the head.
TEST_F(AnnouncementsTest, EveryBodyRowAtAnyDepthIsReadOnItsOwn) {
    const auto panel = [](const std::string& tables) { return "<div class=\"tabs__panel\">" + tables + "</div>"; };
    const std::string pdf = "<a href=\"/d/a.pdf\" target=\"_blank\">pdf</a>";
    // The three vectors run in parallel, one entry per expected row. In the last case the outer
    // table is first on the page and gives Outer and Inner as Financial Results; the inner one
    // also has class "tbl", counts as second and gives Inner again as Board Meetings, three rows
    // in all.
    const struct {
        const char* what;
        std::string page;
        std::vector<std::string> titles, sections;
        std::vector<Value> pdfs;
    } cases[] = {
        {"a table in a title cell: its row after the row holding it, the title the cell's own text",
         panel("<table class=\"tbl\"><tbody><tr><td>2025-01-02</td><td>Outer<table><tbody><tr><td>2025-01-03</td>"
               "<td>Inner</td><td></td></tr></tbody></table></td><td>" + pdf + "</td></tr></tbody></table>"),
         {"Outer", "Inner"}, {"Financial Results", "Financial Results"}, {Value(base() + "/d/a.pdf"), Value()}},
        {"a nested table's rows inside the body count without a body of their own",
         panel("<table class=\"tbl\"><tbody><tr><td>2025-01-02</td><td>Outer<table><tr><td>2025-01-03</td><td>Inner</td>"
               "<td></td></tr></table></td><td></td></tr></tbody></table>"),
         {"Outer", "Inner"}, {"Financial Results", "Financial Results"}, {Value(), Value()}},
        {"rows outside a body are not read, a body's row in a table in the head is",
         panel("<table class=\"tbl\"><thead><tr><td>2025-01-01</td><td>Head</td><td></td></tr>"
               "<tr><th>Date<table><tr><td>2025-01-04</td><td>Not in a body</td><td></td></tr></table>"
               "<table><tbody><tr><td>2025-01-05</td><td>In a body</td><td></td></tr></tbody></table></th></tr></thead>"
               "<tbody><tr><td>2025-01-06</td><td>Body</td><td></td></tr></tbody></table>"),
         {"In a body", "Body"}, {"Financial Results", "Financial Results"}, {Value(), Value()}},
        {"a link in a table nested in the document cell is that table's row's",
         panel("<table class=\"tbl\"><tbody><tr><td>2025-01-02</td><td>T</td><td>doc<table><tr><td>" + pdf +
               "</td></tr></table></td></tr></tbody></table>"),
         {"T"}, {"Financial Results"}, {Value()}},
        {"a matched table nested in another one is read again for its own section",
         panel("<table class=\"tbl\"><tbody><tr><td>2025-01-01</td><td>Outer<table class=\"tbl\"><tbody><tr>"
               "<td>2025-01-02</td><td>Inner</td><td></td></tr></tbody></table></td><td></td></tr></tbody></table>"),
         {"Outer", "Inner", "Inner"}, {"Financial Results", "Financial Results", "Board Meetings"},
         {Value(), Value(), Value()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = announcements::detail::_parse_announcements_html(halvane::html::parse(c.page), "ABC");
        ASSERT_TRUE(t);
        std::vector<std::string> titles, sections;
        std::vector<Value> pdfs;
        // Collects whole columns before comparing, so a missing or additional row shows up as a
        // difference between lists and no index runs past the end.
        for (std::size_t i = 0; i < t->num_rows(); ++i) {
            titles.push_back(t->column("TITLE").at(i).str());
            sections.push_back(t->column("SECTION").at(i).str());
            pdfs.push_back(t->column("PDF_LINK").at(i));
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(pdfs, c.pdfs);
    }
}

// A row needs at least three cells and a date and title that are not blank, even when the blank
// sits inside a nested element. Cells after the third are ignored, so only the last of the four
// rows stays.
TEST_F(AnnouncementsTest, ShortOrEmptyRowsAreLeftOut) {
    const auto t = announcements::detail::_parse_announcements_html(halvane::html::parse(R"(
        <div class="tabs__panel"><table class="tbl"><tbody>
          <tr><td>2025-01-01</td><td>Two cells</td></tr>
          <tr><td> </td><td>No date</td><td></td></tr>
          <tr><td>2025-01-02</td><td><span> </span></td><td></td></tr>
          <tr><td>2025-01-03</td><td> Kept <b>title</b> </td><td></td><td>extra</td></tr>
        </tbody></table></div>)"),
                                                                    "ABC");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->num_rows(), 1u);
    // Each piece of text is trimmed and the pieces are joined without a blank: " Kept " and
    // "title" give "Kepttitle".
    EXPECT_EQ(t->column("TITLE").at(0), Value("Kepttitle"));
}

// Two outcomes must stay apart for callers: a page with nothing to read gives a table without rows
// and a warning, while a failed reading gives no table and an error.
TEST_F(AnnouncementsTest, NothingFoundIsTheEmptyTableAndAFailureIsNone) {
    const struct {
        const char* name;
        std::string page;
        const char* warning_line;
    } cases[] = {
        {"no table", "<p>x</p>", "No announcement tables found in HTML"},
        {"no row", R"(<div class="tabs__panel"><table class="tbl"><tbody><tr><td>x</td></tr></tbody></table></div>)",
         "No valid announcement data extracted"},
    };
    for (const auto& c : cases) {
        const auto t = announcements::detail::_parse_announcements_html(halvane::html::parse(c.page), "ABC");
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->num_rows(), 0u) << c.name;
        EXPECT_EQ(t->columns(), (std::vector<std::string>{"TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK"})) << c.name;
        // The empty table has SYMBOL as its only index level, unlike a filled one, which has
        // SYMBOL and DATE. Its columns are the same in both cases.
        EXPECT_EQ(t->index().names(), std::vector<frame::Name>{"SYMBOL"}) << c.name;
        EXPECT_EQ(lines(), std::vector<LogLine>{warning(c.warning_line)}) << c.name;
    }
    // A reading that fails is no "nothing found".
    pages::CompanyPage page;
    // The page holds a valid announcement, so the failure can only come from the symbol, whose
    // inner blank trimming does not remove.
    page.announcements = {{plain("2025-01-01", "T")}};
    EXPECT_FALSE(read(page, "a b"));
    EXPECT_EQ(lines(), std::vector<LogLine>{error("Error parsing announcements HTML: Invalid symbol: a b")});
}

TEST_F(AnnouncementsTest, EndpointLinesAndFormats) {
    pages::CompanyPage page;
    page.announcements = {{{"2025-03-01", "Results", "ABC/r.png", "/download/r.pdf"}}, {plain("2025-02-01", "Board")}, {}};
    serve_company("ABC", page);
    // The request goes to the upper-case path, but the log lines repeat the symbol as the caller
    // wrote it.
    const auto table = announcements::get_announcements("abc");
    ASSERT_TRUE(table && table->is_table());
    EXPECT_EQ(table->table().num_rows(), 2u);
    EXPECT_EQ(server().requests_to("/company/ABC").size(), 1u);
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching announcements data for abc"),
                                             info("Successfully parsed announcements HTML for abc: 2 announcements"),
                                             info("Successfully fetched announcements data for abc: 2 announcements")}));
    const auto json = announcements::get_announcements("ABC", "json");
    ASSERT_TRUE(json && json->is_json());
    // In JSON the index levels come first in each record, followed by the columns in table order;
    // a missing link becomes null.
    EXPECT_EQ(json->json()[0].dump(),
              R"({"SYMBOL":"ABC","DATE":"2025-03-01","TITLE":"Results","SECTION":"Financial Results","IMAGE_LINK":")" + base() +
                  R"(/download/image/ABC%2Fr.png","PDF_LINK":")" + base() + R"(/download/r.pdf"})");
    EXPECT_EQ(json->json()[1]["PDF_LINK"], nullptr);
    // The format name is case-sensitive for a filled result: "JSON" is not "json" and gives a
    // table.
    EXPECT_TRUE(announcements::get_announcements("ABC", "JSON")->is_table());

    serve_company("NONE", pages::CompanyPage{});
    // Drops the lines logged by the earlier calls, so that the comparison below sees only those of
    // the "none" request.
    lines();
    const auto empty = announcements::get_announcements("none");
    ASSERT_TRUE(empty && empty->is_table());
    EXPECT_EQ(empty->table().num_rows(), 0u);
    // The page's financial tables are panel tables too, without rows.
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching announcements data for none"),
                                             warning("No valid announcement data extracted"),
                                             warning("No announcements data found for none")}));
    // With no rows the format is handled differently: "JSON" and "dict" give an empty JSON array
    // too, and only the default call gives an empty table.
    for (const char* other : {"json", "JSON", "dict"}) {
        const auto out = announcements::get_announcements("none", other);
        ASSERT_TRUE(out && out->is_json()) << other;
        EXPECT_EQ(out->json(), halvane::Json::array()) << other;
    }
}

// An invalid symbol fails before the opening info line and before any request. A 404 is logged
// after that line and gives no result even for "json", not the empty array that a page without
// announcements gives.
TEST_F(AnnouncementsTest, FailureLines) {
    server().route("GET", "/company/GONE", Reply::html("missing", 404));
    EXPECT_FALSE(announcements::get_announcements("a b"));
    EXPECT_EQ(lines(), std::vector<LogLine>{error("Error fetching announcements data for a b: Invalid symbol: a b")});
    EXPECT_EQ(server().request_count(), 0u);
    EXPECT_FALSE(announcements::get_announcements("gone", "json"));
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching announcements data for gone"),
                                             error("Failed to fetch announcements data for gone")}));
}
