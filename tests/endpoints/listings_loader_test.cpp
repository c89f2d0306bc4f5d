// The two listing loaders on the fixture portal: the request, the page reading, the dataset cache and
// every way a load fails.

#include "endpoints/detail_direct_get.hpp"
#include "endpoints/detail_listings.hpp"
#include "halvane/core/cache.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/frames.hpp"
#include "support/pages_listings.hpp"
#include "support/wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cache = halvane::core::cache;
namespace cr = halvane::endpoints::clearroster;
namespace fr = halvane::endpoints::faultroster;
namespace frame = halvane::frame;
namespace pages = halvane::testing::pages;
using frame::DataFrame;
using frame::Value;
using halvane::testing::labels;
using halvane::testing::RawCapture;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The rows differ where the cleaning branches: ALPH has two index codes run together, BETA a share
// count that is no number, and GAMA a share count large enough for another size class. The list is
// built once and handed out by const reference, so a helper that wants other symbols has to copy
// it.
const std::vector<pages::ListingRow>& three_rows() {
    static const std::vector<pages::ListingRow> rows = {
        {"ALPH", "Alpha Cement, Ltd.", "CEMENT", "5.11.2(a)", "CDS", "14,973,750", "3,000,000", "ALLCAPHLMALLCAP"},
        {"BETA", "Beta Oil", "OIL & GAS EXPLORATION", "5.11.1.(a,b,c)", "CDS", "N/A", "1,000", "BRV100"},
        {"GAMA", "Gamma Sugar", "SUGAR & ALLIED INDUSTRIES", "5.19.3", "NCDS", "1,200,000,000", "300,000,000", ""},
    };
    return rows;
}

/// The debug lines of a capture.
std::vector<std::string> debug_lines(const ScopedCapture& log) { return log.messages(spdlog::level::debug); }

// The dataset cache outlives a single test, so it is emptied on both sides of each one; a table
// left behind would be served as a hit and the request under test would not be sent. Time comes
// from a manual clock, so cache expiry moves only when a test advances it.
class ListingLoader : public halvane::testing::PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        cache::clear_halvane_cache();
    }
    void TearDown() override {
        // A probe may hold references to the locals of the test that installed it, and those are
        // gone by now, so it must be taken out before another load can call it. A shortened
        // deadline would carry over in the same way.
        halvane::endpoints::detail::set_listing_deadline_for_testing(std::nullopt);
        halvane::endpoints::detail::set_direct_get_probe_for_testing(nullptr);
        PortalTest::TearDown();
        cache::clear_halvane_cache();
    }
    // Routing the path again puts the new answer in place of the old one, which lets a test change
    // the page between two loads.
    void serve_compliant(Reply reply) { server().route("GET", pages::kCompliantListingPath, std::move(reply)); }
    std::size_t compliant_requests() { return server().requests_to(pages::kCompliantListingPath).size(); }

    // Declared before scoped_, which is built from this pointer: members are initialised in
    // declaration order, so swapping the two would pass on a pointer not yet constructed.
    std::shared_ptr<halvane::util::ManualClock> clock_ = std::make_shared<halvane::util::ManualClock>();
    halvane::util::ScopedClock scoped_{clock_};
};

}  // namespace

// ---- the request ----

