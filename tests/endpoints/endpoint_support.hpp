#pragma once
// Fixtures the endpoint tests share: a portal test that starts with an empty cache and throttle under a
// stopped clock, and one that serves the index pages of a small sample market.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_indices.hpp"
#include "support/sample_market.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace halvane::testing {

/// A portal test with nothing cached, the throttle reset and a manual clock that moves only when told.
class EndpointTest : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        core::cache::cache_clear();
        core::fetchers::detail::_reset_throttle();
    }
    std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
    util::ScopedClock scoped_{clock_};
};

/// The index pages of a small market, with the live index codes put back after each test.
class IndexRoutesTest : public EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        pages::install_index_routes(server(), market_);
    }
    void TearDown() override {
        core::utils::reset_benchglance_codes_source();
        EndpointTest::TearDown();
    }
    /// The live index codes the module sees.
    void live(core::utils::IndexCodes codes) {
        core::utils::set_benchglance_codes_source([codes] { return codes; });
    }
    // Outlives the fixture server: its handlers read the market on their own threads.
    static inline const SampleMarket market_{7, 12, 1, 1'767'225'600};  // last day 2026-01-01
};

}  // namespace halvane::testing
