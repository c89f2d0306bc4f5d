/*
 * Checks how a ticker finds its rows on the quote board, and what quote_board() and fast_info()
 * make of them. Boards reach the lookup in two ways: as a served page that is fetched, parsed and
 * cached, or as a frame given directly to _find_symbol_in_quote_board. A parsed board carries the
 * listed code of each row in its "symbol_codes" attribute, and these decide before a label with
 * its tag taken off does. Boards built by hand have labels only. The later tests cover error
 * texts, the retry, the cache time and subclasses that override the board or the lookup.
 */
#include "halvane/ticker.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/frame/concat.hpp"
#include "halvane/frame/sort.hpp"
#include "support/pages.hpp"
#include "support/wire.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <variant>

namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::OrlithNotFoundError;
using halvane::OrlithTicker;
using halvane::testing::board_row;
using halvane::testing::error_of;
using halvane::testing::hand_board;
using halvane::testing::labels;
using halvane::testing::Reply;
using ::testing::ElementsAre;

namespace {

class LookupTest : public halvane::testing::TickerPortal {
protected:
    // Replaces the reply for the path but not a page already cached, so a test that serves a
    // second board has to clear the cache first.
    void serve_board(const std::vector<pages::BoardRow>& rows) { serve("/market-watch", Reply::html(pages::quote_board_page(rows))); }
};

/// The rows the lookup gives, or the text of its OrlithNotFoundError.
using Outcome = std::variant<std::vector<std::string>, std::string>;

// Folds both results into one value, so a table of cases can expect rows or an error text alike.
// Any other exception passes through and fails the test.
Outcome outcome_of(const std::function<frame::DataFrame()>& call) {
    try {
        return labels(call());
    } catch (const OrlithNotFoundError& e) {
        return std::string(e.what());
    }
}

// The symbol has to be given in upper case, as the ticker reports it, and the sample as labels
// joined by a comma and a space.
std::string not_found(const std::string& symbol, const std::string& sample) {
    return "Symbol '" + symbol + "' not found in Quote Board. Available symbols (sample): " + sample;
}

/// Answers with each reply in turn, then the last one for good.
class Sequence {
public:
    // At least one reply is needed, because next() falls back on the index size() - 1.
    explicit Sequence(std::vector<Reply> replies) : replies_(std::move(replies)) {}
    Reply next() {
        // fetch_add returns the count before the call. With two replies, successive calls
        // therefore read the indices 0, 1, 1, 1 and so on.
        const std::size_t i = calls_.fetch_add(1);
        return replies_[std::min(i, replies_.size() - 1)];
    }

private:
    const std::vector<Reply> replies_;
    // Atomic, so that calls from different threads still take different indices.
    std::atomic<std::size_t> calls_{0};
};

}  // namespace