TEST(ListingRequest, EachLoaderSendsTheSixHeadersInOrderToItsPage) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/129.0.0.0 Safari/537.36"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.5"},
        {"Accept-Encoding", "gzip, deflate"},
        {"Connection", "keep-alive"},
        {"Upgrade-Insecure-Requests", "1"},
    };
    // This page holds no listing table, so each load ends after its one request and gives nothing;
    // the test looks only at what was sent.
    RawCapture capture("<p>no listing</p>", "text/html");
    halvane::endpoints::constants::set_portal_base_url(capture.base_url());
    cache::clear_halvane_cache();
    // The order of these two calls decides which head is which below: the compliant page is
    // heads[0], the other heads[1].
    EXPECT_FALSE(cr::get_clearroster());
    EXPECT_FALSE(fr::get_faultroster());
    // Put back before the first ASSERT, because a failed ASSERT leaves the test at once and a
    // plain TEST has no TearDown to restore the address for later tests.
    halvane::endpoints::constants::reset_settings();
    const auto heads = capture.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_THAT(heads[0], StartsWith("GET /listings-table/main/nc HTTP/1.1\r\n"));
    EXPECT_THAT(heads[1], StartsWith("GET /listings-table/main/dc HTTP/1.1\r\n"));
    for (std::size_t n = 0; n < 2; ++n) {
        auto headers = capture.headers(n);
        ASSERT_FALSE(headers.empty());
        EXPECT_EQ(headers.front().first, "Host");
        // Host is checked for its place only and then dropped. What remains is compared as a
        // sequence of pairs, so order, spelling and values must all agree.
        headers.erase(headers.begin());
        EXPECT_EQ(headers, expected);
    }
}

TEST_F(ListingLoader, EveryMissFetchesWithAFifteenSecondDeadline) {
    std::vector<double> deadlines;
    std::mutex mutex;
    // The probe receives the deadline of a fetch in seconds. It writes to a local vector, and the
    // lock keeps that correct on whichever thread the fetch runs.
    halvane::endpoints::detail::set_direct_get_probe_for_testing([&](double d) {
        std::lock_guard lock(mutex);
        deadlines.push_back(d);
    });
    serve_compliant(Reply::html("down", 503));
    EXPECT_FALSE(cr::get_clearroster());
    EXPECT_FALSE(cr::get_clearroster());  // a failure is not remembered
    EXPECT_EQ(compliant_requests(), 2u);
    EXPECT_THAT(deadlines, ElementsAre(15.0, 15.0));
}

// ---- the table ----

TEST_F(ListingLoader, ThePagesTableCleanedAndIndexedBySymbolInPageOrder) {
    serve_compliant(pages::listing_reply(three_rows()));
    const auto out = cr::get_clearroster();
    ASSERT_TRUE(out && out->is_table());
    const DataFrame& t = out->table();
    EXPECT_EQ(t.index().name(), frame::Name("SYMBOL"));
    EXPECT_THAT(labels(t), ElementsAre("ALPH", "BETA", "GAMA"));
    // SYMBOL is not among the columns because it became the index. The compliant listing has no
    // NON_COMPLIANCE column either, though the source rows carry a clause.
    EXPECT_THAT(t.columns(), ElementsAre("NAME", "SECTOR", "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN",
                                         "INDEX_MEMBERSHIPS", "FREE_FLOAT_PERCENTAGE", "MARKET_CAP_CATEGORY"));
    EXPECT_THAT(t.column("NAME").to_values(), ElementsAre(Value("Alpha Cement, Ltd."), Value("Beta Oil"), Value("Gamma Sugar")));
    EXPECT_THAT(t.column("SECTOR").to_values(),
                ElementsAre(Value("Cement"), Value("Oil and Gas Exploration"), Value("Sugar and Allied Industries")));
    // One unreadable count makes the whole column float64, as the missing cell is held as NaN.
    // FREE_FLOAT, where all three cells are numbers, stays int64.
    EXPECT_EQ(t.column("SHARES").dtype_name(), "float64");  // "N/A" is no number
    const auto shares = t.column("SHARES").to_float64();
    EXPECT_EQ(shares[0], 14'973'750.0);
    EXPECT_TRUE(std::isnan(shares[1]));
    EXPECT_EQ(t.column("FREE_FLOAT").dtype_name(), "int64");
    EXPECT_EQ(t.column("FREE_FLOAT").at(2), Value(300'000'000));
    // The page text is ALLCAPHLMALLCAP. It must split into ALLCAP and HLMALLCAP although the
    // second code itself ends in ALLCAP.
    EXPECT_EQ(t.column("INDEX_MEMBERSHIPS").at(0), Value(Value::List{"ALLCAP", "HLMALLCAP"}));
    EXPECT_EQ(t.column("INDEX_MEMBERSHIPS").at(2), Value(Value::List{}));
    const auto pct = t.column("FREE_FLOAT_PERCENTAGE").to_float64();
    // 3,000,000 / 14,973,750 is 20.035... percent, rounded to 20.04. BETA has no share count to
    // divide by and gets NaN, and GAMA gives 300,000,000 / 1,200,000,000, which is 25.0.
    EXPECT_EQ(pct[0], 20.04);
    EXPECT_TRUE(std::isnan(pct[1]));
    EXPECT_EQ(pct[2], 25.0);
    // The class follows the share count: 14,973,750 is Small Cap and 1,200,000,000 is Large Cap,
    // while a missing count is Unknown and not the lowest class.
    EXPECT_THAT(t.column("MARKET_CAP_CATEGORY").to_values(),
                ElementsAre(Value("Small Cap"), Value("Unknown"), Value("Large Cap")));
}

