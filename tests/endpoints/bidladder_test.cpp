/*
 * Checks two readers of the page at "/bid-ladder": the order book, whole or for one symbol, and
 * the symbol list. Both draw on one cached page, so each test serves its own markup and clears the
 * cache between cases. A status tag is part of a row's label while the bare code is kept beside
 * it, and much of the testing is about which of the two a symbol matches. On failure the order
 * book gives no value, whereas the symbol list gives an empty table with its columns; either way
 * the log tells why.
 */
#include "halvane/endpoints/bidladder.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_board.hpp"
#include "support/pages_sectors.hpp"
#include "support/portal.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace bl = halvane::endpoints::bidladder;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::Json;
using halvane::testing::labels;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using halvane::testing::texts;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Handed to the sample market as a constant, so its data does not depend on the day the tests run.
constexpr std::int64_t kLastDay = 1'736'069'405;
constexpr auto kInfo = spdlog::level::info;
constexpr auto kWarn = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;

pages::BidLadderRow ladder_row(std::string symbol, std::string status, double bid) {
    // The ask is the bid plus 0.5 with volumes of 100 and 200, so the spread is 0.5 in each row
    // and the bid alone is enough to tell rows apart.
    return {std::move(symbol), std::move(status), "Some Company", 100, bid, bid + 0.5, 200};
}

class BidLadderTest : public halvane::testing::EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        // The default page has one tagged row between two plain ones; DEF with the tag XD is
        // labelled DEFXD.
        serve(pages::bid_ladder_page(
            {ladder_row("ABC", "", 10), ladder_row("DEF", "XD", 20), ladder_row("GHI", "", 30)}));
    }
    // This changes only what the server answers. A page already fetched stays in the cache, so a
    // test that serves a second page has to clear the cache as well.
    void serve(const std::string& page) { server().route("GET", "/bid-ladder", Reply::html(page)); }
    std::size_t requests() { return server().requests_to("/bid-ladder").size(); }
};

}  // namespace

TEST_F(BidLadderTest, RowsOfTheUpperCaseSymbol) {
    struct Case {
        std::optional<std::string_view> symbol;
        std::vector<std::string> rows;  // empty: no value
    };
    // No symbol and an empty one both mean the whole book. Case is ignored but blanks are not
    // trimmed, so " abc" and "ABC " find nothing. The row of DEF can be reached by its code or by
    // its label, in either case.
    const Case cases[] = {
        {std::nullopt, {"ABC", "DEFXD", "GHI"}},
        {"", {"ABC", "DEFXD", "GHI"}},
        {"abc", {"ABC"}},
        {"ABC", {"ABC"}},
        {" abc", {}},
        {"ABC ", {}},
        {"DEF", {"DEFXD"}},  // the code of a tagged row
        {"DEFXD", {"DEFXD"}},
        {"defxd", {"DEFXD"}},
    };
    for (const auto& c : cases) {
        const std::string shown = c.symbol ? fmt::format("'{}'", *c.symbol) : "None";
        SCOPED_TRACE(shown);
        ScopedCapture log;
        const auto book = bl::get_orderbook(c.symbol);
        auto lines = log.lines();
        // Each call writes two lines, one at the start and one for the outcome, whether or not it
        // finds rows.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], (LogLine{kInfo, "Fetching bidladder data"}));
        if (c.rows.empty()) {
            EXPECT_FALSE(book);
            // The warning shows the symbol as passed, blanks included. Dereferencing it is fine
            // here because each case that expects no rows has a symbol.
            EXPECT_EQ(lines[1], (LogLine{kWarn, "No order book data found for symbol " + std::string(*c.symbol)}));
            continue;
        }
        ASSERT_TRUE(book && book->is_table());
        EXPECT_EQ(labels(book->table()), c.rows);
        EXPECT_EQ(lines[1], (LogLine{kInfo, fmt::format("Successfully fetched bidladder data: {} entries", c.rows.size())}));
    }
    // Nine calls made one request: the page is cached as a whole and the symbol is applied
    // afterwards.
    EXPECT_EQ(requests(), 1u);
}

