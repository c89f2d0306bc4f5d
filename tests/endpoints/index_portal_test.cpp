/*
 * Checks that separate pages served from one sample market tell the same story once parsed. The
 * fixture installs the sample portal on its server before each test, and the market is a shared
 * constant, so any disagreement comes from page building or parsing. One test regroups the quote
 * board by index and compares the groups with the constituents pages; the other compares the
 * labels of both overview tables with the expected index list.
 */
#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/endpoints/quote_board.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"
#include "support/pages_indices.hpp"
#include "support/portal.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace pages = halvane::testing::pages;
using halvane::testing::SampleMarket;

namespace {

class IndexPortal : public halvane::testing::EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        halvane::testing::install_sample_portal(server(), market_);
    }
    // Outlives the fixture server: its handlers read the market on their own threads.
    static inline const SampleMarket market_{20'260'101, 40, 1, 1'767'225'600};
};

// Empty pieces are kept: "A,,B" gives three parts and "" gives one empty string. A board row with
// no index would therefore yield "" and fail the membership check.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        // find returns npos after the last comma; min turns that into the text length, so the last
        // piece is taken whole and the next start ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}  // namespace

TEST_F(IndexPortal, TheBoardAndTheIndexPagesAgree) {
    const auto board = halvane::endpoints::quote_board::get_quote_board();
    ASSERT_TRUE(board);
    const auto& t = board->table();
    // The symbols are not a table column here; they sit in an attribute that must run parallel to
    // the rows, since row i is paired with codes[i].
    const auto& codes = t.attrs()["symbol_codes"];
    const std::set<std::string> five(pages::kSampleIndices.begin(), pages::kSampleIndices.end());
    std::map<std::string, std::vector<std::string>> members;
    for (std::size_t i = 0; i < t.num_rows(); ++i)
        for (const auto& code : split(t.column("Listed In").at(i).as_text())) {
            EXPECT_TRUE(five.contains(code)) << code;
            members[code].push_back(codes[i]["symbol"].get<std::string>());
        }
    EXPECT_EQ(members.size(), 5u);

    for (const auto& code : pages::kSampleIndices) {
        SCOPED_TRACE(code);
        const auto constituents = halvane::endpoints::indices::get_index(code);
        ASSERT_TRUE(constituents);
        std::vector<std::string> symbols;
        const auto& c = constituents->table();
        for (std::size_t i = 0; i < c.num_rows(); ++i) symbols.push_back(c.index().label(i).as_text());
        // Vector equality also compares order: symbols were gathered in board row order, so each
        // constituents page must list them in that same order.
        EXPECT_EQ(symbols, members[code]);
        ASSERT_TRUE(halvane::endpoints::benchdossier::get_benchdossier(code));
    }
}

TEST_F(IndexPortal, TheOverviewAndTheHomePageListTheFiveIndices) {
    for (const auto& out : {halvane::endpoints::benchglance::get_benchglance(),
                            halvane::endpoints::benchglance::get_homepage_benchglance()}) {
        ASSERT_TRUE(out);
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < out->table().num_rows(); ++i) labels.push_back(out->table().index().label(i).as_text());
        EXPECT_EQ(labels, pages::kSampleIndices);
    }
    const auto all = halvane::endpoints::benchdossier::get_all_benchglance_detailed();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->table().index().level_value(0, all->table().num_rows() - 1).as_text(), "HLMALLCAP");
}