TEST_F(ListingLoader, TheListingIsTheFirstTblTablesOwnHeadAndBodyWhateverTheMarkup) {
    serve_compliant(pages::listing_reply(three_rows()));
    // Taken by value, since the Output it comes from is a temporary that ends with this statement.
    const DataFrame plain = cr::get_clearroster()->table();
    const struct {
        const char* name;
        pages::ListingPage page;
        bool gzip;
    } cases[] = {
        {"gzip", {}, true},
        {"caption split by a line break", {.split_caption = "Free Float"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the next load would be a hit on the earlier table and the new markup would
        // go unread.
        cache::clear_halvane_cache();
        serve_compliant(pages::listing_reply(three_rows(), c.page, c.gzip));
        const auto out = cr::get_clearroster();
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->table().equals(plain));
    }

    cache::clear_halvane_cache();
    // A table nested in the first name cell must add neither rows nor columns to the listing. Its
    // text joins that of the cell, which is why the name ends in Group Holding.
    serve_compliant(pages::listing_reply(three_rows(), {.nested_table = true}));
    const auto nested = cr::get_clearroster();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->table().num_rows(), 3u);
    EXPECT_EQ(nested->table().columns(), plain.columns());
    EXPECT_EQ(nested->table().column("NAME").at(0), Value("Alpha Cement, Ltd. Group Holding"));
}

TEST_F(ListingLoader, AShortRowAmongFullOnesHasAMissingLastCell) {
    // Only the first row lacks its last cell. The other two still have as many cells as there are
    // captions, so the load is accepted; when all three are short it fails, as the failure cases
    // show.
    serve_compliant(pages::listing_reply(three_rows(), {.short_rows = 1}));
    const auto out = cr::get_clearroster();
    ASSERT_TRUE(out);
    const DataFrame& t = out->table();
    EXPECT_TRUE(t.column("LISTED_IN").is_missing(0));
    EXPECT_EQ(t.column("INDEX_MEMBERSHIPS").at(0), Value(Value::List{}));
    EXPECT_EQ(t.column("LISTED_IN").at(1), Value("BRV100"));
}

// ---- the dataset cache ----

TEST_F(ListingLoader, AHitIsTheCachedTableItselfAndSendsNothing) {
    serve_compliant(pages::listing_reply(three_rows()));
    const auto first = cr::get_clearroster("json");  // stores the table, not its JSON
    ASSERT_TRUE(first && first->is_json());
    // The JSON call had to load the table first, and that table is what the slot holds. The later
    // calls are compared with this pointer, so equal content in a new table would not pass.
    const cache::TablePtr stored = cache::get_cached_clearroster();
    ASSERT_TRUE(stored);
    const auto second = cr::get_clearroster();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->shared_table(), stored);
    EXPECT_EQ(&second->table(), stored.get());
    // The format name is matched with its case, so JSON in capitals does not ask for JSON and
    // gives the stored table.
    EXPECT_EQ(cr::get_clearroster("JSON")->shared_table(), stored);
    EXPECT_EQ(compliant_requests(), 1u);

    const auto json = cr::get_clearroster("json");
    ASSERT_TRUE(json && json->is_json());
    EXPECT_EQ(json->json(), first->json());
    const auto& record = json->json()[0];
    EXPECT_EQ(record.begin().key(), "SYMBOL");
    EXPECT_EQ(record["SYMBOL"], "ALPH");
    EXPECT_EQ(record["INDEX_MEMBERSHIPS"], halvane::Json::parse(R"(["ALLCAP","HLMALLCAP"])"));
    EXPECT_TRUE(json->json()[1]["SHARES"].is_null());
    EXPECT_EQ(compliant_requests(), 1u);
}