TEST_F(BidLadderTest, ASymbolTakesTheRowsOfItsRecordedCode) {
    // "ABC" tagged NC (bid 1) and the listed "ABCNC" (bid 3) are both labelled ABCNC.
    serve(pages::bid_ladder_page({ladder_row("ABC", "NC", 1), ladder_row("XYZ", "", 2), ladder_row("ABCNC", "", 3)}));
    // The labels of two rows are the same on this page, so the bids say which rows were chosen.
    struct Case {
        std::optional<std::string_view> symbol;
        std::vector<double> bids;  // empty: no value
    };
    // A recorded code goes before a label: "ABCNC" gives only the listed row with bid 3, not the
    // tagged ABC that carries the same label. DEFXD matched by label in the test above because no
    // row there had it as its code.
    const Case cases[] = {
        {"ABC", {1}}, {"abc", {1}}, {"ABCNC", {3}}, {"abcnc", {3}}, {"XYZ", {2}}, {"XYZNC", {}}, {std::nullopt, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol ? *c.symbol : "None");
        const auto book = bl::get_orderbook(c.symbol);
        if (c.bids.empty()) {
            EXPECT_FALSE(book);
            continue;
        }
        ASSERT_TRUE(book && book->is_table());
        const auto bids = book->table().column("BID_PRICE").float64_data();
        EXPECT_EQ(std::vector<double>(bids.begin(), bids.end()), c.bids);
        // The table carries the bare codes in an attribute that must be cut down together with the
        // rows, one code for each row left.
        EXPECT_EQ(book->table().attrs().at("symbol_codes").size(), c.bids.size());
    }
    const auto json = bl::get_orderbook("ABCNC", "json");
    ASSERT_TRUE(json && json->is_json());
    ASSERT_EQ(json->json().size(), 1u);
    EXPECT_EQ(json->json()[0]["BID_PRICE"], 3.0);
}

TEST_F(BidLadderTest, TheOrderBookTableAndItsJson) {
    const auto book = bl::get_orderbook();
    ASSERT_TRUE(book);
    const frame::DataFrame& t = book->table();
    EXPECT_EQ(t.index().name(), frame::Name("SYMBOL"));
    EXPECT_THAT(t.columns(), ElementsAre("BID_PRICE", "BID_VOLUME", "ASK_PRICE", "ASK_VOLUME", "SPREAD"));
    EXPECT_EQ(t.column("SPREAD").float64_data()[1], 0.5);

    const auto json = bl::get_orderbook("defxd", "json");
    ASSERT_TRUE(json && json->is_json());
    // The whole array is compared, so this also shows that the label leads as SYMBOL, that volumes
    // are plain numbers and that the symbol_codes attribute is not written out.
    EXPECT_EQ(json->json(), Json::parse(R"([{"SYMBOL": "DEFXD", "BID_PRICE": 20.0, "BID_VOLUME": 100, "ASK_PRICE": 20.5,
                                             "ASK_VOLUME": 200, "SPREAD": 0.5}])"));
    EXPECT_TRUE(bl::get_orderbook(std::nullopt, "JSON")->is_table());

    // The one-symbol form is the same call, lines included.
    ScopedCapture log;
    // The lines are copied before the sink is cleared; the second call then fills it afresh and
    // the two sets can be compared.
    const auto one = bl::get_symbol_orderbook("ghi");
    const auto lines = log.lines();
    log.sink().clear();
    const auto same = bl::get_orderbook("ghi", "dataframe");
    ASSERT_TRUE(one && same);
    EXPECT_TRUE(one->table().equals(same->table()));
    EXPECT_EQ(lines, log.lines());
}

