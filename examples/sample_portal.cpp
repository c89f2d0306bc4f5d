// The bundled sample portal: a deterministic synthetic Orlith market served on a free loopback port,
// from the same page builders as the test suite's fixture portal.
//
//   sample_portal [--port-file FILE]
//   sample_portal --help        (what it serves: symbols, tags, indices, dates)
//
// Prints "http://127.0.0.1:<port>" on standard output (and into FILE when given, which appears
// complete), then serves until SIGINT or SIGTERM.

#include "support/fixture_server.hpp"
#include "support/pages_index_series.hpp"
#include "support/pages_indices.hpp"
#include "support/portal.hpp"

#include <halvane/frame/value.hpp>
#include <halvane/util/files.hpp>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace testing = halvane::testing;

// Shared between main and the signal handler, which receives nothing but the signal number. It
// doesn't own the server, a local of main, and stays null until main is about to install the
// handlers.
testing::FixtureServer* running = nullptr;
void stop_serving(int) {
    if (running) running->stop();
}

halvane::frame::Timestamp day(std::int64_t seconds) { return {seconds * 1'000'000'000, {}}; }

// Each item brings its own leading space, so callers end their label at the colon; an empty list
// still ends the line.
void list(std::ostream& os, const std::vector<std::string>& items) {
    for (const auto& item : items) os << ' ' << item;
    os << '\n';
}

void usage(std::ostream& os, const testing::SampleMarket& market) {
    os << "usage: sample_portal [--port-file FILE]\n"
          "\n"
          "Serves a synthetic Orlith market on a free port of 127.0.0.1: every page and series the library\n"
          "reads, and the quote site's dividend pages. Prints the address (http://127.0.0.1:<port>) on\n"
          "standard output and, with --port-file, writes it as one line into FILE, which appears complete.\n"
          "Serves until it gets SIGINT or SIGTERM (Ctrl-C, or kill <pid>).\n"
          "\n"
          "Point the library at it, the quote site too for dividends:\n"
          "  halvane::endpoints::constants::set_portal_base_url(address);\n"
          "  halvane::endpoints::constants::set_quote_site_base_url(address);\n"
          "\n"
          "\n"
          "The market, the same on every start but for its dates, which end on the last weekday up to the start:\n";
    const auto& companies = market.companies();
    std::vector<std::string> symbols, tagged;
    for (const auto& c : companies) {
        symbols.push_back(c.symbol);
        // The board's label is code and tag run together: "ABC" with status "XD" is listed as
        // "ABCXD". A company without a status appears among the symbols alone.
        if (!c.status.empty()) tagged.push_back(c.symbol + c.status);
    }
    os << "  " << companies.size() << " symbols:";
    list(os, symbols);
    os << "  with a status tag, as the board labels them:";
    list(os, tagged);
    os << "  sectors:";
    for (const auto& s : market.sectors()) os << ' ' << s.code << " (" << s.name << ')';
    os << "\n  indices with constituents:";
    list(os, testing::pages::kSampleIndices);
    os << "  indices with an end-of-day series:";
    list(os, testing::pages::kIndexSeries);
    // The first company's dates stand for every symbol's, so the market needs at least one
    // company, and that one at least one day of history.
    const auto& days = companies.front().history;
    os << "  daily OHLCV of every symbol (end-of-day series, monthly download): the weekdays from "
       << day(days.front().date) << " to " << day(days.back().date) << '\n'
       << "  intraday ticks: " << day(days.back().date) << ", every 5 minutes from 09:30 to 15:30 (UTC+4)\n";
}

}  // namespace

int main(int argc, char** argv) {
    const auto& market = testing::SampleMarket::standard();
    const char* port_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, --port-file has no name to take and falls through to the usage
        // error, exit status 2.
        if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) {
            port_file = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(std::cout, market);
            return 0;
        } else {
            std::cerr << "usage: sample_portal [--port-file FILE]   (sample_portal --help tells more)\n";
            return 2;
        }
    }
    testing::FixtureServer server;
    // The pages go in before the address is announced, so a client that connects as soon as it
    // reads the address finds them.
    testing::install_sample_portal(server, market);
    const std::string address = server.base_url();
    // The flush matters: main blocks in wait() soon after, and a reader on a pipe would otherwise
    // not see the buffered address.
    std::cout << address << std::endl;
    if (port_file) {
        try {
            halvane::util::write_file_atomically(port_file, address + '\n');
        } catch (const std::system_error& e) {
            // what() names the path and says why: "cannot write 'x/port': No such file or directory".
            std::cerr << "sample_portal: " << e.what() << '\n';
            return 2;
        }
    }
    // Set before the handlers are installed, so a signal they catch finds the server to stop.
    // Until then SIGINT and SIGTERM keep the disposition the process started with.
    running = &server;
    std::signal(SIGINT, stop_serving);
    std::signal(SIGTERM, stop_serving);
    server.wait();
    return 0;
}
