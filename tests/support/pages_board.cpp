/*
 * Turns the sample market into the quote-board page and serves it. board_rows reduces each
 * company's history to one row of numbers, quote_board_page writes the rows as table cells, and
 * document() adds the page around them. Missing figures travel as NaN or an empty optional and
 * become "-" only when written.
 */
#include "support/pages_board.hpp"

#include "support/pages.hpp"

#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <cmath>

namespace halvane::testing::pages {

namespace {

std::string price(double value) { return std::isnan(value) ? "-" : util::format_grouped(value, 2); }

}  // namespace

std::vector<BoardRow> board_rows(const SampleMarket& market) {
    std::vector<BoardRow> rows;
    for (const auto& c : market.companies()) {
        // A company without sessions gets no row; back() below needs at least one bar.
        if (c.history.empty()) continue;
        const DailyBar& last = c.history.back();
        // With a single session there is no earlier close, so that session's open stands in for
        // it.
        const double lcp = c.history.size() > 1 ? c.history[c.history.size() - 2].close : last.open;
        rows.push_back({c.symbol, c.status, market.sector_name(c.sector), c.listed_in, lcp, last.open, last.high,
                        last.low, last.close, last.volume});
    }
    return rows;
}

std::string board_symbol_cell(const std::string& symbol, const std::string& status,
                              const std::optional<std::string>& title) {
    // The attribute brings its own leading space, so leaving the title out leaves no gap in the
    // tag.
    const std::string title_attr = title ? fmt::format(R"( data-title="{}")", *title) : std::string();
    std::string cell = fmt::format(
        R"(<td data-search="{0}"><a class="tbl__symbol" href="/company/{0}"{1}><strong>{0}</strong></a>)", symbol,
        title_attr);
    if (!status.empty()) cell += fmt::format(R"(<div class="tag">{}</div>)", status);
    return cell + "</td>";
}

std::string quote_board_page(const std::vector<BoardRow>& rows) {
    std::string body =
        "<table class=\"tbl\" id=\"market-watch\">\n<thead><tr><th>SYMBOL</th><th>SECTOR</th><th>LISTED IN</th>"
        "<th>LCP</th><th>OPEN</th><th>HIGH</th><th>LOW</th><th>CURRENT</th><th>CHANGE</th><th>CHANGE (%)</th>"
        "<th>VOLUME</th></tr></thead>\n<tbody>\n";
    // A rough size per row that only saves reallocations; longer rows still fit.
    body.reserve(body.size() + rows.size() * 520);
    for (const auto& r : rows) {
        const double change = r.current - r.lcp;
        // A zero lcp would divide by zero, so the percentage becomes NaN and is written as "-".
        // With lcp 80 and current 82 the cells read 2.00 and 2.50%.
        const double percent = r.lcp != 0 ? change / r.lcp * 100.0 : std::nan("");
        body += "<tr>" + board_symbol_cell(r.symbol, r.status);
        // Ten cells follow the symbol cell, in the order of the eleven captions above.
        body += fmt::format(
            "<td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
            "<td>{}</td></tr>\n",
            r.sector, r.listed_in, price(r.lcp), price(r.open), price(r.high), price(r.low), price(r.current),
            price(change), std::isnan(percent) ? "-" : util::format_fixed(percent, 2) + "%",
            r.volume ? util::format_grouped(static_cast<double>(*r.volume), 0) : "-");
    }
    body += "</tbody>\n</table>";
    return document("Market Watch", body);
}

// The page is rendered once, here, so later changes to the market do not show in it.
void install_board_routes(FixtureServer& server, const SampleMarket& market) {
    const std::string page = quote_board_page(board_rows(market));
    server.route("GET", "/market-watch", Reply::html(page));
}

}  // namespace halvane::testing::pages
