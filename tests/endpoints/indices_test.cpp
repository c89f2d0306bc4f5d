/*
 * Drives the index constituents endpoint against fixture pages and checks both what it returns and
 * what it logs. A request first checks the code against the live list, then fetches the page,
 * parses it to a table over SYMBOL, and turns that into records if asked. A failure at any of
 * these stages ends in an empty result and a log line, not an exception. Tests steer the stages by
 * replacing routes, the live code source or the clock, and the last two feed the page and data
 * readers directly without a server.
 */
#include "halvane/endpoints/indices.hpp"

#include "endpoints/endpoint_support.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages.hpp"
#include "support/pages_indices.hpp"
#include "support/sample_market.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace idx = halvane::endpoints::indices;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
namespace utils = halvane::core::utils;
using halvane::Json;
using halvane::testing::labels;
using halvane::testing::Reply;
using halvane::testing::SampleMarket;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Expected symbols come from the same rows the fixture page is built from, in page order, so the
// comparisons also check that row order survives parsing.
std::vector<std::string> symbols_in(const SampleMarket& market, const std::string& code) {
    std::vector<std::string> out;
    for (const auto& row : pages::constituent_rows(market, code)) out.push_back(row.symbol);
    return out;
}

class IndicesTest : public halvane::testing::IndexRoutesTest {
protected:
    // Counts requests for single indices. The trailing slash in the prefix matters: the list page
    // "/indices" must not count, because checking a code may read it even when no constituents are
    // fetched. The cast only lets a const method reach server().
    std::size_t constituent_requests() const {
        std::size_t n = 0;
        for (const auto& r : const_cast<IndicesTest*>(this)->server().requests())
            if (r.path.rfind("/indices/", 0) == 0) ++n;
        return n;
    }
};

}  // namespace

TEST_F(IndicesTest, ConstituentsOfALiveCodeAreFetchedOnceInFiveMinutes) {
    ScopedCapture log;
    // With no argument the code is BRV100, as the labels and log lines below show.
    const auto brv100 = idx::get_index();
    ASSERT_TRUE(brv100);
    const auto& t = brv100->table();
    EXPECT_EQ(t.index().name(), frame::Name("SYMBOL"));
    EXPECT_EQ(labels(t), symbols_in(market_, "BRV100"));
    EXPECT_THAT(t.columns(), ElementsAre("NAME", "LCP", "CURRENT", "CHANGE", "%CHANGE", "IDX_WTG", "IDX_POINT", "VOLUME",
                                         "FREE_FLOAT", "MARKET_CAP"));
    EXPECT_EQ(t.column("VOLUME").dtype(), frame::Dtype::NullableInt64);  // beautified
    EXPECT_THAT(log.messages(spdlog::level::info),
                ElementsAre("Fetching benchroster data for BRV100",
                            "Successfully fetched benchroster data for BRV100: 8 constituents"));

    ASSERT_TRUE(idx::get_index("BRV100"));
    // The second call is answered from the cache, so the request count stays at one.
    EXPECT_EQ(server().requests_to("/indices/BRV100").size(), 1u);
    EXPECT_EQ(server().requests_to("/indices").size(), 1u);  // the live codes and nothing else read it
    // 301 seconds is one past the five minutes, so the next call must go back to the server.
    clock_->advance(301);
    ASSERT_TRUE(idx::get_index("BRV100"));
    EXPECT_EQ(server().requests_to("/indices/BRV100").size(), 2u);
}

TEST_F(IndicesTest, ACodeThatIsNotLiveExactlyAsGivenIsRefusedWithoutAFetch) {
    // The match is exact: case differs in the first, surrounding spaces in the next two, and the
    // last is simply not in the live list. None is trimmed or folded.
    for (const char* code : {"brv100", " BRV100", "BRV100 ", "ALLCAP"}) {
        SCOPED_TRACE(code);
        ScopedCapture log;
        EXPECT_FALSE(idx::get_index(code));
        EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre(std::string("Index ") + code + " not in Orlith benchglance."));
        // The "Fetching" line must not appear either, so the refusal comes before the fetch is
        // announced.
        EXPECT_THAT(log.messages(spdlog::level::info), IsEmpty());
    }
    EXPECT_EQ(constituent_requests(), 0u);
}