TEST_F(ListingLoader, TheSlotServesForThreeHundredSecondsExactly) {
    serve_compliant(pages::listing_reply(three_rows()));
    const auto first = cr::get_clearroster();
    ASSERT_TRUE(first);
    // An age of exactly 300 s still counts as fresh; one millisecond more, 300.001 s, forces a new
    // load.
    clock_->advance(300.0);
    EXPECT_EQ(cr::get_clearroster()->shared_table(), first->shared_table());
    EXPECT_EQ(compliant_requests(), 1u);
    clock_->advance(0.001);
    const auto fresh = cr::get_clearroster();
    ASSERT_TRUE(fresh);
    // The old table is still held by first, so the new one cannot have been given the same address
    // and the inequality means a real reload.
    EXPECT_NE(fresh->shared_table(), first->shared_table());
    EXPECT_EQ(compliant_requests(), 2u);
}

// ---- failures ----

TEST_F(ListingLoader, EveryFailedLoadGivesNothingStoresNothingAndLogsItsDebugLine) {
    // The error fragments tell which stage gave up: finding the table, reading head and rows,
    // cleaning, or the HTTP exchange. Two are worth tracing: td cells in the head give 0 captions
    // against rows of 7 cells, and cutting the last cell from all three rows leaves 6 cells
    // against 7 captions.
    const struct {
        const char* name;
        Reply reply;
        const char* error;
    } cases[] = {
        {"no table of class tbl", pages::listing_reply(three_rows(), {.tbl = false}), "The page has no table of class tbl"},
        {"rows without a tbody", pages::listing_reply(three_rows(), {.tbody = false}), "The listing table has no tbody"},
        {"a head of td cells", pages::listing_reply(three_rows(), {.th_head = false}),
         "The listing table has 0 captions and rows of 7 cells"},
        {"an empty tbody", pages::listing_reply(three_rows(), {.empty_body = true}), "The listing table has no rows"},
        {"every row short", pages::listing_reply(three_rows(), {.short_rows = 3}),
         "The listing table has 7 captions and rows of 6 cells"},
        {"no Symbol caption", pages::listing_reply(three_rows(), {.missing_caption = "Symbol"}), "'SYMBOL'"},
        {"cleaning stopped", pages::listing_reply(three_rows(), {.missing_caption = "Sector"}),
         "Cleaning stopped after step 1 of 7"},
        {"404", Reply::html("gone", 404), "404 Client Error: Not Found for url: "},
        {"500", Reply::html("down", 500), "500 Server Error"},
        {"too many redirects", [] {
             // The page redirects to its own path, so following it has no natural end and the load
             // has to stop by itself. The lambda is called on the spot because the headers are set
             // after the reply is made.
             Reply r = Reply::html("", 302);
             r.headers = {{"Location", pages::kCompliantListingPath}};
             return r;
         }(), ""},
    };
    // The cache is not emptied between cases: a failed load must leave it empty, and a table
    // stored by mistake would turn the next case into a hit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve_compliant(c.reply);
        ScopedCapture log;
        EXPECT_FALSE(cr::get_clearroster());
        EXPECT_FALSE(cache::get_cached_clearroster());
        const auto lines = debug_lines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], StartsWith("Error loading clearroster: "));
        EXPECT_THAT(lines[0], HasSubstr(c.error));
        // A page that cannot be loaded gets its one debug line and nothing at error level.
        EXPECT_TRUE(log.messages(spdlog::level::err).empty());
    }
}

