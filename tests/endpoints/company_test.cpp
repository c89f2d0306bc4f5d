/*
 * Checks how a quote is put together from a company page, and what is returned and logged when
 * there is none. The CompanyTest cases go through the public calls: a page is served for a symbol,
 * the call fetches and reads it, and the result is compared along with the log lines. Reading
 * those lines clears them, so each lines() call also sets the starting point for the next check.
 * The CompanyReaders cases hand parsed HTML directly to the two readers whose results the quote
 * merges.
 */
#include "halvane/endpoints/company.hpp"

#include "endpoints/company_support.hpp"

#include <gtest/gtest.h>

namespace company = halvane::endpoints::company;
namespace frame = halvane::frame;
using frame::Value;
using halvane::testing::error;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::warning;
namespace pages = halvane::testing::pages;

namespace {

// A page with the kinds of value a quote meets: a grouped number, percentages, a placeholder and
// plain text. "Beta" stands in the first tab with an unreadable "x" and in the market data with
// 0.85, which shows which source wins. "Last" is in the second tab only and must not reach the
// quote.
pages::CompanyPage quote_page() {
    pages::CompanyPage page;
    page.tabs = {{"REG", {{"Open", "1,234.50"}, {"Change", "-1.25%"}, {"Status", "N/A"}, {"Beta", "x"}}},
                 {"Intraday", {{"Last", "99"}}}};
    page.market_data = {{"Market Cap", "2,000,000"}, {"Beta", "0.85"}};
    page.trading_info = {{"Free Float", "35%"}, {"Sector", "Banks"}};
    page.bid_ask = {{"Bid Price", "10.5"}, {"Ask Price", "10.75"}, {"Bid Volume", "1,200"}, {"Ask Volume", "900"}};
    return page;
}

halvane::html::Document doc(const std::string& body) { return halvane::html::parse(body); }

// Both texts go into the markup as they are, so a caller must not pass characters that HTML would
// read as tags or entities.
std::string stats_item(const std::string& label, const std::string& value) {
    return "<div class=\"stats_item\"><div class=\"stats_label\">" + label + "</div><div class=\"stats_value\">" + value +
           "</div></div>";
}

class CompanyTest : public halvane::testing::CompanyPortalTest {};

}  // namespace

TEST_F(CompanyTest, QuoteMergesTheSourcesInOrder) {
    serve_company("ABC", quote_page());
    // The symbol is trimmed and put in upper case before it is used: " abc " has to reach the
    // route served for ABC, and the index label below is "ABC" too.
    const auto quote = company::get_quote(" abc ");
    ASSERT_TRUE(quote);
    EXPECT_EQ(server().requests_to("/company/ABC").size(), 1u);
    const auto& t = quote->table();
    ASSERT_EQ(t.num_rows(), 1u);
    EXPECT_EQ(t.index().name(), frame::Name("SYMBOL"));
    EXPECT_EQ(t.index().label(0), Value("ABC"));
    // Statistic items of the first block, then bid/ask, then the additional items; "Beta" keeps the
    // place of its first source and the value of the later one.
    EXPECT_EQ(t.columns(), (std::vector<std::string>{"OPEN", "CHANGE", "STATUS", "BETA", "BID_PRICE", "ASK_PRICE",
                                                     "BID_VOLUME", "ASK_VOLUME", "MARKET CAP", "FREE FLOAT", "SECTOR"}));
    const auto cell = [&](const char* column) { return t.column(column).at(0); };
    EXPECT_EQ(cell("OPEN"), Value(1234.5));
    // A percent sign is dropped without scaling: "-1.25%" reads as -1.25, not -0.0125, and "35%"
    // below as 35.
    EXPECT_EQ(cell("CHANGE"), Value(-1.25));
    // A statistic without a number stays as its text, so a cell of a quote may hold either kind
    // and a reader of the table has to be ready for both.
    EXPECT_EQ(cell("STATUS"), Value("N/A"));
    EXPECT_EQ(cell("BETA"), Value(0.85));
    EXPECT_EQ(cell("BID_VOLUME"), Value(1200));
    EXPECT_EQ(cell("ASK_PRICE"), Value(10.75));
    EXPECT_EQ(cell("FREE FLOAT"), Value(35));
    EXPECT_EQ(cell("SECTOR"), Value("Banks"));
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching quote data for ABC"), info("Successfully fetched quote data for ABC")}));
}