TEST_F(LookupTest, TheBoardPageFindsRowsByLabelThenByRecordedCode) {
    struct Case {
        const char* what;
        std::vector<pages::BoardRow> rows;
        const char* symbol;
        Outcome expected;
    };
    // The second argument of board_row is a tag that the page shows joined to the code: ABC with
    // XD is labelled ABCXD, though DC stays off. The cases fix the order of the search: exact
    // label or own code first, then the symbol less its tag. Asked for ABCXR, the lookup takes the
    // row labelled ABCXRXD, whose code is ABCXR, and not the plain ABC.
    const Case cases[] = {
        {"a tagged row by its code", {board_row("ABC", "XD"), board_row("XYZ")}, "abc", std::vector<std::string>{"ABCXD"}},
        {"the exact label first", {board_row("ABC"), board_row("ABC", "XD")}, "ABC", std::vector<std::string>{"ABC"}},
        {"a DC tag never joins the label", {board_row("XYZ"), board_row("ABC", "DC")}, "ABC", std::vector<std::string>{"ABC"}},
        {"a listed code that ends like a tag", {board_row("ABCNC"), board_row("XYZ")}, "ABC", not_found("ABC", "ABCNC, XYZ")},
        // "ABC" tagged NC is labelled ABCNC too, but it is no ABCNC: only the listed code's row.
        {"the listed code itself", {board_row("ABC", "NC"), board_row("ABCNC")}, "ABCNC", std::vector<std::string>{"ABCNC"}},
        {"a tagged code asked with its tag", {board_row("ABC", "NC"), board_row("XYZ")}, "ABCNC", std::vector<std::string>{"ABCNC"}},
        {"a tagged symbol finds its plain code", {board_row("XYZ"), board_row("ABC")}, "ABCXD", std::vector<std::string>{"ABC"}},
        {"the symbol's own code before the tag-free one", {board_row("ABC"), board_row("ABCXR", "XD")}, "ABCXR",
         std::vector<std::string>{"ABCXRXD"}},
        {"every row of the code", {board_row("ABC", "XD"), board_row("DEF"), board_row("ABC", "XR")}, "ABC",
         std::vector<std::string>{"ABCXD", "ABCXR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The board page is cached between calls, so without this each case would still see the
        // board of the first one.
        halvane::core::cache::cache_clear();
        serve_board(c.rows);
        const OrlithTicker t(c.symbol);
        EXPECT_EQ(outcome_of([&] { return t.quote_board(); }), c.expected);
        // get_if gives null for the cases that expect an error text; they have no rows to check
        // further.
        if (const auto* rows = std::get_if<std::vector<std::string>>(&c.expected)) {
            const auto quick = t.fast_info();
            // The symbol entry comes last and holds the label of the first row found, not the
            // symbol asked for: a lookup of ABC that finds ABCXD and ABCXR reports ABCXD.
            EXPECT_EQ(quick.back(), (std::pair<std::string, frame::Value>("symbol", frame::Value(rows->front()))));
            // The recorded codes come along for the rows taken, so they still pair with them.
            const frame::DataFrame taken = t.quote_board();
            const halvane::Json& codes = taken.attrs()["symbol_codes"];
            // Has to hold before the loop, which uses one index for both the codes and the
            // expected labels.
            ASSERT_EQ(codes.size(), taken.num_rows());
            // A label is its code with or without a tag, so the code must be a prefix of it: ABC
            // for both ABCXD and ABCXR. An entry left over from another row, such as DEF, would
            // fail here.
            for (std::size_t i = 0; i < codes.size(); ++i)
                EXPECT_TRUE(rows->at(i).starts_with(codes[i]["symbol"].get<std::string>())) << rows->at(i);
        }
    }
}

TEST_F(LookupTest, ABoardWithoutRecordedCodesFallsBackToTheLabelLessItsTag) {
    struct Case {
        const char* what;
        std::vector<std::string> board;
        const char* symbol;
        Outcome expected;
    };
    // The steps run in order: the exact label, the label less one upper-case tag, then the
    // upper-cased label. So "ABCXD" wins over "abc", and "ABCXDNC" only comes down to "ABCXD" and
    // is not found. The bytes C3 9F are the letter ß, whose full upper case is SS, which makes the
    // label equal to STRASSE. The literal is split after them because the following "e" would
    // otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"a DC label keeps its tag", {"ABCDC", "XYZ"}, "ABC", not_found("ABC", "ABCDC, XYZ")},
        {"a label ending in NC loses it", {"ABCNC", "XYZ"}, "ABC", std::vector<std::string>{"ABCNC"}},
        {"one tag comes off, not two", {"ABCXDNC"}, "ABC", not_found("ABC", "ABCXDNC")},
        {"lower-case label, upper-cased", {"xyz", "abc"}, "ABC", std::vector<std::string>{"abc"}},
        {"lower-case code with its tag", {"xyz", "abcXD"}, "ABC", std::vector<std::string>{"abcXD"}},
        {"full Unicode upper case", {"xyz", "stra\xC3\x9F" "e"}, "strasse", std::vector<std::string>{"stra\xC3\x9F" "e"}},
        {"a lower-case tag stays on", {"abcxd"}, "ABC", not_found("ABC", "abcxd")},
        {"the tag-free label before the upper-cased one", {"abc", "ABCXD"}, "ABC", std::vector<std::string>{"ABCXD"}},
        {"the exact label before everything", {"ABCXD", "abc", "ABC"}, "ABC", std::vector<std::string>{"ABC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome_of([&] { return OrlithTicker(c.symbol)._find_symbol_in_quote_board(hand_board(c.board)); }),
                  c.expected);
    }

    // A read board's record goes along with its rows: its first row alone is still the listed ABCNC,
    // until the record is gone.
    const frame::DataFrame read = halvane::core::parsers::parse_quote_board_html(
        pages::quote_board_page({board_row("ABCNC"), board_row("XYZ")}));
    const OrlithTicker abc("ABC");
    EXPECT_EQ(outcome_of([&] { return abc._find_symbol_in_quote_board(read); }), Outcome(not_found("ABC", "ABCNC, XYZ")));
    // head() must carry the record along. If it were lost, the label rule would take NC off and
    // wrongly find ABC in this row.
    frame::DataFrame first = read.head(1);
    EXPECT_EQ(outcome_of([&] { return abc._find_symbol_in_quote_board(first); }), Outcome(not_found("ABC", "ABCNC")));
    // Without the record nothing tells that ABCNC is a listed code, so the label rule applies and
    // the same row is now found for ABC.
    first.attrs() = halvane::Json::object();
    EXPECT_EQ(outcome_of([&] { return abc._find_symbol_in_quote_board(first); }), Outcome(std::vector<std::string>{"ABCNC"}));
}

TEST_F(LookupTest, EveryRowFindsItsOwnRecordedCodeAfterARowOperation) {
    // "ABC" tagged NC and the listed "ABCNC" share the label ABCNC; each row's Current tells them apart.
    const frame::DataFrame read = halvane::core::parsers::parse_quote_board_html(pages::quote_board_page(
        {board_row("ABC", "NC", "Banks", 1), board_row("XYZ", "", "Banks", 2), board_row("ABCNC", "", "Banks", 3)}));
    // Returns a function that holds its own copy of the row numbers, since it is called long after
    // the argument is gone.
    const auto taken = [](std::vector<std::size_t> rows) {
        return [rows](const frame::DataFrame& b) { return b.iloc(rows); };
    };
    const auto changed = [](const frame::DataFrame& b) {
        // All cases share the one board that was read, so the change is made on a copy.
        frame::DataFrame c = b.copy();
        std::vector<double> current(c.float64("Current").begin(), c.float64("Current").end());
        // Row 0 is the tagged ABC; its Current goes from 1 to 1.5, so the row no longer matches
        // the entry recorded for it.
        current[0] = 1.5;
        c.set("Current", std::move(current));
        return c;
    };
    struct Case {
        const char* what;
        std::function<frame::DataFrame(const frame::DataFrame&)> reorder;
        const char* symbol;
        std::vector<double> current;  // of the rows found
    };
    // The expected Current shows which row was taken. After the reversal the listed ABCNC stands
    // first, so codes matched by position alone would give 3 for ABC instead of 1. With the
    // changed cell, ABC is found through the label less NC, giving 1.5. ABCNC then finds two rows:
    // the changed one by its label and the listed one by its code, giving 1.5 and 3.
    const Case cases[] = {
        {"as read", [](const frame::DataFrame& b) { return b; }, "ABC", {1}},
        {"sorted by label, descending", [](const frame::DataFrame& b) { return b.sort_index(false); }, "ABC", {1}},
        {"rows reversed", taken({2, 1, 0}), "ABC", {1}},
        {"sorted by Current, descending", [](const frame::DataFrame& b) { return frame::sort_values(b, "Current", false); },
         "ABC", {1}},
        {"the ABCNC rows alone, swapped", taken({2, 0}), "ABC", {1}},
        {"the first row alone", [](const frame::DataFrame& b) { return b.head(1); }, "ABC", {1}},
        {"the listed code by its label", taken({2, 1, 0}), "ABCNC", {3}},
        {"XYZ after the reversal", taken({2, 1, 0}), "XYZ", {2}},
        // A cell changed after reading: that row agrees with no entry and its label decides for it
        // alone; the listed ABCNC keeps its code.
        {"a changed cell", changed, "ABC", {1.5}},
        {"a changed cell, the listed code", changed, "ABCNC", {1.5, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const frame::DataFrame found = OrlithTicker(c.symbol)._find_symbol_in_quote_board(c.reorder(read));
        // Exact comparison is fine here, because 1, 1.5, 2 and 3 are all represented exactly as
        // doubles.
        EXPECT_EQ(std::vector<double>(found.float64("Current").begin(), found.float64("Current").end()), c.current);
    }
    // The rows found carry their own entries, so a second lookup on them agrees.
    const frame::DataFrame once = OrlithTicker("ABC")._find_symbol_in_quote_board(taken({2, 1, 0})(read));
    // The single row left is labelled ABCNC. It answers to ABC again only if the first lookup
    // passed on the entry of that row and not the one of the listed code.
    const frame::DataFrame twice = OrlithTicker("ABC")._find_symbol_in_quote_board(once);
    EXPECT_EQ(twice.attrs()["symbol_codes"][0]["symbol"], "ABC");
    EXPECT_EQ(twice.float64("Current")[0], 1.0);
}

TEST_F(LookupTest, RepeatedRowsKeepTheirRecordedCodes) {
    // "ABC" tagged NC (Current 1), XYZ (2) and the listed "ABCNC" (3): the first and the last share the
    // label ABCNC. A row repeated, or taken with another table's rows, keeps its own entry.
    const frame::DataFrame board = halvane::core::parsers::parse_quote_board_html(pages::quote_board_page(
        {board_row("ABC", "NC", "Banks", 1), board_row("XYZ", "", "Banks", 2), board_row("ABCNC", "", "Banks", 3)}));
    const frame::DataFrame first = board.iloc(std::vector<std::size_t>{0});
    // A row of a board built by hand, labelled ABCNC: no entry agrees with it, so its label decides.
    frame::DataFrame by_hand = hand_board({"ABCNC"});
    // The value 9 occurs nowhere on the read board, so it marks this row in the results.
    by_hand.set("Current", frame::Column::float64({9}));
    struct Case {
        const char* what;
        frame::DataFrame table;
        std::vector<double> abc, abcnc, xyz;  // Current of the rows found
    };
    // Repeats come back as often as they occur and in table order: the board twice gives 1, 1 for
    // ABC and 3, 3 for ABCNC. In the last case ABC finds only the row with Current 1. The
    // hand-built row would also come down to ABC without its NC, but a recorded code goes before
    // that rule. ABCNC matches it by the full label, hence 3 and 9.
    const Case cases[] = {
        {"the board twice", frame::concat({&board, &board}), {1, 1}, {3, 3}, {2, 2}},
        {"the tagged row twice", board.iloc(std::vector<std::size_t>{0, 0, 2}), {1, 1}, {3}, {}},
        {"the listed row twice", board.iloc(std::vector<std::size_t>{2, 2, 0}), {1}, {3, 3}, {}},
        {"the board and its first row", frame::concat({&board, &first}), {1, 1}, {3}, {2}},
        {"a row built by hand after the board", frame::concat({&board, &by_hand}), {1}, {3, 9}, {2}},
    };
    // Current of the rows found, none when the symbol is not found.
    const auto currents = [](const char* symbol, const frame::DataFrame& table) {
        // Turning the error into an empty list lets tables without the symbol share the
        // comparison, such as rows 0, 0, 2, which leave XYZ out.
        try {
            const frame::DataFrame rows = OrlithTicker(symbol)._find_symbol_in_quote_board(table);
            return std::vector<double>(rows.float64("Current").begin(), rows.float64("Current").end());
        } catch (const OrlithNotFoundError&) {
            return std::vector<double>();
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(currents("ABC", c.table), c.abc);
        EXPECT_EQ(currents("ABCNC", c.table), c.abcnc);
        EXPECT_EQ(currents("XYZ", c.table), c.xyz);
    }
}

TEST_F(LookupTest, RowsAlikeInEveryCellKeepTheirCodesAsRead) {
    // The tagged ABC and the listed ABCNC alike in label and every cell: only their places tell them
    // apart, and as read each row keeps its own.
    const frame::DataFrame board = halvane::core::parsers::parse_quote_board_html(
        pages::quote_board_page({board_row("ABC", "NC"), board_row("XYZ"), board_row("ABCNC")}));
    // Current is the same in both rows and cannot tell which one was found, so the recorded code
    // is compared instead.
    for (const auto& [symbol, code] : {std::pair{"ABC", "ABC"}, std::pair{"ABCNC", "ABCNC"}}) {
        SCOPED_TRACE(symbol);
        const frame::DataFrame found = OrlithTicker(symbol)._find_symbol_in_quote_board(board);
        // Both rows carry the label ABCNC, so a lookup by label alone would return two. The count
        // is asserted before the first entry is read.
        ASSERT_EQ(found.num_rows(), 1u);
        EXPECT_EQ(found.attrs()["symbol_codes"][0]["symbol"], code);
    }
}

TEST_F(LookupTest, TheNotFoundMessageListsTheFirstTenLabels) {
    std::vector<std::string> many;
    // Twenty-five labels from S00 to S24, well over the ten that the message has room for.
    for (int i = 0; i < 25; ++i) many.push_back(fmt::format("S{:02d}", i));
    EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)OrlithTicker("abc")._find_symbol_in_quote_board(hand_board(many)); }),
              not_found("ABC", "S00, S01, S02, S03, S04, S05, S06, S07, S08, S09"));
    // With fewer than ten labels all are listed, in board order and not sorted.
    EXPECT_EQ(error_of<OrlithNotFoundError>(
                  [&] { (void)OrlithTicker("abc")._find_symbol_in_quote_board(hand_board({"ONE", "TWO", "THREE"})); }),
              not_found("ABC", "ONE, TWO, THREE"));
}

TEST_F(LookupTest, AnEmptyBoardOrAPageWithoutOneIsAnEmptyBoard) {
    const OrlithTicker t("ABC");
    // One page has a board without rows, the other no board at all; callers get the same error for
    // both.
    for (const std::string& page : {pages::quote_board_page({}), pages::document("Market Watch", "<p>closed</p>")}) {
        halvane::core::cache::cache_clear();
        serve("/market-watch", Reply::html(page));
        EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)t.quote_board(); }), "Quote Board is empty");
        EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)t.fast_info(); }), "Quote Board is empty");
    }
    // An empty frame is recognised before the search, so the message is not the one with a list of
    // available symbols, which would have nothing to show.
    EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)t._find_symbol_in_quote_board(frame::DataFrame()); }),
              "Quote Board is empty");
    EXPECT_EQ(error_of<OrlithNotFoundError>([&] { (void)t._find_symbol_in_quote_board(hand_board({})); }),
              "Quote Board is empty");
}

