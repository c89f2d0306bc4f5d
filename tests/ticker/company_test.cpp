/*
 * Checks the company and index reads of OrlithTicker on the sample portal, largely by calling the
 * matching endpoint or parser directly and comparing the results. What a failed fetch turns into
 * differs by method: an empty map for snapshot, an empty frame with its columns for announcements,
 * no value for dividends and an exception for constituents. Some tests replace a route once the
 * portal is installed, and clear the cache where an earlier answer would hide the new page.
 * Request counts and a clock moved by hand show what is fetched again.
 */
#include "halvane/ticker.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "support/pages_company.hpp"
#include "support/pages_indices.hpp"
#include "support/portal.hpp"
#include "support/wire.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using frame::Value;
using halvane::OrlithTicker;
using halvane::testing::board_row;
using halvane::testing::error_of;
using halvane::testing::labels;
using halvane::testing::Reply;
using ::testing::ElementsAre;

namespace {

class CompanyDataTest : public halvane::testing::TickerPortal {
protected:
    // The base part runs first because server() and market(), which the installation uses, come
    // from it.
    void SetUp() override {
        TickerPortal::SetUp();
        halvane::testing::install_sample_portal(server(), market());
    }
    const halvane::testing::Company& company() const { return market().companies().front(); }
};

}  // namespace

TEST_F(CompanyDataTest, SnapshotIsTheEndpointsMapOrEmpty) {
    const auto direct = halvane::endpoints::snapshot::get_snapshot(company().symbol);
    ASSERT_TRUE(direct);
    const Value::Map snap = OrlithTicker(company().symbol).snapshot();
    EXPECT_FALSE(snap.empty());
    // std::get throws if the endpoint's result holds another alternative than a map, so this line
    // checks the kind of the result too.
    EXPECT_EQ(snap, std::get<Value::Map>(*direct));

    const OrlithTicker unknown("ZZZZ");
    EXPECT_TRUE(unknown.snapshot().empty());
    EXPECT_TRUE(unknown.snapshot().empty());
    EXPECT_EQ(requests("/company/ZZZZ"), 2u);  // fetched afresh on every read
    // A symbol with a slash gives an empty map as well, not an exception.
    EXPECT_TRUE(OrlithTicker("bad/symbol").snapshot().empty());
}

TEST_F(CompanyDataTest, AnnouncementsTheEmptyFrameAndThePlaceholder) {
    const auto direct = halvane::endpoints::announcements::get_announcements(company().symbol);
    ASSERT_TRUE(direct);
    const frame::DataFrame listed = OrlithTicker(company().symbol).announcements();
    EXPECT_GT(listed.num_rows(), 0u);
    EXPECT_TRUE(listed.equals(direct->table()));

    // The endpoint fails: the four columns without rows.
    const frame::DataFrame failed = OrlithTicker("ZZZZ").announcements();
    EXPECT_THAT(failed.columns(), ElementsAre("TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK"));
    EXPECT_EQ(failed.num_rows(), 0u);
    // The frame built for a failure has no index name.
    EXPECT_FALSE(failed.index().name());

    // The page lists none: one placeholder row.
    server().route("GET", "/company/QUIET", Reply::html(pages::company_page(pages::CompanyPage{})));
    // Given in lower case: the route and the placeholder text both have QUIET, so the upper-cased
    // symbol must be used for each.
    const frame::DataFrame none = OrlithTicker("quiet").announcements();
    EXPECT_THAT(none.columns(), ElementsAre("TITLE", "SECTION", "IMAGE_LINK", "PDF_LINK"));
    ASSERT_EQ(none.num_rows(), 1u);
    EXPECT_EQ(none.index().label(0), Value(0));
    EXPECT_EQ(none.row(0), (Value::Map{{"TITLE", Value("No announcements available for QUIET on Orlith website.")},
                                       {"SECTION", Value("N/A")},
                                       {"IMAGE_LINK", Value()},
                                       {"PDF_LINK", Value()}}));
}

TEST_F(CompanyDataTest, SectorRowsOfTheSummaryByTheBoardsSectorName) {
    const frame::DataFrame rows = OrlithTicker(company().symbol).sector();
    ASSERT_EQ(rows.num_rows(), 1u);
    EXPECT_EQ(rows.index().label(0), Value(company().sector));
    EXPECT_EQ(rows.column("SECTOR_NAME").at(0), Value(market().sector_name(company().sector)));
    // The starting count for the checks below, which compare against it to see whether the summary
    // was asked for again.
    EXPECT_EQ(requests("/sector-summary"), 1u);

    // Without a sector on the board (or off it altogether) the summary is not asked for.
    server().route("GET", "/market-watch", Reply::html(pages::quote_board_page({board_row("ABC", "", "")})));
    // Without this the board cached by the first call could still answer, and the new route would
    // not be seen.
    halvane::core::cache::cache_clear();
    // ABC is on the board with a blank sector, while ZZZZ is not on it at all.
    for (const char* s : {"ABC", "ZZZZ"}) {
        const frame::DataFrame none = OrlithTicker(s).sector();
        EXPECT_TRUE(none.empty()) << s;
        // No columns either, unlike the empty announcements frame, which keeps its four.
        EXPECT_EQ(none.num_columns(), 0u) << s;
    }
    EXPECT_EQ(requests("/sector-summary"), 1u);

    // A sector that the summary does not name.
    server().route("GET", "/market-watch", Reply::html(pages::quote_board_page({board_row("ABC", "", "banks")})));
    halvane::core::cache::cache_clear();
    const frame::DataFrame unnamed = OrlithTicker("ABC").sector();
    EXPECT_EQ(unnamed.num_rows(), 0u);
    // The board did name a sector this time, so the summary had to be fetched, and the cleared
    // cache makes that a second request.
    EXPECT_EQ(requests("/sector-summary"), 2u);
}

