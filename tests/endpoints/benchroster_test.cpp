/*
 * Checks the lookup of an index's constituents at "/indices/" plus the code, above all how it uses
 * the page cache. The tests count the requests that reach the fixture server and move the test
 * clock, so they can tell a cached answer from a fresh one without waiting. Plain calls read and
 * store the page, a refresh skips the reading but still stores, and an entry's life is fixed by
 * whoever stored it. Failures give no value and a single error line.
 */
#include "halvane/endpoints/benchroster.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_indices.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace br = halvane::endpoints::benchroster;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;

namespace {

class BenchrosterTest : public halvane::testing::IndexRoutesTest {
protected:
    void TearDown() override {
        // The cache life is shared by the whole module, so a test that changes it would alter the
        // tests after it; 60 is put back whether or not the test changed it.
        br::set_benchroster_ttl(60);
        IndexRoutesTest::TearDown();
    }
    // The code goes into the path unchanged, so a lower-case code is counted apart from its
    // upper-case form.
    std::size_t requests(const std::string& code) { return server().requests_to("/indices/" + code).size(); }
};

}  // namespace

TEST_F(BenchrosterTest, PlainCallsShareTheCachedPageWhoeverStoredIt) {
    const auto first = br::get_benchroster("BRV100");
    ASSERT_TRUE(first && first->is_table());
    EXPECT_EQ(first->table().num_rows(), pages::constituent_rows(market_, "BRV100").size());
    ASSERT_TRUE(br::get_benchroster("BRV100"));
    EXPECT_EQ(requests("BRV100"), 1u);
    // One second past the 60-second life, so the third call has to fetch.
    clock_->advance(61);
    ASSERT_TRUE(br::get_benchroster("BRV100"));
    EXPECT_EQ(requests("BRV100"), 2u);

    // A page the index endpoint stored (300 s) serves this module past its own 60 s.
    ASSERT_TRUE(halvane::endpoints::indices::get_index("HLM30"));
    clock_->advance(200);
    // At 200 seconds an entry of this module would be long gone. The page is still served, so the
    // life set when it was stored decides, not that of the reader.
    ASSERT_TRUE(br::get_benchroster("HLM30"));
    EXPECT_EQ(requests("HLM30"), 1u);
}

TEST_F(BenchrosterTest, TheCacheLifeIsReadAtEveryCall) {
    br::set_benchroster_ttl(5);
    ASSERT_TRUE(br::get_benchroster("BRV30"));
    // Six seconds outlast the new life of 5 but not the usual 60, so a second request proves that
    // the setting was used.
    clock_->advance(6);
    ASSERT_TRUE(br::get_benchroster("BRV30"));
    EXPECT_EQ(requests("BRV30"), 2u);
    br::set_benchroster_ttl(0);  // nothing read or stored
    ASSERT_TRUE(br::get_benchroster("BRV30"));
    ASSERT_TRUE(br::get_benchroster("BRV30"));
    // The page stored by the second call is still fresh, yet both calls with a life of 0 go to the
    // server: 2 + 2 = 4.
    EXPECT_EQ(requests("BRV30"), 4u);
}

TEST_F(BenchrosterTest, ARefreshFetchesAndStoresAndAFailedOneKeepsTheEntry) {
    // The third argument asks for a refresh; two in a row make two requests although the first has
    // just filled the cache.
    ASSERT_TRUE(br::get_benchroster("BRV100", "dataframe", true));
    ASSERT_TRUE(br::get_benchroster("BRV100", "dataframe", true));
    EXPECT_EQ(requests("BRV100"), 2u);  // a refresh never reads the cache
    ASSERT_TRUE(br::get_benchroster("BRV100"));
    EXPECT_EQ(requests("BRV100"), 2u);  // ... but stores what it fetched
    clock_->advance(61);
    ASSERT_TRUE(br::get_benchroster("BRV100"));
    EXPECT_EQ(requests("BRV100"), 3u);  // for BENCHROSTER_TTL seconds

    // The route now fails while the page fetched just above is still in the cache, so the refresh
    // and the plain call after it can give different results.
    server().route("GET", "/indices/BRV100", Reply::html("down", 503));
    {
        ScopedCapture log;
        EXPECT_FALSE(br::get_benchroster("BRV100", "dataframe", true));
        EXPECT_THAT(log.messages(spdlog::level::err),
                    ElementsAre("Error getting constituents for BRV100: HTTP 503 for " + server().base_url() +
                                "/indices/BRV100"));
    }
    const auto kept = br::get_benchroster("BRV100");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->table().num_rows(), pages::constituent_rows(market_, "BRV100").size());
    // The fourth request is the failed refresh, sent once and not repeated; the plain call was
    // answered from the kept entry.
    EXPECT_EQ(requests("BRV100"), 4u);
}

TEST_F(BenchrosterTest, OnlyTheExactFormatDataframeGivesTheTable) {
    const auto table = br::get_benchroster("HLMALLCAP", "dataframe");
    ASSERT_TRUE(table && table->is_table());
    // Anything but the exact word "dataframe" gives JSON, even another spelling of it or an empty
    // string. The index overview works the other way round, where only "json" leaves the table.
    for (const char* other : {"json", "DataFrame", "dict", ""}) {
        const auto out = br::get_benchroster("HLMALLCAP", other);
        ASSERT_TRUE(out && out->is_json()) << other;
        ASSERT_EQ(out->json().size(), table->table().num_rows());
        EXPECT_EQ(out->json()[0].begin().key(), "SYMBOL");
    }
}

TEST_F(BenchrosterTest, FailuresAreOneErrorLine) {
    server().route("GET", "/indices/brv100", Reply::html("no such page", 404));
    server().route("GET", "/indices/EMPTY", Reply::html(pages::constituents_page({})));
    // The first two codes reach the server: "brv100" is not upper-cased, and EMPTY loads a page
    // with no constituents, which counts as a parse failure. A blank or a slash makes a code
    // invalid, and it is refused before it can become part of a path.
    const struct {
        const char* code;
        std::string error;
    } cases[] = {
        {"brv100", "Error getting constituents for brv100: HTTP 404 for " + server().base_url() + "/indices/brv100"},
        {"EMPTY", "Failed to parse constituents for EMPTY"},
        {"BRV 100", "Error getting constituents for BRV 100: Invalid index code: BRV 100"},
        {"../x", "Error getting constituents for ../x: Invalid index code: ../x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ScopedCapture log;
        EXPECT_FALSE(br::get_benchroster(c.code, "json"));
        EXPECT_THAT(log.messages(spdlog::level::err), ElementsAre(c.error));
    }
    EXPECT_EQ(server().requests().size(), 2u);  // the invalid codes sent nothing
}
