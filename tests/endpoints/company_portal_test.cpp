/*
 * Runs the company-page endpoints end to end against a fixture portal filled from a sample market,
 * and checks that each reads a listed company and gives no result for a symbol the market lacks.
 * The market is shared by the tests, while each test installs it on its own server before the
 * first endpoint call. Row and column counts stand for the page contents, and request counts by
 * path show what the calls fetched.
 */
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/snapshot.hpp"

#include "endpoints/company_support.hpp"
#include "support/portal.hpp"

#include <gtest/gtest.h>

namespace ep = halvane::endpoints;
using halvane::frame::Value;

namespace {

class SamplePortalCompanyPages : public halvane::testing::CompanyPortalTest {
protected:
    // Outlives the fixture server: its handlers read the market on their own threads.
    static inline const halvane::testing::SampleMarket market_{3, 3, 1, 1'767'225'600};  // ends 2026-01-01
};

}  // namespace

TEST_F(SamplePortalCompanyPages, EveryEndpointReadsTheSampleCompany) {
    halvane::testing::install_sample_portal(server(), market_);
    const std::string s = market_.companies()[1].symbol;

    const auto quote = ep::company::get_quote(s);
    ASSERT_TRUE(quote);
    const auto& q = quote->table();
    for (const char* column : {"OPEN", "CHANGE", "CIRCUIT BREAKER", "BID_PRICE", "ASK_VOLUME", "MARKET CAP", "TRADES"})
        EXPECT_TRUE(q.contains(column)) << column;
    // A column can be there with a value that was not read, so one price is also checked to have
    // become a number.
    EXPECT_TRUE(q.column("BID_PRICE").at(0).is_number());

    const auto snap = ep::snapshot::get_snapshot(s);
    ASSERT_TRUE(snap);
    const auto& tabs = std::get<Value::Map>(*snap);
    // The tabs are read by position, so their order on the page is part of the result. The size
    // assertion keeps both indexes in range.
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].first, "REG");
    EXPECT_EQ(tabs[1].first, "Intraday");
    const Value* breaker = halvane::frame::find(tabs[0].second.as_map(), "Circuit Breaker");
    // The lookup gives a pointer, so the test has to stop here on a missing key, before the next
    // line dereferences it.
    ASSERT_TRUE(breaker);
    EXPECT_TRUE(breaker->is_list());
    EXPECT_TRUE(halvane::frame::find(tabs[0].second.as_map(), "P/E Ratio (TTM)")->is_none());

    const auto basics = ep::firmbasics::get_firmbasics(s);
    ASSERT_TRUE(basics);
    EXPECT_GE(basics->table().num_rows(), 15u);

    const auto news = ep::announcements::get_announcements(s);
    ASSERT_TRUE(news);
    EXPECT_EQ(news->table().num_rows(), 5u);  // the financial tables come after the three panels

    const auto filed = ep::reports::get_reports(s);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->table().num_rows(), 6u);

    const auto summary = ep::dividends::get_dividend_info(s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->table().num_columns(), 6u);
    const auto history = ep::dividends::get_dividend_history(s);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->table().num_rows(), 8u);
    EXPECT_EQ(history->table().num_columns(), 4u);
}

TEST_F(SamplePortalCompanyPages, UnknownSymbolsAreNotFound) {
    halvane::testing::install_sample_portal(server(), market_);
    EXPECT_FALSE(ep::company::get_quote("NOPE"));
    EXPECT_FALSE(ep::snapshot::get_snapshot("NOPE"));
    EXPECT_FALSE(ep::firmbasics::get_firmbasics("NOPE"));
    EXPECT_FALSE(ep::announcements::get_announcements("NOPE"));
    EXPECT_FALSE(ep::reports::get_reports("NOPE"));
    EXPECT_FALSE(ep::dividends::get_dividend_info("NOPE"));
    EXPECT_FALSE(ep::dividends::get_dividend_history("NOPE"));
    // The counts cover the whole test: the five calls before the dividend ones make four requests
    // to the company page between them, and the two dividend calls make two to theirs.
    EXPECT_EQ(server().requests_to("/company/NOPE").size(), 4u);
    EXPECT_EQ(server().requests_to("/quote/orlith/NOPE/dividend/").size(), 2u);
}