TEST_F(CompanyDataTest, DividendsOrNone) {
    const auto summary = OrlithTicker(company().symbol).dividends();
    ASSERT_TRUE(summary);
    const auto direct = halvane::endpoints::dividends::get_dividend_info(company().symbol);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(summary->equals(direct->table()));
    EXPECT_EQ(summary->num_rows(), 1u);
    // A failure is an absent value, not a table without rows.
    EXPECT_FALSE(OrlithTicker("ZZZZ").dividends());
}

TEST(DropSymbolColumn, OnlyAColumnRepeatingTheIndexName) {
    // Builds a single row of "x" in the given columns, under a range index with the given name.
    // Passing std::nullopt leaves the index unnamed.
    const auto table = [](std::vector<std::string> columns, frame::Name index) {
        std::vector<Value> row(columns.size(), Value("x"));
        frame::DataFrame df = frame::DataFrame::from_rows({row}, columns);
        df.set_row_index(frame::Index::range(1, std::move(index)));
        return df;
    };
    struct Case {
        const char* what;
        frame::DataFrame df;
        std::vector<std::string> columns;
    };
    // A column goes only if its name equals the index name letter for letter. With the columns
    // SYMBOL and Symbol under the index Symbol, only the second is dropped.
    const Case cases[] = {
        {"SYMBOL over SYMBOL", table({"SYMBOL", "YIELD"}, "SYMBOL"), {"YIELD"}},
        {"Symbol over Symbol", table({"Symbol", "YIELD"}, "Symbol"), {"YIELD"}},
        {"the index only", table({"YIELD"}, "SYMBOL"), {"YIELD"}},
        {"the column under another index name", table({"SYMBOL", "YIELD"}, "CODE"), {"SYMBOL", "YIELD"}},
        {"an unnamed index", table({"SYMBOL", "YIELD"}, std::nullopt), {"SYMBOL", "YIELD"}},
        {"the names in other cases", table({"Symbol", "YIELD"}, "SYMBOL"), {"Symbol", "YIELD"}},
        {"one column only", table({"SYMBOL", "Symbol"}, "Symbol"), {"SYMBOL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the call, to show that the helper returns a new frame and leaves its
        // argument as it was.
        const frame::DataFrame before = c.df.copy();
        EXPECT_EQ(halvane::ticker::detail::_drop_symbol_column(c.df).columns(), c.columns);
        EXPECT_TRUE(c.df.equals(before));
    }
}

TEST_F(CompanyDataTest, ConstituentsOfAnIndexCode) {
    const frame::DataFrame brv = OrlithTicker("brv100").constituents();
    // The expected table is parsed from the same page builder, so the comparison covers fetching
    // and parsing without listing the rows by hand.
    const std::string page = pages::constituents_page(pages::constituent_rows(market(), "BRV100"));
    EXPECT_TRUE(brv.equals(halvane::core::parsers::parse_benchroster_html(page)));
    // Guards against two empty tables passing as equal.
    EXPECT_GT(brv.num_rows(), 3u);
    EXPECT_EQ(brv.index().name(), frame::Name("SYMBOL"));
}

TEST_F(CompanyDataTest, ConstituentsOfAPageWithoutRowsIsOutOfScopeAndTheAnswerIsKeptFiveMinutes) {
    server().route("GET", "/indices/ABC", Reply::html(pages::constituents_page({})));
    const OrlithTicker abc("ABC");
    // The second call is answered from the cache and still throws, so a page without rows is
    // remembered and the error raised anew.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(error_of<halvane::OrlithScopeError>([&] { (void)abc.constituents(); }),
                  "Constituents available only for index symbols");
    // At exactly 300 seconds the kept answer still holds; one second more and the page is fetched
    // again.
    clock_->advance(300);
    EXPECT_THROW((void)abc.constituents(), halvane::OrlithScopeError);
    EXPECT_EQ(requests("/indices/ABC"), 1u);
    clock_->advance(1);
    EXPECT_THROW((void)abc.constituents(), halvane::OrlithScopeError);
    EXPECT_EQ(requests("/indices/ABC"), 2u);
}

TEST_F(CompanyDataTest, ConstituentsLetTheTransportAndTheCodeCheckThrough) {
    // A missing page stays an HTTP error and is not turned into the scope error used for a page
    // without rows.
    EXPECT_EQ(error_of<halvane::OrlithHTTPError>([] { (void)OrlithTicker("NOPE").constituents(); }),
              "HTTP 404 for " + server().base_url() + "/indices/NOPE");
    for (const char* code : {"ABC.X", "BRV-100", "A B"}) {
        EXPECT_EQ(error_of<halvane::ValueError>([&] { (void)OrlithTicker(code).constituents(); }),
                  std::string("Invalid index code: ") + code);
    }
    // Only NOPE reached the server: the three malformed codes were turned down before a request
    // was made.
    EXPECT_EQ(server().requests().size(), 1u);
}
