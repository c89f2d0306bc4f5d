/*
 * Computes share-weighted index levels from the sample companies' bars and renders them as the
 * constituents, overview and home pages. A basket gathers an index's eligible companies with their
 * share counts and a divisor, and the row builders derive their figures from it. The page
 * functions only format the rows they get, so a test can pass rows of its own. Baskets are rebuilt
 * from the market for each index and each page, with no state kept between them. The installer
 * renders the pages once and registers the finished text.
 */
#include "support/pages_indices.hpp"

#include "support/pages.hpp"
#include "support/pages_board.hpp"

#include "halvane/frame/datetime.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace halvane::testing::pages {

namespace {

std::string grouped(double value) { return util::format_grouped(value, 2); }
std::string signed_grouped(double value) { return fmt::format("{}{}", value >= 0 ? "+" : "", grouped(value)); }
std::string signed_percent(double value) {
    return fmt::format("{}{}%", value >= 0 ? "+" : "", util::format_fixed(value, 2));
}

bool listed_in(const Company& c, const std::string& code) {
    std::size_t start = 0;
    while (start <= c.listed_in.size()) {
        // Entries are compared whole, so "BRV30" does not match inside a longer code. In
        // "BRV100,BRV30" the first entry spans 0 to 6 and fails, and the second starts at 7 and
        // matches.
        const std::size_t comma = std::min(c.listed_in.find(',', start), c.listed_in.size());
        if (c.listed_in.compare(start, comma - start, code) == 0 && comma - start == code.size()) return true;
        start = comma + 1;
    }
    return false;
}

/// Shares of the company at `position` in the market, in millions.
double shares_of(std::size_t position) { return 40.0 + static_cast<double>((position * 53) % 360); }

/// An index's constituents and the level divisor.
struct Basket {
    std::vector<std::pair<const Company*, double>> members;  // company, shares (millions)
    // First-day capitalization over 10,000. It stays 0 for a basket without members, so a level
    // may be asked only of a basket that has some.
    double divisor = 0;