TEST_F(ListingLoader, ATimedOutLoadGivesNothing) {
    // The answer is held for 1.0 s against a deadline of 0.3 s, so the load gives up first.
    // TearDown puts the normal deadline back.
    halvane::endpoints::detail::set_listing_deadline_for_testing(0.3);
    serve_compliant(halvane::testing::delayed(pages::listing_reply(three_rows()), 1.0));
    ScopedCapture log;
    EXPECT_FALSE(cr::get_clearroster());
    EXPECT_FALSE(cache::get_cached_clearroster());
    const auto lines = debug_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("Error loading clearroster: "));
    EXPECT_THAT(lines[0], HasSubstr("timed out"));
}

TEST_F(ListingLoader, AJsonFailureIsTheErrorLineAndNothingThoughTheTableStaysStored) {
    // The extra caption appears twice, which a table can hold but a JSON record cannot express as
    // distinct keys. Loading therefore succeeds and stores the table, and only the conversion
    // after it fails.
    serve_compliant(pages::listing_reply(three_rows(), {.extra_caption = "Remarks", .extra_twice = true}));
    ScopedCapture log;
    EXPECT_FALSE(cr::get_clearroster("json"));
    const auto errors = log.messages(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("Error converting DataFrame to JSON: "));
    const auto stored = cache::get_cached_clearroster();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count("REMARKS"), 2u);
    EXPECT_EQ(cr::get_clearroster()->shared_table(), stored);
}

// ---- the non-compliant loader ----

TEST_F(ListingLoader, TheNonCompliantListingHasItsOwnPageSlotCleanerAndLogger) {
    server().route("GET", pages::kNonCompliantListingPath, pages::listing_reply(three_rows(), {.non_compliant = true}));
    ScopedCapture named(halvane::util::named_logger("halvane.endpoints.faultroster"));
    const auto out = fr::get_faultroster();
    ASSERT_TRUE(out);
    const DataFrame& t = out->table();
    EXPECT_THAT(t.columns(), ElementsAre("NAME", "SECTOR", "NON_COMPLIANCE", "CLEARING_TYPE", "SHARES", "FREE_FLOAT",
                                         "LISTED_IN", "INDEX_MEMBERSHIPS", "FREE_FLOAT_PERCENTAGE", "MARKET_CAP_CATEGORY",
                                         "COMPLIANCE_STATUS"));
    EXPECT_THAT(t.column("NON_COMPLIANCE").to_values(),
                ElementsAre(Value("5.11.2(a)"), Value("5.11.1.(a,b,c)"), Value("5.19.3")));
    EXPECT_THAT(t.column("COMPLIANCE_STATUS").to_values(), ::testing::Each(Value("Non-Compliant")));
    EXPECT_EQ(cache::get_cached_faultroster(), out->shared_table());
    // Each loader fills its own slot; a non-compliant load that touched the compliant slot would
    // make the other loader serve the wrong page's rows.
    EXPECT_FALSE(cache::get_cached_clearroster());
    EXPECT_TRUE(named.lines().empty());

    server().route("GET", pages::kNonCompliantListingPath,
                   pages::listing_reply(three_rows(), {.non_compliant = true, .missing_caption = "Name"}));
    // The good listing stored above would otherwise answer the next call, and the page without its
    // Name caption would not be read.
    cache::clear_halvane_cache();
    EXPECT_FALSE(fr::get_faultroster());
    EXPECT_FALSE(cache::get_cached_faultroster());
    EXPECT_THAT(named.messages(spdlog::level::debug),
                ElementsAre(StartsWith("Error loading faultroster: Cleaning stopped after step 3 of 8")));
}

// ---- a load in flight while the portal moves or the cache is emptied ----