TEST_F(CompanyTest, FormatJsonOnlyWhenExact) {
    serve_company("ABC", quote_page());
    const auto json = company::get_quote("ABC", "json");
    ASSERT_TRUE(json && json->is_json());
    ASSERT_EQ(json->json().size(), 1u);
    const auto& record = json->json()[0];
    // The symbol is the table's index and not one of its columns. In the JSON it becomes the first
    // key of the record, so it is not lost there.
    EXPECT_EQ(record.begin().key(), "SYMBOL");
    EXPECT_EQ(record["SYMBOL"], "ABC");
    EXPECT_EQ(record["BID_PRICE"], 10.5);
    // An unknown format is no failure: another letter case or an empty text falls back to the
    // table.
    for (const char* other : {"JSON", "dict", "dataframe", ""}) {
        const auto out = company::get_quote("ABC", other);
        ASSERT_TRUE(out) << other;
        EXPECT_TRUE(out->is_table()) << other;
    }
}

TEST_F(CompanyTest, FailureLinesAndNoRequestForARejectedSymbol) {
    server().route("GET", "/company/GONE", Reply::html("missing", 404));
    server().route("GET", "/company/BLANK", Reply::html("   \n  "));
    // The expected lines are those of one call. A rejected symbol logs its error alone, spelled as
    // the caller gave it, because it is turned away before the fetch is announced. An accepted one
    // is logged in upper case from the start.
    const struct {
        const char* symbol;
        std::vector<LogLine> expected;
    } cases[] = {
        {"a b", {error("Invalid symbol: a b")}},
        {"../etc", {error("Invalid symbol: ../etc")}},
        {"gone", {info("Fetching quote data for GONE"), error("Failed to fetch HTML for GONE")}},
        // A page of blanks is a page, but no quote.
        {"blank", {info("Fetching quote data for BLANK"), warning("No quote data found for BLANK")}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(company::get_quote(c.symbol)) << c.symbol;
        EXPECT_FALSE(company::get_quote(c.symbol, "json")) << c.symbol;
        const auto got = lines();
        // Each case calls twice, as a table and as JSON, so its lines come doubled. The assertion
        // also keeps the range below inside the vector when it takes the first call's half.
        ASSERT_EQ(got.size(), 2 * c.expected.size()) << c.symbol;
        EXPECT_EQ(std::vector<LogLine>(got.begin(), got.begin() + c.expected.size()), c.expected) << c.symbol;
    }
    // Looks at the requests of the whole test, since "../etc" or "a b" must not end up in a path
    // of any kind.
    for (const auto& r : server().requests()) EXPECT_TRUE(r.path == "/company/GONE" || r.path == "/company/BLANK") << r.path;
}

TEST_F(CompanyTest, QuoteOfPlaceholdersOrUnreadNumbersIsNoQuote) {
    // A page gives a quote when at least one value was read or kept as text; values that were
    // found but came out empty are not enough. "N/A" as a bid price comes out empty and gives no
    // quote, while "N/A" as a rating stays a text and does. "12 - abc" begins like a number but
    // cannot be read as one, so it is empty as well.
    const struct {
        const char* name;
        pages::CompanyPage page;
        bool quote;
    } cases[] = {
        {"nothing", {}, false},
        {"unread bid", [] { pages::CompanyPage p; p.bid_ask = {{"Bid Price", "N/A"}}; return p; }(), false},
        {"unread additional", [] { pages::CompanyPage p; p.market_data = {{"Market Cap", "12 - abc"}}; return p; }(), false},
        {"a text", [] { pages::CompanyPage p; p.market_data = {{"Rating", "N/A"}}; return p; }(), true},
        {"one number", [] { pages::CompanyPage p; p.bid_ask = {{"Ask Volume", "5"}}; return p; }(), true},
    };
    for (const auto& c : cases) {
        serve_company("ABC", c.page);
        lines();
        const auto quote = company::get_quote("ABC");
        EXPECT_EQ(quote.has_value(), c.quote) << c.name;
        const auto got = lines();
        if (!c.quote) {
            EXPECT_EQ(got, (std::vector<LogLine>{info("Fetching quote data for ABC"), warning("No quote data found for ABC")}))
                << c.name;
        }
    }
}

TEST_F(CompanyTest, LaterFailuresNameTheCallersSymbol) {
    // "Volume" and "volume" both become VOLUME: the beautifier's ValueError.
    pages::CompanyPage volumes;
    volumes.tabs = {{"REG", {{"Volume", "1"}, {"volume", "2"}}}};
    serve_company("ABC", volumes);
    EXPECT_FALSE(company::get_quote("abc"));
    // One call logs two spellings: the fetch is announced for ABC, the later failure names abc as
    // the caller wrote it. No success line may stand between them.
    EXPECT_EQ(lines(), (std::vector<LogLine>{info("Fetching quote data for ABC"),
                                             error("Invalid symbol abc: The column label 'VOLUME' is not unique.")}));

    // "P/E" and "p/e" are two labels and two "P/E" columns: the table is fine, its JSON is not, and
    // the failure is no empty result after a success line.
    pages::CompanyPage ratios;
    ratios.market_data = {{"P/E", "8.5"}, {"p/e", "9"}};
    serve_company("ABC", ratios);
    const auto table = company::get_quote("abc");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->table().count("P/E"), 2u);
    // Drops the lines of the table call, so that the two lines counted below are those of the JSON
    // call alone.
    lines();
    EXPECT_FALSE(company::get_quote("abc", "json"));
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], info("Fetching quote data for ABC"));
    // What follows the prefix is the JSON conversion's own message, so the test fixes just the
    // level and the beginning of the line.
    EXPECT_EQ(got[1].level, spdlog::level::err);
    EXPECT_TRUE(got[1].message.starts_with("Error fetching quote for abc: ")) << got[1].message;
}

