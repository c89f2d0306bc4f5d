/*
 * Pins down two caches. TTLCache gives each entry its own optional lifetime and is also used
 * process-wide through cache_set and cache_get; HalvaneCache is a single instance with a fixed
 * lifetime of 300 seconds, log lines and a generation check for late stores. In both, a stale
 * entry stays stored until a get of its key finds and removes it. The tests move a manual clock
 * instead of waiting, and those on the shared instances clear them so that no entry leaks from one
 * test to another.
 */
#include "halvane/core/cache.hpp"

#include "halvane/core/settings.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/util/clock.hpp"
#include "support/capture_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>

namespace cache = halvane::core::cache;
using halvane::Json;
using halvane::testing::LogLine;
using halvane::testing::ScopedCapture;
using halvane::util::ManualClock;
using halvane::util::ScopedClock;
using ::testing::ElementsAre;

namespace {

// Each call makes a new object, so comparing the returned pointers checks that the very same
// object came back, not merely an equal text.
std::shared_ptr<const std::string> text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

class ClockedTest : public ::testing::Test {
protected:
    // Declared before the scope below, which takes it as its argument; members are built in this
    // order and destroyed in reverse, so the clock outlives its installation.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
};

// ---- TTLCache ------------------------------------------------------------------------------------------

using TTLCacheTest = ClockedTest;

// No lifetime, zero and a negative one all mean that the entry never goes stale, not that it is
// stale at once.
struct NeverStaleCase {
    const char* name;
    std::optional<double> ttl;
};

class TTLCacheNeverStale : public ClockedTest, public ::testing::WithParamInterface<NeverStaleCase> {};

TEST_P(TTLCacheNeverStale, EntryOutlivesAnyAmountOfTime) {
    cache::TTLCache c;
    auto value = text("page");
    c.set("k", value, GetParam().ttl);
    // The steps add up: the reads come after 1 s, after 3601 s and after some fifty years.
    for (double step : {1.0, 3600.0, 86400.0 * 365 * 50}) {
        clock->advance(step);
        EXPECT_EQ(c.get<std::string>("k"), value) << "after " << step << " s";
    }
}

// The names become part of the test names, where only letters, digits and underscores are allowed,
// hence words in place of "0.0" or "-5".
INSTANTIATE_TEST_SUITE_P(Lifetimes, TTLCacheNeverStale,
                         ::testing::Values(NeverStaleCase{"None", std::nullopt}, NeverStaleCase{"Zero", 0},
                                           NeverStaleCase{"ZeroPointZero", 0.0}, NeverStaleCase{"Negative", -5},
                                           NeverStaleCase{"NegativeFraction", -0.001}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry is stale only once the time is past its expiry. With a lifetime of 1 it is served at
// 1.0 s and gone at 1.001 s.
TEST_F(TTLCacheTest, EntryServedAtTheInstantOfExpiryAndRemovedJustAfter) {
    cache::TTLCache c;
    auto value = text("v");
    c.set("k", value, 1);
    clock->advance(1.0);
    EXPECT_EQ(c.get<std::string>("k"), value);  // now == expiry: still served
    clock->advance(0.001);
    EXPECT_EQ(c.get<std::string>("k"), nullptr);
    EXPECT_EQ(c.size(), 0u);  // the stale get removed it
    clock->set(clock->now() - 10);  // even with time moved back it stays gone
    EXPECT_EQ(c.get<std::string>("k"), nullptr);
}

TEST_F(TTLCacheTest, StaleEntryStaysStoredUntilItsKeyIsRead) {
    cache::TTLCache c;
    c.set("a", text("1"), 1);
    c.set("b", text("2"), 1);
    clock->advance(5);
    // Both entries are 4 s past their expiry here, and size() counts them all the same. Reading
    // "a" then removes "a" alone.
    EXPECT_EQ(c.size(), 2u);
    EXPECT_FALSE(c.get("a"));
    EXPECT_EQ(c.size(), 1u);
}

// Lifetimes are not rounded to whole seconds: 0.2 s is within 0.25, and the further 0.1 s makes
// 0.3, which is past it.
TEST_F(TTLCacheTest, FractionalLifetime) {
    cache::TTLCache c;
    c.set("k", text("v"), 0.25);
    clock->advance(0.2);
    EXPECT_TRUE(c.get("k"));
    clock->advance(0.1);
    EXPECT_FALSE(c.get("k"));
}

TEST_F(TTLCacheTest, SetAndGetHandOutTheSameObject) {
    cache::TTLCache c;
    auto doc = std::make_shared<const Json>(Json{{"a", 1}});
    // set hands back the pointer it was given, so a caller can store a value and return it in one
    // step.
    auto returned = c.set("k", doc, 60);
    EXPECT_EQ(returned, doc);
    auto first = c.get<Json>("k");
    auto second = c.get<Json>("k");
    EXPECT_EQ(first.get(), doc.get());
    EXPECT_EQ(second.get(), doc.get());
    static_assert(std::is_same_v<decltype(first), std::shared_ptr<const Json>>, "readers cannot change it");
}

TEST_F(TTLCacheTest, SecondSetReplacesValueAndExpiry) {
    struct Case {
        const char* what;
        std::optional<double> first_ttl, second_ttl;
        double after_second;  // seconds between the second set and the get
        bool served;
    };
    // The first lifetime has no say after the second set. In the fourth case 0 means never stale,
    // yet the new lifetime of 1 ends the entry 2 s later; in the last, 7 s is within the new 10
    // though 15 s is past the old.
    const Case cases[] = {
        {"longer lifetime", 1, 100, 50, true},
        {"shorter lifetime", 100, 1, 50, false},
        {"finite becomes never stale", 1, std::nullopt, 1e6, true},
        {"never stale becomes finite", 0, 1, 2, false},
        {"lifetime restarts at the second set", 10, 10, 7, true},  // 15 s after the first set
    };
    for (const auto& tc : cases) {
        cache::TTLCache c;
        c.set("k", text("old"), tc.first_ttl);
        // Where the first lifetime is 1, these 8 s make the old entry stale, so the second set
        // lands on an expired entry that is still stored.
        clock->advance(8);
        auto fresh = text("new");
        c.set("k", fresh, tc.second_ttl);
        clock->advance(tc.after_second);
        auto got = c.get<std::string>("k");
        if (tc.served)
            EXPECT_EQ(got, fresh) << tc.what;
        else
            EXPECT_EQ(got, nullptr) << tc.what;
    }
}

TEST_F(TTLCacheTest, ReplacingAStaleEntryRevivesIt) {
    cache::TTLCache c;
    c.set("k", text("old"), 1);
    clock->advance(10);
    auto fresh = text("new");
    // No get came in between, so the stale entry is still in place; set overwrites it and counts
    // the new lifetime from now.
    c.set("k", fresh, 1);
    EXPECT_EQ(c.get<std::string>("k"), fresh);
}

TEST_F(TTLCacheTest, DeleteAndClear) {
    cache::TTLCache c;
    // Deleting an absent key and clearing an empty cache do nothing, so callers need not check
    // first.
    EXPECT_NO_THROW(c.delete_("absent"));
    EXPECT_NO_THROW(c.clear());
    c.set("a", text("1"), std::nullopt);
    c.set("b", text("2"), 60);
    c.delete_("a");
    EXPECT_FALSE(c.get("a"));
    EXPECT_TRUE(c.get("b"));
    c.clear();
    EXPECT_FALSE(c.get("b"));
    EXPECT_EQ(c.size(), 0u);
}

// An empty value is the only sign get has for a miss, so a stored null cannot be told from an
// absent key. This holds for an untyped empty value and for a typed null pointer.
TEST_F(TTLCacheTest, EmptyValueReadsLikeAMiss) {
    cache::TTLCache c;
    c.set("k", cache::CachedValue{}, 60);
    EXPECT_FALSE(c.get("k"));
    c.set("j", std::shared_ptr<const std::string>{}, 60);
    EXPECT_EQ(c.get<std::string>("j"), nullptr);
}

// A mismatch of types is answered with null instead of an exception, and it does not remove the
// entry.
TEST_F(TTLCacheTest, ReadingAsAnotherTypeGivesNothing) {
    cache::TTLCache c;
    c.set("k", text("page"), 60);
    EXPECT_EQ(c.get<Json>("k"), nullptr);
    EXPECT_NE(c.get<std::string>("k"), nullptr);  // the entry itself is untouched
}

TEST_F(TTLCacheTest, ReleasedValueIsNotKeptAlive) {
    cache::TTLCache c;
    auto value = text("v");
    std::weak_ptr<const std::string> watch = value;
    // Moved in, so that the cache is the only owner once the statement ends; a copy kept here
    // would hold the value alive after the delete and the last check would fail.
    c.set("k", std::move(value), 60);
    EXPECT_FALSE(watch.expired());
    c.delete_("k");
    EXPECT_TRUE(watch.expired());
}

TEST_F(TTLCacheTest, ModuleFunctionsActOnTheProcessWideCache) {
    // This cache is shared by the whole process, so entries of earlier tests may still be in it.
    cache::cache_clear();
    auto value = text("body");
    EXPECT_EQ(cache::cache_set("GET::text::u", value, 60.0), value);
    EXPECT_EQ(cache::cache_get<std::string>("GET::text::u"), value);
    // Without a type the entry is only an opaque value, but its address still shows that it is the
    // stored object.
    EXPECT_EQ(cache::cache_get("GET::text::u").address(), value.get());
    cache::cache_delete("GET::text::u");
    EXPECT_FALSE(cache::cache_get("GET::text::u"));
    cache::cache_delete("GET::text::u");
    cache::cache_set("x", text("1"), std::nullopt);
    cache::cache_clear();
    EXPECT_FALSE(cache::cache_get("x"));
}

// ---- HalvaneCache --------------------------------------------------------------------------------------

class HalvaneCacheTest : public ClockedTest {
protected:
    // The instance outlives each test. This clear happens before the test body opens a capture, so
    // its own log line is not among the captured ones.
    void SetUp() override { cache::HalvaneCache::instance().clear(); }
    void TearDown() override { cache::HalvaneCache::instance().clear(); }
    cache::HalvaneCache& hc = cache::HalvaneCache::instance();
};

TEST_F(HalvaneCacheTest, OneInstancePerProcess) {
    auto& a = cache::HalvaneCache::instance();
    a.set("clearroster", text("table"));
    auto& b = cache::HalvaneCache::instance();
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(b.get("clearroster"));  // a later use empties nothing
}

// The boundary is the same as in TTLCache: at 300.0 s the entry is still served, at 300.001 s the
// get removes it.
TEST_F(HalvaneCacheTest, ServedForExactly300Seconds) {
    ScopedCapture capture;
    auto value = text("table");
    hc.set("faultroster", value);
    clock->advance(300.0);
    EXPECT_EQ(hc.get<std::string>("faultroster"), value);
    clock->advance(0.001);
    EXPECT_EQ(hc.get<std::string>("faultroster"), nullptr);
    EXPECT_EQ(hc.get_stats()["cache_size"], 0);
    EXPECT_EQ(hc.get<std::string>("faultroster"), nullptr);  // absent now: no line
    // One set and three gets leave three lines. The get that finds the entry expired logs the
    // removal, and the one after it finds nothing and is silent.
    EXPECT_THAT(capture.lines(),
                ElementsAre(LogLine{spdlog::level::debug, "Cached data for faultroster"},
                            LogLine{spdlog::level::debug, "Cache hit for faultroster"},
                            LogLine{spdlog::level::debug, "Cache expired for faultroster, removing"}));
}

TEST_F(HalvaneCacheTest, ClearLogsAtInfo) {
    hc.set("a", text("1"));
    // Opened after the set, so that its "Cached data" line does not precede the one expected here.
    ScopedCapture capture;
    hc.clear();
    EXPECT_FALSE(hc.get("a"));
    EXPECT_THAT(capture.lines(), ElementsAre(LogLine{spdlog::level::info, "Cache cleared"}));
    EXPECT_EQ(hc.cache_duration(), 300);
}

// The stats are compared as dumped text because the order of the fields matters as well as their
// values. Keys are listed by first entry: a refresh keeps the place, while removal and a new set
// move a key to the end.
TEST_F(HalvaneCacheTest, StatsKeyOrderAndContents) {
    EXPECT_EQ(cache::get_cache_stats().dump(), R"({"cache_size":0,"cached_keys":[],"cache_duration":300})");
    hc.set("quote_board", text("q"));
    hc.set("clearroster", text("c"));
    clock->advance(200);
    hc.set("quote_board", text("q2"));  // refreshed, keeps its place
    clock->advance(150);                 // clearroster is stale now, not read yet: still counted
    EXPECT_EQ(cache::get_cache_stats().dump(),
              R"({"cache_size":2,"cached_keys":["quote_board","clearroster"],"cache_duration":300})");
    EXPECT_TRUE(hc.get("quote_board"));   // 150 s after its second set
    EXPECT_FALSE(hc.get("clearroster"));  // 350 s after its set: removed
    hc.set("clearroster", text("c2"));    // enters again, now at the end
    hc.set("combined_listings", text("x"));
    EXPECT_EQ(cache::get_cache_stats()["cached_keys"], Json({"quote_board", "clearroster", "combined_listings"}));
}

TEST_F(HalvaneCacheTest, GetOfAbsentKeyAndStatsLogNothing) {
    ScopedCapture capture;
    EXPECT_FALSE(hc.get("nothing"));
    (void)hc.get_stats();
    EXPECT_TRUE(capture.lines().empty());
}

// Neither clear function touches the other cache, which is checked in both directions.
TEST_F(HalvaneCacheTest, IndependentOfTheResponseCache) {
    cache::cache_clear();
    cache::cache_set("GET::text::u", text("page"), std::nullopt);
    hc.set("clearroster", text("table"));
    cache::clear_halvane_cache();
    EXPECT_TRUE(cache::cache_get("GET::text::u"));
    // Stored again because the clear above has just removed it, and the check in the other
    // direction needs an entry.
    hc.set("clearroster", text("table"));
    cache::cache_clear();
    EXPECT_TRUE(hc.get("clearroster"));
    EXPECT_FALSE(cache::cache_get("GET::text::u"));
    // The same key in both caches names two separate entries.
    cache::cache_set("clearroster", text("other"), std::nullopt);
    EXPECT_NE(cache::cache_get("clearroster").address(), hc.get("clearroster").address());
    // The fixture clears only HalvaneCache, so the response cache is emptied by hand.
    cache::cache_clear();
}

TEST_F(HalvaneCacheTest, SlotsKeepTheirOwnTable) {
    struct Slot {
        const char* key;
        // Plain function pointers let one loop run over the four getter and setter pairs.
        cache::TablePtr (*read)();
        void (*write)(cache::TablePtr);
    };
    const Slot slots[] = {
        {"quote_board", cache::get_cached_quote_board, cache::set_cached_quote_board},
        {"clearroster", cache::get_cached_clearroster, cache::set_cached_clearroster},
        {"faultroster", cache::get_cached_faultroster, cache::set_cached_faultroster},
        {"combined_listings", cache::get_cached_combined_listings, cache::set_cached_combined_listings},
    };
    std::vector<cache::TablePtr> tables;
    for (const auto& slot : slots) {
        // Read before its own write, so a setter that also filled a later slot would show up here.
        EXPECT_EQ(slot.read(), nullptr) << slot.key;
        auto table = std::make_shared<const halvane::frame::DataFrame>(
            halvane::frame::DataFrame::from_json(Json::parse(R"([{"SYMBOL": "ABC", "N": 1}])")));
        slot.write(table);
        tables.push_back(table);
    }
    // A second pass after all the writes: if two slots shared a key, the earlier one would now
    // hold the later table. The tables have equal contents, so only the pointers can tell them
    // apart.
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_EQ(slots[i].read(), tables[i]) << slots[i].key;  // the very table, not a copy
        EXPECT_EQ(hc.get<halvane::frame::DataFrame>(slots[i].key), tables[i]) << slots[i].key;
    }
    EXPECT_EQ(cache::get_cache_stats()["cached_keys"],
              Json({"quote_board", "clearroster", "faultroster", "combined_listings"}));
    clock->advance(301);
    for (const auto& slot : slots) EXPECT_EQ(slot.read(), nullptr) << slot.key;
}

// A store made for a generation is dropped once the cache was cleared or the portal moved since; an
// address that normalises to the one in place moves nothing.
TEST_F(HalvaneCacheTest, AStoreForAnOlderGenerationIsDropped) {
    namespace settings = halvane::core::settings;
    const struct {
        const char* name;
        // Runs between taking the generation and the store, in the place of whatever may happen
        // while a table is being built.
        void (*meanwhile)();
        bool stored;
    } cases[] = {
        {"nothing happened", [] {}, true},
        {"another key stored", [] { cache::HalvaneCache::instance().set("quote_board", text("q")); }, true},
        {"cache cleared", [] { cache::clear_halvane_cache(); }, false},
        {"portal moved", [] { settings::set_portal_base_url("http://127.0.0.1:9"); }, false},
        {"portal moved and back", [] {
             // The address ends where it began and the store is still dropped, so the generation
             // has to count the moves; comparing addresses would miss this.
             settings::set_portal_base_url("http://127.0.0.1:9");
             settings::reset_settings();
         }, false},
        {"same address set again", [] { settings::set_portal_base_url(settings::DEFAULT_PORTAL_BASE_URL); }, true},
        {"same address with a slash",
         [] { settings::set_portal_base_url(std::string(settings::DEFAULT_PORTAL_BASE_URL) + "/"); }, true},
        {"quote site moved", [] { settings::set_quote_site_base_url("http://127.0.0.1:9"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left another portal address. The reset and the clear both come
        // before the generation is read, since a clear moves it and so does a change of address.
        settings::reset_settings();
        hc.clear();
        const auto generation = hc.generation();
        c.meanwhile();
        auto value = text("table");
        {
            ScopedCapture capture;
            // The result tells whether the value was stored, so a caller whose store was dropped
            // can know it.
            EXPECT_EQ(hc.set_if_generation("clearroster", value, generation), c.stored);
            if (c.stored)
                EXPECT_THAT(capture.lines(), ElementsAre(LogLine{spdlog::level::debug, "Cached data for clearroster"}));
            else
                EXPECT_TRUE(capture.lines().empty());  // a dropped store is silent
        }
        EXPECT_EQ(hc.get<std::string>("clearroster"), c.stored ? value : nullptr);
        // A store for the generation now in place always lands.
        EXPECT_TRUE(hc.set_if_generation("faultroster", value, hc.generation()));
        EXPECT_EQ(hc.get<std::string>("faultroster"), value);
    }
    // The settings are process-wide and the last case leaves the quote site moved, so they are put
    // back for the tests that follow.
    settings::reset_settings();
}

}  // namespace
