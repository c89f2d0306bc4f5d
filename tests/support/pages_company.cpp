/*
 * Writes a company's quote, reports and dividend pages, and makes up the content for them from the
 * sample market. A request runs through three steps: a route handler finds the company by the
 * symbol in the path, a sample_ function fills a plain struct, and the matching _page function
 * renders it as HTML. The structs hold raw text, which is escaped once, at rendering, so content
 * must not be escaped beforehand. Figures come from the price history, from fixed values and from
 * a hash of the symbol, never from a clock or a random source, so the same market gives the same
 * pages.
 */
#include "support/pages_company.hpp"

#include "support/markup.hpp"
#include "support/pages.hpp"

#include "halvane/frame/datetime.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace halvane::testing::pages {

namespace {

using util::format_grouped;

std::string stats_items(const std::vector<Item>& items) {
    std::string out;
    for (const auto& [label, value] : items)
        out += fmt::format("<div class=\"stats_item\"><div class=\"stats_label\">{}</div><div class=\"stats_value\">{}</div></div>\n",
                           escaped(label), escaped(value));
    return out;
}

// The three class names go into the markup as they are, so they must be plain literals; only
// labels and values are escaped. The space between the spans keeps label and value apart when a
// reader takes the text of the whole item.
std::string quote_items(const std::vector<Item>& items, std::string_view item, std::string_view label_class,
                        std::string_view value_class) {
    std::string out;
    for (const auto& [label, value] : items)
        out += fmt::format("<div class=\"{}\"><span class=\"{}\">{}</span> <span class=\"{}\">{}</span></div>\n", item,
                           label_class, escaped(label), value_class, escaped(value));
    return out;
}

// The empty first cell stands above the column of row labels that table_rows writes, so four
// headers give five cells.
std::string head_row(const std::vector<std::string>& headers) {
    std::string out = "<thead><tr><th></th>";
    for (const auto& h : headers) out += "<th>" + escaped(h) + "</th>";
    return out + "</tr></thead>";
}

// Rows are not padded: a row with fewer cells than the head has captions stays short.
std::string table_rows(const std::vector<TableRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += "<tr><td>" + escaped(row.first) + "</td>";
        for (const auto& cell : row.cells) out += "<td>" + escaped(cell) + "</td>";
        out += "</tr>\n";
    }
    return out;
}

// The links are put together from literal tags and escaped values, so they are inserted as they
// stand; escaping them again would show the tags as text. An announcement with neither image nor
// document keeps its third cell, empty, so that the row still matches the three captions. The
// image link has no href, only data-images.
std::string announcement_rows(const std::vector<Announcement>& rows) {
    std::string out;
    for (const auto& a : rows) {
        std::string links;
        if (a.image) links += "<a class=\"tbl__image\" data-images=\"" + escaped(*a.image) + "\">Image</a> ";
        if (a.href) links += "<a href=\"" + escaped(*a.href) + "\" target=\"_blank\">PDF</a>";
        out += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n", escaped(a.date), escaped(a.title), links);
    }
    return out;
}

// Matched by position with CompanyPage::announcements: the first list is written as the first
// panel, and so on.
const char* const kPanelNames[] = {"Financial Results", "Board Meetings", "Others"};

// A stable number per symbol, for figures that do not come from prices.
std::uint64_t seed_of(const std::string& symbol) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : symbol) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