TEST_F(CompanyTest, BatchKeepsFirstPlacesAndTheLaterResult) {
    serve_company("ABC", quote_page());
    EXPECT_TRUE(company::get_quote_batch({}).empty());
    EXPECT_TRUE(lines().empty());

    // Entries are keyed by the caller's spelling. "ABC" and "abc" load the same page but stay two
    // entries, while the second "ABC" falls into the place of the first, so four symbols give
    // three entries. The rejected "a b" keeps its entry with an empty result.
    const auto batch = company::get_quote_batch({"ABC", "a b", "abc", "ABC"}, "json");
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].first, "ABC");
    EXPECT_EQ(batch[1].first, "a b");
    EXPECT_EQ(batch[2].first, "abc");
    ASSERT_TRUE(batch[0].second && batch[0].second->is_json());
    EXPECT_FALSE(batch[1].second);
    EXPECT_TRUE(batch[2].second);
    EXPECT_EQ(server().requests_to("/company/ABC").size(), 3u);  // the repeat is fetched again
    EXPECT_EQ(lines(), (std::vector<LogLine>{
                           info("Fetching quote data for ABC"), info("Successfully fetched quote data for ABC"),
                           error("Invalid symbol: a b"),
                           info("Fetching quote data for ABC"), info("Successfully fetched quote data for ABC"),
                           info("Fetching quote data for ABC"), info("Successfully fetched quote data for ABC")}));

    // The repeated symbol holds the later result.
    server().route("GET", "/company/ABC", Reply::html("down", 503));
    // A symbol that cannot be fetched is not left out either: three symbols with one repeat still
    // give two entries, and a caller has to test each result before using it.
    const auto again = company::get_quote_batch({"ABC", "DEF", "ABC"});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[0].second);
}

