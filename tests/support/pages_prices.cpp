/*
 * Turns a company's stored bars and ticks into the JSON series and monthly HTML table the price
 * routes answer with. The route handlers look the symbol up in the market and build the body anew
 * on each request. They keep a pointer to the market, not a copy, so the market must outlive the
 * server's use of these routes.
 */
#include "support/pages_prices.hpp"

#include "support/pages.hpp"

#include "halvane/frame/datetime.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

namespace halvane::testing::pages {

using util::format_float;

std::string eod_series_json(const std::vector<DailyBar>& bars, bool milliseconds) {
    std::string out = R"({"status":1,"message":"","data":[)";
    // The sample market stores bars oldest first, so walking backwards puts the newest day first.
    for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
        if (it != bars.rbegin()) out += ',';
        out += fmt::format("[{},{},{},{}]", milliseconds ? it->date * 1000 : it->date, format_float(it->close), it->volume,
                           format_float(it->open));
    }
    out += "]}";
    return out;
}

std::string intraday_series_json(const std::vector<Tick>& ticks) {
    std::string out = R"({"status":1,"message":"","data":[)";
    for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) {
        if (it != ticks.rbegin()) out += ',';
        out += fmt::format("[{},{},{}]", it->time, format_float(it->price), it->volume);
    }
    out += "]}";
    return out;
}

std::vector<HistoryRow> history_rows(const Company& company, int year, int month) {
    std::vector<HistoryRow> rows;
    for (const auto& bar : company.history) {
        // The bar's date is in seconds and is scaled to nanoseconds for the timestamp: 1740960000
        // becomes the parts 2025, 3, 3. Rows keep the history's own order, oldest first, unlike
        // the JSON series.
        const auto day = frame::date_parts(frame::Timestamp{bar.date * 1'000'000'000, {}});
        if (day.year != year || static_cast<int>(day.month) != month) continue;
        rows.push_back({fmt::format("{}-{:02d}-{:02d}", day.year, day.month, day.day), util::format_grouped(bar.open),
                        util::format_grouped(bar.high), util::format_grouped(bar.low),
                        util::format_grouped(bar.close), util::format_grouped(static_cast<double>(bar.volume), 0)});
    }
    return rows;
}

std::string history_page(const std::vector<HistoryRow>& rows) {
    std::string body = "<table class=\"tbl\" id=\"historicalTable\">\n<thead><tr><th>TIME</th><th>OPEN</th>"
                       "<th>HIGH</th><th>LOW</th><th>CLOSE</th><th>VOLUME</th></tr></thead>\n<tbody>\n";
    for (const auto& r : rows)
        body += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n", r.time,
                            r.open, r.high, r.low, r.close, r.volume);
    body += "</tbody>\n</table>";
    return document("Historical Data", body);
}

void install_price_routes(FixtureServer& server, const SampleMarket& market) {
    const SampleMarket* m = &market;
    server.route_prefix("GET", "/timeseries/eod/", [m](const RecordedRequest& r) {
        const Company* c = m->find(r.path.substr(std::string("/timeseries/eod/").size()));
        // An unknown symbol still gets well-formed JSON, told apart by status 0 and an empty data
        // array.
        if (!c) return Reply::json(R"({"status":0,"message":"symbol not found","data":[]})");
        return Reply::json(eod_series_json(c->history));
    });
    server.route_prefix("GET", "/timeseries/int/", [m](const RecordedRequest& r) {
        const Company* c = m->find(r.path.substr(std::string("/timeseries/int/").size()));
        if (!c) return Reply::json(R"({"status":0,"message":"symbol not found","data":[]})");
        return Reply::json(intraday_series_json(c->intraday));
    });
    server.route("POST", "/historical", [m](const RecordedRequest& r) {
        const Company* c = m->find(r.param("symbol"));
        int year = 0, month = 0;
        // stoi throws on text without a leading number and on values beyond int, and both give the
        // error page. A month such as 13 parses, matches no bar and gives a table without rows, as
        // an unknown symbol does.
        try {
            year = std::stoi(r.param("year"));
            month = std::stoi(r.param("month"));
        } catch (const std::exception&) {
            return Reply::html(document("Historical Data", "<p>Invalid request</p>"));
        }
        return Reply::html(history_page(c ? history_rows(*c, year, month) : std::vector<HistoryRow>{}));
    });
}

}  // namespace halvane::testing::pages
