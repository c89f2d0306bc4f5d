#pragma once
// The whole sample portal: every page of the fixture portal, served from one synthetic market.

#include "support/fixture_server.hpp"
#include "support/sample_market.hpp"

namespace halvane::testing {

/// Registers every page the fixture portal knows on the server, built from the market.
void install_sample_portal(FixtureServer& server, const SampleMarket& market);

}  // namespace halvane::testing
