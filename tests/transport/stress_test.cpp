// Sixteen threads over every piece of shared transport state at once, sized for the thread-sanitizer
// build: fetches of cached and uncached keys against the fixture portal, the dataset cache filled,
// cleared and counted in between, the clock replaced while requests are under way, and sinks added to
// and removed from the library logger while lines go through it. Every answer must be the one of its
// own address, and no line may be lost.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"
#include "transport/transport_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cache = halvane::core::cache;
namespace fetchers = halvane::core::fetchers;
namespace util = halvane::util;
using halvane::Json;
using halvane::testing::Reply;
using halvane::testing::ScopedCapture;
using halvane::testing::TransportTest;

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 64;

std::string round_line(int thread, int round) {
    return "stress " + std::to_string(thread) + " " + std::to_string(round);
}

using StressTest = TransportTest;

TEST_F(StressTest, SixteenThreadsOverFetchersCachesClockAndLogger) {
    server().route_prefix("GET", "/s/", [](const auto& req) {
        if (req.path.ends_with(".json")) return Reply::json(Json{{"path", req.path}}.dump());
        return Reply::html("page " + req.path);
    });
    cache::clear_halvane_cache();
    ScopedCapture whole_run;  // present from the first line to the last
    const auto later = std::make_shared<util::ManualClock>(1'800'000'000.0);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto logger = util::unguarded_logger();
            for (int i = 0; i < kRounds; ++i) {
                const std::string page = "/s/p" + std::to_string((i + t) % 8);
                const std::optional<double> ttl = (i / 4) % 2 ? std::optional<double>{60} : std::nullopt;
                // Halfway through, the clock moves 10^8 s ahead: every cached response goes stale at
                // once and the throttle's last start lies ahead of the new monotonic time.
                if (t == 0 && i == kRounds / 2) util::set_clock(later);
                try {
                    switch ((i * 5 + t) % 4) {
                        case 0:
                            if (*fetchers::fetch_html(url(page), 5.0, ttl) != "page " + page) ++wrong;
                            break;
                        case 1: {
                            const auto json = fetchers::fetch_json(url(page + ".json"), 5.0, ttl);
                            if (!json || (*json)["path"] != page + ".json") ++wrong;
                            break;
                        }
                        case 2: {
                            auto& datasets = cache::HalvaneCache::instance();
                            datasets.set(page, std::make_shared<const std::string>(page));
                            if (const auto v = datasets.get<std::string>(page); v && *v != page) ++wrong;
                            if (i % 7 == 0) cache::clear_halvane_cache();
                            const Json stats = cache::get_cache_stats();
                            const auto& keys = stats["cached_keys"];
                            const std::set<std::string> distinct(keys.begin(), keys.end());
                            if (stats["cache_size"] != keys.size() || distinct.size() != keys.size()) ++wrong;
                            break;
                        }
                        default: {
                            ScopedCapture own;
                            logger.debug(round_line(t, i) + " own");
                            const auto mine = own.messages(spdlog::level::debug);
                            if (std::find(mine.begin(), mine.end(), round_line(t, i) + " own") == mine.end()) ++wrong;
                        }
                    }
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "thread " << t << " round " << i << ": " << e.what();
                }
                logger.debug(round_line(t, i));
            }
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(util::clock(), later);
    EXPECT_GT(later->slept(), 0.0) << "requests after the swap were spaced on the new clock";
    std::multiset<std::string> heard;
    for (const auto& m : whole_run.messages(spdlog::level::debug))
        if (m.starts_with("stress ") && !m.ends_with(" own")) heard.insert(m);
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRounds; ++i) expected.insert(round_line(t, i));
    EXPECT_EQ(heard, expected) << "a sink present throughout hears every line exactly once";
    cache::clear_halvane_cache();
}

}  // namespace