TEST_F(BidLadderTest, NoRowsAndFailuresGiveNoValue) {
    const std::string url = server().base_url() + "/bid-ladder";
    struct Case {
        const char* what;
        Reply reply;
        LogLine line;
    };
    // A page without a table and a table without rows end in the same warning. The symbol does not
    // matter in these cases: the call stops before the lookup, so no line names ABC.
    const Case cases[] = {
        {"no table", Reply::html(pages::document("x", "<p>closed</p>")), {kWarn, "No bidladder data parsed"}},
        {"no rows", Reply::html(pages::bid_ladder_page({})), {kWarn, "No bidladder data parsed"}},
        {"status 500", Reply::html("down", 500), {kError, "Error fetching bidladder data: HTTP 500 for " + url}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The route is replaced in each case, and an entry left by the one before could hide the
        // new reply.
        halvane::core::cache::cache_clear();
        server().route("GET", "/bid-ladder", c.reply);
        ScopedCapture log;
        EXPECT_FALSE(bl::get_orderbook("ABC", "json"));
        const auto lines = log.lines();
        // The first line is the usual "Fetching" one, so the second is the whole account of the
        // failure.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.line);
    }
}

TEST_F(BidLadderTest, ATimeOutIsOneErrorLine) {
    // The reply is held back for 30.5 seconds, longer than the client waits. The wording of a
    // time-out is left open, so only the start of the message is checked.
    server().route("GET", "/bid-ladder", halvane::testing::delayed(Reply::html("late"), 30.5));
    ScopedCapture log;
    EXPECT_FALSE(bl::get_orderbook());
    const auto errors = log.messages(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("Error fetching bidladder data: "));
    // The opening line and the error, nothing else: a time-out adds no second error or warning.
    EXPECT_EQ(log.lines().size(), 2u);
}

// ---- symbol list ----

TEST_F(BidLadderTest, SymbolListOfTheFirstTable) {
    // This cell has neither data-search nor text, so the code JKL can come only from the end of
    // the link's address. The name is the link's title with its blanks trimmed, and it wins over
    // the second cell.
    const std::string title_only = R"(<td><a href="/company/JKL" data-title="  Jkl Holdings "></a></td>)";
    // Each row tries another source for its fields. ABC takes its name from the first cell and not
    // from "Other name"; DEF has a blank title, so the second cell's text is used and its tags are
    // joined as "XD,NC"; MNO has no name at all and gets an empty one. LATER stands in a second
    // table, which is not read.
    serve(pages::document(
        "x", "<table><tr><td data-search=\"HDR\">first row, always left out</td></tr>"
             "<tr>" + pages::board_symbol_cell("ABC", "XD", "Abc Limited") + "<td>Other name</td></tr>"
             "<tr><td data-search=\"DEF\"><div class=\"tag\">XD</div><div class=\"tag\">NC</div><a data-title=\"   \"></a></td>"
             "<td> Def <b>Ltd</b> </td></tr>"
             "<tr><th>header cells only</th></tr>"
             "<tr><td>-</td><td>no code</td></tr>"
             "<tr>" + title_only + "<td>ignored</td></tr>"
             "<tr><td data-search=\"MNO\"></td></tr></table>"
             "<table><tr><td>x</td></tr><tr><td data-search=\"LATER\"></td></tr></table>"));
    ScopedCapture log;
    const frame::DataFrame t = bl::get_symbols();
    EXPECT_THAT(t.columns(), ElementsAre("Symbol", "Name", "Tag"));
    // Labels count the data rows after the first row. The row of header cells takes no number, but
    // the row with "-" takes 2 before it is dropped for want of a code, hence the gap between 1
    // and 3.
    EXPECT_THAT(labels(t), ElementsAre("0", "1", "3", "4"));
    EXPECT_THAT(texts(t, "Symbol"), ElementsAre("ABC", "DEF", "JKL", "MNO"));
    EXPECT_THAT(texts(t, "Name"), ElementsAre("Abc Limited", "DefLtd", "Jkl Holdings", ""));
    EXPECT_THAT(texts(t, "Tag"), ElementsAre("XD", "XD,NC", "", ""));
    // Unlike the order book, the symbol list writes no opening line, so a success is one line.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, "Successfully extracted 4 symbols from bidladder"}}));
}

TEST_F(BidLadderTest, SymbolListReadsANestedTablesRowsOnTheirOwn) {
    struct Case {
        const char* what;
        const char* table;
        // The four lists run side by side, one entry for each expected record.
        std::vector<std::string> labels, symbols, names, tags;
    };
    // Rows of a nested table are read as rows of the same list, in page order, and each takes only
    // what is its own: FFF is named "F" without the nested text, and HHH gets neither the title
    // nor the tag of JJJ. In the layout case the outer row that holds the table takes number 0 and
    // is dropped, the header row takes none, and so AAA and BBB are 1 and 2.
    const Case cases[] = {
        {"a table in a second cell: its row after the row holding it, the name the cell's own text",
         "<table><tr><th>h</th></tr><tr><td data-search=\"FFF\">FFF</td><td>F<table><tr><td data-search=\"GGG\">GGG</td>"
         "<td>G</td></tr></table></td></tr><tr><td data-search=\"EEE\">EEE</td><td>Eee</td></tr></table>",
         {"0", "1", "2"}, {"FFF", "GGG", "EEE"}, {"F", "G", "Eee"}, {"", "", ""}},
        {"a table in the first cell lends it neither its link's title nor its tags",
         "<table><tr><th>h</th></tr><tr><td>HHH<table><tr><td data-search=\"JJJ\"><a data-title=\"Jay\">j</a>"
         "<div class=\"tag\">XD</div></td></tr></table></td><td>Hotel</td></tr></table>",
         {"0", "1"}, {"HHH", "JJJ"}, {"Hotel", "Jay"}, {"", "XD"}},
        {"a layout table around the list: its first row is the one left out",
         "<table><tr><td>layout</td></tr><tr><td><table><tr><th>Symbol</th></tr>"
         "<tr><td data-search=\"AAA\"></td><td>Aaa</td></tr><tr><td data-search=\"BBB\"></td><td>Bbb</td></tr>"
         "</table></td></tr></table>",
         {"1", "2"}, {"AAA", "BBB"}, {"Aaa", "Bbb"}, {"", ""}},
        {"a row of header cells holding a table is no record, the table's row one record",
         "<table><tr><th>h</th></tr><tr><th>Group<table><tr><td data-search=\"KKK\"></td><td>Kkk</td></tr></table></th>"
         "</tr></table>",
         {"0"}, {"KKK"}, {"Kkk"}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        halvane::core::cache::cache_clear();
        serve(pages::document("x", c.table));
        const frame::DataFrame t = bl::get_symbols();
        EXPECT_EQ(labels(t), c.labels);
        EXPECT_EQ(texts(t, "Symbol"), c.symbols);
        EXPECT_EQ(texts(t, "Name"), c.names);
        EXPECT_EQ(texts(t, "Tag"), c.tags);
    }
}

TEST_F(BidLadderTest, SymbolListFailuresGiveTheEmptyList) {
    const std::string url = server().base_url() + "/bid-ladder";
    struct Case {
        const char* what;
        Reply reply;
        LogLine line;
    };
    // A missing table is a warning, while a table with nothing but its header row is a success
    // with 0 symbols. All three cases give the same empty table, so only the log can tell them
    // apart.
    const Case cases[] = {
        {"no table", Reply::html("<p>closed</p>"), {kWarn, "No table found in bidladder HTML"}},
        {"no records", Reply::html("<table><tr><th>Symbol</th></tr></table>"),
         {kInfo, "Successfully extracted 0 symbols from bidladder"}},
        {"status 500", Reply::html("down", 500), {kError, "Error fetching symbols from bidladder: HTTP 500 for " + url}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        halvane::core::cache::cache_clear();
        server().route("GET", "/bid-ladder", c.reply);
        ScopedCapture log;
        const frame::DataFrame t = bl::get_symbols();
        EXPECT_THAT(t.columns(), ElementsAre("Symbol", "Name", "Tag"));
        EXPECT_EQ(t.num_rows(), 0u);
        EXPECT_EQ(log.lines(), std::vector<LogLine>{c.line});
    }
}

TEST_F(BidLadderTest, TheSamplePortalsSymbolsAndBook) {
    static const SampleMarket market(7, 20, 1, kLastDay);  // outlives the server, whose handlers read it
    // The portal is installed after SetUp and before the first fetch, so its page takes the place
    // of the three default rows and no cache entry is in the way.
    halvane::testing::install_sample_portal(server(), market);
    const frame::DataFrame symbols = bl::get_symbols();
    ASSERT_EQ(symbols.num_rows(), market.companies().size());
    for (std::size_t i = 0; i < symbols.num_rows(); ++i) {
        const auto& c = market.companies()[i];
        EXPECT_EQ(symbols.column("Symbol").at(i), frame::Value(c.symbol));
        EXPECT_EQ(symbols.column("Name").at(i), frame::Value(c.name));
        EXPECT_EQ(symbols.column("Tag").at(i), frame::Value(c.status));
    }
    const auto& c = market.companies()[0];
    // The lookup uses the company's bare code, which finds its row whether or not the company has
    // a status.
    const auto book = bl::get_orderbook(c.symbol);
    ASSERT_TRUE(book);
    const auto row = pages::bid_ladder_rows(market)[0];
    EXPECT_EQ(book->table().column("BID_PRICE").float64_data()[0], row.bid);
    EXPECT_EQ(book->table().column("ASK_VOLUME").at(0), frame::Value(*row.ask_volume));
    // The sample quotes lie around the last close, with the bid below it and the ask above.
    EXPECT_LT(row.bid, c.history.back().close);
    EXPECT_GT(row.ask, c.history.back().close);
}

TEST_F(BidLadderTest, ThePageIsSharedByBothReadersForTheLifetimeOfWhoStoredIt) {
    // The symbol list stores the page for 300 s; the order book reads that entry.
    EXPECT_EQ(bl::get_symbols().num_rows(), 3u);
    // At 200 seconds the order book's own 30 seconds would be over, yet it still reads the entry
    // that the symbol list stored.
    clock_->advance(200);
    ASSERT_TRUE(bl::get_orderbook("ABC"));
    EXPECT_EQ(requests(), 1u);
    // This makes 301 seconds in all, one past the life of 300. The order book now fetches the page
    // itself, and the new entry gets the shorter life.
    clock_->advance(101);
    ASSERT_TRUE(bl::get_orderbook("ABC"));
    EXPECT_EQ(requests(), 2u);
    // Its own entry lives 30 s.
    clock_->advance(31);
    // The entry is 31 seconds old and was stored by the order book, so it has expired and a third
    // request is needed.
    ASSERT_TRUE(bl::get_orderbook("ABC"));
    EXPECT_EQ(requests(), 3u);
}