TEST_F(IndicesTest, PagesWithoutConstituentsAndFailedFetchesGiveNothing) {
    server().route("GET", "/indices/BRV30", Reply::html(pages::constituents_page({})));
    server().route("GET", "/indices/HLM30", Reply::html("gone", 404));
    {
        ScopedCapture log;
        // A page that loads but holds no rows is a warning rather than an error, and asking for
        // json does not turn it into an empty array.
        EXPECT_FALSE(idx::get_index("BRV30", "json"));
        EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre("No index data parsed for BRV30"));
        EXPECT_THAT(log.messages(spdlog::level::info), ElementsAre("Fetching benchroster data for BRV30"));
    }
    {
        ScopedCapture log;
        EXPECT_FALSE(idx::get_index("HLM30"));
        // An HTTP failure is logged once as an error that carries the status and the full address,
        // so the text depends on the fixture server's base URL.
        EXPECT_THAT(log.messages(spdlog::level::err),
                    ElementsAre("Error fetching benchroster data for HLM30: HTTP 404 for " + server().base_url() +
                                "/indices/HLM30"));
    }
}

TEST_F(IndicesTest, OnlyTheExactFormatJsonGivesRecordsLedBySymbol) {
    const auto json = idx::get_index("HLM30", "json");
    ASSERT_TRUE(json && json->is_json());
    const auto symbols = symbols_in(market_, "HLM30");
    ASSERT_EQ(json->json().size(), symbols.size());
    const Json& first = json->json()[0];
    // SYMBOL is the table's index, not a column, yet it has to become the first key of each
    // record.
    EXPECT_EQ(first.begin().key(), "SYMBOL");
    EXPECT_EQ(first["SYMBOL"], symbols[0]);
    EXPECT_TRUE(first.contains("IDX_WTG"));
    // Any other format, including the upper-case "JSON" and an empty text, falls back to a table
    // instead of being rejected.
    for (const char* other : {"JSON", "dict", "dataframe", ""}) {
        const auto out = idx::get_index("HLM30", other);
        ASSERT_TRUE(out) << other;
        EXPECT_TRUE(out->is_table()) << other;
    }
}

