// Many threads on the shared state of the transport at once. Run under the address/undefined sanitizers
// in CI; here each reader also checks that what it got belongs to the key it asked for.

#include "halvane/core/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cache = halvane::core::cache;

namespace {

constexpr int kThreads = 16;

TEST(Concurrency, SixteenThreadsOnBothCaches) {
    cache::cache_clear();
    cache::clear_halvane_cache();
    std::atomic<int> wrong{0};
    std::atomic<long> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong, &hits] {
            for (int i = 0; i < 4000; ++i) {
                const std::string key = "GET::text::k" + std::to_string((i * 7 + t) % 64);
                switch ((i + t) % 8) {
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
                        if (auto v = cache::cache_get<std::string>(key)) {
                            if (*v != key) ++wrong;
                            ++hits;
                        }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    const auto stats = cache::get_cache_stats();
    EXPECT_EQ(stats["cache_size"].get<std::size_t>(), stats["cached_keys"].size());
    cache::cache_clear();
    cache::clear_halvane_cache();
}

}  // namespace
