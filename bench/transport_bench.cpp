// Transport figures: the TTL response cache under 1 and 8 threads, a cache hit through fetch_json, and
// the spacing of request starts through the throttle against the fixture server.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cache = halvane::core::cache;
namespace fetchers = halvane::core::fetchers;
using halvane::testing::FixtureServer;
using halvane::testing::Reply;

namespace {

constexpr std::size_t kKeys = 100'000;

const std::vector<std::string>& keys() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> k;
        k.reserve(kKeys);
        for (std::size_t i = 0; i < kKeys; ++i) k.push_back("GET::text::https://portal.example/company/SYM" + std::to_string(i));
        return k;
    }();
    return all;
}

// One cache filled with 10^5 live entries, shared by every thread of a run.
cache::TTLCache& filled_cache() {
    static cache::TTLCache* c = [] {
        auto* made = new cache::TTLCache;
        for (const auto& k : keys()) made->set(k, std::make_shared<const std::string>(256, 'x'), 3600.0);
        return made;
    }();
    return *c;
}

void BM_TTLCacheGet(benchmark::State& state) {
    auto& c = filled_cache();
    const auto& k = keys();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        auto v = c.get<std::string>(k[i % kKeys]);
        benchmark::DoNotOptimize(v);
        i += 13;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TTLCacheGet)->Threads(1)->Threads(8)->UseRealTime();

void BM_TTLCacheSet(benchmark::State& state) {
    auto& c = filled_cache();
    const auto& k = keys();
    auto value = std::make_shared<const std::string>(64, 'y');
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        c.set(k[i % kKeys], value, 3600.0);
        i += 13;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TTLCacheSet)->Threads(1)->Threads(8)->UseRealTime();

// Three reads to one write, the mix of a busy application.
void BM_TTLCacheMixed(benchmark::State& state) {
    auto& c = filled_cache();
    const auto& k = keys();
    auto value = std::make_shared<const std::string>(64, 'z');
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        if (i % 4 == 0)
            c.set(k[i % kKeys], value, 3600.0);
        else
            benchmark::DoNotOptimize(c.get(k[i % kKeys]));
        i += 13;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TTLCacheMixed)->Threads(1)->Threads(8)->UseRealTime();

// A hit of fetch_json: the key is built and the stored document handed out; nothing is copied.
void BM_FetchJsonHit(benchmark::State& state) {
    static FixtureServer* server = [] {
        auto* s = new FixtureServer;
        halvane::Json rows = halvane::Json::array();
        for (int i = 0; i < 2000; ++i) rows.push_back({{"SYMBOL", fmt::format("S{}", i)}, {"PRICE", 12.5}});
        s->route("GET", "/series", Reply::json(rows.dump()));
        return s;
    }();
    const std::string url = server->base_url() + "/series";
    if (state.thread_index() == 0) (void)fetchers::fetch_json(url, 5.0, 3600);
    for (auto _ : state) {
        auto doc = fetchers::fetch_json(url, 5.0, 3600);
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchJsonHit)->Threads(1)->Threads(8)->UseRealTime();

// The system clock, noting in each thread when the throttle last let it go: the monotonic reading of
// a call that did not wait, or the moment a wait ended.
thread_local double released_at = 0.0;
class ReleaseRecordingClock final : public halvane::util::Clock {
public:
    double now() const override { return system_.now(); }
    double monotonic() const override { return released_at = system_.monotonic(); }
    void sleep(double seconds) override {
        halvane::util::SystemClock().sleep(seconds);
        released_at = system_.monotonic();
    }

private:
    halvane::util::SystemClock system_;
};

struct Gaps {
    double min = 1e9, max = 0, span = 0;
};
Gaps gaps_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    Gaps g;
    for (std::size_t i = 1; i < times.size(); ++i) {
        g.min = std::min(g.min, times[i] - times[i - 1]);
        g.max = std::max(g.max, times[i] - times[i - 1]);
    }
    g.span = times.back() - times.front();
    return g;
}

// Ten request starts through the throttle from five threads (two each) against the fixture server, on
// the real clock. Counters: the smallest and largest gap between two starts as the callers were
// released ("start_") and as the requests arrived at the server ("wire_"), and the span from the first
// start to the last, with its excess over the floor of 9 x 0.5 s (the jitter adds 0-0.1 s to each of
// the nine delayed starts, so an excess of 0-0.9 s is expected).
void BM_ThrottleSpacing(benchmark::State& state) {
    FixtureServer server;
    server.route("GET", "/t", Reply::html("t"));
    const std::string url = server.base_url() + "/t";
    halvane::util::ScopedClock scoped(std::make_shared<ReleaseRecordingClock>());
    for (auto _ : state) {
        fetchers::detail::_reset_throttle();
        server.clear_requests();
        std::mutex mutex;
        std::vector<double> starts;
        std::vector<std::thread> threads;
        for (int t = 0; t < 5; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 2; ++i) {
                    fetchers::fetch_html(url);
                    std::lock_guard lock(mutex);
                    starts.push_back(released_at);
                }
            });
        for (auto& th : threads) th.join();
        std::vector<double> arrivals;
        for (const auto& r : server.requests_to("/t")) arrivals.push_back(r.arrival);
        const Gaps client = gaps_of(starts), wire = gaps_of(arrivals);
        state.counters["requests"] = static_cast<double>(arrivals.size());
        state.counters["start_min_gap_s"] = client.min;
        state.counters["start_max_gap_s"] = client.max;
        state.counters["wire_min_gap_s"] = wire.min;
        state.counters["span_s"] = client.span;
        state.counters["excess_over_4.5_s"] = client.span - 4.5;
    }
}
BENCHMARK(BM_ThrottleSpacing)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
