/*
 * Gives each test its own server with both base URLs pointing at it, and resets the settings
 * before that server is destroyed.
 */
#include "support/fixture_server.hpp"

#include "halvane/endpoints/constants.hpp"

namespace halvane::testing {

void PortalTest::SetUp() {
    server_ = std::make_unique<FixtureServer>();
    endpoints::constants::set_portal_base_url(server_->base_url());
    endpoints::constants::set_quote_site_base_url(server_->base_url() + "/quote-site");
}

void PortalTest::TearDown() {
    endpoints::constants::reset_settings();
    server_.reset();
}

}  // namespace halvane::testing