TEST_F(IndicesTest, AFailedJsonConversionIsTheEndpointsErrorAndNoSuccess) {
    // "NAME" and "Name" make two NAME columns: the reader and the beautifier keep both, no record can.
    auto captions = pages::kConstituentCaptions;
    // The captions are a local copy, so changing this entry leaves the shared constant intact for
    // other tests.
    captions[2] = "Name";
    server().route("GET", "/indices/BRV30",
                   Reply::html(pages::constituents_page(pages::constituent_rows(market_, "BRV30"), captions)));
    ScopedCapture log;
    EXPECT_FALSE(idx::get_index("BRV30", "json"));
    const auto errors = log.messages(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error fetching benchroster data for BRV30: ", 0), 0u) << errors[0];
    // The success line must wait until conversion is done; logging it right after parsing would
    // put a second message here.
    EXPECT_THAT(log.messages(spdlog::level::info), ElementsAre("Fetching benchroster data for BRV30"));
    // The same page still works as a table, which shows that only the conversion to records
    // failed.
    EXPECT_TRUE(idx::get_index("BRV30"));
}

TEST_F(IndicesTest, LiveCodeFailuresNameTheCodeAndSendNothing) {
    // The source of live codes throws, so the failure happens before any page is requested;
    // get_index has to catch it and report it under the requested code.
    utils::set_benchglance_codes_source([]() -> utils::IndexCodes { throw std::runtime_error("list down"); });
    {
        ScopedCapture log;
        EXPECT_FALSE(idx::get_index("BRV100"));
        EXPECT_THAT(log.messages(spdlog::level::err), ElementsAre("Error fetching benchroster data for BRV100: list down"));
        EXPECT_THAT(log.messages(spdlog::level::info), IsEmpty());
    }
    // Being live is not enough: the slash would add another path segment, so the code is rejected
    // after the live check and before a request is sent.
    live({{"BRV/100", "BRV/100"}});  // a live code that cannot be an address
    {
        ScopedCapture log;
        EXPECT_FALSE(idx::get_index("BRV/100"));
        EXPECT_THAT(log.messages(spdlog::level::err),
                    ElementsAre("Error fetching benchroster data for BRV/100: Invalid index code: BRV/100"));
    }
    EXPECT_EQ(constituent_requests(), 0u);
}

TEST_F(IndicesTest, AllIndicesFollowTheLiveOrderAndAFailureCostsOneCode) {
    const auto all = idx::get_all_indices();
    std::vector<std::string> codes;
    for (const auto& [code, result] : all) {
        codes.push_back(code);
        ASSERT_TRUE(result) << code;
        EXPECT_EQ(labels(result->table()), symbols_in(market_, code)) << code;
    }
    // The result is a sequence of pairs, not a sorted map, so its order is the live list's order.
    EXPECT_EQ(codes, pages::kSampleIndices);

    live({{"HLM30", "HLM30"}, {"BRV30", "BRV30"}, {"BRV100", "BRV100"}});
    // The first pass already loaded these pages; without clearing, BRV30 could be answered from
    // the cache and the 503 route never be reached.
    halvane::core::cache::cache_clear();
    server().route("GET", "/indices/BRV30", Reply::html("down", 503));
    ScopedCapture log;
    const auto json = idx::get_all_indices("json");
    // The failed code keeps its place with an empty result, so there are still three entries and
    // positions match the live list. One error line shows the other two were unaffected.
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0].first, "HLM30");
    EXPECT_EQ(json[1].first, "BRV30");
    EXPECT_FALSE(json[1].second);
    EXPECT_TRUE(json[0].second && json[0].second->is_json());
    EXPECT_TRUE(json[2].second && json[2].second->is_json());
    EXPECT_EQ(log.messages(spdlog::level::err).size(), 1u);
}

TEST_F(IndicesTest, AllIndicesWithoutLiveCodes) {
    live({});
    {
        ScopedCapture log;
        // An empty live list is a normal answer and stays silent, while a throwing source below
        // gives the same empty result plus an error. Callers can tell the two apart only by the
        // log.
        EXPECT_TRUE(idx::get_all_indices().empty());
        EXPECT_THAT(log.lines(), IsEmpty());
    }
    utils::set_benchglance_codes_source([]() -> utils::IndexCodes { throw std::runtime_error("list down"); });
    ScopedCapture log;
    EXPECT_TRUE(idx::get_all_indices().empty());
    EXPECT_THAT(log.messages(spdlog::level::err), ElementsAre("Error fetching list of indices: list down"));
}

