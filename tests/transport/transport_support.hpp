#pragma once
// Shared set-up of the transport tests: the fixture portal, an empty response cache, a fresh throttle
// and session, and a manual clock so the throttle's waits cost no time.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/wire.hpp"

#include <memory>
#include <string>

namespace halvane::testing {

class TransportTest : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        reset_transport();  // the session's Referer names this test's portal
        clock_ = std::make_shared<util::ManualClock>();
        scoped_ = std::make_unique<util::ScopedClock>(clock_);
    }
    void TearDown() override {
        scoped_.reset();
        reset_transport();
        PortalTest::TearDown();
    }
    /// Puts the real clock back (for tests that look at real spacing on the wire).
    void use_real_clock() {
        scoped_.reset();
        core::fetchers::detail::_reset_throttle();
    }

    std::string url(const std::string& path) { return server().base_url() + path; }
    util::ManualClock& clock() { return *clock_; }

private:
    static void reset_transport() {
        core::cache::cache_clear();
        core::fetchers::detail::_reset_throttle();
        core::fetchers::detail::_reset_session();
    }

    std::shared_ptr<util::ManualClock> clock_;
    std::unique_ptr<util::ScopedClock> scoped_;
};

}  // namespace halvane::testing
