/*
 * Runs the quote board endpoint against a local server whose /market-watch page each test can
 * replace. The default page goes through the real fetch, cache and parse path, and a clock moved
 * by hand decides when the cached board is too old. Checks cover the shape of the table, the
 * choice between table and JSON, lookup by symbol, and the empty result on failure. The last test
 * skips the server and hands JSON straight to the payload parser.
 */
#include "halvane/endpoints/quote_board.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_board.hpp"

#include <gtest/gtest.h>

namespace qb = halvane::endpoints::quote_board;
namespace pages = halvane::testing::pages;
using halvane::Json;
using halvane::testing::Reply;

namespace {

// The four prices are equal and lcp is one lower, so a single number identifies a row in the
// checks below.
pages::BoardRow board_row(std::string symbol, std::string status, double current) {
    pages::BoardRow r;
    r.symbol = std::move(symbol);
    r.status = std::move(status);
    r.sector = "Banks";
    r.listed_in = "ALLCAP";
    r.lcp = current - 1;
    r.open = r.high = r.low = r.current = current;
    r.volume = 1000;
    return r;
}

class QuoteBoardTest : public halvane::testing::EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        // A row's label is its symbol followed by its status: "ABC" with "XD" is read back as
        // "ABCXD", while "DEF" has no status and stays "DEF".
        server().route("GET", "/market-watch",
                       Reply::html(pages::quote_board_page({board_row("ABC", "XD", 10), board_row("DEF", "", 20)})));
    }
};

}  // namespace

TEST_F(QuoteBoardTest, BoardComesFromTheCacheForThirtySeconds) {
    const auto board = qb::get_quote_board();
    ASSERT_TRUE(board);
    const auto& t = board->table();
    EXPECT_EQ(t.columns(), (std::vector<std::string>{"Sector", "Listed In", "LCP", "Open", "High", "Low", "Current",
                                                     "Change", "Change %", "Volume"}));
    EXPECT_EQ(t.index().name(), halvane::frame::Name("Symbol"));
    EXPECT_EQ(t.index().label(0).as_text(), "ABCXD");
    ASSERT_TRUE(qb::get_quote_board());
    EXPECT_EQ(server().requests_to("/market-watch").size(), 1u);
    // The repeated call above left the count at one request. Half a second past the thirty-second
    // lifetime, the next call has to download again.
    clock_->advance(30.5);
    ASSERT_TRUE(qb::get_quote_board());
    EXPECT_EQ(server().requests_to("/market-watch").size(), 2u);
}

TEST_F(QuoteBoardTest, OnlyTheExactFormatJsonGivesRecords) {
    const auto json = qb::get_quote_board("json");
    ASSERT_TRUE(json && json->is_json());
    ASSERT_EQ(json->json().size(), 2u);
    EXPECT_EQ(json->json()[0]["Symbol"], "ABCXD");
    EXPECT_EQ(json->json()[1]["Current"], 20.0);
    // Another spelling or an unknown format is no error: it falls back to the table.
    for (const char* other : {"JSON", "Json", "dataframe", "anything"}) {
        const auto out = qb::get_quote_board(other);
        ASSERT_TRUE(out) << other;
        EXPECT_TRUE(out->is_table()) << other;
    }
}