TEST_F(LookupTest, AFailedFetchIsTriedOnceMoreAndBothFailuresNameTheFirst) {
    const std::string page = pages::quote_board_page({board_row("ABC")});
    Reply cut = Reply::html(page);
    // The connection closes before the body is complete, so this attempt fails in transport
    // although the reply itself is a good page.
    cut.close_mid_body = true;
    // Static storage lets the handler use the sequence without capturing it, and keeps it alive
    // after the test body has returned.
    static Sequence reset_then_page({cut, Reply::html(page)});
    server().route("GET", "/market-watch", [](const halvane::testing::RecordedRequest&) { return reset_then_page.next(); });
    EXPECT_THAT(labels(OrlithTicker("ABC").quote_board()), ElementsAre("ABC"));
    EXPECT_EQ(requests("/market-watch"), 2u);

    static Sequence down({Reply::html("down", 500), Reply::html("still down", 503)});
    server().route("GET", "/market-watch", [](const halvane::testing::RecordedRequest&) { return down.next(); });
    // The retry above succeeded and its page was cached; without clearing it, the failing route
    // would not be asked at all.
    halvane::core::cache::cache_clear();
    // Starts the count again, so the two requests expected below belong to this call alone.
    server().clear_requests();
    const std::string url = server().base_url() + "/market-watch";
    // The attempts fail with 500 and then 503, and the text must name the 500.
    EXPECT_EQ(error_of<OrlithNotFoundError>([] { (void)OrlithTicker("ABC").quote_board(); }),
              "Failed to fetch Quote Board: HTTP 500 for " + url);
    EXPECT_EQ(requests("/market-watch"), 2u);
    // Nothing was stored: the next call asks again.
    EXPECT_THROW((void)OrlithTicker("ABC").fast_info(), OrlithNotFoundError);
    // Two requests for each of the two calls: a failure is not cached, and the second call makes
    // its own retry.
    EXPECT_EQ(requests("/market-watch"), 4u);
}

