/*
 * Checks how the dividend page of the quote site is read: its cards into a summary of one row, its
 * table into a history with one row per payment. The DividendSummary and DividendHistory cases
 * hand parsed HTML directly to the two parsers. The DividendsTest cases serve the page and go
 * through the public calls, comparing the results and the log lines, which are cleared at each
 * reading. One case changes the hash base used for comparing cards and has to restore it before
 * later tests run.
 */
#include "halvane/endpoints/dividends.hpp"

#include "endpoints/company_support.hpp"
#include "endpoints/detail_dividends.hpp"

#include <gtest/gtest.h>

namespace dividends = halvane::endpoints::dividends;
namespace frame = halvane::frame;
using frame::Value;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::warning;
namespace pages = halvane::testing::pages;

namespace {

// Builds the page, parses it and returns the single row as label and text pairs. A page without a
// summary gives an empty map, so `{}` as an expected value means that nothing was parsed.
Value::Map summary_of(const pages::DividendPage& page) {
    const auto t = dividends::detail::_parse_dividend_summary(halvane::html::parse(pages::dividend_page(page)));
    if (!t) return {};
    // An ASSERT cannot stand here, because it returns without a value and this function has one to
    // return.
    EXPECT_EQ(t->num_rows(), 1u);
    return t->row(0);
}

// The cards stand in a different order from the expected columns, which shows that the order of
// the result comes from the reader's labels and not from the page.
const pages::DividendPage six_cards{.cards = {{"Payout Ratio", "45.00%"},
                                              {"Dividend Yield", "4.25%"},
                                              {"Annual Dividend", "3.50"},
                                              {"Ex-Dividend Date", "2025-03-10"},
                                              {"Payout Frequency", "Semi-Annual"},
                                              {"Dividend Growth", "5.00%"}},
                                    .history = {}};

class DividendsTest : public halvane::testing::CompanyPortalTest {
protected:
    // The symbol goes into the path unchanged, so it must be passed in upper case, the form in
    // which the endpoints ask for it.
    void serve(const std::string& symbol, const pages::DividendPage& page) {
        server().route("GET", "/quote/orlith/" + symbol + "/dividend/", Reply::html(pages::dividend_page(page)));
    }
};

}  // namespace

TEST(DividendSummary, LabelOrderAndAWrapperThatNoLongerSwallowsTheValues) {
    // With the wrapper, one more div holds the text of all six cards. Taken for a card itself, it
    // would give a label the other figures as part of its value, so both layouts have to read
    // alike.
    for (const bool wrapper : {true, false}) {
        EXPECT_EQ(Value(summary_of({.cards = six_cards.cards, .wrapper = wrapper})),
                  Value(Value::Map{{"Dividend Yield", Value("4.25%")},
                                   {"Annual Dividend", Value("3.50")},
                                   {"Ex-Dividend Date", Value("2025-03-10")},
                                   {"Payout Frequency", Value("Semi-Annual")},
                                   {"Payout Ratio", Value("45.00%")},
                                   {"Dividend Growth", Value("5.00%")}}))
            << "wrapper " << wrapper;
    }
}

