// A first tour of halvane against a portal: the quote board, one symbol's quote, end-of-day history
// and the insight engine's reading of it, its company page (quote, snapshot, fundamentals), filings
// and dividends, the same symbol through the ticker facade (quick figures, a history written to
// out/<symbol>_3mo.csv, company information, order book), an index's constituents, the market's
// index and sector breakdowns, six months of daily OHLCV history of two symbols downloaded on the
// worker pool and the analysis of one of them (RSI, MACD, Sharpe ratio, maximum drawdown), and every
// kind of chart, written as 300-dpi PNGs into out/charts/.
//
//   quickstart [PORTAL_BASE_URL]
//
// scripts/demo runs it against the bundled sample portal.

#include <halvane/analysis/indicators.hpp>
#include <halvane/analysis/insights.hpp>
#include <halvane/analysis/performance.hpp>
#include <halvane/core/errors.hpp>
#include <halvane/endpoints/announcements.hpp>
#include <halvane/endpoints/charts.hpp>
#include <halvane/endpoints/company.hpp>
#include <halvane/endpoints/constants.hpp>
#include <halvane/endpoints/dividends.hpp>
#include <halvane/endpoints/firmbasics.hpp>
#include <halvane/endpoints/historical.hpp>
#include <halvane/endpoints/pricetrail.hpp>
#include <halvane/endpoints/quote_board.hpp>
#include <halvane/endpoints/reports.hpp>
#include <halvane/endpoints/snapshot.hpp>
#include <halvane/market.hpp>
#include <halvane/ticker.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace charts = halvane::endpoints::charts;
namespace constants = halvane::endpoints::constants;
namespace insights = halvane::analysis::insights;
namespace historical = halvane::endpoints::historical;
namespace pricetrail = halvane::endpoints::pricetrail;
namespace quote_board = halvane::endpoints::quote_board;

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: quickstart [PORTAL_BASE_URL]\n";
        return 2;
    }
    if (argc == 2) constants::set_portal_base_url(argv[1]);
    std::cout << "Portal: " << constants::portal_base_url() << "\n\n";

    const auto board = quote_board::get_quote_board();
    if (!board) {
        std::cerr << "The quote board could not be read.\n";
        return 1;
    }
    const auto& table = board->table();
    std::cout << "Quote board: " << table.num_rows() << " symbols\n" << table.head(10) << "\n\n";

    // Board labels carry status tags ("ABCXD"); the board's attrs record each row's clean code and tags,
    // by position. The symbols used below are the first codes without a tag.
    const auto untagged = [&table](std::size_t n) {
        std::vector<std::string> codes;
        for (const auto& row : table.attrs().at("symbol_codes")) {
            if (codes.size() == n) break;
            if (row.at("tags").empty()) codes.push_back(row.at("symbol").get<std::string>());
        }
        return codes;
    };
    const std::vector<std::string> symbols = untagged(2);
    if (symbols.size() < 2) {
        std::cerr << "The board lists fewer than two plain symbols.\n";
        return 1;
    }

    if (const auto quote = quote_board::get_symbol_quote(symbols[0]))
        std::cout << "Quote of " << symbols[0] << ":\n" << quote->table() << "\n\n";

    if (const auto history = pricetrail::get_history(symbols[0], "3mo")) {
        const auto& h = history->table();
        std::cout << "End-of-day history of " << symbols[0] << ", 3 months (" << h.num_rows() << " days), last 5:\n"
                  << h.tail(5) << "\n\n";

        std::cout << "Insights for " << symbols[0] << ":\n";
        for (const auto& [key, value] : insights::interpret_stock(h, symbols[0])) {
            if (value.is_list()) {
                for (const auto& sentence : value.as_list()) std::cout << "  - " << sentence.as_text() << '\n';
            } else {
                std::cout << "  " << key << ": " << value << '\n';
            }
        }
        // Result maps are read by key: frame::at throws KeyError naming the key and the keys there are.
        const auto signals = insights::generate_trading_signals(h, symbols[0]);
        std::cout << "Signal: " << halvane::frame::at(signals, "primary_signal") << " (confidence "
                  << halvane::frame::at(signals, "confidence") << ")\n\n";
    }

    {
        // The company page, filings and dividends of one symbol. The sample portal answers the quote
        // site's dividend pages too.
        namespace ep = halvane::endpoints;
        if (argc == 2) constants::set_quote_site_base_url(argv[1]);
        const std::string& s = symbols[0];
        if (const auto quote = ep::company::get_quote(s)) std::cout << "Company quote of " << s << ":\n" << *quote << "\n\n";
        if (const auto snap = ep::snapshot::get_snapshot(s, "dataframe"))
            std::cout << "Snapshot of " << s << ":\n" << std::get<halvane::frame::DataFrame>(*snap).head(8) << "\n\n";
        if (const auto basics = ep::firmbasics::get_firmbasics(s))
            std::cout << "Fundamentals of " << s << " (" << basics->table().num_rows() << " facts), first 8:\n"
                      << basics->table().head(8) << "\n\n";
        if (const auto news = ep::announcements::get_announcements(s))
            std::cout << "Announcements of " << s << ":\n" << *news << "\n\n";
        if (const auto filed = ep::reports::get_reports(s)) std::cout << "Financial reports of " << s << ":\n" << *filed << "\n\n";
        // The dividend tables come over a position index; the summary's one row reads best as its
        // figures, the history by its ex-dividend dates.
        if (const auto dividend = ep::dividends::get_dividend_info(s)) {
            const auto& summary = dividend->table();
            std::cout << "Dividend summary of " << s << ":\n";
            for (const auto& figure : summary.columns())
                std::cout << "  " << figure << ": " << summary.column(figure).at(0) << '\n';
            std::cout << '\n';
        }
        if (const auto paid = ep::dividends::get_dividend_history(s)) {
            const auto& history = paid->table();
            const auto dated = history.contains("EX-DIVIDEND DATE") ? history.set_index("EX-DIVIDEND DATE") : history;
            std::cout << "Dividend history of " << s << ", latest 3:\n" << dated.head(3) << "\n\n";
        }
    }

    {
        // The same symbol through the facade: one object, every call fetched afresh (or served from
        // the response cache).
        const halvane::Ticker ticker(symbols[0]);
        std::cout << "Quick figures of " << ticker.symbol << ":";
        for (const auto& [field, value] : ticker.fast_info()) std::cout << ' ' << field << '=' << value;
        std::cout << "\n\n";

        // The CSV stays beside the charts, under out/.
        namespace fs = std::filesystem;
        fs::create_directories("out");
        const std::string csv = "out/" + ticker.symbol + "_3mo.csv";
        const auto h = ticker.history("3mo", "1d", csv);
        std::string header;
        std::getline(std::ifstream(csv), header);
        std::cout << "History of " << ticker.symbol << ", 3 months: " << h.num_rows() << " rows written to " << csv
                  << " (" << fs::file_size(csv) << " bytes, header \"" << header << "\")\n";

        std::cout << "Information of " << ticker.symbol << ":";
        for (const auto& [key, value] : ticker.info()) std::cout << " [" << key << ']';
        std::cout << "\nOrder book of " << ticker.symbol << ":\n" << ticker.orderbook() << "\n\n";

        std::cout << "Constituents of BRV100, first 5:\n" << halvane::OrlithTicker("BRV100").constituents().head(5) << "\n\n";

        const auto total = [](const halvane::frame::Value::Map& map, std::string_view key) {
            const auto* value = halvane::frame::find(map, key);
            return value ? value->str() : std::string("-");
        };
        const auto indices = halvane::market::get_indices_breakdown();
        std::cout << "Indices: " << total(indices, "total_indices") << " indices, "
                  << total(indices, "total_symbols_analyzed") << " constituents, "
                  << total(indices, "unique_symbols") << " distinct symbols\n";
        const auto sectors = halvane::market::get_sector_breakdown();
        std::cout << "Sectors: " << total(sectors, "total_sectors") << " sectors, " << total(sectors, "total_companies")
                  << " companies on the board\n\n";
    }

    using namespace std::chrono;
    const auto today = year_month_day{floor<days>(system_clock::now())};
    const auto start = year_month_day{sys_days{today} - days{182}};
    std::cout << "Monthly history of " << symbols[0] << " and " << symbols[1] << " for six months:\n";
    const auto both = historical::get_multiple_symbols(symbols, {.start_date = start, .end_date = today});
    std::cout << both.num_rows() << " rows\n" << both.head(5) << "\n...\n" << both.tail(5) << "\n\n";

    // The analysis of one symbol's downloaded rows. The measures find the price column ("CLOSE")
    // themselves; each indicator's latest value goes into the table.
    try {
        namespace indicators = halvane::analysis::indicators;
        namespace performance = halvane::analysis::performance;
        using halvane::frame::Value;
        const halvane::frame::DataFrame one = both.loc(Value(symbols[0]));  // the "Symbol" level dropped
        const auto latest = [](const halvane::frame::Series& s) { return s.empty() ? Value() : s.iat(s.size() - 1); };
        const auto macd = indicators::macd(one, {.fast = 12, .slow = 26, .signal = 9});
        const auto summary = halvane::frame::DataFrame::from_rows(
            {
                {"RSI (14 days)", latest(indicators::rsi(one))},
                {"MACD line", latest(macd.macd_line)},
                {"MACD signal", latest(macd.signal_line)},
                {"Sharpe ratio (8% risk-free)", performance::sharpe_ratio(one)},
                {"Maximum drawdown", performance::max_drawdown(one)},
            },
            {"Measure", "Value"});
        std::cout << "Analysis of " << symbols[0] << " over " << one.num_rows() << " days:\n"
                  << summary.set_index("Measure") << "\n\n";
    } catch (const halvane::KeyError&) {
        std::cerr << "The download has no rows of " << symbols[0] << ".\n";
        return 1;
    }

    // Every kind of chart. The price chart saves itself (creating the directory); the others are saved
    // here. Up to twelve plain symbols of the board go into the correlation heat map.
    const std::vector<std::string> many = untagged(12);
    const std::string dir = "out/charts/";
    const std::string& a = symbols[0];
    const std::string& b = symbols[1];
    int failed = 0;
    const auto written = [&](const std::string& name, const charts::FigurePtr& fig, bool saved = false) {
        const std::string path = dir + name + ".png";
        if (!fig) {
            ++failed;
            std::cerr << "Chart " << name << " could not be drawn.\n";
            return;
        }
        if (!saved) {
            std::filesystem::create_directories(dir);
            fig->save(path, charts::kSaveDpi, true);
        }
        std::cout << "Chart: " << path << '\n';
    };
    written("candlestick", charts::create_price_chart(a, {.period = "6mo", .save_path = dir + "candlestick.png"}), true);
    written("ohlc", charts::create_price_chart(a, {.period = "3mo", .chart_type = "ohlc"}));
    written("line", charts::create_price_chart(a, {.period = "1y", .chart_type = "line"}));
    written("technical", charts::create_technical_analysis_chart(a, "1y"));
    written("rolling_correlation", charts::create_rolling_correlation_chart(a, b, "1y"));
    written("multi_symbol", charts::create_multi_symbol_chart({many.begin(), many.begin() + std::min<std::size_t>(4, many.size())}));
    written("multi_symbol_area", charts::create_multi_symbol_chart({a, b}, {.chart_type = "area"}));
    written("index_comparison", charts::create_index_comparison_chart());
    written("correlation_heatmap", charts::create_correlation_heatmap(many));
    written("index_correlation_heatmap", charts::create_index_correlation_heatmap());
    written("sector_performance", charts::create_sector_performance_chart());
    written("sector_correlation_heatmap", charts::create_sector_correlation_heatmap());
    return both.empty() || failed > 0 ? 1 : 0;
}