    /// The level of the prices `price(bar)` of the trade day `day` (positions from the end).
    template <class Price>
    double level(std::size_t back, Price price) const {
        // Bars are counted from the end, 0 being the latest. The position must be below days(),
        // because the unsigned subtraction would wrap around for a member with a shorter history.
        double sum = 0;
        for (const auto& [c, shares] : members) sum += price(c->history[c->history.size() - 1 - back]) * shares;
        return sum / divisor;
    }
    std::size_t days() const {
        // Needs at least one member, since front() of an empty vector is undefined; home_indices
        // skips empty baskets before it gets here. The shortest history sets the limit, so level()
        // can read a bar of every member.
        std::size_t n = members.front().first->history.size();
        for (const auto& m : members) n = std::min(n, m.first->history.size());
        return n;
    }
};

Basket basket(const SampleMarket& market, const std::string& code) {
    Basket b;
    double first = 0;
    for (std::size_t i = 0; i < market.companies().size(); ++i) {
        const Company& c = market.companies()[i];
        // Two bars are the minimum because the row builders read the previous session's close
        // without checking for it.
        if (c.history.size() < 2 || !listed_in(c, code)) continue;
        // The share count depends on the position in the whole market, not in the basket, so a
        // company has the same count in every index. Position 7 gives 371 % 360 = 11, thus 51
        // million.
        b.members.emplace_back(&c, shares_of(i));
        first += c.history.front().close * shares_of(i);
    }
    // With first closes 50 and 20 at positions 0 and 1, the shares are 40 and 93, the sum is 2,000
    // + 1,860 = 3,860 and the divisor 0.386. Those same prices then give a level of 10,000.
    b.divisor = first / 10'000.0;
    return b;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string day_text(std::int64_t seconds) {
    // Bar dates are in seconds and the timestamp takes nanoseconds. The month counts from 1, hence
    // the minus one in the name lookup.
    const auto d = frame::date_parts(frame::Timestamp{seconds * 1'000'000'000, {}});
    return fmt::format("{} {:02d}, {}", kMonths[d.month - 1], d.day, d.year);
}

double close_of(const DailyBar& b) { return b.close; }

}  // namespace

std::vector<ConstituentRow> constituent_rows(const SampleMarket& market, const std::string& code) {
    const Basket b = basket(market, code);
    // The total has to be complete before any row is made, as each weight is a share of it. For an
    // empty basket the row loop does not run, so neither the zero total nor the zero divisor is
    // used.
    double total_cap = 0;
    for (const auto& [c, shares] : b.members) total_cap += c->history.back().close * shares;
    std::vector<ConstituentRow> rows;
    for (const auto& [c, shares] : b.members) {
        const DailyBar& last = c->history.back();
        const double lcp = c->history[c->history.size() - 2].close;
        const double cap = last.close * shares;
        // The remainder of the whole share count gives a float between 25% and 65%. For 51 million
        // shares it is 1, so the float is 35%, or 17.85 million, rounded to 18.
        const double float_share = 0.25 + 0.1 * static_cast<double>(static_cast<std::size_t>(shares) % 5);
        // Weights add up to 100, and the index points add up to the difference between the last
        // two levels, apart from floating-point rounding.
        rows.push_back({c->symbol, c->status, c->name, lcp, last.close, cap / total_cap * 100.0,
                        (last.close - lcp) * shares / b.divisor, last.volume, std::round(shares * float_share), cap});
    }
    return rows;
}

std::string constituents_page(const std::vector<ConstituentRow>& rows, const std::vector<std::string>& captions) {
    std::string body = "<table class=\"tbl\" id=\"constituents\">\n<thead><tr>";
    // Captions affect the head only; the cells below keep their fixed order, so reordering the
    // captions would mislabel the figures.
    for (const auto& caption : captions) body += "<th>" + caption + "</th>";
    body += "</tr></thead>\n<tbody>\n";
    for (const auto& r : rows) {
        // Both change columns are derived here from the two prices, so a hand-made row cannot
        // contradict itself. A previous close of 0 shows 0.00% instead of dividing by zero.
        const double change = r.current - r.lcp;
        body += "<tr>" + board_symbol_cell(r.symbol, r.status);
        body += fmt::format(
            "<td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}%</td><td>{}%</td><td>{}</td><td>{}</td><td>{}</td>"
            "<td>{}</td></tr>\n",
            r.name, grouped(r.lcp), grouped(r.current), grouped(change),
            util::format_fixed(r.lcp != 0 ? change / r.lcp * 100.0 : 0.0, 2), util::format_fixed(r.idx_wtg, 2),
            util::format_fixed(r.idx_point, 2), util::format_grouped(static_cast<double>(r.volume), 0),
            util::format_grouped(r.free_float, 0), grouped(r.market_cap));
    }
    body += "</tbody>\n</table>";
    return document("Index constituents", body);
}

std::vector<OverviewRow> overview_rows(const SampleMarket& market) {
    std::vector<OverviewRow> rows;
    for (const auto& code : kSampleIndices) {
        const Basket b = basket(market, code);
        // An index without eligible members is left out, as its divisor of 0 would yield no usable
        // level. Its constituents page is still served, with an empty tbody.
        if (b.members.empty()) continue;
        const double current = b.level(0, close_of), lcp = b.level(1, close_of);
        // High and low put every member at its own extreme of the day at once, so they enclose the
        // close but need not be levels reached at one moment.
        rows.push_back({code, code + " Index", b.level(0, [](const DailyBar& d) { return d.high; }),
                        b.level(0, [](const DailyBar& d) { return d.low; }), current, current - lcp,
                        (current - lcp) / lcp * 100.0});
    }
    return rows;
}

std::string overview_page(const std::vector<OverviewRow>& rows) {
    std::string body =
        "<table class=\"tbl\" id=\"indices\">\n<thead><tr><th>INDEX</th><th>HIGH</th><th>LOW</th><th>CURRENT</th>"
        "<th>CHANGE</th><th>CHANGE (%)</th></tr></thead>\n<tbody>\n";
    // The attribute gets the figure without commas or sign prefix: a change shown as "+1,045.10"
    // carries 1045.10.
    const auto figure = [](double x, const std::string& shown) {
        return fmt::format("<td data-order=\"{}\">{}</td>", util::format_fixed(x, 2), shown);
    };
    for (const auto& r : rows) {
        body += fmt::format("<tr><td><a href=\"/indices/{0}\"><b>{0}</b></a> <span class=\"name\">{1}</span></td>", r.code,
                            r.name);
        body += figure(r.high, grouped(r.high)) + figure(r.low, grouped(r.low)) + figure(r.current, grouped(r.current)) +
                figure(r.change, signed_grouped(r.change)) + figure(r.percent, signed_percent(r.percent)) + "</tr>\n";
    }
    body += "</tbody>\n</table>";
    return document("Indices", body);
}

std::vector<HomeIndex> home_indices(const SampleMarket& market) {
    std::vector<HomeIndex> out;
    for (const auto& code : kSampleIndices) {
        const Basket b = basket(market, code);
        if (b.members.empty()) continue;
        const double current = b.level(0, close_of), lcp = b.level(1, close_of);
        const double high = b.level(0, [](const DailyBar& d) { return d.high; });
        const double low = b.level(0, [](const DailyBar& d) { return d.low; });
        double year_low = current, year_high = current;
        // At most 250 sessions, today included, stand for the 52 weeks, fewer when a member's
        // history is shorter. Only closes count here, whereas the day range uses highs and lows.
        for (std::size_t back = 0; back < std::min<std::size_t>(250, b.days()); ++back) {
            year_low = std::min(year_low, b.level(back, close_of));
            year_high = std::max(year_high, b.level(back, close_of));
        }
        double volume = 0, cap = 0;
        // The conditional in the loop below yields one of these three variables itself, so its +=
        // 1 raises exactly one counter per member and the three add up to the constituent count.
        int up = 0, down = 0, flat = 0;
        for (const auto& [c, shares] : b.members) {
            const DailyBar& last = c->history.back();
            const double prev = c->history[c->history.size() - 2].close;
            volume += static_cast<double>(last.volume);
            cap += last.close * shares;
            (last.close > prev ? up : last.close < prev ? down : flat) += 1;
        }
        HomeIndex h;
        h.code = code;
        h.name = code;
        h.value = grouped(current);
        h.change = signed_grouped(current - lcp);
        h.percent = fmt::format("({})", signed_percent((current - lcp) / lcp * 100.0));
        // The first member's latest bar dates the whole index.
        h.date = day_text(b.members.front().first->history.back().date);
        // Joined from the headline texts, so the detail panel shows the same figures as the
        // headline.
        h.price = fmt::format("{} {} {}", h.value, h.change, h.percent);
        h.stats = {{"Open", grouped(b.level(0, [](const DailyBar& d) { return d.open; }))},
                   {"Previous Close", grouped(lcp)},
                   {"Day Range", grouped(low) + " \u2014 " + grouped(high), std::array<double, 3>{low, high, current}},
                   {"52 Week Range", grouped(year_low) + " \u2014 " + grouped(year_high)},
                   {"Volume", util::format_grouped(volume, 0)}};
        h.metrics = {{"Constituents", std::to_string(b.members.size())}, {"Market Cap (M)", grouped(cap)}};
        h.table = {{"Advancers", std::to_string(up)}, {"Decliners", std::to_string(down)}, {"Unchanged", std::to_string(flat)}};
        out.push_back(std::move(h));
    }
    return out;
}

std::string home_page(const std::vector<HomeIndex>& indices) {
    std::string body = "<section class=\"topIndices\">\n";
    for (const auto& h : indices)
        body += fmt::format(
            "<div class=\"topIndices__item\"><div class=\"topIndices__item__name\">{}</div>"
            "<div class=\"topIndices__item__val\">{}</div><div class=\"topIndices__item__change\">{}</div>"
            "<div class=\"topIndices__item__changep\">{}</div><div class=\"topIndices__item__date\">{}</div></div>\n",
            h.name, h.value, h.change, h.percent, h.date);
    body += "</section>\n<section class=\"marketIndices\"><div class=\"tabs\">\n";
    for (const auto& h : indices) {
        body += fmt::format("<div class=\"tabs__panel marketIndices__details\" data-name=\"{}\">\n", h.code);
        body += fmt::format("<div class=\"marketIndices__price\">{}</div>\n<div class=\"marketIndices__date\">{}</div>\n",
                            h.price, h.date);
        body += "<div class=\"stats\">\n";
        for (const auto& s : h.stats) {
            body += fmt::format("<div class=\"stats_item\"><div class=\"stats_label\">{}</div><div class=\"stats_value\">{}",
                                s.label, s.value);
            // The range element goes inside the still open value element, after its text; the
            // closing tags for both cases follow below.
            if (s.range)
                body += fmt::format("<div class=\"numRange\" data-low=\"{}\" data-high=\"{}\" data-current=\"{}\"></div>",
                                    grouped((*s.range)[0]), grouped((*s.range)[1]), grouped((*s.range)[2]));
            body += "</div></div>\n";
        }
        body += "</div>\n";
        for (const auto& [label, value] : h.metrics)
            body += fmt::format("<div class=\"marketIndices__metric\"><span class=\"label\">{}</span>"
                                "<span class=\"value\">{}</span></div>\n",
                                label, value);
        // With no rows the whole table is dropped, header included.
        if (!h.table.empty()) {
            body += "<table class=\"breadth\"><tr><th>Breadth</th><th>Count</th></tr>";
            for (const auto& [label, value] : h.table) body += fmt::format("<tr><td>{}</td><td>{}</td></tr>", label, value);
            body += "</table>\n";
        }
        body += "</div>\n";
    }
    body += "</div></section>";
    return document("Orlith Stock Exchange", body);
}

void install_index_routes(FixtureServer& server, const SampleMarket& market) {
    server.route("GET", "/indices", Reply::html(overview_page(overview_rows(market))));
    for (const auto& code : kSampleIndices)
        server.route("GET", "/indices/" + code, Reply::html(constituents_page(constituent_rows(market, code))));
    server.route("GET", "/", Reply::html(home_page(home_indices(market))));
}

}  // namespace halvane::testing::pages
