// The queries over the compliant listing, the combined table and the clause filter, on listings the
// fixture portal serves.

#include "endpoints/detail_listings.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages_indices.hpp"
#include "support/pages_listings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cache = halvane::core::cache;
namespace cr = halvane::endpoints::clearroster;
namespace fr = halvane::endpoints::faultroster;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using frame::DataFrame;
using frame::Value;
using halvane::testing::labels;
using halvane::testing::LogLine;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

constexpr auto kInfo = spdlog::level::info;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kError = spdlog::level::err;

// Every sector test and membership: CEM1 and CBNK are the large caps, OILX is in HLMALLCAP alone.
const std::vector<pages::ListingRow>& compliant_rows() {
    // The order counts: tests pick single rows by position and expect query results in page order.
    // OILR's share count is no number, which makes the SHARES column float64 and gives the
    // summaries a group without a usable count.
    static const std::vector<pages::ListingRow> rows = {
        {"CEM1", "Cem One", "CEMENT", "", "CDS", "1,500,000,000", "300,000,000", "ALLCAPHLM30"},
        {"CEM2", "Cem Two", "CEMENT", "", "CDS", "50,000,000", "10,000,000", "BRV100"},
        {"OILX", "Oil Explorer", "OIL & GAS EXPLORATION", "", "CDS", "200,000,000", "50,000,000", "HLMALLCAP"},
        {"OILM", "Oil Marketer", "OIL & GAS MARKETING", "", "CDS", "5,000,000", "1,000,000", "BRV100HLM30"},
        {"OILR", "Oil Refiner", "OIL & GAS REFINERIES", "", "CDS", "N/A", "100", ""},
        {"CBNK", "City Bank", "COMMERCIAL BANKS", "", "CDS", "2,000,000,000", "1,000,000,000", "ALLCAPBRV100"},
        {"IBNK", "Invest Bank", "INV. BANKS / INV. COS. / SECURITIES COS.", "", "CDS", "80,000,000", "8,000,000", "BRV30"},
        {"FOOD", "Food Co", "FOOD & BEVERAGES", "", "CDS", "12,000,000", "6,000,000", "BRV100"},
    };
    return rows;
}

// OILM also stands in the compliant rows, so the combined table meets one symbol twice. DELT's
// clause has brackets and commas for the pattern tests. EPSI's clause is forty a's and an
// exclamation mark, on which a nested repeat anchored at the end has to backtrack.
const std::vector<pages::ListingRow>& non_compliant_rows() {
    static const std::vector<pages::ListingRow> rows = {
        {"OILM", "Oil Marketer", "OIL & GAS MARKETING", "5.11.2(a)", "CDS", "5,000,000", "1,000,000", "BRV100HLM30"},
        {"DELT", "Delta Jute", "JUTE", "5.11.1.(a,b,c)", "CDS", "2,000,000", "500,000", ""},
        {"EPSI", "Epsilon Leasing", "LEASING COMPANIES", std::string(40, 'a') + "!", "CDS", "1,000", "10", ""},
    };
    return rows;
}

std::vector<std::string> symbols(const std::optional<halvane::endpoints::Output>& out) {
    return out ? labels(out->table()) : std::vector<std::string>{"<none>"};
}

// SetUp only routes the two pages and loads neither, so a test can still replace a page and then
// start from an empty cache. The non-compliant page carries an extra Remarks column that the
// compliant one lacks.
class ListingQueries : public halvane::testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        cache::clear_halvane_cache();
        halvane::core::fetchers::detail::_reset_throttle();
        server().route("GET", pages::kCompliantListingPath, pages::listing_reply(compliant_rows()));
        server().route("GET", pages::kNonCompliantListingPath,
                       pages::listing_reply(non_compliant_rows(), {.non_compliant = true, .extra_caption = "Remarks"}));
    }
    void TearDown() override {
        // Some tests install their own source of index codes, which would otherwise go on
        // answering in later tests.
        halvane::core::utils::reset_benchglance_codes_source();
        halvane::core::cache::cache_clear();
        PortalTest::TearDown();
        cache::clear_halvane_cache();
    }
    std::size_t requests(const std::string& path) { return server().requests_to(path).size(); }

    std::shared_ptr<halvane::util::ManualClock> clock_ = std::make_shared<halvane::util::ManualClock>();
    halvane::util::ScopedClock scoped_{clock_};
};