namespace {

/// A portal answer held back until the test lets it go, so a load is surely in flight while the test
/// acts. Each wait is bounded, so a failing test cannot hang the server.
class HeldAnswer {
public:
    explicit HeldAnswer(Reply reply) : reply_(std::move(reply)) {}
    // The arrival is counted before the wait, so the test learns that the request is in while its
    // answer is still held. Waiting gives up the mutex, which lets release() take it. After
    // release, or ten seconds without one, a copy of the reply goes out; released_ stays true, so
    // later requests pass straight through.
    Reply answer() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
        return reply_;
    }
    // Returns true at once if the request came before this call, because the predicate looks at
    // the count and not at the notification. False means ten seconds passed without a request.
    bool wait_for_arrival() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ > 0; });
    }
    // The flag is set under the mutex; otherwise a waiter could find it false and miss the
    // notification just before going to sleep.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool released_ = false;
    Reply reply_;
};

/// The three rows with the symbols of one portal ("A1", "A2", "A3" for "A").
std::vector<pages::ListingRow> rows_of(const std::string& portal) {
    auto rows = three_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].symbol = portal + std::to_string(i + 1);
    return rows;
}

// No output and a JSON output both become an empty list, so a comparison simply fails and an empty
// optional is not read.
std::vector<std::string> symbols_of(const std::optional<halvane::endpoints::Output>& out) {
    if (!out || !out->is_table()) return {};
    return labels(out->table());
}

/// Portal a is the fixture's; portal b another server with other symbols.
class ListingInFlight : public ListingLoader {
protected:
    // The prefix names portal and page, aC1 for a's compliant page and bN1 for b's non-compliant
    // one, so a symbol alone shows where its row was loaded.
    void serve(halvane::testing::FixtureServer& portal, const std::string& name) {
        portal.route("GET", pages::kCompliantListingPath, pages::listing_reply(rows_of(name + "C")));
        portal.route("GET", pages::kNonCompliantListingPath,
                     pages::listing_reply(rows_of(name + "N"), {.non_compliant = true}));
    }
    /// Holds the answer of one page of portal a.
    std::shared_ptr<HeldAnswer> hold(const std::string& path, Reply reply) {
        auto held = std::make_shared<HeldAnswer>(std::move(reply));
        // The handler shares ownership of the held answer, so the object stays alive for a request
        // still waiting in it after the test's own pointer is gone.
        server().route("GET", path, [held](const halvane::testing::RecordedRequest&) { return held->answer(); });
        return held;
    }
    /// Runs `load` on a thread while portal a holds `path`; once the request is in, moves the portal
    /// to b and empties the cache as asked, then lets the answer go and joins.
    template <class Load>
    void while_in_flight(const std::string& path, Load load, bool move, bool clear) {
        // The round before may have moved to b and filled the cache, so both are put back first;
        // with a hit no request would arrive to be held.
        cache::clear_halvane_cache();
        halvane::endpoints::constants::set_portal_base_url(server().base_url());
        serve(server(), "a");
        serve(b_, "b");
        const std::string held_page = path == pages::kCompliantListingPath ? "aC" : "aN";
        auto held = hold(path, pages::listing_reply(rows_of(held_page), {.non_compliant = held_page == "aN"}));
        // The counts start afresh here, so the test sees only the held request and those after it.
        server().clear_requests();
        b_.clear_requests();
        {
            // Locals are destroyed in reverse order: let_go releases the answer and only then does
            // the jthread join. Declared the other way round, the join would wait on an answer
            // that nobody releases until the ten second bound ran out.
            std::jthread loader(load);
            struct LetGo {
                std::shared_ptr<HeldAnswer> held;
                ~LetGo() { held->release(); }  // also when an assertion below ends the test
            } let_go{held};
            ASSERT_TRUE(held->wait_for_arrival());
            if (move) halvane::endpoints::constants::set_portal_base_url(b_.base_url());
            if (clear) cache::clear_halvane_cache();
        }
        serve(server(), "a");  // later requests to a are answered at once
    }
    halvane::testing::FixtureServer b_;
};

