// One helper of each module's detail namespace, called the way a user's program calls it: through the
// installed headers and the shared library alone. A helper the library does not export fails the
// link; one that is exported but reads wrongly fails its row.
#include <halvane/halvane.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace ep = halvane::endpoints;
using halvane::Json;
using halvane::frame::DataFrame;
using halvane::frame::Value;

// The table as text: the index name and the columns, then one line per row, label first; a missing
// table as "none".
std::string text(const DataFrame& df) {
    // An index without a name gives an empty first field, so the expected text of such a table
    // starts with a bare bar.
    std::string out = fmt::format("{}|", df.index().name() ? *df.index().name() : "");
    for (const auto& c : df.columns()) out += c + "|";
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
        // Cells and labels go through the library's own formatters, so a row checks how a value
        // prints along with what the helper returned: a missing cell reads None.
        out += fmt::format("\n{}|", df.index().label(r));
        for (const auto& c : df.columns()) out += fmt::format("{}|", df.column(c).at(r));
    }
    return out;
}
// Parsers that may find nothing return an optional. An absent table reads "none", which no table's
// text can equal because that contains at least one bar.
std::string text(const std::optional<DataFrame>& df) { return df ? text(*df) : "none"; }
std::string text(const std::optional<Value::Map>& map) { return map ? Value(*map).repr() : "none"; }

halvane::html::Document page(std::string_view body) { return halvane::html::parse(body); }

// The closes run 1, 2, 3 up to rows, so that an average over them can be worked out by hand.
DataFrame closes(int rows) {
    std::vector<std::vector<Value>> cells;
    for (int i = 0; i < rows; ++i) cells.push_back({Value(static_cast<double>(i + 1))});
    return DataFrame::from_rows(cells, {"CLOSE"});
}

// The name serves the failure report alone. The call turns whatever its helper returns into text,
// which lets helpers of very different types share one list.
struct Case {
    const char* helper;
    std::function<std::string()> call;
    std::string expected;
};