TEST_F(LookupTest, TheBoardPageIsKeptThirtySeconds) {
    serve_board({board_row("ABC"), board_row("DEF")});
    (void)OrlithTicker("ABC").quote_board();
    // At exactly thirty seconds the page still counts as fresh. The second ticker has another
    // symbol and calls another method, yet shares the same page.
    clock_->advance(30);
    (void)OrlithTicker("DEF").fast_info();
    EXPECT_EQ(requests("/market-watch"), 1u);
    // Thirty-one seconds after the fetch the page has expired, and the next call makes the second
    // request.
    clock_->advance(1);
    (void)OrlithTicker("DEF").fast_info();
    EXPECT_EQ(requests("/market-watch"), 2u);
}

TEST_F(LookupTest, FastInfoHoldsTheFirstRowsFiguresThenTheSymbol) {
    auto row = board_row("ABC", "XD", "Banks", 12.5);
    // A row without a volume must still give a Volume entry, holding a missing value, so that the
    // order and the count of the entries stay the same.
    row.volume.reset();
    // Two rows belong to ABC, and the figures must come from the first. The 99 of the second would
    // show up as Current if the wrong row were read.
    serve_board({board_row("XYZ"), row, board_row("ABC", "XR", "Banks", 99)});
    const auto quick = OrlithTicker("ABC").fast_info();
    // Eight figures and the symbol; Sector is on the board but not among them.
    ASSERT_EQ(quick.size(), 9u);
    EXPECT_EQ(halvane::testing::keys(quick),
              (std::vector<std::string>{"Current", "Change", "Change %", "Volume", "LCP", "Open", "High", "Low", "symbol"}));
    EXPECT_EQ(quick[0].second, frame::Value(12.5));
    EXPECT_EQ(quick[1].second, frame::Value(1.0));
    EXPECT_DOUBLE_EQ(quick[2].second.as_float(), 8.7);  // the page shows "8.70%"
    EXPECT_TRUE(quick[3].second.is_missing());
    // The figures fit together: 12.5 less 11.5 is the change of 1.0, and 1.0 / 11.5 is about 8.70
    // percent.
    EXPECT_EQ(quick[4].second, frame::Value(11.5));
    EXPECT_EQ(quick[8].second, frame::Value("ABCXD"));
}