TEST(IndicesPageReader, EachWayOfFindingNothingHasItsWarning) {
    // A page with no table at all differs from a table without data rows. A bare table element
    // falls in the second group, even though it has no header either.
    const struct {
        std::string page;
        const char* warning;
    } cases[] = {
        {pages::document("x", "<p>no table</p>"), "No tables found in benchroster HTML"},
        {pages::constituents_page({}), "Empty DataFrame extracted from benchroster table"},
        {"<table></table>", "Empty DataFrame extracted from benchroster table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        ScopedCapture log;
        EXPECT_FALSE(idx::detail::_parse_benchroster_html(halvane::html::parse(c.page), "BRV100"));
        EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre(c.warning));
    }
    ScopedCapture log;
    // Carrying both weight captions in one table makes the reader fail. The exception is caught
    // inside, so the caller sees an empty result and one error line.
    const auto doc = halvane::html::parse("<table><tr><th>SYMBOL</th><th>WEIGHT (%)</th><th>IDX WTG (%)</th></tr>"
                                          "<tr><td>A</td><td>1</td><td>2</td></tr></table>");
    EXPECT_FALSE(idx::detail::_parse_benchroster_html(doc, "BRV100"));
    const auto errors = log.messages(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error parsing benchroster HTML: ", 0), 0u);

    ScopedCapture ok;
    const auto table = idx::detail::_parse_benchroster_html(
        halvane::html::parse(pages::constituents_page({{"ABC", "XD", "Abc", 1, 2, 3, 4, 5, 6, 7}})), "BRV30");
    ASSERT_TRUE(table);
    // The label is "ABC" alone: the "XD" given beside it in the row does not end up in the symbol.
    EXPECT_THAT(labels(*table), ElementsAre("ABC"));
    EXPECT_THAT(ok.messages(spdlog::level::info), ElementsAre("Successfully parsed benchroster HTML for BRV30: 1 stocks"));
}

TEST(IndicesDataReader, RecordsBecomeRowsOverSymbol) {
    {
        ScopedCapture log;
        // Columns are the union of the record keys in first-seen order, so X appears although the
        // second record lacks it. INDEX_NAME is overwritten with the requested code, "old"
        // becoming "BRV100", but keeps the position it had in the data.
        const auto t = idx::detail::_parse_benchroster_data(
            Json::parse(R"({"data": [{"SYMBOL": "ABC", "WEIGHT": 1.5, "CONTRIBUTION": 0.2, "X": 1},
                                     {"SYMBOL": "DEF", "WEIGHT": 2.5, "CONTRIBUTION": -0.1, "INDEX_NAME": "old"}]})"),
            "BRV100");
        ASSERT_TRUE(t);
        EXPECT_THAT(labels(*t), ElementsAre("ABC", "DEF"));
        EXPECT_THAT(t->columns(), ElementsAre("WEIGHT", "CONTRIBUTION", "X", "INDEX_NAME"));
        EXPECT_EQ(t->column("INDEX_NAME").at(1), frame::Value("BRV100"));
        EXPECT_THAT(log.lines(), IsEmpty());
    }
    {
        ScopedCapture log;
        // An empty list is still a valid answer: the caller gets a table with no rows but the
        // usual columns and index, and a warning naming what was absent. INDEX_NAME leads here
        // because no record had set an earlier position.
        const auto t = idx::detail::_parse_benchroster_data(Json::parse(R"({"data": []})"), "HLM30");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->num_rows(), 0u);
        EXPECT_EQ(t->index().name(), frame::Name("SYMBOL"));
        EXPECT_THAT(t->columns(), ElementsAre("INDEX_NAME", "WEIGHT", "CONTRIBUTION"));
        EXPECT_THAT(log.messages(spdlog::level::warn),
                    ElementsAre("Missing columns in index data: ['SYMBOL', 'WEIGHT', 'CONTRIBUTION']"));
    }
    {
        ScopedCapture log;
        EXPECT_FALSE(idx::detail::_parse_benchroster_data(Json::parse(R"({"rows": []})"), "HLM30"));
        EXPECT_THAT(log.messages(spdlog::level::warn), ElementsAre("No 'data' key found in benchroster response"));
    }
    // A missing "data" key is a warning, but a null document or a "data" that is not a list counts
    // as an error.
    for (const Json& bad : {Json(), Json::parse(R"({"data": 5})")}) {
        ScopedCapture log;
        EXPECT_FALSE(idx::detail::_parse_benchroster_data(bad, "HLM30"));
        const auto errors = log.messages(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u) << bad.dump();
        EXPECT_EQ(errors[0].rfind("Error parsing benchroster data: ", 0), 0u);
    }
}
