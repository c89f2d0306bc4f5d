#pragma once
// The fixture of the facade tests: a fixture portal whose quote site is the same server, an empty
// response cache, no throttle wait (manual clock), the library's log lines, and small boards and
// tables built by hand.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages_board.hpp"
#include "support/sample_market.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace halvane::testing {

class TickerPortal : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        core::cache::cache_clear();
        core::fetchers::detail::_reset_throttle();
        endpoints::constants::set_quote_site_base_url(server().base_url());
    }
    void TearDown() override {
        core::cache::cache_clear();
        PortalTest::TearDown();
    }

    void serve(const std::string& path, Reply reply) { server().route("GET", path, std::move(reply)); }
    std::size_t requests(const std::string& path) { return server().requests_to(path).size(); }

    /// The market's whole portal (the market outlives the server: handlers read it on their threads).
    static const SampleMarket& market() {
        static const SampleMarket m(20'260'101, 12, 1, 1'767'225'600);
        return m;
    }

    std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();

private:
    util::ScopedClock scoped_{clock_};
};

/// A board row of a symbol with a status tag, in a sector, at one price (LCP one below).
inline pages::BoardRow board_row(std::string symbol, std::string status = "", std::string sector = "Banks",
                                 double current = 10.0) {
    pages::BoardRow r;
    r.symbol = std::move(symbol);
    r.status = std::move(status);
    r.sector = std::move(sector);
    r.listed_in = "BRV100";
    r.lcp = current - 1;
    r.open = r.high = r.low = r.current = current;
    r.volume = 1000;
    return r;
}

/// The keys of a Value map, in order.
inline std::vector<std::string> keys(const frame::Value::Map& map) {
    std::vector<std::string> out;
    for (const auto& [k, v] : map) out.push_back(k);
    return out;
}

/// A board built by hand (no recorded codes): the labels with one "Current" column.
inline frame::DataFrame hand_board(const std::vector<std::string>& symbols) {
    std::vector<double> current(symbols.size());
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = static_cast<double>(i + 1);
    frame::ColumnList columns;
    columns.emplace_back("Current", frame::Column::float64(std::move(current)));
    return frame::DataFrame::from_columns(std::move(columns), frame::Index(frame::Column::text(symbols), "Symbol"));
}

}  // namespace halvane::testing