TEST_F(QuoteBoardTest, SymbolQuoteMatchesTheWholeUpperCaseLabel) {
    // The argument is upper-cased but not trimmed, then compared with the full label. So "abcxd"
    // finds "ABCXD", while "ABC" is only a part of that label and " DEF" keeps its blank; neither
    // matches.
    const struct {
        const char* symbol;
        bool found;
    } cases[] = {{"abcxd", true}, {"ABCXD", true}, {"ABC", false}, {"def", true}, {" DEF", false},
                 {"DEF ", false}, {"", false}};
    for (const auto& c : cases) {
        const auto rows = qb::get_symbol_quote(c.symbol);
        EXPECT_EQ(rows.has_value(), c.found) << c.symbol;
        if (rows) {
            EXPECT_EQ(rows->table().num_rows(), 1u);
        }
    }
    const auto json = qb::get_symbol_quote("def", "json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[0]["Symbol"], "DEF");
}

TEST_F(QuoteBoardTest, ASymbolOnARowShortOfCellsIsNotOnTheBoard) {
    std::string page = pages::quote_board_page({board_row("ABC", "XD", 10), board_row("DEF", "", 20),
                                                board_row("GHI", "NC", 30)});
    const auto def = page.find("<strong>DEF</strong>");
    // Removes the first Banks cell after DEF's symbol, which leaves that row one cell short of the
    // header.
    page.erase(page.find("<td>Banks</td>", def), std::string("<td>Banks</td>").size());
    server().route("GET", "/market-watch", Reply::html(page));

    EXPECT_FALSE(qb::get_symbol_quote("DEF"));
    const auto ghi = qb::get_symbol_quote("GHINC");
    ASSERT_TRUE(ghi);
    // GHI keeps its own sector and price, so the dropped row shifts nothing in the rows after it.
    EXPECT_EQ(ghi->table().column("Sector").at(0), halvane::frame::Value("Banks"));
    EXPECT_EQ(ghi->table().column("Current").float64_data()[0], 30.0);
    const auto board = qb::get_quote_board();
    ASSERT_TRUE(board);
    Json codes = board->table().attrs().value("symbol_codes", Json());
    // The digest is taken out so that the comparison covers symbols and tags alone. DEF must be
    // missing here too, to keep the list in step with the rows.
    for (auto& entry : codes) entry.erase("digest");
    EXPECT_EQ(codes, Json::parse(R"([{"symbol": "ABC", "tags": ["XD"]}, {"symbol": "GHI", "tags": ["NC"]}])"));
}

TEST_F(QuoteBoardTest, FailuresGiveNothing) {
    server().route("GET", "/market-watch", Reply::html("down", 503));
    EXPECT_FALSE(qb::get_quote_board());
    EXPECT_FALSE(qb::get_symbol_quote("DEF"));
    // A page that loads but lists no rows gives no value either, not an empty JSON array.
    server().route("GET", "/market-watch", Reply::html(pages::quote_board_page({})));
    EXPECT_FALSE(qb::get_quote_board("json"));
}

TEST(QuoteBoardJson, RequiredColumnsAreAddedAndSymbolIndexes) {
    const auto empty = qb::detail::_parse_quote_board_data(Json::parse(R"({"data": [], "other": 1})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->num_rows(), 0u);
    // Even without rows the table carries the five required columns, so callers can select them
    // unconditionally.
    EXPECT_EQ(empty->columns(), (std::vector<std::string>{"CURRENT", "OPEN", "HIGH", "LOW", "VOLUME"}));
    EXPECT_EQ(empty->index().name(), halvane::frame::Name("SYMBOL"));

    const auto one = qb::detail::_parse_quote_board_data(
        Json::parse(R"({"data": [{"SYMBOL": "ABC", "CURRENT": 10.5, "EXTRA": "x"}]})"));
    ASSERT_TRUE(one);
    // Columns of the payload keep their order and the absent required ones follow. SYMBOL leaves
    // the columns because it becomes the index.
    EXPECT_EQ(one->columns(), (std::vector<std::string>{"CURRENT", "EXTRA", "OPEN", "HIGH", "LOW", "VOLUME"}));
    EXPECT_EQ(one->index().label(0).as_text(), "ABC");
    EXPECT_TRUE(one->column("OPEN").at(0).is_missing());

    // No data member, a null payload and a number under data each give no value, unlike the empty
    // list above.
    EXPECT_FALSE(qb::detail::_parse_quote_board_data(Json::object()));
    EXPECT_FALSE(qb::detail::_parse_quote_board_data(Json()));
    EXPECT_FALSE(qb::detail::_parse_quote_board_data(Json::parse(R"({"data": 5})")));
}