TEST(DividendSummary, CardTexts) {
    // The label is matched with its letter case and taken out of the card's text wherever it
    // occurs: "Annual Dividend Annual Dividend 2.00" leaves "2.00". A card with nothing but its
    // label still counts and gives an empty text. Of two cards with the same label the first is
    // used.
    const struct {
        const char* name;
        std::vector<pages::Item> cards;
        Value::Map expected;
    } cases[] = {
        {"two labels only", {{"Payout Ratio", "40%"}, {"Dividend Yield", "3%"}},
         {{"Dividend Yield", Value("3%")}, {"Payout Ratio", Value("40%")}}},
        {"a card that is only the label", {{"Dividend Growth", ""}}, {{"Dividend Growth", Value("")}}},
        {"the label twice", {{"Annual Dividend", "Annual Dividend 2.00"}}, {{"Annual Dividend", Value("2.00")}}},
        {"the first of two cards", {{"Dividend Yield", "1%"}, {"Dividend Yield", "2%"}}, {{"Dividend Yield", Value("1%")}}},
        {"another letter case", {{"dividend yield", "1%"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(summary_of({.cards = c.cards})), Value(c.expected)) << c.name;
    // Cards of one text each inside a wrapper.
    const auto flat = dividends::detail::_parse_dividend_summary(halvane::html::parse(
        "<div class=\"grid\"><div><div>Dividend Yield 4%</div><div>Payout Ratio 40%</div></div></div>"));
    ASSERT_TRUE(flat);
    // The outer div begins with "Dividend Yield 4%" and also holds the payout ratio. The yield is
    // still "4%" alone, because the value is taken from the inner card.
    EXPECT_EQ(Value(flat->row(0)), Value(Value::Map{{"Dividend Yield", Value("4%")}, {"Payout Ratio", Value("40%")}}));
    // A card holding a copy of itself (a tooltip, say) wraps that copy: the copy gives the value.
    const auto copied = dividends::detail::_parse_dividend_summary(halvane::html::parse(
        "<div class=\"grid\"><div>Payout Ratio 40%<div class=\"tip\">Payout Ratio 40%</div></div></div>"));
    ASSERT_TRUE(copied);
    EXPECT_EQ(Value(copied->row(0)), Value(Value::Map{{"Payout Ratio", Value("40%")}}));
    // A blank card carries no label, and without a label there is no summary at all, not a row
    // without columns.
    EXPECT_FALSE(dividends::detail::_parse_dividend_summary(halvane::html::parse("<div class=\"grid\"><div> </div></div>")));
}

TEST(DividendSummary, AWrapperIsTakenOnEqualTextsNotOnEqualHashes) {
    // Under the hash base 1 a run hashes to the sum of its bytes, so any two runs holding the same
    // bytes in another order collide: "Dividend Yield 12%" and "Dividend Yield 21%". A card holding
    // a card of the other figure is no wrapper of it, and reads as under the drawn base.
    struct Reset {
        // Runs on each way out of the test, including a failed ASSERT, which returns early.
        // Otherwise base 1 would stay in force for the tests that follow.
        ~Reset() { dividends::detail::set_card_hash_base_for_testing(std::nullopt); }
    } reset;
    // An outer div gives way to an inner card when its own text begins with the whole text of that
    // card. "Dividend Yield 12% Dividend Yield 12%" begins with the inner text, so the value is
    // "12%". With 21% inside it does not, so the outer div stays the card, and taking out both
    // labels leaves "12% 21%".
    const struct {
        const char* name;
        const char* page;
        Value::Map expected;
    } cases[] = {
        {"an inner card whose text differs but hashes alike",
         "<div class=\"grid\"><div>Dividend Yield 12%<div>Dividend Yield 21%</div></div></div>",
         {{"Dividend Yield", Value("12% 21%")}}},
        {"an inner card whose text is the card's beginning",
         "<div class=\"grid\"><div>Dividend Yield 12%<div>Dividend Yield 12%</div></div></div>",
         {{"Dividend Yield", Value("12%")}}},
        {"a wrapper of two cards", "<div class=\"grid\"><div><div>Payout Ratio 40%</div><div>Payout Ratio 04%</div></div></div>",
         {{"Payout Ratio", Value("40%")}}},
    };
    // Each page is read with no base set and then with base 1, and the values must agree. Under
    // base 1, "12%" and "21%" hash alike because 49 + 50 equals 50 + 49, so a reader that trusted
    // the hash would take the outer div for a wrapper and answer "21%".
    for (const std::optional<std::uint64_t> base : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1)}) {
        dividends::detail::set_card_hash_base_for_testing(base);
        for (const auto& c : cases) {
            const auto t = dividends::detail::_parse_dividend_summary(halvane::html::parse(c.page));
            ASSERT_TRUE(t) << c.name;
            EXPECT_EQ(Value(t->row(0)), Value(c.expected)) << c.name << (base ? " (colliding hashes)" : "");
        }
    }
}

TEST(DividendSummary, DeeplyNestedCardsAreReadWithoutRereadingTheirTexts) {
    // Three cards of 40,000 levels each, so that the texts of their divs together run to thousands of
    // times the page: a wrapper at every level whose text lies in the innermost div alone; one that
    // holds a copy of itself at every level (each level a wrapper, the innermost the card); and one
    // with a text of its own at every level (the outermost the card, its value every level's).
    constexpr int levels = 40000;
    std::string page = "<div class=\"grid\">";
    // Room for about 2.5 million characters saves repeated copying while the page grows. It is no
    // limit: the string still grows if the page needs more.
    page.reserve(static_cast<std::size_t>(levels) * 64);
    const auto close = [&] {
        for (int i = 0; i < levels; ++i) page += "</div>";
    };
    for (int i = 0; i < levels; ++i) page += "<div>";
    page += "Dividend Yield 5%";
    close();
    // The text of each level begins with the text of the level inside it, so the choice moves
    // inwards down to the last div, and the value is a single "2" instead of 40,000 of them.
    for (int i = 0; i < levels; ++i) page += "<div>Annual Dividend 2";
    close();
    std::string value;
    // Here the numbers differ, so no level begins with the text of the one inside it and the
    // outermost div stays the card. `value` builds what is left when its labels are taken out: "0
    // 1 2" and so on up to 39999, with one blank between numbers.
    for (int i = 0; i < levels; ++i) {
        const std::string number = std::to_string(i);
        page += "<div>Payout Ratio ";
        page += number;
        if (i > 0) value += ' ';
        value += number;
    }
    close();
    page += "</div>";
    const auto t = dividends::detail::_parse_dividend_summary(halvane::html::parse(page));
    ASSERT_TRUE(t);
    EXPECT_EQ(Value(t->row(0)), Value(Value::Map{{"Dividend Yield", Value("5%")},
                                                 {"Annual Dividend", Value("2")},
                                                 {"Payout Ratio", Value(value)}}));
}

TEST(DividendHistory, TheTableWithTheHeaderAndItsCells) {
    const auto read = [](const pages::DividendPage& page) {
        return dividends::detail::_parse_dividend_history(halvane::html::parse(pages::dividend_page(page)));
    };
    // The unrelated table comes first; the history is still found.
    const auto t = read({.history = {{"2025-03-10", "1.10", "2025-03-11", "2025-03-31", "extra"},
                                     {"2024-09-08", "", "2024-09-09"},
                                     {"2024-03-10", "1.00", "2024-03-11", "2024-03-31"}}});
    ASSERT_TRUE(t);
    // The columns are the table's own headings, in their order and spelling; upper case comes
    // later, in the public call.
    EXPECT_EQ(t->columns(), (std::vector<std::string>{"Ex-Dividend Date", "Cash Amount", "Record Date", "Pay Date"}));
    ASSERT_EQ(t->num_rows(), 3u);
    EXPECT_EQ(t->row(0).back().second, Value("2025-03-31"));  // the fifth cell is cut
    EXPECT_EQ(t->column("Cash Amount").at(1), Value(""));     // an empty cell keeps its place
    EXPECT_TRUE(t->column("Pay Date").at(1).is_missing());    // a short row is padded

    // The first row sets the width. It has two cells, so two headings remain and the later row of
    // four cells is cut to them. In the table above the short row came second, so it was padded
    // instead.
    const auto narrow = read({.history = {{"2025-03-10", "1.10"}, {"2024-03-10", "1.00", "2024-03-11", "2024-03-31"}}});
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->columns(), (std::vector<std::string>{"Ex-Dividend Date", "Cash Amount"}));
    EXPECT_EQ(narrow->num_rows(), 2u);

    // The heading decides and not the cells: an unrelated table is no history, and neither is a
    // table without a heading, even if its row looks like a payment.
    EXPECT_FALSE(read({.unrelated_table = true, .history = {}}));
    EXPECT_FALSE(dividends::detail::_parse_dividend_history(
        halvane::html::parse("<table><tbody><tr><td>2025-03-10</td><td>1.10</td></tr></tbody></table>")));
}