// A label needs both its side and its measure: "Bid", "Volume" or "Ask Vol." alone matches
// nothing. Bid is tried before ask, so "Bid/Ask Price" counts as a bid price. A table row
// overrides a statistic item, as when 11 replaces 10.
TEST(CompanyReaders, BidAskRules) {
    // A key's place comes from its first match and its value from the last. In the case with "Bid
    // Price" around a nested table, the outer table gives bid price 1, ask volume 2, ask price 3
    // and ask volume 4; the nested table is then read by itself and sets ask volume back to 2.
    // When nothing matches, the four keys come back empty, whereas a match with an unreadable
    // value gives just its own key.
    const struct {
        const char* name;
        std::string body;
        Value::Map expected;
    } cases[] = {
        {"a table row wins over a statistic item",
         stats_item("Bid Price", "10") + "<table><tr><td>Bid Price</td><td>11</td></tr></table>",
         {{"BID_PRICE", Value(11)}}},
        {"the last matching row wins, in its key's first place",
         "<table><tr><th>Ask Price</th><td>1</td></tr><tr><th>BID VOLUME</th><td>2</td></tr>"
         "<tr><td>ask price</td><td>3.5</td></tr></table>",
         {{"ASK_PRICE", Value(3.5)}, {"BID_VOLUME", Value(2)}}},
        {"bid before ask", stats_item("Bid/Ask Price", "7"), {{"BID_PRICE", Value(7)}}},
        {"an unread value still counts as found", stats_item("Bid Price", "N/A"), {{"BID_PRICE", Value()}}},
        {"half a label, a short row, an empty cell",
         stats_item("Bid", "1") + stats_item("Volume", "2") + stats_item("Ask Vol.", "3") +
             "<table><tr><td>Bid Price</td></tr><tr><td></td><td>4</td></tr><tr><td>Ask Price</td><td> </td></tr></table>",
         {{"BID_PRICE", Value()}, {"ASK_PRICE", Value()}, {"BID_VOLUME", Value()}, {"ASK_VOLUME", Value()}}},
        {"nested tables visit their rows again",
         "<table><tr><td><table><tr><td>Ask Volume</td><td>1,000</td></tr></table></td><td>x</td></tr></table>",
         {{"ASK_VOLUME", Value(1000)}}},
        {"a nested table's row takes its key's place where the page shows it, and has the last word being read "
         "again with its own table",
         "<table><tr><td>Bid Price<table><tr><td>Ask Volume</td><td>2</td></tr></table></td><td>1</td></tr>"
         "<tr><td>Ask Price</td><td>3</td></tr><tr><td>Ask Volume</td><td>4</td></tr></table>",
         {{"BID_PRICE", Value(1)}, {"ASK_VOLUME", Value(2)}, {"ASK_PRICE", Value(3)}}},
        {"a later table has the last word over a table nested in an earlier one",
         "<div><table><tr><td>x<table><tr><td>Bid Price</td><td>1</td></tr></table></td></tr></table></div>"
         "<table><tr><td>Bid Price</td><td>5</td></tr></table>",
         {{"BID_PRICE", Value(5)}}},
        {"a row's cells are its own: a nested table's cells are no second cell of the row around it",
         "<table><tr><th>Bid Price<table><tr><td>note</td></tr></table></th></tr></table>",
         {{"BID_PRICE", Value()}, {"ASK_PRICE", Value()}, {"BID_VOLUME", Value()}, {"ASK_VOLUME", Value()}}},
    };
    for (const auto& c : cases) {
        const auto got = company::detail::_extract_bid_ask_data(doc(c.body));
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(Value(*got), Value(c.expected)) << c.name;
        ASSERT_EQ(got->size(), c.expected.size()) << c.name;
        // Compares the keys by position, so the order is checked whatever the comparison of whole
        // maps makes of it. The size assertion above keeps the index in range.
        for (std::size_t i = 0; i < got->size(); ++i) EXPECT_EQ((*got)[i].first, c.expected[i].first) << c.name;
    }
}

TEST(CompanyReaders, AdditionalItems) {
    // Items count only inside one of the quote sections, so "Outside" is passed over although its
    // classes are those of an item, and "Lot" is dropped for want of a value. Labels keep their
    // letter case here: "P/E" and "p/e" are two entries, and the second "P/E" puts 9 in the place
    // of the first.
    const auto got = company::detail::_extract_additional_quote_data(doc(R"(
        <div class="quote-section">
          <div class="data-item"><span class="label">Yield</span><span class="value">4.5 %</span></div>
          <div class="data-item"><span class="label">Rank</span><span class="value">#3</span></div>
          <div class="data-item"><span class="label">Rating</span><span class="value">-</span></div>
          <div class="data-item"><span class="label">Lot</span></div>
        </div>
        <div class="trading-info">
          <div class="stat"><span class="stat-label">P/E</span><span class="stat-value">8.5</span></div>
          <div class="stat"><span class="stat-label">p/e</span><span class="stat-value">x²</span></div>
          <div class="stat"><span class="stat-label">P/E</span><span class="stat-value">9</span></div>
        </div>
        <div class="metric"><span class="metric-label">Outside</span><span class="metric-value">1</span></div>)"));
    ASSERT_TRUE(got);
    // Digits that do not form a number, as in "#3", give an empty value, while "-" has none and
    // stays a text. The raised two in "x²" is treated like a digit: the value is empty and not the
    // text.
    const Value::Map expected{{"Yield", Value(4.5)}, {"Rank", Value()}, {"Rating", Value("-")},
                              {"P/E", Value(9)},     {"p/e", Value()}};
    EXPECT_EQ(Value(*got), Value(expected));
    // An item without a value gives no result, the same as a page without a section. The bid/ask
    // reader differs: it hands back its four keys with empty values.
    EXPECT_FALSE(company::detail::_extract_additional_quote_data(
        doc(R"(<div class="market-data"><div class="metric"><span class="metric-label">A</span></div></div>)")));
    EXPECT_FALSE(company::detail::_extract_additional_quote_data(doc("<p>nothing</p>")));
}
