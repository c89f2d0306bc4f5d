// Both listings as the sample portal serves them, beside its board and index pages.

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/portal.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace cr = halvane::endpoints::clearroster;
namespace fr = halvane::endpoints::faultroster;
using halvane::frame::DataFrame;
using halvane::frame::Value;
using halvane::testing::SampleMarket;

namespace {

// The portal is filled from one sample market, so a test can work out its expected rows from
// market_.companies() and compare them with what the loaders read. The cache is emptied around
// each test, as the queries go through it.
class ListingPortal : public halvane::testing::EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        halvane::core::cache::clear_halvane_cache();
        halvane::testing::install_sample_portal(server(), market_);
    }
    void TearDown() override {
        PortalTest::TearDown();
        halvane::core::cache::clear_halvane_cache();
    }
    // Outlives the fixture server: its handlers read the market on their own threads.
    static inline const SampleMarket market_{20'260'101, 40, 1, 1'767'225'600};
};

// A set hides repeated symbols, so a test that must rule them out has to compare the row count as
// well.
std::set<std::string> symbols(const DataFrame& df) {
    std::set<std::string> out;
    for (std::size_t i = 0; i < df.num_rows(); ++i) out.insert(df.index().label(i).str());
    return out;
}

// Commas are put round both the list and the code so that only a whole entry matches. ALLCAP is
// thus not found in a list that holds just HLMALLCAP, though a bare search would find it there.
bool listed_in(const halvane::testing::Company& c, const std::string& code) {
    return ("," + c.listed_in + ",").find("," + code + ",") != std::string::npos;
}

}  // namespace

TEST_F(ListingPortal, EveryCompanyIsInExactlyOneListing) {
    const auto compliant = cr::get_clearroster();
    const auto non_compliant = fr::get_faultroster();
    ASSERT_TRUE(compliant && non_compliant);
    EXPECT_EQ(compliant->table().num_rows(), 32u);
    EXPECT_EQ(non_compliant->table().num_rows(), 8u);
    const auto combined = fr::get_all_listings_combined();
    ASSERT_TRUE(combined);
    std::set<std::string> all;
    for (const auto& c : market_.companies()) all.insert(c.symbol);
    EXPECT_EQ(symbols(combined->table()), all);
    // Equal sets show that no company is missing; 40 rows for 40 symbols, the sum of 32 and 8,
    // show that none is listed twice.
    EXPECT_EQ(combined->table().num_rows(), 40u);
}

TEST_F(ListingPortal, UpperCasedSectorNamesMeetTheLabelTableAndTheFallback) {
    const auto listing = cr::get_clearroster();
    ASSERT_TRUE(listing);
    std::set<std::string> labels;
    for (const auto& v : listing->table().column("SECTOR").to_values()) labels.insert(v.as_text());
    EXPECT_EQ(labels, (std::set<std::string>{"Banks", "Cement", "Energy", "Fertilizer", "Food and Beverages",
                                             "Oil and Gas", "Pharmaceuticals", "Technology", "Textiles"}));
    // The query keeps its ampersand while the table's label reads Food and Beverages, so the two
    // meet only if the query text is turned into a label too.
    const auto food = cr::get_symbols_by_sector("Food & Beverages");
    ASSERT_TRUE(food);
    std::set<std::string> expected;
    for (std::size_t i = 0; i < market_.companies().size(); ++i) {
        const auto& c = market_.companies()[i];
        // Positions 4, 9, 14 and so on are the non-compliant companies, 8 of the 40, and must not
        // be expected from the compliant listing.
        if (i % 5 != 4 && market_.sector_name(c.sector) == "Food & Beverages") expected.insert(c.symbol);
    }
    EXPECT_EQ(symbols(food->table()), expected);
}

TEST_F(ListingPortal, MembershipsAgreeWithTheIndexPagesAndTheOtherCodeFallsBackToThem) {
    for (const std::string code : {"BRV100", "HLM30", "BRV30", "HLMALLCAP"}) {
        SCOPED_TRACE(code);
        std::set<std::string> expected;
        for (std::size_t i = 0; i < market_.companies().size(); ++i)
            if (i % 5 != 4 && listed_in(market_.companies()[i], code)) expected.insert(market_.companies()[i].symbol);
        const auto rows = cr::get_symbols_by_index(code);
        ASSERT_TRUE(rows);
        EXPECT_EQ(symbols(rows->table()), expected);
        // This column shows that the rows came from the listing and not from the live
        // constituents.
        EXPECT_TRUE(rows->table().contains("INDEX_MEMBERSHIPS"));
    }
    // No listing states BRVALLCAP: the live constituents come instead, non-compliant companies too.
    const auto live = cr::get_symbols_by_index("BRVALLCAP");
    ASSERT_TRUE(live);
    const auto constituents = halvane::endpoints::indices::get_index("BRVALLCAP");
    ASSERT_TRUE(constituents);
    EXPECT_TRUE(live->table().equals(constituents->table()));
    // All 40 companies are constituents, the 8 non-compliant ones among them, whereas an answer
    // from the compliant listing could have 32 rows at most.
    EXPECT_EQ(live->table().num_rows(), 40u);
    EXPECT_FALSE(cr::get_symbols_by_index("ALLCAP"));  // neither stated nor live
}
