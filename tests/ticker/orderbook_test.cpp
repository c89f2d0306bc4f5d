/*
 * Checks which rows of the bid-ladder page OrlithTicker::orderbook() returns for a symbol, and
 * which error it raises when there are none. The tests serve a built page from the fixture server,
 * make the call and compare labels, bids or the error text. A fetched page stays in the
 * process-wide response cache, so a test that goes through several pages clears that cache before
 * it serves the next one. order_book() is checked as a second way into the same virtual method.
 */
#include "halvane/ticker.hpp"

#include "halvane/core/errors.hpp"
#include "support/pages.hpp"
#include "support/pages_sectors.hpp"
#include "support/wire.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::OrlithHTTPError;
using halvane::OrlithNotFoundError;
using halvane::OrlithTicker;
using halvane::OrlithTimeoutError;
using halvane::testing::error_of;
using halvane::testing::labels;
using halvane::testing::Reply;
using ::testing::ElementsAre;

namespace {

// The bid is the number a test varies to mark a row, and the ask follows it at bid + 0.05, so
// 10.05 by default.
pages::BidLadderRow book_row(std::string symbol, std::string status = "", double bid = 10.0) {
    return {std::move(symbol), std::move(status), "Some Limited", 100, bid, bid + 0.05, 200};
}

class OrderBookTest : public halvane::testing::TickerPortal {
protected:
    // Changes only what the server answers; a page already cached is still used until the response
    // cache is cleared.
    void serve_book(const std::vector<pages::BidLadderRow>& rows) {
        serve("/bid-ladder", Reply::html(pages::bid_ladder_page(rows)));
    }
};

}  // namespace

// A row's label is its symbol followed by its status, so ABC with XR reads ABCXR. Rows with the
// exact label win; only without one do rows match by the code less its tag. ABCXD, absent from its
// page, thus falls back to ABC.
TEST_F(OrderBookTest, TheExactLabelElseTheLabelLessItsTag) {
    struct Case {
        const char* what;
        std::vector<pages::BidLadderRow> rows;
        const char* symbol;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the exact label only", {book_row("ABC", "XD"), book_row("ABC")}, "ABC", {"ABC"}},
        {"a tagged row", {book_row("XYZ"), book_row("ABC", "XR")}, "abc", {"ABCXR"}},
        {"every tagged row, in page order", {book_row("ABC", "NC"), book_row("XYZ"), book_row("ABC", "XD")}, "ABC",
         {"ABCNC", "ABCXD"}},
        {"a tagged symbol finds the plain code", {book_row("ABC"), book_row("XYZ")}, "ABCXD", {"ABC"}},
        {"a tagged code asked with its tag", {book_row("ABC", "XR"), book_row("XYZ")}, "ABCXR", {"ABCXR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases ask for the same address, so without this the second would be answered with
        // the first one's page.
        halvane::core::cache::cache_clear();
        serve_book(c.rows);
        // The lower-case "abc" finds its row because the constructor brings it to upper case; the
        // lookup itself does not.
        const frame::DataFrame rows = OrlithTicker(c.symbol).orderbook();
        EXPECT_EQ(labels(rows), c.expected);
        EXPECT_THAT(rows.columns(), ElementsAre("BID_PRICE", "BID_VOLUME", "ASK_PRICE", "ASK_VOLUME", "SPREAD"));
    }
}

TEST_F(OrderBookTest, RowsArePickedByTheRecordedCode) {
    // The page's own record of codes tells "ABC" tagged NC from a listed "ABCNC", both labelled ABCNC.
    struct Case {
        const char* what;
        std::vector<pages::BidLadderRow> rows;
        const char* symbol;
        std::vector<double> bids;  // of the rows found; none: not found
    };
    // Each code has a bid of its own, since the first and third rows share the label ABCNC and
    // only the bid shows which was picked.
    const std::vector<pages::BidLadderRow> both = {book_row("ABC", "NC", 1), book_row("XYZ", "", 2),
                                                   book_row("ABCNC", "", 3)};
    const Case cases[] = {
        {"the tagged code", both, "ABC", {1}},
        {"the listed code", both, "ABCNC", {3}},
        {"the other code", both, "XYZ", {2}},
        {"a listed code ending in NC is no ABC", {book_row("ABCNC", "", 3), book_row("XYZ", "", 2)}, "ABC", {}},
        {"the tagged code twice", {book_row("ABC", "NC", 1), book_row("ABCNC", "", 3), book_row("ABC", "NC", 1)}, "ABC",
         {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        halvane::core::cache::cache_clear();
        serve_book(c.rows);
        const OrlithTicker t(c.symbol);
        // No bids means the lookup must fail: a listed ABCNC looks like ABC tagged NC, but its
        // recorded code is ABCNC.
        if (c.bids.empty()) {
            EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)t.orderbook(); }),
                      std::string("Symbol ") + c.symbol + " not found on bidladder");
            continue;
        }
        const frame::DataFrame rows = t.orderbook();
        EXPECT_EQ(std::vector<double>(rows.float64("BID_PRICE").begin(), rows.float64("BID_PRICE").end()), c.bids);
        // The rows carry their own entries of the record.
        const halvane::Json& codes = rows.attrs().at("symbol_codes");
        // The size is asserted first because the loop below would pass on an empty record. For the
        // code tagged twice it is 2, not the 3 of the page.
        ASSERT_EQ(codes.size(), rows.num_rows());
        for (const auto& entry : codes) EXPECT_EQ(entry["symbol"], c.symbol);
    }
}

