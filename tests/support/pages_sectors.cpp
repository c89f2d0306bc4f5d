/*
 * Derives the sector, performer and bid ladder pages from the market's board rows and writes them
 * as HTML tables. Data goes in two steps: functions taking the market compute plain row structs,
 * and the table and page functions only format them, so a test can pass rows of its own. The small
 * helpers at the top fix how missing numbers and signs look. Routes are registered with pages
 * rendered once, at installation.
 */
#include "support/pages_sectors.hpp"

#include "support/markup.hpp"
#include "support/pages.hpp"

#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace halvane::testing::pages {

namespace {

// NaN stands for a missing price and prints as a dash, while a real zero still prints as a number.
std::string price(double value) { return std::isnan(value) ? "-" : util::format_grouped(value, 2); }
std::string count(std::optional<std::int64_t> value) {
    return value ? util::format_grouped(static_cast<double>(*value), 0) : "-";
}
// Only a positive value needs a sign added, since a negative one brings its own minus and zero
// stays bare: 0.46 gives "+0.46".
std::string signed_fixed(double value) {
    std::string text = util::format_fixed(value, 2);
    if (value > 0) text.insert(text.begin(), '+');
    return text;
}

// A last close of zero would divide by zero, so the result is NaN, which the tables show as a dash
// or leave out. With lcp 6.08 and current 5.62 the change is -0.46 and the result about -7.57.
double percent_change(const BoardRow& r) { return r.lcp != 0 ? (r.current - r.lcp) / r.lcp * 100.0 : std::nan(""); }

}  // namespace