TEST(DividendHistory, EveryBodyRowAtAnyDepthIsARowOfItsOwn) {
    const std::string head = "<table><thead><tr><th>Ex-Dividend Date</th><th>Cash Amount</th></tr></thead>";
    // Rows come in the order of the page, whatever their depth. In the first case the amount is
    // "0.50" alone, since the nested row's texts belong to that row. In the second, the row
    // "outside" is dropped because no tbody surrounds it, which relies on the parser not adding
    // one. In the third, the layout table contains the heading too, but its single row is not
    // taken for a payment.
    const struct {
        const char* what;
        std::string page;
        std::vector<std::vector<Value>> rows;
    } cases[] = {
        {"a table in a cell: its row after the payment holding it, the amount the cell's own text",
         head + "<tbody><tr><td>2024-03-01</td><td>0.50<table><tr><td>2024-02-01</td><td>0.10</td></tr></table></td></tr>"
                "<tr><td>2023-09-01</td><td>0.40</td></tr></tbody></table>",
         {{Value("2024-03-01"), Value("0.50")}, {Value("2024-02-01"), Value("0.10")}, {Value("2023-09-01"), Value("0.40")}}},
        {"a table in the head gives its body's rows, not the rows outside a body",
         "<table><thead><tr><th>Ex-Dividend Date<table><tr><td>outside</td></tr></table>"
         "<table><tbody><tr><td>2025-01-01</td><td>0.20</td></tr></tbody></table></th><th>Cash Amount</th></tr></thead>"
         "<tbody><tr><td>2024-03-01</td><td>0.50</td></tr></tbody></table>",
         {{Value("2025-01-01"), Value("0.20")}, {Value("2024-03-01"), Value("0.50")}}},
        {"a layout table around the history: the history's own header and every body row inside it",
         "<table><tbody><tr><td>" + head + "<tbody><tr><td>2024-03-01</td><td>0.50</td></tr></tbody></table></td></tr>"
         "</tbody></table>",
         {{Value("2024-03-01"), Value("0.50")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = dividends::detail::_parse_dividend_history(halvane::html::parse(c.page));
        ASSERT_TRUE(t);
        ASSERT_EQ(t->columns(), (std::vector<std::string>{"Ex-Dividend Date", "Cash Amount"}));
        std::vector<std::vector<Value>> rows;
        for (std::size_t i = 0; i < t->num_rows(); ++i)
            rows.push_back({t->column("Ex-Dividend Date").at(i), t->column("Cash Amount").at(i)});
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(DividendsTest, SummaryAndHistoryFromTheQuoteSite) {
    pages::DividendPage page = six_cards;
    page.history = {{"2025-03-10", "1.10", "2025-03-11", "2025-03-31"}, {"2024-09-08", "1.00", "2024-09-09", "2024-09-30"}};
    serve("ABC", page);
    // The parser keeps the labels as the page spells them; the public call turns them into upper
    // case, as the columns below show.
    const auto info_table = dividends::get_dividend_info(" abc ");
    ASSERT_TRUE(info_table && info_table->is_table());
    const auto& t = info_table->table();
    EXPECT_EQ(t.columns(), (std::vector<std::string>{"DIVIDEND YIELD", "ANNUAL DIVIDEND", "EX-DIVIDEND DATE",
                                                     "PAYOUT FREQUENCY", "PAYOUT RATIO", "DIVIDEND GROWTH"}));
    EXPECT_EQ(t.index().name(), frame::Name("SYMBOL"));
    // Although the index is named SYMBOL, its label is the row number 0. A quote differs here, as
    // its index holds the symbol itself.
    EXPECT_EQ(t.index().label(0), Value(0));
    EXPECT_EQ(lines(), std::vector<LogLine>{info("Fetching dividend summary for ABC")});

    const auto history = dividends::get_dividend_history("ABC", "json");
    ASSERT_TRUE(history && history->is_json());
    // Plain records: the row number is no symbol.
    EXPECT_EQ(history->json()[0].dump(),
              R"({"EX-DIVIDEND DATE":"2025-03-10","CASH AMOUNT":"1.10","RECORD DATE":"2025-03-11","PAY DATE":"2025-03-31"})");
    EXPECT_EQ(lines(), std::vector<LogLine>{info("Fetching dividend history for ABC")});
    // Summary and history each load the page, so nothing fetched by one call is reused by the
    // other.
    EXPECT_EQ(server().requests_to("/quote/orlith/ABC/dividend/").size(), 2u);
    // These calls send further requests, so they have to come after the count above.
    EXPECT_TRUE(dividends::get_dividend_info("ABC", "JSON")->is_table());
    EXPECT_FALSE(dividends::get_dividend_info("ABC", "json")->json()[0].contains("SYMBOL"));
}

TEST_F(DividendsTest, FailureLines) {
    server().route("GET", "/quote/orlith/GONE/dividend/", Reply::html("missing", 404));
    serve("BARE", {.cards = {}, .unrelated_table = true, .history = {}});
    // A rejected symbol is reported inside the error line of its endpoint, with no fetch line
    // before it, and keeps the caller's spelling. A failed fetch is an error, while a page that
    // loads but holds no figures is only a warning.
    const struct {
        const char* symbol;
        std::vector<LogLine> summary, history;
    } cases[] = {
        {"a b",
         {error("Error fetching dividend summary for a b: Invalid symbol: a b")},
         {error("Error fetching dividend history for a b: Invalid symbol: a b")}},
        {"gone",
         {info("Fetching dividend summary for GONE"), error("Failed to fetch dividend page for GONE")},
         {info("Fetching dividend history for GONE"), error("Failed to fetch dividend page for GONE")}},
        {"bare",
         {info("Fetching dividend summary for BARE"), warning("No dividend summary parsed for BARE")},
         {info("Fetching dividend history for BARE"), warning("No dividend history found for BARE")}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(dividends::get_dividend_info(c.symbol)) << c.symbol;
        // Reading the lines here also clears them, so the check after the history call sees that
        // call's lines alone.
        EXPECT_EQ(lines(), c.summary) << c.symbol;
        // Asking for JSON changes nothing on failure: the result is absent and not an empty array.
        EXPECT_FALSE(dividends::get_dividend_history(c.symbol, "json")) << c.symbol;
        EXPECT_EQ(lines(), c.history) << c.symbol;
    }
    // Two requests for GONE and two for BARE. The symbol "a b" is turned away before a request is
    // made.
    EXPECT_EQ(server().request_count(), 4u);
}
