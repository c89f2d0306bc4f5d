#include "support/portal.hpp"

#include "support/pages_board.hpp"
#include "support/pages_company.hpp"
#include "support/pages_indices.hpp"
#include "support/pages_index_series.hpp"
#include "support/pages_listings.hpp"
#include "support/pages_prices.hpp"
#include "support/pages_sectors.hpp"

namespace halvane::testing {

// Fills one server with the routes of all the page groups, all built from the same market so that
// their figures can agree. The market must outlive the server's use, because the price routes keep
// a pointer to it.
void install_sample_portal(FixtureServer& server, const SampleMarket& market) {
    pages::install_price_routes(server, market);
    pages::install_index_series_routes(server, market);
    pages::install_board_routes(server, market);
    pages::install_company_routes(server, market);
    pages::install_index_routes(server, market);
    pages::install_sector_routes(server, market);
    pages::install_listing_routes(server, market);
}

}  // namespace halvane::testing