std::vector<SectorTable> sector_tables(const SampleMarket& market) {
    std::vector<SectorTable> tables;
    const auto rows = board_rows(market);
    for (const auto& sector : market.sectors()) {
        // A table is added even when no row matches, so a sector without companies still appears,
        // with no members. Members follow the order of the board rows.
        SectorTable table{sector.code, sector.name, {}};
        for (const auto& row : rows) {
            const Company* company = market.find(row.symbol);
            if (company && company->sector == sector.code) table.members.push_back({row, company->name});
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<SectorSummaryRow> sector_summary_rows(const std::vector<SectorTable>& tables) {
    std::vector<SectorSummaryRow> rows;
    for (const auto& t : tables) {
        int up = 0, down = 0, flat = 0;
        double volume = 0, cap = 0;
        for (const auto& m : t.members) {
            // The conditional below picks which of the three counters to raise, so one member adds
            // to exactly one of them and the counts sum to the number of members.
            const double change = m.row.current - m.row.lcp;
            (change > 0 ? up : change < 0 ? down : flat) += 1;
            const double traded = m.row.volume ? static_cast<double>(*m.row.volume) : 0.0;
            volume += traded;
            // A price of 10.00 with 1,000,000 traded adds 2e9, which shows as "2.00" after the
            // division by 1e9. A member without a volume adds nothing here or to the turnover.
            cap += m.row.current * traded * 200.0;
        }
        rows.push_back({t.code, t.name, std::to_string(up), std::to_string(down), std::to_string(flat),
                        util::format_grouped(volume, 0), util::format_grouped(cap / 1e9, 2)});
    }
    return rows;
}

std::string sector_summary_table(const std::vector<SectorSummaryRow>& rows) {
    std::string out =
        "<table class=\"tbl\" id=\"sector-summary\">\n<thead><tr><th>Sector Code</th><th>Sector Name</th>"
        "<th>Advance</th><th>Decline</th><th>Unchange</th><th>Turnover</th><th>Market Cap. (B)</th></tr></thead>\n"
        "<tbody>\n";
    for (const auto& r : rows)
        out += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                           escaped(r.code), escaped(r.name), escaped(r.advances), escaped(r.declines),
                           escaped(r.unchanged), escaped(r.turnover), escaped(r.market_cap));
    return out + "</tbody>\n</table>";
}

std::string sector_table(const SectorTable& table) {
    std::string out = fmt::format(
        "<table class=\"tbl\">\n<caption>{} {}</caption>\n<thead><tr><th>SYMBOL</th><th>NAME</th><th>LCP</th>"
        "<th>OPEN</th><th>HIGH</th><th>LOW</th><th>CURRENT</th><th>CHANGE</th><th>CHANGE (%)</th><th>VOLUME</th>"
        "</tr></thead>\n<tbody>\n",
        escaped(table.code), escaped(table.name));
    for (const auto& m : table.members) {
        const BoardRow& r = m.row;
        const double percent = percent_change(r);
        // The symbol cell is the first of the ten columns and the format below supplies the other
        // nine, so a change to the header must be matched in both places.
        out += "<tr>" + board_symbol_cell(r.symbol, r.status);
        out += fmt::format(
            "<td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
            "</tr>\n",
            escaped(m.name), price(r.lcp), price(r.open), price(r.high), price(r.low), price(r.current),
            price(r.current - r.lcp), std::isnan(percent) ? "-" : util::format_fixed(percent, 2) + "%",
            count(r.volume));
    }
    return out + "</tbody>\n</table>";
}

std::string sector_summary_page(const std::vector<SectorSummaryRow>& summary, const std::vector<SectorTable>& tables) {
    std::string body = sector_summary_table(summary);
    for (const auto& t : tables) {
        body += '\n';
        body += sector_table(t);
    }
    return document("Sector Summary", body);
}

// A missing volume becomes 0 here, so it ranks last among the most active and prints as "0", not
// as a dash.
PerformerLists performer_lists(const SampleMarket& market, std::size_t count) {
    std::vector<PerformerRow> all;
    for (const auto& r : board_rows(market))
        all.push_back({r.symbol, r.current, r.current - r.lcp, percent_change(r), r.volume.value_or(0)});
    // Takes the rows by value, so filtering and sorting one list leaves the full set intact for
    // the next. Filtering comes before the cut, otherwise unwanted rows could use up places. The
    // stable sort keeps board order among ties, and a list may end up shorter than count.
    const auto first = [&](std::vector<PerformerRow> rows, auto better, auto keep) {
        std::erase_if(rows, [&](const PerformerRow& r) { return !keep(r); });
        std::stable_sort(rows.begin(), rows.end(), better);
        if (rows.size() > count) rows.resize(count);
        return rows;
    };
    PerformerLists lists;
    lists.active = first(
        all, [](const PerformerRow& a, const PerformerRow& b) { return a.volume > b.volume; },
        [](const PerformerRow&) { return true; });
    lists.advancers = first(
        all, [](const PerformerRow& a, const PerformerRow& b) { return a.percent > b.percent; },
        [](const PerformerRow& r) { return r.change > 0; });
    lists.decliners = first(
        all, [](const PerformerRow& a, const PerformerRow& b) { return a.percent < b.percent; },
        [](const PerformerRow& r) { return r.change < 0; });
    return lists;
}

std::string performers_table(const std::vector<PerformerRow>& rows) {
    std::string out =
        "<table class=\"tbl\">\n<thead><tr><th>SYMBOL</th><th>PRICE</th><th>CHANGE</th><th>VOLUME</th></tr></thead>\n"
        "<tbody>\n";
    for (const auto& r : rows) {
        // Without a change the cell is a dash, and without a percentage it holds the change alone.
        // Otherwise both are signed, as in "-0.46 (-7.57%)".
        const std::string change = std::isnan(r.change) ? "-"
                                   : std::isnan(r.percent)
                                       ? signed_fixed(r.change)
                                       : fmt::format("{} ({}%)", signed_fixed(r.change), signed_fixed(r.percent));
        out += fmt::format(
            "<tr><td><a href=\"/company/{0}\">{0}</a></td><td>{1}</td><td>{2}</td><td>{3}</td></tr>\n", escaped(r.symbol),
            price(r.price), change, count(r.volume));
    }
    return out + "</tbody>\n</table>";
}

std::string performers_page(const PerformerLists& lists) {
    return document("Top Performers", "<h2>Most Active</h2>\n" + performers_table(lists.active) +
                                          "\n<h2>Top Advancers</h2>\n" + performers_table(lists.advancers) +
                                          "\n<h2>Top Decliners</h2>\n" + performers_table(lists.decliners));
}

std::vector<BidLadderRow> bid_ladder_rows(const SampleMarket& market) {
    std::vector<BidLadderRow> rows;
    // The fixed seed makes the draws repeat from run to run. Each row takes four draws in a set
    // order (bid, ask, bid volume, ask volume), so adding or moving one changes the rows that
    // follow.
    std::mt19937_64 rng(20'260'817);
    // Both ends are included: draw(1, 4) takes the remainder by 4 and adds 1. Plain remainders are
    // used because the standard leaves the algorithm of its distributions to each library.
    const auto draw = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1)); };
    for (const auto& r : board_rows(market)) {
        const Company* company = market.find(r.symbol);
        const double tick = r.current >= 100 ? 0.05 : 0.01;
        BidLadderRow row{r.symbol, r.status, company ? company->name : "", {}, {}, {}, {}};
        // Moves one to four ticks away from the price: at 120.00 the tick is 0.05, so a draw of 3
        // gives a bid of 119.85. Rounding to cents removes the binary residue of the subtraction.
        row.bid = std::round((r.current - tick * draw(1, 4)) * 100.0) / 100.0;
        row.ask = std::round((r.current + tick * draw(1, 4)) * 100.0) / 100.0;
        // Volumes are whole hundreds from 100 to 50,000.
        row.bid_volume = static_cast<std::int64_t>(draw(1, 500)) * 100;
        row.ask_volume = static_cast<std::int64_t>(draw(1, 500)) * 100;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string bid_ladder_page(const std::vector<BidLadderRow>& rows) {
    std::string body =
        "<table class=\"tbl\" id=\"bid-ladder\">\n<thead><tr><th>Symbol</th><th>Name</th><th>Bid Vol.</th>"
        "<th>Bid</th><th>Ask</th><th>Ask Vol.</th></tr></thead>\n<tbody>\n";
    body.reserve(body.size() + rows.size() * 330);
    for (const auto& r : rows)
        body += "<tr>" + board_symbol_cell(r.symbol, r.status, escaped(r.name)) +
                fmt::format("<td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n", escaped(r.name),
                            count(r.bid_volume), price(r.bid), price(r.ask), count(r.ask_volume));
    body += "</tbody>\n</table>";
    return document("Bid Ladder", body);
}

void install_sector_routes(FixtureServer& server, const SampleMarket& market) {
    // The summary and the sector tables below are made from this one set, which keeps their counts
    // and members in agreement.
    const auto tables = sector_tables(market);
    server.route("GET", "/sector-summary", Reply::html(sector_summary_page(sector_summary_rows(tables), tables)));
    server.route("GET", "/performers", Reply::html(performers_page(performer_lists(market))));
    server.route("GET", "/bid-ladder", Reply::html(bid_ladder_page(bid_ladder_rows(market))));
}

}  // namespace halvane::testing::pages