namespace {

/// A board of its own, without an "LCP" column, in place of the portal's.
class HandBoardTicker : public OrlithTicker {
public:
    using OrlithTicker::OrlithTicker;
    // An override has to narrow the board itself, so it calls the lookup before returning. "abc"
    // is upper-cased by the ticker and then matches the label ABC.
    frame::DataFrame quote_board() const override {
        frame::DataFrame board = hand_board({"ABC"});
        board.set("Volume", frame::Column::int64({500}));
        board.set("Open", frame::Column::float64({2.0}));
        return _find_symbol_in_quote_board(board);
    }
};

/// Finds nothing, without saying so.
class NoRowTicker : public OrlithTicker {
public:
    using OrlithTicker::OrlithTicker;
    frame::DataFrame _find_symbol_in_quote_board(const frame::DataFrame& df) const override { return df.head(0); }
};

/// Picks the last row of every board.
class LastRowTicker : public OrlithTicker {
public:
    using OrlithTicker::OrlithTicker;
    frame::DataFrame _find_symbol_in_quote_board(const frame::DataFrame& df) const override {
        return df.tail(1);
    }
};

}  // namespace

TEST_F(LookupTest, OverridesOfTheBoardAndTheLookupAreHonoured) {
    const auto quick = HandBoardTicker("abc").fast_info();
    // Columns that the board lacks are left out and not filled with missing values, as a blank
    // cell would be.
    EXPECT_EQ(halvane::testing::keys(quick), (std::vector<std::string>{"Current", "Volume", "Open", "symbol"}));
    EXPECT_EQ(quick[1].second, frame::Value(500));
    // quoteboard() must go through the overridden quote_board() as well.
    EXPECT_EQ(HandBoardTicker("abc").quoteboard().column("Open").at(0), frame::Value(2.0));
    // No page was served, and the count shows that neither call tried to fetch one.
    EXPECT_EQ(server().request_count(), 0u);

    serve_board({board_row("ABC"), board_row("DEF")});
    // The real quote_board() fetches the page but leaves the choice of rows to the override, so a
    // ticker for ABC returns DEF.
    EXPECT_THAT(labels(LastRowTicker("ABC").quote_board()), ElementsAre("DEF"));
    EXPECT_EQ(LastRowTicker("ABC").fast_info().back().second, frame::Value("DEF"));
    // fast_info() reads the first row of whatever the lookup returns. A lookup that returns no
    // rows instead of throwing therefore ends in an IndexError and not in an OrlithNotFoundError.
    EXPECT_THROW((void)NoRowTicker("ABC").fast_info(), halvane::IndexError);
}