TEST_F(OrderBookTest, NoRuleForLetterCaseAndAPlainMessage) {
    serve_book({book_row("ABC"), book_row("ABCXD")});
    OrlithTicker t("ABC");
    t.symbol = "abc";  // read at the call, as stored
    EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)t.orderbook(); }), "Symbol abc not found on bidladder");
    EXPECT_EQ(error_of<OrlithNotFoundError>([] { (void)OrlithTicker("DEF").order_book(); }),
              "Symbol DEF not found on bidladder");
    EXPECT_EQ(requests("/bid-ladder"), 1u);  // one page for both, from the response cache
}

// A ladder without rows and a page without a ladder end alike, in a message of their own and not
// in the one that names the symbol.
TEST_F(OrderBookTest, APageWithoutRowsIsEmpty) {
    for (const std::string& page : {pages::bid_ladder_page({}), pages::document("Bid Ladder", "<p>closed</p>")}) {
        halvane::core::cache::cache_clear();
        serve("/bid-ladder", Reply::html(page));
        EXPECT_EQ(error_of<OrlithNotFoundError>([] { (void)OrlithTicker("ABC").orderbook(); }), "Bidladder is empty");
    }
}

TEST_F(OrderBookTest, TransportErrorsPassAfterOneRequest) {
    // A 404 for the page surfaces as the HTTP error with its address, not as a symbol missing from
    // the ladder.
    serve("/bid-ladder", Reply::html("gone", 404));
    EXPECT_EQ(error_of<OrlithHTTPError>([] { (void)OrlithTicker("ABC").orderbook(); }),
              "HTTP 404 for " + server().base_url() + "/bid-ladder");
    EXPECT_EQ(requests("/bid-ladder"), 1u);

    // Only the count is reset, not the cache: the next call reaches the server because the failed
    // answer was not stored.
    server().clear_requests();
    // The delay has to outlast the request's time limit; the count of one then shows that a
    // timeout is not retried.
    serve("/bid-ladder", halvane::testing::delayed(Reply::html(pages::bid_ladder_page({book_row("ABC")})), 20.5));
    EXPECT_THROW((void)OrlithTicker("ABC").orderbook(), OrlithTimeoutError);
    EXPECT_EQ(requests("/bid-ladder"), 1u);
}

namespace {

// The label FIXED is on no served page, so it can come only from this override.
class FixedBookTicker : public OrlithTicker {
public:
    using OrlithTicker::OrlithTicker;
    frame::DataFrame orderbook() const override { return halvane::testing::hand_board({"FIXED"}); }
};

}  // namespace

TEST_F(OrderBookTest, OrderBookGoesThroughAnOverriddenOrderbook) {
    EXPECT_THAT(labels(FixedBookTicker("ABC").order_book()), ElementsAre("FIXED"));
    // No request at all shows that order_book() fetches nothing itself before it calls
    // orderbook().
    EXPECT_EQ(server().request_count(), 0u);
}
