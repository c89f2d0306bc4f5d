/*
 * Checks how the portal and quote site settings shape the addresses built from them. The settings
 * are shared by the whole process, so a setter called in one thread shows in the others, and the
 * fixture resets them after each test. Addresses are put together when asked for, from the base
 * set at that moment.
 */
#include "halvane/endpoints/constants.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace c = halvane::endpoints::constants;

class Settings : public ::testing::Test {
protected:
    void TearDown() override { c::reset_settings(); }
};

TEST_F(Settings, EveryAddressFollowsTheBaseAddress) {
    c::set_portal_base_url("http://127.0.0.1:5555/");
    const std::string base = "http://127.0.0.1:5555";
    const std::vector<std::string> addresses = {
        c::QUOTE_BOARD_URL(),        c::BIDLADDER_URL(),         c::SECTOR_SUMMARY_URL(),
        c::PERFORMERS_URL(),         c::INDICES_OVERVIEW_URL(),  c::get_index_url("BRV100"),
        c::get_pricetrail_intraday_url("ABC"), c::get_pricetrail_eod_url("ABC"),
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(a.rfind(base + "/", 0), 0u) << a;
        // Longer than the base and its slash, so a path must follow.
        EXPECT_GT(a.size(), base.size() + 1) << a;
    }
    EXPECT_EQ(c::portal_base_url(), base);
    c::set_portal_base_url("https://other.example");
    EXPECT_EQ(c::QUOTE_BOARD_URL().rfind("https://other.example/", 0), 0u);
}

TEST_F(Settings, SubjectsAreOnePathSegment) {
    EXPECT_TRUE(c::get_pricetrail_eod_url("ABC").ends_with("/ABC"));
    // A slash or question mark in the subject is encoded, so it cannot open a further segment or a
    // query; the dots stay as they are.
    EXPECT_TRUE(c::get_pricetrail_eod_url("../x?y").ends_with("/..%2Fx%3Fy"));
    EXPECT_TRUE(c::get_index_url("brv100").ends_with("/indices/brv100"));
    EXPECT_NE(c::get_pricetrail_intraday_url("ABC"), c::get_pricetrail_eod_url("ABC"));
}

TEST_F(Settings, DefaultsAreHttpsAndRestorable) {
    EXPECT_EQ(c::portal_base_url().rfind("https://", 0), 0u);
    EXPECT_EQ(c::quote_site_base_url().rfind("https://", 0), 0u);
    c::set_quote_site_base_url("http://127.0.0.1:1");
    c::set_exchange_timezone("UTC");
    c::reset_settings();
    EXPECT_EQ(c::quote_site_base_url(), c::DEFAULT_QUOTE_SITE_BASE_URL);
    EXPECT_EQ(c::exchange_timezone(), c::DEFAULT_EXCHANGE_TIMEZONE);
}

TEST_F(Settings, SafeToChangeWhileOtherThreadsRead) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Threads 1, 3, 5 and 7 write while all eight read; the two bases differ in length
                // as well as content.
                if (t % 2) c::set_portal_base_url(i % 2 ? "http://a.example" : "http://bb.example");
                const auto url = c::QUOTE_BOARD_URL();
                ASSERT_TRUE(url.rfind("http", 0) == 0) << url;
            }
        });
    for (auto& th : threads) th.join();
}
