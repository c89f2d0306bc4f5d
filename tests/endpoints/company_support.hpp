#pragma once
// The fixture of the company-page endpoint tests: a fixture portal whose quote site is the same
// server, no throttle wait (manual clock), and the log lines of the library logger.

#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages_company.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace halvane::testing {

class CompanyPortalTest : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        core::fetchers::detail::_reset_throttle();
        endpoints::constants::set_quote_site_base_url(server().base_url());
        log_ = std::make_unique<ScopedCapture>();
    }
    void TearDown() override {
        log_.reset();
        PortalTest::TearDown();
    }
    void serve_company(const std::string& symbol, const pages::CompanyPage& page) {
        server().route("GET", "/company/" + symbol, Reply::html(pages::company_page(page)));
    }
    /// Lines logged so far; clears them.
    std::vector<LogLine> lines() { return log_->take(); }
    std::string base() { return server().base_url(); }

private:
    std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
    util::ScopedClock scoped_{clock_};
    std::unique_ptr<ScopedCapture> log_;
};

}  // namespace halvane::testing