// The capture is built directly in the caller's variable, with no copy or move, so it listens from
// that point until the variable goes out of scope.
ScopedCapture faultroster_log() { return ScopedCapture(halvane::util::named_logger("halvane.endpoints.faultroster")); }

}  // namespace

// ---- sector, index, large caps ----

TEST_F(ListingQueries, SectorsMatchByLabelOrByPatternOfEitherText) {
    // Case is ignored, and a pattern may match anywhere unless it is anchored. Banks$ finds only
    // Commercial Banks: the other bank's label is Investment Banks and Securities, and its page
    // text ends in SECURITIES COS.
    const struct {
        const char* sector;
        std::vector<std::string> symbols;
    } cases[] = {
        {"cem", {"CEM1", "CEM2"}},
        {"CEMENT", {"CEM1", "CEM2"}},
        {"Oil & Gas Exploration", {"OILX"}},  // the label the table gives the upper-cased text
        {"food & beverages", {"FOOD"}},       // the label the fallback gives it
        {"oil", {"OILX", "OILM", "OILR"}},
        {"Bank", {"CBNK", "IBNK"}},
        {"Banks$", {"CBNK"}},
        {".*", {"CEM1", "CEM2", "OILX", "OILM", "OILR", "CBNK", "IBNK", "FOOD"}},
        {"", {"CEM1", "CEM2", "OILX", "OILM", "OILR", "CBNK", "IBNK", "FOOD"}},
        {"Steel", {"<none>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        EXPECT_EQ(symbols(cr::get_symbols_by_sector(c.sector)), c.symbols);
    }
    // The ten queries cost one request, since the first leaves the listing in the cache and the
    // filtering works on that table.
    EXPECT_EQ(requests(pages::kCompliantListingPath), 1u);

    ScopedCapture log;
    // The listing is obtained before the pattern is compiled, as the order of the two debug lines
    // shows. A pattern that does not compile gives nothing and does not throw to the caller.
    EXPECT_FALSE(cr::get_symbols_by_sector("("));
    EXPECT_THAT(log.messages(spdlog::level::debug),
                ElementsAre("Cache hit for clearroster", StartsWith("Error in get_symbols_by_sector: missing closing parenthesis")));

    const auto json = cr::get_symbols_by_sector("cement", "json");
    ASSERT_TRUE(json && json->is_json());
    ASSERT_EQ(json->json().size(), 2u);
    EXPECT_EQ(json->json()[1].begin().key(), "SYMBOL");
    EXPECT_EQ(json->json()[1]["SYMBOL"], "CEM2");
    // The sector ignores case but the format does not, so JSON in capitals gives a table.
    EXPECT_TRUE(cr::get_symbols_by_sector("cement", "JSON")->is_table());
}

TEST_F(ListingQueries, IndexCodesMatchTrimmedAndUpperCasedAgainstTheMemberships) {
    // The query text is trimmed and upper-cased, then compared with whole codes already split from
    // the page text: OILM states BRV100HLM30 and is found under both HLM30 and BRV100.
    const struct {
        const char* index;
        std::vector<std::string> symbols;
    } cases[] = {
        {" hlm30 ", {"CEM1", "OILM"}},
        {"HLM30", {"CEM1", "OILM"}},
        {"ALLCAP", {"CEM1", "CBNK"}},  // not OILX, whose page states HLMALLCAP only
        {"hlmallcap", {"OILX"}},
        {"brv100", {"CEM2", "OILM", "CBNK", "FOOD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(symbols(cr::get_symbols_by_index(c.index)), c.symbols);
    }
    // Each of these codes is held by some row, so no query went on to ask for live data.
    EXPECT_EQ(requests("/indices"), 0u);
}

TEST_F(ListingQueries, ACodeNoRowHoldsFallsBackToTheLiveConstituents) {
    // Makes BRVALLCAP the one code known as live. No compliant row holds it, so the query has to
    // look beyond the listing.
    halvane::core::utils::set_benchglance_codes_source([] {
        return halvane::core::utils::IndexCodes{{"BRVALLCAP", "BRVALLCAP"}};
    });
    pages::ConstituentRow row;
    row.symbol = "LIVE";
    row.name = "Live Company";
    row.lcp = 10;
    row.current = 11;
    server().route("GET", "/indices/BRVALLCAP", Reply::html(pages::constituents_page({row})));

    ScopedCapture log;
    const auto live = cr::get_symbols_by_index(" brvallcap");
    ASSERT_TRUE(live);
    EXPECT_THAT(labels(live->table()), ElementsAre("LIVE"));
    // These are the constituents' own columns: the fall-back gives the live table and does not add
    // the listing's sector or memberships.
    EXPECT_THAT(live->table().columns(), ElementsAre("NAME", "LCP", "CURRENT", "CHANGE", "%CHANGE", "IDX_WTG", "IDX_POINT",
                                                     "VOLUME", "FREE_FLOAT", "MARKET_CAP"));
    const auto debug = log.messages(spdlog::level::debug);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "No listing row holds BRVALLCAP, trying live constituents"), debug.end());
    const auto json = cr::get_symbols_by_index("BRVALLCAP", "json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[0].begin().key(), "SYMBOL");

    // A code that is not live, and the empty text, try the fall-back and give nothing.
    EXPECT_FALSE(cr::get_symbols_by_index("NMI30"));
    EXPECT_FALSE(cr::get_symbols_by_index(""));
    // A code absent from the source is turned down before its page is requested.
    EXPECT_EQ(requests("/indices/NMI30"), 0u);
}

TEST_F(ListingQueries, LargeCapsAreTheRowsOfThatClassOrNothing) {
    EXPECT_EQ(symbols(cr::get_large_cap_stocks()), (std::vector<std::string>{"CEM1", "CBNK"}));
    cache::clear_halvane_cache();
    // CEM2 has 50,000,000 shares and OILX 200,000,000, neither enough for Large Cap. With no
    // matching row the query gives no output at all, not a table without rows. The clear above
    // matters, as the cached listing still has both large caps.
    server().route("GET", pages::kCompliantListingPath,
                   pages::listing_reply({compliant_rows()[1], compliant_rows()[2]}));
    EXPECT_FALSE(cr::get_large_cap_stocks());
}

TEST_F(ListingQueries, WithoutTheListingEveryQueryGivesNothingAndAsksNothingLive) {
    server().route("GET", pages::kCompliantListingPath, Reply::html("gone", 404));
    // HLM30 is made a live code so that a fall-back after a failed listing would show up as a
    // request for its page.
    halvane::core::utils::set_benchglance_codes_source([] {
        return halvane::core::utils::IndexCodes{{"HLM30", "HLM30"}};
    });
    EXPECT_FALSE(cr::get_symbols_by_sector("cement"));
    EXPECT_FALSE(cr::get_symbols_by_index("HLM30"));
    EXPECT_FALSE(cr::get_large_cap_stocks());
    EXPECT_FALSE(cr::get_sector_summary_from_listings());
    // One request for each of the four queries, as a failed load leaves nothing in the cache for
    // the next.
    EXPECT_EQ(requests(pages::kCompliantListingPath), 4u);
    EXPECT_EQ(requests("/indices/HLM30"), 0u);
}

TEST_F(ListingQueries, QueriesReturnNewTablesAndLeaveTheCachedOneAsItWas) {
    const auto listing = cr::get_clearroster();
    ASSERT_TRUE(listing);
    // The Output shares the cached table, so comparing it with itself later would prove nothing;
    // the copy keeps the earlier state.
    const DataFrame before = listing->table().copy();
    auto rows = cr::get_symbols_by_sector(".*");
    ASSERT_TRUE(rows);
    // A filtered result belongs to its Output alone, so there is no shared pointer to a cached
    // table to hand out.
    EXPECT_FALSE(rows->shared_table());
    EXPECT_NE(&rows->table(), &listing->table());
    EXPECT_TRUE(listing->table().equals(before));
}

// ---- summaries ----

TEST_F(ListingQueries, TheSectorSummaryLargestCountFirstEqualCountsByLabel) {
    const auto out = cr::get_sector_summary_from_listings();
    ASSERT_TRUE(out);
    const DataFrame& s = out->table();
    EXPECT_EQ(s.index().name(), frame::Name("SECTOR"));
    // Cement leads with two companies; the other six sectors have one each and follow in label
    // order.
    EXPECT_THAT(labels(s), ElementsAre("Cement", "Commercial Banks", "Food and Beverages", "Investment Banks and Securities",
                                       "Oil and Gas Exploration", "Oil and Gas Marketing", "Oil and Gas Refineries"));
    EXPECT_THAT(s.columns(), ElementsAre("COMPANIES_COUNT", "TOTAL_SHARES", "AVG_SHARES", "TOTAL_FREE_FLOAT", "AVG_FREE_FLOAT",
                                         "AVG_FREE_FLOAT_PCT", "MARKET_CAP_DISTRIBUTION"));
    // A row is a sequence of name and value pairs in column order, so position 0 is
    // COMPANIES_COUNT and position 6 MARKET_CAP_DISTRIBUTION.
    const Value::Map cement = s.row(0);
    EXPECT_EQ(cement[0].second, Value(2));
    // 1,500,000,000 + 50,000,000, a float because OILR's missing count made the whole column
    // float64. The free float, 300,000,000 + 10,000,000, stays an integer, and its mean is
    // 155,000,000.
    EXPECT_EQ(cement[1].second, Value(1'550'000'000.0));
    EXPECT_EQ(cement[2].second, Value(775'000'000.0));
    EXPECT_EQ(cement[3].second, Value(310'000'000));
    EXPECT_EQ(cement[4].second, Value(155'000'000.0));
    // The mean of the companies' own percentages: 300,000,000 of 1,500,000,000 and 10,000,000 of
    // 50,000,000 are both 20.
    EXPECT_EQ(cement[5].second, Value(20.0));
    EXPECT_EQ(cement[6].second, Value(Value::Map{{"Large Cap", 1}, {"Small Cap", 1}}));
    const Value::Map refineries = s.row(6);
    EXPECT_EQ(refineries[1].second, Value(0.0));  // its one count is no number
    // A sum over no numbers is 0, but a mean over none has no value, so the average is NaN and not
    // 0.
    EXPECT_TRUE(std::isnan(refineries[2].second.as_float()));
    EXPECT_EQ(refineries[6].second, Value(Value::Map{{"Unknown", 1}}));

    const auto json = cr::get_sector_summary_from_listings("json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[0].begin().key(), "SECTOR");
    EXPECT_EQ(json->json()[0]["MARKET_CAP_DISTRIBUTION"].dump(), R"({"Large Cap":1,"Small Cap":1})");
}

TEST_F(ListingQueries, SummaryFiguresSkipMissingCountsAndRoundToTwoDecimals) {
    server().route("GET", pages::kCompliantListingPath,
                   pages::listing_reply({
                       {"J1", "Jute One", "JUTE", "", "CDS", "100", "33", ""},
                       {"J2", "Jute Two", "JUTE", "", "CDS", "200", "67", ""},
                       {"J3", "Jute Three", "JUTE", "", "CDS", "N/A", "1", ""},
                       {"W1", "Wool One", "WOOLLEN", "", "CDS", "-", "7", ""},
                       {"W2", "Wool Two", "WOOLLEN", "", "CDS", "", "3", ""},
                   }));
    const auto out = cr::get_sector_summary_from_listings();
    ASSERT_TRUE(out);
    const DataFrame& s = out->table();
    EXPECT_THAT(labels(s), ElementsAre("Jute", "Woollen"));
    const Value::Map jute = s.row(0), wool = s.row(1);
    // All three rows count as companies, but J3 has no share count, so the shares add up to 300
    // and are averaged over two rows, giving 150.
    EXPECT_EQ(jute[0].second, Value(3));
    EXPECT_EQ(jute[1].second, Value(300.0));
    EXPECT_EQ(jute[2].second, Value(150.0));
    // (33 + 67 + 1) / 3 is 33.666..., rounded to 33.67. J3's free float is a number, so unlike its
    // share count it takes part.
    EXPECT_EQ(jute[4].second, Value(33.67));
    EXPECT_EQ(jute[5].second, Value(33.25));  // mean of 33.0 and 33.5
    EXPECT_EQ(jute[6].second, Value(Value::Map{{"Micro Cap", 2}, {"Unknown", 1}}));
    EXPECT_EQ(wool[1].second, Value(0.0));
    EXPECT_TRUE(std::isnan(wool[2].second.as_float()));
    EXPECT_TRUE(std::isnan(wool[5].second.as_float()));
}

// ---- the combined table ----

TEST_F(ListingQueries, TheCombinedTableStacksCopiesSortedBySymbolWithBothStatuses) {
    // Both listings are loaded and copied first. The combined build then works from the cached
    // tables, and the copies later show whether it wrote into them.
    const auto compliant_before = cr::get_clearroster();
    ASSERT_TRUE(compliant_before);
    const DataFrame compliant_copy = compliant_before->table().copy();
    const auto non_compliant_before = fr::get_faultroster();
    ASSERT_TRUE(non_compliant_before);
    const DataFrame non_compliant_copy = non_compliant_before->table().copy();
    auto log = faultroster_log();
    const auto out = fr::get_all_listings_combined();
    ASSERT_TRUE(out);
    const DataFrame& t = out->table();
    // 8 + 3 rows in symbol order. The two OILM rows land at positions 7 and 8 in the order they
    // were stacked, so the sort must keep equal symbols as they came.
    EXPECT_THAT(labels(t), ElementsAre("CBNK", "CEM1", "CEM2", "DELT", "EPSI", "FOOD", "IBNK", "OILM", "OILM", "OILR", "OILX"));
    // The compliant listing's columns come first, then the status, then the two that only the
    // non-compliant listing has.
    EXPECT_THAT(t.columns(), ElementsAre("NAME", "SECTOR", "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN",
                                         "INDEX_MEMBERSHIPS", "FREE_FLOAT_PERCENTAGE", "MARKET_CAP_CATEGORY",
                                         "COMPLIANCE_STATUS", "NON_COMPLIANCE", "REMARKS"));
    const auto status = t.column("COMPLIANCE_STATUS").to_values();
    EXPECT_EQ(status[7], Value("Compliant"));  // the symbol in both lists: its compliant row first
    EXPECT_EQ(status[8], Value("Non-Compliant"));
    // Compliant rows are given a text value for the clause, whereas REMARKS, another column they
    // lack, is left missing for them.
    EXPECT_EQ(t.column("NON_COMPLIANCE").at(7), Value(""));
    EXPECT_EQ(t.column("NON_COMPLIANCE").at(8), Value("5.11.2(a)"));
    EXPECT_TRUE(t.column("REMARKS").is_missing(7));
    EXPECT_EQ(t.column("REMARKS").at(8), Value("note 1"));
    EXPECT_EQ(out->shared_table(), cache::get_cached_combined_listings());
    EXPECT_THAT(log.messages(kInfo), ElementsAre("Fetching combined listings data (Compliant + Non-Compliant)",
                                                 "Successfully created combined listings: 11 companies",
                                                 "  Compliant: 8 companies", "  Non-Compliant: 3 companies"));

    // The cached listings are the loaders' tables, unchanged.
    const auto compliant_after = cr::get_clearroster();
    // Pointer and content are both checked: the first shows that nothing was reloaded, the second
    // that the shared table was not changed in place.
    EXPECT_EQ(compliant_after->shared_table(), compliant_before->shared_table());
    EXPECT_TRUE(compliant_after->table().equals(compliant_copy));
    EXPECT_FALSE(compliant_after->table().contains("COMPLIANCE_STATUS"));
    const auto non_compliant_after = fr::get_faultroster();
    EXPECT_EQ(non_compliant_after->shared_table(), non_compliant_before->shared_table());
    EXPECT_TRUE(non_compliant_after->table().equals(non_compliant_copy));

    // A hit within 300 s is the stored table itself; neither loader runs.
    const auto requests_before = server().request_count();
    auto again_log = faultroster_log();
    const auto again = fr::get_all_listings_combined();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->shared_table(), out->shared_table());
    EXPECT_THAT(again_log.messages(kInfo), ElementsAre("Fetching combined listings data (Compliant + Non-Compliant)",
                                                       "Using cached combined listings data"));
    // Counted over all paths, so a request for either page would show.
    EXPECT_EQ(server().request_count(), requests_before);

    const auto json = fr::get_all_listings_combined("json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[8].begin().key(), "SYMBOL");
    EXPECT_EQ(json->json()[8]["COMPLIANCE_STATUS"], "Non-Compliant");
}

TEST_F(ListingQueries, ACachedCombinedTableOutlivesTheListingsItWasBuiltFrom) {
    ASSERT_TRUE(cr::get_clearroster());
    // The compliant listing is stored at 0 s and the combined table at 200 s. At 350 s the first
    // is past its 300 s, while the second is 150 s old and is served without looking at the
    // listings behind it.
    clock_->advance(200);
    const auto built = fr::get_all_listings_combined();
    ASSERT_TRUE(built);
    clock_->advance(150);  // the compliant listing has expired, the combined table has not
    const auto requests_before = server().request_count();
    EXPECT_EQ(fr::get_all_listings_combined()->shared_table(), built->shared_table());
    EXPECT_EQ(server().request_count(), requests_before);
}

TEST_F(ListingQueries, TheCombinedTableNeedsBothListingsAndIsNotStoredWithoutThem) {
    server().route("GET", pages::kNonCompliantListingPath, Reply::html("gone", 404));
    {
        auto log = faultroster_log();
        EXPECT_FALSE(fr::get_all_listings_combined());
        EXPECT_THAT(log.messages(kError), ElementsAre("Failed to get faultroster data"));
    }
    EXPECT_FALSE(cache::get_cached_combined_listings());
    // The compliant listing had loaded before the other failed. Its cached table must not carry
    // the status column even when the build stops half way.
    EXPECT_FALSE(cr::get_clearroster()->table().contains("COMPLIANCE_STATUS"));

    cache::clear_halvane_cache();
    server().route("GET", pages::kCompliantListingPath, Reply::html("gone", 404));
    // Drops the requests of the first half, so the zero checked at the end speaks of the summary
    // call alone.
    server().clear_requests();
    auto log = faultroster_log();
    EXPECT_FALSE(fr::get_compliance_summary());
    // The sequence shows the nesting: the summary asks for the combined table, which asks for the
    // compliant listing first and stops when that fails. The non-compliant page is therefore not
    // requested.
    EXPECT_THAT(log.lines(), ElementsAre(LogLine{kInfo, "Creating compliance summary"},
                                         LogLine{kInfo, "Fetching combined listings data (Compliant + Non-Compliant)"},
                                         LogLine{kError, "Failed to get clearroster data"},
                                         LogLine{kError, "Failed to get combined listings data"}));
    EXPECT_EQ(requests(pages::kNonCompliantListingPath), 0u);
}

TEST_F(ListingQueries, TheComplianceSummaryHasOneRowPerStatusInLabelOrder) {
    auto log = faultroster_log();
    const auto out = fr::get_compliance_summary();
    ASSERT_TRUE(out);
    const DataFrame& s = out->table();
    EXPECT_EQ(s.index().name(), frame::Name("COMPLIANCE_STATUS"));
    EXPECT_THAT(labels(s), ElementsAre("Compliant", "Non-Compliant"));
    EXPECT_THAT(s.column("COMPANIES_COUNT").to_values(), ElementsAre(Value(8), Value(3)));
    // 5,000,000 + 2,000,000 + 1,000 for OILM, DELT and EPSI, all three in Micro Cap. It is a
    // float, as the combined share column also holds OILR's missing count.
    EXPECT_EQ(s.row(1)[1].second, Value(7'001'000.0));
    EXPECT_EQ(s.row(1)[6].second, Value(Value::Map{{"Micro Cap", 3}}));
    EXPECT_EQ(log.messages(kInfo).back(), "Created compliance summary for 2 compliance statuses");
    const auto json = fr::get_compliance_summary("json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json()[1].begin().key(), "COMPLIANCE_STATUS");
    EXPECT_EQ(json->json()[1]["COMPLIANCE_STATUS"], "Non-Compliant");
}

// ---- the clause filter ----

TEST_F(ListingQueries, ReasonsArePatternsSearchedInTheClauseText) {
    // An unescaped dot stands for any character and an unescaped bracket opens a group, so a
    // clause typed literally can fail to find itself; escaping, as in the third case, makes it
    // literal.
    const struct {
        std::string reason;
        std::vector<std::string> symbols;
    } cases[] = {
        {"5.11.2", {"OILM"}},
        {"5.11.1.(a)", {"<none>"}},  // the group is "a", which must follow the third wildcard directly
        {"5\\.11\\.1\\.\\(a", {"DELT"}},
        {"a,b", {"DELT"}},  // clauses keep their commas
        {"5.11", {"OILM", "DELT"}},
        {"", {"OILM", "DELT", "EPSI"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto log = faultroster_log();
        const auto out = fr::get_non_compliant_by_reason(c.reason);
        EXPECT_EQ(symbols(out), c.symbols);
        std::vector<std::string> expected = {"Getting non-compliant companies by reason: " + c.reason};
        if (out)
            expected.push_back("Found " + std::to_string(c.symbols.size()) +
                               " non-compliant companies for reason: " + c.reason);
        EXPECT_EQ(log.messages(kInfo), expected);
        // Finding no company is an ordinary result and must not be logged as an error.
        EXPECT_THAT(log.messages(kError), IsEmpty());
    }
}

TEST_F(ListingQueries, ABadPatternOrARunawaySearchIsTheErrorLine) {
    // The first pattern does not compile. The second does, but the ways of sharing EPSI's forty
    // a's among the nested repeats double with each letter, and the exclamation mark defeats them
    // all, so the match limit ends the search. Either way the whole query gives nothing, not just
    // the row concerned.
    const struct {
        const char* reason;
        const char* error;
    } cases[] = {
        {"(", "Error filtering non-compliant companies by reason (: missing closing parenthesis at position 1"},
        {"(a+)+$", "Error filtering non-compliant companies by reason (a+)+$: match limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto log = faultroster_log();
        EXPECT_FALSE(fr::get_non_compliant_by_reason(c.reason));
        EXPECT_THAT(log.messages(kError), ElementsAre(c.error));
    }
}

TEST(ListingPatterns, MissingAndNonTextCellsNeverMatch) {
    const halvane::endpoints::detail::Pattern anything("");
    // The mask has one entry per row. The two text cells match, while the missing value, NaN and
    // the number 5 give 0: a number is not turned into text for the search.
    const auto mask = halvane::endpoints::detail::text_matches(
        frame::Column::object({Value("x"), Value(), Value(kNaN), Value(5), Value("")}), anything);
    EXPECT_THAT(mask, ElementsAre(1, 0, 0, 0, 1));
    // The middle cell is marked None, and a cell so marked does not match. The capital A is found
    // by [ab], so the pattern ignores case here as well.
    const auto text = halvane::endpoints::detail::text_matches(
        frame::Column::text({"A", "", "b"}, {frame::TextCell::Present, frame::TextCell::None, frame::TextCell::Present}),
        halvane::endpoints::detail::Pattern("[ab]"));
    EXPECT_THAT(text, ElementsAre(1, 0, 1));
}