// The timestamp is built in nanoseconds, so the product fits 64 bits only up to about 9.2 billion
// seconds. Month and day are padded to two digits, as in 2024-03-05.
std::string date_text(std::int64_t seconds) {
    const auto d = frame::date_parts(frame::Timestamp{seconds * 1'000'000'000, {}});
    return fmt::format("{}-{:02d}-{:02d}", d.year, d.month, d.day);
}

int year_of(std::int64_t seconds) { return frame::date_parts(frame::Timestamp{seconds * 1'000'000'000, {}}).year; }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// signed char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Sections are written in a fixed order, and most containers appear even when their list is empty;
// the description, the people, the address and the website are left out when absent. Each block
// closes its own elements, and the outermost div is closed together with the ratios table at the
// end.
std::string company_page(const CompanyPage& page) {
    std::string body = "<div class=\"company\">\n<div class=\"company__header\"><h1>" + escaped(page.name) + "</h1></div>\n";

    body += "<div class=\"tabs\">\n";
    for (const auto& tab : page.tabs) {
        // A tab without a name gets no data-name attribute at all, which a reader can tell from an
        // empty one.
        const std::string name = tab.name.empty() ? "" : " data-name=\"" + escaped(tab.name) + "\"";
        body += "<div class=\"tabs__panel\"" + name + "><div class=\"stats\">\n" + stats_items(tab.items) + "</div></div>\n";
    }
    body += "</div>\n";

    body += "<div class=\"quote-sections\">\n<div class=\"market-data\">\n" +
            quote_items(page.market_data, "metric", "metric-label", "metric-value") + "</div>\n<div class=\"trading-info\">\n" +
            quote_items(page.trading_info, "stat", "stat-label", "stat-value") + "</div>\n</div>\n";

    body += "<table class=\"bid-ask\"><tbody>\n";
    for (const auto& [label, value] : page.bid_ask) body += "<tr><th>" + escaped(label) + "</th><td>" + escaped(value) + "</td></tr>\n";
    body += "</tbody></table>\n";

    body += "<div class=\"announcements tabs\">\n";
    for (std::size_t i = 0; i < page.announcements.size(); ++i) {
        // Lists beyond the named ones are numbered from one by position, so a fourth list becomes
        // "Panel 4".
        const std::string name = i < std::size(kPanelNames) ? kPanelNames[i] : fmt::format("Panel {}", i + 1);
        body += "<div class=\"tabs__panel\" data-name=\"" + name +
                "\"><table class=\"tbl\"><thead><tr><th>Date</th><th>Title</th><th>Document</th></tr></thead><tbody>\n" +
                announcement_rows(page.announcements[i]) + "</tbody></table></div>\n";
    }
    body += "</div>\n";

    body += "<div id=\"profile\">\n";
    if (page.description)
        body += "<div class=\"profile__item--decription\"><h2>Business Description</h2><p>" + escaped(*page.description) + "</p></div>\n";
    body += "<div class=\"profile__items\">\n";
    if (!page.people.empty()) {
        body += "<div class=\"profile__item profile__item--people\"><h3>Key People</h3><table class=\"tbl\"><tbody>\n";
        for (const auto& p : page.people)
            body += "<tr><td><strong>" + escaped(p.title) + "</strong> (since " + escaped(p.since) + ")</td><td>" + escaped(p.name) +
                    "</td></tr>\n";
        body += "</tbody></table></div>\n";
    }
    if (page.address) body += "<div class=\"profile__item\"><h3>Address</h3><p>" + escaped(*page.address) + "</p></div>\n";
    if (page.website)
        body += "<div class=\"profile__item\"><h3>Website</h3><a href=\"" + escaped(*page.website) + "\">" + escaped(*page.website) +
                "</a></div>\n";
    body += "</div>\n</div>\n";

    body += "<div id=\"equity\">\n" + stats_items(page.equity) + "</div>\n";

    body += "<div id=\"financials\"><div class=\"tabs\">\n";
    body += "<div class=\"tabs__panel\" data-name=\"Annual\"><table class=\"tbl\">" + head_row(page.annual_headers) +
            "<tbody>\n" + table_rows(page.annual) + "</tbody></table></div>\n";
    body += "<div class=\"tabs__panel\" data-name=\"Quarterly\"><table class=\"tbl\">" + head_row(page.quarterly_headers) +
            "<tbody>\n" + table_rows(page.quarterly) + "</tbody></table></div>\n";
    body += "</div></div>\n";

    // The head has two captions however many values a ratio has, so a row with four values is
    // wider than its head.
    body += "<div class=\"company__ratios\"><table class=\"tbl\"><thead><tr><th>Ratio</th><th>Values</th></tr></thead><tbody>\n" +
            table_rows(page.ratios) + "</tbody></table></div>\n</div>";
    // The title is escaped here because document() inserts it unchanged.
    return document(escaped(page.name), body);
}

// Fills the page from the last two sessions, the price window, the intraday trades and the
// symbol's seed. The history must hold at least one bar, since the last one is read without a
// check.
CompanyPage sample_company_page(const Company& c, const SampleMarket& market) {
    CompanyPage page;
    page.name = c.name;
    const std::uint64_t seed = seed_of(c.symbol);
    const DailyBar& last = c.history.back();
    // With one bar the last session serves as its own predecessor, so the change comes out as
    // zero.
    const DailyBar& before = c.history.size() > 1 ? c.history[c.history.size() - 2] : last;
    double year_low = last.low, year_high = last.high;
    // Covers at most the last 250 bars: with 300 bars it starts at index 50, with 100 at index 0.
    // The test on the size comes before the subtraction because the unsigned difference would wrap
    // round on a shorter history.
    for (std::size_t i = c.history.size() > 250 ? c.history.size() - 250 : 0; i < c.history.size(); ++i) {
        year_low = std::min(year_low, c.history[i].low);
        year_high = std::max(year_high, c.history[i].high);
    }
    // Between 50 and 449 million shares, in whole millions, fixed for each symbol. A seed whose
    // remainder is 25 gives 75 million.
    const double shares = 50'000'000.0 + static_cast<double>(seed % 400) * 1'000'000.0;
    const double change = last.close - before.close;

    // The circuit breaker spans ten percent either side of the previous close: 100.00 gives 90.00
    // to 110.00. It is joined by a spaced em dash, while the 52-week range uses a hyphen, so a
    // reader of these pages meets both separators.
    page.tabs.push_back({"REG",
                         {{"Open", format_grouped(last.open)},
                          {"High", format_grouped(last.high)},
                          {"Low", format_grouped(last.low)},
                          {"LCP", format_grouped(before.close)},
                          {"Volume", format_grouped(static_cast<double>(last.volume), 0)},
                          {"Change", util::format_fixed(change, 2)},
                          {"Circuit Breaker", format_grouped(before.close * 0.9) + " \u2014 " + format_grouped(before.close * 1.1)},
                          {"52-Week Range", format_grouped(year_low) + " - " + format_grouped(year_high)},
                          {"P/E Ratio (TTM)", "-"}}});
    // Average price weighted by volume: 100 shares at 10 and 300 at 12 give 4,600 / 400 = 11.50.
    // Without any traded volume the divisor stays zero and the item is written as "-".
    double vwap_num = 0, vwap_den = 0;
    for (const auto& t : c.intraday) {
        vwap_num += t.price * static_cast<double>(t.volume);
        vwap_den += static_cast<double>(t.volume);
    }
    page.tabs.push_back({"Intraday",
                         {{"Last", format_grouped(last.close)},
                          {"Day Range", format_grouped(last.low) + " \u2014 " + format_grouped(last.high)},
                          {"Change", util::format_fixed(before.close != 0 ? change / before.close * 100 : 0, 2) + "%"},
                          {"Ticks", format_grouped(static_cast<double>(c.intraday.size()), 0)},
                          {"VWAP", vwap_den > 0 ? format_grouped(vwap_num / vwap_den) : "-"}}});

    // The market cap is the same product of shares and last close as in the equity section below,
    // so the two sections agree; change them together.
    page.market_data = {{"Market Cap", format_grouped(shares * last.close, 0)},
                        {"Free Float", util::format_fixed(20.0 + static_cast<double>(seed % 50), 2) + "%"},
                        {"Beta", "N/A"}};
    page.trading_info = {{"Turnover", format_grouped(static_cast<double>(last.volume) * last.close, 0)},
                         {"Trades", format_grouped(static_cast<double>(100 + seed % 900), 0)}};
    // Bid and ask lie 0.05 below and above the last close, so the spread is always 0.10.
    page.bid_ask = {{"Bid Price", format_grouped(last.close - 0.05)},
                    {"Bid Volume", format_grouped(static_cast<double>(500 + seed % 5000), 0)},
                    {"Ask Price", format_grouped(last.close + 0.05)},
                    {"Ask Volume", format_grouped(static_cast<double>(700 + seed % 7000), 0)}};

    const int year = year_of(last.date);
    const std::string sym = c.symbol;
    // Counts calendar days back from the last session, not trading days and not days from today:
    // with a last bar on 2024-03-31, day(30) is 2024-03-01.
    const auto day = [&](int back) { return date_text(last.date - static_cast<std::int64_t>(back) * 86'400); };
    // The lists follow the order of kPanelNames. Between them the entries cover all four link
    // cases: image and document, document only, image only, and neither.
    page.announcements = {
        {{day(30), fmt::format("Financial Results for the Year Ended December 31, {}", year - 1),
          fmt::format("{}/{}/results-fy.png", sym, year), fmt::format("/download/document/{}-results-{}.pdf", sym, year - 1)},
         {day(120), fmt::format("Financial Results for the Nine Months Ended September 30, {}", year - 1), std::nullopt,
          fmt::format("/download/document/{}-results-9m-{}.pdf", sym, year - 1)}},
        {{day(40), "Board Meeting to Consider the Annual Accounts", fmt::format("{}/{}/board.png", sym, year), std::nullopt},
         {day(130), "Board Meeting to Consider the Quarterly Accounts", std::nullopt, std::nullopt}},
        {{day(10), "Notice of Annual General Meeting", std::nullopt, fmt::format("/download/document/{}-agm-{}.pdf", sym, year)}},
    };

    page.description = fmt::format("{} is listed on the Orlith exchange in the {} sector.", c.name, market.sector_name(c.sector));
    static const char* const kFirst[] = {"Amina", "Tomas", "Leila", "Jonah", "Sana", "Idris", "Mara", "Yusuf"};
    static const char* const kLast[] = {"Haddad", "Varga", "Okafor", "Lindqvist", "Rahimi", "Moreau", "Castell", "Baig"};
    // The first name comes from the seed's lowest three bits and the last name from the next
    // three. Steps of one and three keep the three people on a page distinct: seed 10 gives first
    // names 2, 3, 4 and last names 1, 4, 7 as indexes.
    const auto person = [&](int k) {
        return std::string(kFirst[(seed + k) % 8]) + " " + kLast[(seed / 8 + k * 3) % 8];
    };
    page.people = {{"CEO", std::to_string(2015 + seed % 8), person(0)},
                   {"Chairperson", std::to_string(2012 + seed % 9), person(1)},
                   {"Company Secretary", std::to_string(2018 + seed % 5), person(2)}};
    page.address = fmt::format("Unit {}, Harbour Road, Orlith City", 1 + seed % 40);
    page.website = "https://www." + lower(sym) + ".example";
    page.equity = {{"Market Cap", format_grouped(shares * last.close, 0)},
                   {"Shares", format_grouped(shares, 0)},
                   {"Free Float", format_grouped(shares * 0.35, 0)}};

    // The four full years before the last session's year, oldest first: a last bar in 2024 gives
    // 2020 to 2023. The quarters are those of the year just before it.
    for (int y = year - 4; y < year; ++y) page.annual_headers.push_back(std::to_string(y));
    for (int q = 1; q <= 4; ++q) page.quarterly_headers.push_back(fmt::format("Q{} {}", q, year - 1));
    const double sales = shares * last.close * 0.4;
    // Makes one cell per header, so a row always lines up with its head. Growth is linear, not
    // compounded: base 100 with step 0.08 gives 100, 108, 116, 124. Values are written without
    // decimals.
    const auto row = [&](const char* metric, double base, const std::vector<std::string>& headers, double step) {
        TableRow r{metric, {}};
        for (std::size_t i = 0; i < headers.size(); ++i) r.cells.push_back(format_grouped(base * (1.0 + step * static_cast<double>(i)), 0));
        return r;
    };
    page.annual = {row("Sales", sales, page.annual_headers, 0.08), row("Profit after Taxation", sales * 0.12, page.annual_headers, 0.1),
                   row("EPS", 12.0 + static_cast<double>(seed % 20), page.annual_headers, 0.05)};
    // A quarter starts from a fourth of the annual base, and 0.03 of sales is the annual 12
    // percent divided by four: annual sales of 1,000 and profit of 120 become 250 and 30.
    page.quarterly = {row("Sales", sales / 4, page.quarterly_headers, 0.02),
                      row("Profit after Taxation", sales * 0.03, page.quarterly_headers, 0.03)};
    // Price to Earnings divides by the base that the annual EPS row starts from, so the two
    // expressions must change together. At a close of 150 and a base of 15 it reads 10.00. Its
    // single value also makes this row shorter than the two margins.
    page.ratios = {{"Gross Profit Margin (%)", {"31.20", "32.85", "30.10", "33.40"}},
                   {"Net Profit Margin (%)", {"11.05", "12.40", "10.75", "12.90"}},
                   {"Price to Earnings", {util::format_fixed(last.close / (12.0 + static_cast<double>(seed % 20)), 2)}}};
    return page;
}

// A report without an href keeps an empty document cell, so each row has four cells.
std::string reports_page(const ReportsPage& page) {
    std::string rows;
    for (const auto& r : page.rows) {
        const std::string link = r.href ? "<a href=\"" + escaped(*r.href) + "\" target=\"_blank\">PDF</a>" : "";
        rows += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n", escaped(r.type), escaped(r.period_ended),
                            escaped(r.posted), link);
    }
    const std::string head = "<thead><tr><th>Type</th><th>Period Ended</th><th>Posting Date</th><th>Document</th></tr></thead>";
    // Both variants hold the same head and rows; without tbody the rows follow the thead directly.
    const std::string table = page.tbody ? "<table class=\"tbl\">" + head + "<tbody>\n" + rows + "</tbody></table>"
                                         : "<table class=\"tbl\">" + head + "\n" + rows + "</table>";
    return document("Financial Reports", "<div class=\"reports\">\n" + table + "\n</div>");
}

// Gives two years with three reports each, newest year first. The links take three forms on
// purpose of coverage: a path from the root, an absolute address and a path relative to the page.
// An annual report is posted in the following year, so 2023-12-31 goes with 2024-03-20. Needs a
// history that is not empty.
ReportsPage sample_reports_page(const Company& c) {
    const int year = year_of(c.history.back().date);
    ReportsPage page;
    for (int y = year - 1; y >= year - 2; --y) {
        page.rows.push_back({"Annual", fmt::format("{}-12-31", y), fmt::format("{}-03-20", y + 1),
                             fmt::format("/download/document/{}-annual-{}.pdf", c.symbol, y)});
        page.rows.push_back({"Quarterly", fmt::format("{}-09-30", y), fmt::format("{}-10-28", y),
                             fmt::format("https://filings.example/{}/{}-q3.pdf", c.symbol, y)});
        page.rows.push_back({"Half Yearly", fmt::format("{}-06-30", y), fmt::format("{}-08-25", y),
                             fmt::format("reports/{}-h1-{}.pdf", c.symbol, y)});
    }
    return page;
}

std::string dividend_page(const DividendPage& page) {
    std::string cards;
    for (const auto& [label, value] : page.cards)
        cards += "<div class=\"card\"><div>" + escaped(label) + "</div><div>" + escaped(value) + "</div></div>\n";
    // With wrapper set, the cards sit one div deeper inside the grid; their own markup does not
    // change.
    std::string body = "<div class=\"dividend\">\n<div class=\"grid\">\n" +
                       (page.wrapper ? "<div class=\"cards\">\n" + cards + "</div>\n" : cards) + "</div>\n";
    // This table comes before the history, so a reader that simply takes the page's first table
    // gets the wrong one.
    if (page.unrelated_table)
        body += "<table class=\"figures\"><tbody><tr><td>Previous Close</td><td>101.25</td></tr>"
                "<tr><td>Market Cap</td><td>4.1B</td></tr></tbody></table>\n";
    body += "<table class=\"history\"><thead><tr><th>Ex-Dividend Date</th><th>Cash Amount</th><th>Record Date</th>"
            "<th>Pay Date</th></tr></thead><tbody>\n";
    // Cells are written as the row holds them, with no check against the four captions.
    for (const auto& row : page.history) {
        body += "<tr>";
        for (const auto& cell : row) body += "<td>" + escaped(cell) + "</td>";
        body += "</tr>\n";
    }
    body += "</tbody></table>\n</div>";
    return document("Dividends", body);
}

DividendPage sample_dividend_page(const Company& c) {
    const std::uint64_t seed = seed_of(c.symbol);
    const int year = year_of(c.history.back().date);
    // From 1.0 to 3.9 in steps of 0.1. The yield counts two such payments against the last close:
    // an amount of 2.0 at a close of 80 gives 5.00%.
    const double amount = 1.0 + static_cast<double>(seed % 30) / 10.0;
    DividendPage page;
    page.cards = {{"Dividend Yield", util::format_fixed(amount * 2 / c.history.back().close * 100, 2) + "%"},
                  {"Annual Dividend", util::format_fixed(amount * 2, 2)},
                  {"Ex-Dividend Date", fmt::format("{}-03-10", year)},
                  {"Payout Frequency", "Semi-Annual"},
                  {"Payout Ratio", util::format_fixed(30.0 + static_cast<double>(seed % 40), 2) + "%"},
                  {"Dividend Growth", util::format_fixed(static_cast<double>(seed % 12), 2) + "%"}};
    // Each pass adds March of year y and then September of the year before, which keeps the eight
    // rows in falling date order: 2024-03-10, 2023-09-08, 2023-03-10 and so on. Using y for both
    // would break that order.
    for (int y = year; y > year - 4; --y) {
        page.history.push_back({fmt::format("{}-03-10", y), util::format_fixed(amount, 2), fmt::format("{}-03-11", y),
                                fmt::format("{}-03-31", y)});
        page.history.push_back({fmt::format("{}-09-08", y - 1), util::format_fixed(amount * 0.9, 2), fmt::format("{}-09-09", y - 1),
                                fmt::format("{}-09-30", y - 1)});
    }
    return page;
}

// The handlers keep a pointer to the market, not a copy, so the market must outlive them. Pages
// are built anew for each request, and a symbol that find() does not know gets the 404 page.
void install_company_routes(FixtureServer& server, const SampleMarket& market) {
    const SampleMarket* m = &market;
    const auto not_found = [] { return Reply::html(document("Not Found", "<p>Not found</p>"), 404); };
    // Paths under this prefix also begin with "/company/", the prefix of the next route, so the
    // two overlap; this narrower one is registered first.
    server.route_prefix("GET", "/company/reports/", [m, not_found](const RecordedRequest& r) {
        const Company* c = m->find(r.path.substr(std::string("/company/reports/").size()));
        return c ? Reply::html(reports_page(sample_reports_page(*c))) : not_found();
    });
    server.route_prefix("GET", "/company/", [m, not_found](const RecordedRequest& r) {
        const Company* c = m->find(r.path.substr(std::string("/company/").size()));
        return c ? Reply::html(company_page(sample_company_page(*c, *m))) : not_found();
    });
    server.route_prefix("GET", "/quote/orlith/", [m, not_found](const RecordedRequest& r) {
        const std::string rest = r.path.substr(std::string("/quote/orlith/").size());
        const std::string suffix = "/dividend/";
        // The symbol stands between prefix and suffix, so a remainder no longer than the suffix
        // has no symbol and is refused; this also keeps the subtraction below from wrapping.
        // "ALPH/dividend/" has 14 characters, and taking off 10 leaves "ALPH".
        if (rest.size() <= suffix.size() || !rest.ends_with(suffix)) return not_found();
        const Company* c = m->find(rest.substr(0, rest.size() - suffix.size()));
        return c ? Reply::html(dividend_page(sample_dividend_page(*c))) : not_found();
    });
}

}  // namespace halvane::testing::pages
