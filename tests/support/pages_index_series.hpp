#pragma once
// End-of-day series of the sample portal's indices, served at the same addresses as a symbol's series
// ("/timeseries/eod/BRV100"). An index level is the mean of its members' prices relative to their
// first close, times 10,000; its volume is the members' total.

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

#include <string>
#include <vector>

namespace halvane::testing::pages {

/// The indices whose series the sample portal serves.
inline const std::vector<std::string> kIndexSeries = {"BRV100", "BRV30", "HLM30", "ALLCAP"};

/// The members of an index: the companies whose board listing names the code, in market order; an
/// index that no company names (the all-share index) takes every company.
std::vector<const Company*> index_members(const SampleMarket& market, const std::string& code);

/// One bar per trade day of any member, ascending: open and close are 10,000 times the mean of the
/// members' open and close over their first close (members trading that day), high and low the
/// larger and smaller of the two, volume the members' sum.
std::vector<DailyBar> index_series(const SampleMarket& market, const std::string& code);

/// Registers the series of every index of kIndexSeries on the server.
void install_index_series_routes(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing::pages
