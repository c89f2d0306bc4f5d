/*
 * Checks the market-wide functions, which pass on the table of an endpoint or, when the endpoint
 * has none, return an empty table and log a warning that names the source. The tests serve good or
 * failing pages, call the function and compare its result with a direct call to the endpoint. A
 * ScopedCapture collects the log lines, which prove both the warnings and the order of the
 * fetches. It must exist before the call under test.
 */
#include "halvane/market.hpp"

#include "halvane/core/utils.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/performers.hpp"
#include "halvane/endpoints/quote_board.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "support/pages_sectors.hpp"
#include "support/portal.hpp"
#include "ticker/ticker_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace frame = halvane::frame;
namespace market = halvane::market;
namespace pages = halvane::testing::pages;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

constexpr auto kWarn = spdlog::level::warn;
constexpr auto kInfo = spdlog::level::info;

class MarketTest : public halvane::testing::TickerPortal {
protected:
    // The source of index codes outlives a single test, so it is reset here, where it also happens
    // after a failed assertion. Otherwise the replacement set in the last test would filter the
    // indices of later ones.
    void TearDown() override {
        halvane::core::utils::reset_benchglance_codes_source();
        TickerPortal::TearDown();
    }
};

std::vector<std::string> names(const market::TableMap& tables) {
    std::vector<std::string> out;
    for (const auto& [name, table] : tables) out.push_back(name);
    return out;
}

/// The lines of `level` that begin with `prefix`.
std::vector<std::string> lines(const ScopedCapture& log, spdlog::level::level_enum level, std::string_view prefix) {
    // The lines stay in the order they were logged, so ElementsAre on the result checks the
    // sequence as well as the texts.
    std::vector<std::string> out;
    for (const auto& m : log.messages(level))
        if (m.starts_with(prefix)) out.push_back(m);
    return out;
}

// Without the check on columns, a real table that merely has no rows would pass for the
// replacement table.
bool bare(const frame::DataFrame& df) { return df.num_rows() == 0 && df.num_columns() == 0; }

}  // namespace

TEST_F(MarketTest, PerformersDownGiveThreeEmptyTablesInKeyOrderAndThreeWarnings) {
    serve("/performers", Reply::html("down", 503));
    ScopedCapture log;
    const market::TableMap top = market::top_performers();
    EXPECT_THAT(names(top), ElementsAre("top_gainers", "top_decliners", "top_actives"));
    for (const auto& [name, table] : top) EXPECT_TRUE(bare(table)) << name;
    EXPECT_THAT(lines(log, kWarn, "No data from"),
                ElementsAre("No data from get_performers(advancers); returning an empty table",
                            "No data from get_performers(decliners); returning an empty table",
                            "No data from get_performers(active); returning an empty table"));
    // All three lists are asked for, advancers first, before any result is built.
    const auto all = log.lines();
    std::vector<std::string> asked;
    // Starting past the end lets std::min settle on the first warning. The check above has already
    // made sure that there are warnings to find.
    std::size_t last_fetch = 0, first_warning = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].level == kInfo && all[i].message.starts_with("Fetching top performers data for category: ")) {
            // The category is the last word of the message, so the text after the last space is
            // taken: "... category: active" gives "active".
            asked.push_back(all[i].message.substr(all[i].message.rfind(' ') + 1));
            last_fetch = i;
        }
        if (all[i].message.starts_with("No data from")) first_warning = std::min(first_warning, i);
    }
    EXPECT_THAT(asked, ElementsAre("advancers", "decliners", "active"));
    // Fails if the lists were fetched and replaced one by one, since the warning for advancers
    // would then come before the fetch for decliners.
    EXPECT_LT(last_fetch, first_warning);
}