struct Meanwhile {
    const char* name;
    bool move, clear;
};
// Moving and clearing are also tried alone. After a clear by itself the address is unchanged, and
// after a move by itself the cache was not emptied, so a load that checked only one of the two
// would store a stale table in one of these cases.
constexpr Meanwhile kMeanwhile[] = {{"moved, then cleared", true, true}, {"cleared", false, true}, {"moved", true, false}};

}  // namespace

TEST_F(ListingInFlight, ALoadInFlightStoresNothingOnceThePortalMovedOrTheCacheWasCleared) {
    const struct {
        const char* name;
        std::string path, page;  // the page held, its rows' symbol prefix
        // Default arguments do not apply through a function pointer, hence the format passed
        // explicitly in the calls below.
        std::optional<halvane::endpoints::Output> (*get)(std::string_view);
        cache::TablePtr (*cached)();
    } loaders[] = {
        {"clearroster", pages::kCompliantListingPath, "C", &cr::get_clearroster, &cache::get_cached_clearroster},
        {"faultroster", pages::kNonCompliantListingPath, "N", &fr::get_faultroster, &cache::get_cached_faultroster},
    };
    for (const auto& loader : loaders)
        for (const auto& meanwhile : kMeanwhile) {
            SCOPED_TRACE(std::string(loader.name) + ", " + meanwhile.name);
            // Written on the loader thread and read only after while_in_flight has joined it, so
            // it needs no lock.
            std::optional<halvane::endpoints::Output> in_flight;
            while_in_flight(loader.path, [&] { in_flight = loader.get("dataframe"); }, meanwhile.move, meanwhile.clear);
            // The caller gets what it asked portal a for; the cache does not keep it.
            const std::string a = "a" + loader.page, b = "b" + loader.page;
            EXPECT_THAT(symbols_of(in_flight), ElementsAre(a + "1", a + "2", a + "3"));
            EXPECT_FALSE(loader.cached());
            // The next call fetches from the portal now in place, and that load is stored.
            const auto next = loader.get("dataframe");
            const std::string now = meanwhile.move ? b : a;
            EXPECT_THAT(symbols_of(next), ElementsAre(now + "1", now + "2", now + "3"));
            ASSERT_TRUE(next);
            EXPECT_EQ(loader.cached(), next->shared_table());
            // The held request is always one for a. The next call goes to b after a move, giving 1
            // and 1, and otherwise to a again, giving 2 and 0.
            EXPECT_EQ(server().requests_to(loader.path).size(), meanwhile.move ? 1u : 2u);
            EXPECT_EQ(b_.requests_to(loader.path).size(), meanwhile.move ? 1u : 0u);
        }
}

TEST_F(ListingInFlight, ACombinedListingBuiltAcrossAMoveOrAClearIsNotStored) {
    for (const auto& meanwhile : kMeanwhile) {
        SCOPED_TRACE(meanwhile.name);
        std::optional<halvane::endpoints::Output> in_flight;
        // The compliant page is held because the combined listing loads it first; the
        // non-compliant page is then fetched after the move or the clear.
        while_in_flight(pages::kCompliantListingPath, [&] { in_flight = fr::get_all_listings_combined(); },
                        meanwhile.move, meanwhile.clear);
        ASSERT_TRUE(in_flight);  // built from a's compliant rows and the non-compliant rows loaded after
        EXPECT_FALSE(cache::get_cached_combined_listings());
        EXPECT_FALSE(cache::get_cached_clearroster());

        const auto next = fr::get_all_listings_combined();
        const std::string now = meanwhile.move ? "b" : "a";
        // The six symbols share one portal prefix: the rebuilt table must not mix rows of a and b.
        // Sorting by symbol puts the C rows before the N rows.
        EXPECT_THAT(symbols_of(next), ElementsAre(now + "C1", now + "C2", now + "C3", now + "N1", now + "N2", now + "N3"));
        ASSERT_TRUE(next);
        EXPECT_EQ(cache::get_cached_combined_listings(), next->shared_table());
    }
}