// The list is built on the first call and kept. Building it runs no helper; the lambdas wait for
// call_module_helpers, where what they throw is caught.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"analysis::insights::detail::_require_frame_mapping",
         [] {
             try {
                 // The null table has to raise a TypeError that names its key. Coming back
                 // normally gives "no error", which fails the row.
                 halvane::analysis::insights::detail::_require_frame_mapping({{"ABC", nullptr}}, "f", "p");
                 return std::string("no error");
             } catch (const halvane::TypeError& e) {
                 return std::string(e.what());
             }
         },
         "f(): p values must be DataFrames; these are not: ['ABC']"},
        {"analysis::stats::detail::_get_price_column",
         [] {
             // The column is found whatever its case, and the name comes back as the table spells
             // it: Close, not CLOSE.
             return halvane::analysis::stats::detail::_get_price_column(
                 DataFrame::from_rows({{Value(1.0), Value(2.0)}}, {"OPEN", "Close"}));
         },
         "Close"},
        {"core::cache::detail::GLOBAL_CACHE",
         [] {
             // Written through the public function and read through the detail accessor: both have
             // to reach the same cache, or the row reads "none".
             halvane::core::cache::cache_set("consumer", std::make_shared<const std::string>("kept"), std::nullopt);
             const auto kept = halvane::core::cache::detail::GLOBAL_CACHE().get<std::string>("consumer");
             return kept ? *kept : std::string("none");
         },
         "kept"},
        {"core::fetchers::detail::_form_text",
         [] {
             // The year is passed first but the symbol is expected first, so the text does not
             // depend on the order in which the fields were given.
             return halvane::core::fetchers::detail::_form_text({{"year", std::int64_t{2025}}, {"symbol", "abc"}});
         },
         "[('symbol', 'abc'), ('year', 2025)]"},
        {"core::http::detail::_session_headers",
         [] {
             // The name is returned instead of the value, so the row does not hang on what the
             // header says, just on its being there and not empty.
             for (const auto& [name, value] : halvane::core::http::detail::_session_headers())
                 if (name == "User-Agent") return std::string(value.empty() ? "empty" : "User-Agent");
             return std::string("no User-Agent");
         },
         "User-Agent"},
        {"core::parsers::detail::_overview_rows",
         [] {
             // Both rows count as matched, but the second has a single cell and no code, so it
             // gives no entry. The six cells include the one with the code, whose outer blanks are
             // trimmed.
             const auto soup = page(
                 "<table class=tbl><tbody><tr><td><b> BRV100 </b></td><td data-order=2>2</td>"
                 "<td>1</td><td>1.5</td><td>0.5</td><td>50</td></tr><tr><td>no code</td></tr>"
                 "</tbody></table>");
             const auto read = halvane::core::parsers::detail::_overview_rows(soup.root());
             std::string out = fmt::format("{} matched", read.matched);
             for (const auto& row : read.rows) out += fmt::format(", {} of {} cells", row.code, row.cells.size());
             return out;
         },
         "2 matched, BRV100 of 6 cells"},
        {"endpoints::announcements::detail::_parse_announcements_html",
         [] {
             // The symbol is put in capitals and joined with the date as a two-part label. The
             // panel has no heading, yet the section reads Financial Results, and the relative
             // link is completed to a full address.
             return text(ep::announcements::detail::_parse_announcements_html(
                 page("<div class=tabs__panel><table class=tbl><tbody><tr><td>Jan 2, 2025</td><td>Board meeting</td>"
                      "<td><a href=\"/files/a.pdf\" target=\"_blank\">PDF</a></td></tr></tbody></table></div>"),
                 "abc"));
         },
         "SYMBOL|TITLE|SECTION|IMAGE_LINK|PDF_LINK|\n"
         "['ABC', 'Jan 2, 2025']|Board meeting|Financial Results|None|https://portal.orlith.exchange/files/a.pdf|"},
        {"endpoints::benchdossier::detail::_extract_range_from_text",
         [] {
             // The two ends are parted by a long dash and the current price stands in brackets. If
             // the brackets were not read, -1 would appear in its place and fail the row.
             const auto range = ep::benchdossier::detail::_extract_range_from_text("90.00 \u2014 110.00 (101.5)");
             return range ? fmt::format("{} {} {}", range->low, range->high, range->current.value_or(-1))
                          : std::string("none");
         },
         "90 110 101.5"},
        {"endpoints::benchglance::detail::get_numeric_value",
         [] {
             // The cell's text is no number, so -12.5 can only come from the data-order attribute.
             const auto soup = page("<table><tr><td data-order=\"-12.5\">x</td></tr></table>");
             const auto cell = soup.select_one("td");
             const auto number = cell ? ep::benchglance::detail::get_numeric_value(*cell) : std::nullopt;
             return number ? fmt::format("{}", *number) : std::string("none");
         },
         "-12.5"},
        {"endpoints::bidladder::detail::_parse_symbols_html",
         [] {
             // The page has no Tag column; the parser adds one, empty for a symbol without a tag.
             // The index has no name and counts from 0.
             return text(ep::bidladder::detail::_parse_symbols_html(
                 page("<table><tr><th>Symbol</th><th>Name</th></tr>"
                      "<tr><td data-search=\"AAA\">AAA</td><td>Aaa Ltd</td></tr></table>")));
         },
         "|Symbol|Name|Tag|\n0|AAA|Aaa Ltd||"},
        {"endpoints::charts::detail::_add_technical_indicators",
         [] {
             // A 20-row average needs 20 closes, so row 18 is still NaN and row 19 is the first
             // with a value: (1 + 20) / 2 = 10.5. SMA_50 is added as a column although 25 rows
             // never fill its window.
             auto df = closes(25);
             ep::charts::detail::_add_technical_indicators(df);
             return fmt::format("{} {} {}", fmt::join(df.columns(), ","), df.column("SMA_20").at(18),
                                df.column("SMA_20").at(19));
         },
         "CLOSE,SMA_20,SMA_50,EMA_12,EMA_26,RSI NaN 10.5"},
        {"endpoints::clearroster::detail::_parse_index_memberships",
         [] {
             // Both the comma and the word "and" part the names, and the result comes back sorted,
             // not in the order of the text.
             return fmt::format(
                 "{}",
                 fmt::join(ep::clearroster::detail::_parse_index_memberships(Value("HLM30, BRV100 and ALLCAP")), ","));
         },
         "ALLCAP,BRV100,HLM30"},
        {"endpoints::company::detail::_extract_bid_ask_data",
         [] {
             // The label turns into a key in capitals with an underscore and the text 12.50 into a
             // number. The page shows no ask price, and the map then has no entry for it.
             return text(ep::company::detail::_extract_bid_ask_data(
                 page("<div class=stats_item><div class=stats_label>Bid Price</div>"
                      "<div class=stats_value>12.50</div></div>")));
         },
         "{'BID_PRICE': 12.5}"},
        {"endpoints::dividends::detail::_parse_dividend_summary",
         [] {
             // Name and value share one text in each box and have to be split there. The values
             // stay text, with the percent sign kept.
             return text(ep::dividends::detail::_parse_dividend_summary(
                 page("<div class=grid><div>Dividend Yield 4.5%</div><div>Payout Frequency Annual</div></div>")));
         },
         "|Dividend Yield|Payout Frequency|\n0|4.5%|Annual|"},
        {"endpoints::faultroster::detail::_categorize_market_cap",
         [] { return ep::faultroster::detail::_categorize_market_cap(Value(150000000.0)); }, "Mid Cap"},
        {"endpoints::firmbasics::detail::_parse_fundamentals_html",
         [] {
             // The description is filed under a three-part label of symbol, section and item, with
             // the symbol in capitals.
             return text(ep::firmbasics::detail::_parse_fundamentals_html(
                 page("<div id=profile><div class=\"profile__item profile__item--decription\"><p>Makes cement."
                      "</p></div></div>"),
                 "abc"));
         },
         "SYMBOL|VALUE|\n['ABC', 'Profile', 'Business Description']|Makes cement.|"},
        {"endpoints::historical::detail::_generate_date_range",
         [] {
             using namespace std::chrono;
             std::string out;
             // The range runs from the 20th to the 3rd, so stepping by whole months from the start
             // date would pass the end and lose January. Every month touched is expected once; the
             // days are not printed and so not checked.
             for (const auto& d :
                  ep::historical::detail::_generate_date_range(2024y / November / 20, 2025y / January / 3))
                 out += fmt::format("{:04}-{:02} ", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
             return out;
         },
         "2024-11 2024-12 2025-01 "},
        {"endpoints::historical::detail::_parse_html_table and _preprocess_data",
         [] {
             // One table stands for one month's page. It has no header row, so the columns are
             // told by their place.
             const auto month = [](const char* rows) {
                 return ep::historical::detail::_parse_html_table(page(std::string("<table>") + rows + "</table>"));
             };
             // The rows are newest first, as opposed to the result, and "1,000" has to lose its
             // comma to become a number.
             const auto jan = month(
                 "<tr><td>Jan 3, 2025</td><td>1</td><td>2</td><td>0.5</td><td>1.5</td><td>1,000</td></tr>"
                 "<tr><td>Jan 2, 2025</td><td>1</td><td>2</td><td>0.5</td><td>1.25</td><td>900</td></tr>");
             const auto feb =
                 month("<tr><td>Feb 3, 2025</td><td>2</td><td>3</td><td>1.5</td><td>2.5</td><td>800</td></tr>");
             // February comes before January, with an empty table between them. The result is in
             // order of date across the months, and the empty table adds neither rows nor columns.
             return text(ep::historical::detail::_preprocess_data({feb, DataFrame(), jan}));
         },
         "TIME|OPEN|HIGH|LOW|CLOSE|VOLUME|\n2025-01-02|1|2|0.5|1.25|900|\n2025-01-03|1|2|0.5|1.5|1000|\n"
         "2025-02-03|2|3|1.5|2.5|800|"},
        {"endpoints::indices::detail::_parse_benchroster_html",
         [] {
             // The header "Change (%)" is renamed to %CHANGE, and "-1.5%" and "1,200" become
             // numbers. Columns that the page does not have are added and filled with zero, not
             // None.
             return text(ep::indices::detail::_parse_benchroster_html(
                 page("<table><tr><th>Symbol</th><th>Name</th><th>Change (%)</th><th>Volume</th></tr>"
                      "<tr><td>ABC</td><td>Abc</td><td>-1.5%</td><td>1,200</td></tr></table>"),
                 "BRV100"));
         },
         "SYMBOL|NAME|%CHANGE|VOLUME|LCP|CURRENT|CHANGE|IDX_WTG|IDX_POINT|FREE_FLOAT|MARKET_CAP|\n"
         "ABC|Abc|-1.5|1200|0.0|0.0|0.0|0.0|0.0|0|0.0|"},
        {"endpoints::performers::detail::_parse_performers_data",
         [] {
             // Fields absent from the record become None columns, and the category is the text
             // passed in, unchanged.
             return text(ep::performers::detail::_parse_performers_data(
                 Json::parse(R"({"data": [{"SYMBOL": "ABC", "PRICE": 10.5}]})"), "active"));
         },
         "SYMBOL|PRICE|CHANGE|VOLUME|CATEGORY|\nABC|10.5|None|None|active|"},
        {"endpoints::pricetrail::detail::_parse_intraday_data",
         [] {
             // 2025-03-03 10:00:00 and 09:00:00 in the exchange's time (UTC+4), newest first; the second
             // lies before the market opens.
             const std::int64_t ten = 1740960000 + 6 * 3600;
             // The first stamp is 06:00 UTC, which four hours ahead reads 10:00. The 09:00 trade
             // is dropped, so one row remains. The symbol is kept as given, in small letters.
             return text(ep::pricetrail::detail::_parse_intraday_data(
                 Json{{"data", Json::array({Json::array({ten, 10.5, 100}), Json::array({ten - 3600, 10.0, 50})})}},
                 "abc"));
         },
         "DATETIME|PRICE|VOLUME|SYMBOL|\n2025-03-03 10:00:00|10.5|100|abc|"},
        {"endpoints::quote_board::detail::_parse_quote_board_data",
         [] {
             // The record has two fields; the other price columns and the volume are still
             // expected, as None, so that callers find the same columns whatever the answer held.
             return text(ep::quote_board::detail::_parse_quote_board_data(
                 Json::parse(R"({"data": [{"SYMBOL": "ABC", "CURRENT": 10.5}]})")));
         },
         "SYMBOL|CURRENT|OPEN|HIGH|LOW|VOLUME|\nABC|10.5|None|None|None|None|"},
        {"endpoints::reports::detail::_parse_reports_html",
         [] {
             // The report type moves into the label beside the symbol, so it is no column of its
             // own, and the relative link is completed to a full address.
             return text(ep::reports::detail::_parse_reports_html(
                 page("<table class=tbl><tbody><tr><td>Annual</td><td>2024-12-31</td><td>2025-03-01</td>"
                      "<td><a href=\"/r/1.pdf\">PDF</a></td></tr></tbody></table>"),
                 "abc"));
         },
         "SYMBOL|PERIOD_ENDED|POSTING_DATE|PDF_LINK|\n"
         "['ABC', 'Annual']|2024-12-31|2025-03-01|https://portal.orlith.exchange/r/1.pdf|"},
        {"endpoints::sectors::detail::_parse_sector_summary_data",
         [] {
             // The code is a quoted string and must stay text, or its leading zero would be lost.
             // Columns the record lacks follow the ones it has, filled with None.
             return text(ep::sectors::detail::_parse_sector_summary_data(
                 Json::parse(R"({"data": [{"SECTOR_CODE": "0801", "ADVANCES": 3}]})")));
         },
         "SECTOR_CODE|ADVANCES|SECTOR_NAME|DECLINES|TURNOVER|\n0801|3|None|None|None|"},
        {"endpoints::snapshot::detail::_parse_snapshot_value",
         [] { return ep::snapshot::detail::_parse_snapshot_value("52-Week Range", "90.5 - 110.25").repr(); },
         "[90.5, 110.25]"},
        {"ticker::detail::_drop_symbol_column",
         [] {
             // Setting the index from KEY and then renaming it leaves an index and a column that
             // are both called SYMBOL. The helper has to drop the column and keep the index.
             const auto df =
                 DataFrame::from_rows({{Value("ABC"), Value("ABC"), Value(4.5)}}, {"KEY", "SYMBOL", "Dividend Yield"})
                     .set_index("KEY")
                     .set_index_names({"SYMBOL"});
             return text(halvane::ticker::detail::_drop_symbol_column(df));
         },
         "SYMBOL|Dividend Yield|\nABC|4.5|"},
        {"frame::detail::format_timedelta",
         [] { return halvane::frame::detail::format_timedelta(halvane::frame::detail::span_of(90, 60'000'000'000)); },
         "0 days 01:30:00"},
        {"frame::detail::cell_text", [] { return halvane::frame::detail::cell_text(Value(0.25)); }, "0.25"},
    };
    return all;
}

}  // namespace

// Each helper that did not give its result, on the error output; the number of them.
int call_module_helpers() {
    int failed = 0;
    for (const auto& c : cases()) {
        std::string got;
        // Each call has its own try, so one helper that throws does not keep the rest from being
        // tried.
        try {
            got = c.call();
        } catch (const std::exception& e) {
            // The exception's text takes the place of the result. No expected text starts with
            // "threw:", so such a row counts as failed and the report shows why.
            got = std::string("threw: ") + e.what();
        }
        // The comparison is exact, so column order, number format and closing bars all matter.
        // Expected and actual text go out on lines of their own because many of them span several
        // lines.
        if (got != c.expected) {
            std::cerr << c.helper << ": expected\n" << c.expected << "\ngot\n" << got << '\n';
            ++failed;
        }
    }
    // main returns 1 unless this is 0, so a single failed row fails the program.
    return failed;
}