TEST_F(MarketTest, OnlyTheMissingListIsReplaced) {
    static const halvane::testing::SampleMarket m(3, 24, 1, 1'767'225'600);
    pages::PerformerLists lists = pages::performer_lists(m);
    // The page itself loads well and lacks only this list, so the other two must come through
    // unharmed.
    lists.decliners.clear();
    serve("/performers", Reply::html(pages::performers_page(lists)));
    ScopedCapture log;
    const market::TableMap top = market::top_performers();
    // Asserted first, because the tables are read by position below: gainers 0, decliners 1,
    // actives 2.
    ASSERT_EQ(top.size(), 3u);
    const auto gainers = halvane::endpoints::performers::get_performers("advancers");
    const auto actives = halvane::endpoints::performers::get_performers("active");
    ASSERT_TRUE(gainers && actives);
    EXPECT_TRUE(top[0].second.equals(gainers->table()));
    EXPECT_TRUE(bare(top[1].second));
    EXPECT_TRUE(top[2].second.equals(actives->table()));
    // Makes the comparison with the endpoint count for something; two empty tables could be equal
    // too.
    EXPECT_GT(top[0].second.num_rows(), 0u);
    EXPECT_THAT(lines(log, kWarn, "No data from"),
                ElementsAre("No data from get_performers(decliners); returning an empty table"));
}

TEST_F(MarketTest, EachWrapperPassesTheEndpointsTableOrAnEmptyOne) {
    struct Wrapper {
        const char* path;
        const char* source;
        std::function<frame::DataFrame()> call;
        std::function<std::optional<halvane::endpoints::Output>()> endpoint;
    };
    namespace ep = halvane::endpoints;
    // Each entry pairs a wrapper with the endpoint behind it, the path to break and the name that
    // its warning must carry.
    const Wrapper wrappers[] = {
        {"/sector-summary", "get_sector_summary", market::sector_summary, [] { return ep::sectors::get_sector_summary(); }},
        {"/market-watch", "get_quote_board", market::quote_board, [] { return ep::quote_board::get_quote_board(); }},
        {"/indices", "get_benchglance", market::get_indices, [] { return ep::benchglance::get_benchglance(); }},
        {"/", "get_homepage_benchglance", market::get_homepage_indices,
         [] { return ep::benchglance::get_homepage_benchglance(); }},
    };
    halvane::testing::install_sample_portal(server(), market());
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.source);
        // A new capture for each wrapper keeps the log lines of one from counting for the next.
        ScopedCapture log;
        const frame::DataFrame table = w.call();
        const auto direct = w.endpoint();
        ASSERT_TRUE(direct);
        EXPECT_GT(table.num_rows(), 0u);
        EXPECT_TRUE(table.equals(direct->table()));
        EXPECT_TRUE(lines(log, kWarn, "No data from").empty());
    }
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.source);
        // The first loop left good pages in the cache, and these could answer the call in place of
        // the failing route.
        halvane::core::cache::cache_clear();
        serve(w.path, Reply::html("down", 500));
        ScopedCapture log;
        EXPECT_TRUE(bare(w.call()));
        EXPECT_THAT(lines(log, kWarn, "No data from"),
                    ElementsAre(std::string("No data from ") + w.source + "; returning an empty table"));
    }
}

TEST_F(MarketTest, AnOverviewWithoutLiveRowsIsPassedOnWithItsColumns) {
    halvane::testing::install_sample_portal(server(), market());
    // The only code is GONE, which no row of the served page carries, so every live row is
    // filtered out.
    halvane::core::utils::set_benchglance_codes_source([] { return halvane::core::utils::IndexCodes{{"GONE", "GONE"}}; });
    ScopedCapture log;
    const frame::DataFrame overview = market::get_indices();
    EXPECT_EQ(overview.num_rows(), 0u);
    // The columns show that this is the endpoint's own table. Only a missing result is replaced,
    // not one with zero rows, and so no warning is expected either.
    EXPECT_THAT(overview.columns(), ElementsAre("HIGH", "LOW", "CURRENT", "CHANGE", "PERCENTAGE_CHANGE"));
    EXPECT_TRUE(lines(log, kWarn, "No data from").empty());
}
