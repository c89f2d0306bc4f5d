// Many threads on the shared state of the transport at once. Run under the address/undefined sanitizers
// in CI; here each reader also checks that what it got belongs to the key it asked for.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/fetchers.hpp"
#include "transport/transport_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cache = halvane::core::cache;
namespace fetchers = halvane::core::fetchers;
using halvane::Json;
using halvane::testing::Reply;
using halvane::testing::TransportTest;

namespace {

constexpr int kThreads = 16;

// Every value stored is the text of its own key, so a reader can tell from the value alone whether
// it was given another key's entry. Mismatches are counted in an atomic and checked once the
// threads are done.
TEST(Concurrency, SixteenThreadsOnBothCaches) {
    cache::cache_clear();
    cache::clear_halvane_cache();
    std::atomic<int> wrong{0};
    std::atomic<long> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong, &hits] {
            for (int i = 0; i < 4000; ++i) {
                // Only 64 keys, so the threads keep meeting on the same ones. As 7 has no factor
                // in common with 64, each thread passes through all of them, starting at its own
                // offset.
                const std::string key = "GET::text::k" + std::to_string((i * 7 + t) % 64);
                switch ((i + t) % 8) {
                    // The finite lifetimes run from 0 to 0.0004 s, and 0 means never stale as
                    // well: i = 4 gives 0.0004 s, i = 5 gives 0.
                    case 0:
                    case 1:
                        // Lifetimes from "stale almost at once" to "never", to run every path of get.
                        cache::cache_set(key, std::make_shared<const std::string>(key),
                                         i % 3 == 0 ? std::optional<double>{} : std::optional<double>{1e-4 * (i % 5)});
                        break;
                    case 2:
                        cache::cache_delete(key);
                        break;
                    case 3:
                        // Clearing is kept rare, or the readers would mostly miss and have little
                        // to compare.
                        if (i % 97 == 0) cache::cache_clear();
                        break;
                    case 4:
                        cache::HalvaneCache::instance().set(key, std::make_shared<const std::string>(key));
                        if (i % 211 == 0) cache::clear_halvane_cache();
                        break;
                    case 5:
                        if (auto v = cache::HalvaneCache::instance().get<std::string>(key)) {
                            if (*v != key) ++wrong;
                            ++hits;
                        }
                        (void)cache::get_cache_stats();
                        break;
                    default:
                        // The pointer shares ownership, so the text stays valid while it is
                        // compared even if another thread deletes the entry or clears the cache.
                        if (auto v = cache::cache_get<std::string>(key)) {
                            if (*v != key) ++wrong;
                            ++hits;
                        }
                }
            }
        });
    }
    // The threads hold references to the locals above, so they must end before these are read or
    // go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // If every read had missed, the count of wrong values would be 0 with nothing compared.
    EXPECT_GT(hits.load(), 0);
    // Taken after the join, when nothing changes the cache any more.
    const auto stats = cache::get_cache_stats();
    EXPECT_EQ(stats["cache_size"].get<std::size_t>(), stats["cached_keys"].size());
    cache::cache_clear();
    cache::clear_halvane_cache();
}

using ConcurrentFetchTest = TransportTest;

// Sixteen threads through the fetchers, the caches and the session slot at once (the throttle's waits
// run on the manual clock, so they cost no time). Every answer must be the one of its own address.
TEST_F(ConcurrentFetchTest, SixteenThreadsThroughTheFetchers) {
    // The answers repeat the request's path, or the body for the form, so each caller can check
    // that it got its own. The length test comes first because size() - 5 would wrap around on a
    // path shorter than five characters.
    server().route_prefix("GET", "/h/", [](const auto& req) {
        if (req.path.size() > 8 && req.path.compare(req.path.size() - 5, 5, ".json") == 0)
            return Reply::json(Json{{"path", req.path}}.dump());
        if (req.path == "/h/missing") return Reply::html("no", 404);
        return Reply::html(req.path);
    });
    server().route("POST", "/form", [](const auto& req) { return Reply::html(req.body); });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Six pages for sixteen threads, so several threads ask for the same address at
                // once.
                const std::string page = "/h/p" + std::to_string((i + t) % 6);
                const std::optional<double> ttl = i % 2 ? std::optional<double>{60} : std::nullopt;
                // An exception that left a thread's function would end the whole process; caught
                // here, it becomes a test failure.
                try {
                    // As 5 and 7 share no factor, any seven steps in a row take a thread through
                    // all seven branches.
                    switch ((i * 5 + t) % 7) {
                        case 0:
                            if (*fetchers::fetch_html(url(page), 5.0, ttl) != page) ++wrong;
                            break;
                        case 1:
                            if (auto v = fetchers::fetch_json(url(page + ".json"), 5.0, ttl); !v || (*v)["path"] != page + ".json")
                                ++wrong;
                            break;
                        case 2: {
                            const fetchers::FormData form{{"t", t}, {"i", i}};
                            const auto body = fetchers::fetch_post(url("/form"), form, 5.0, ttl);
                            // The body keeps the order in which the form was filled, "t=2&i=0" for
                            // t = 2 and i = 0, whereas the cache key sorts the fields.
                            if (*std::get<fetchers::TextPtr>(body) != "t=" + std::to_string(t) + "&i=" + std::to_string(i))
                                ++wrong;
                            break;
                        }
                        case 3:
                            // Forces a new fetch of a page others may be reading, and now and then
                            // resets the session while their requests are under way.
                            cache::cache_delete(fetchers::detail::_html_key(url(page)));
                            if (i % 9 == 0) fetchers::detail::_reset_session();
                            break;
                        case 4:
                            // This call reports the 404 by an empty result, not by an exception,
                            // so any result counts as wrong.
                            if (halvane::core::fetch::get_html(url("/h/missing"))) ++wrong;
                            break;
                        case 5:
                            cache::HalvaneCache::instance().set(page, std::make_shared<const std::string>(page));
                            // The value may come from another thread's set, but all of them store
                            // the page's own path under it.
                            if (auto v = cache::HalvaneCache::instance().get<std::string>(page); v && *v != page) ++wrong;
                            break;
                        default:
                            if (i % 13 == 0) cache::cache_clear();
                            // A miss is allowed, since other threads delete and clear; only a text
                            // of another page is wrong.
                            if (auto v = cache::cache_get<std::string>(fetchers::detail::_html_key(url(page))); v && *v != page)
                                ++wrong;
                    }
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    cache::clear_halvane_cache();
}

}  // namespace
