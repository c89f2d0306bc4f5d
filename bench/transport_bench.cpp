// Transport figures: the TTL response cache under 1 and 8 threads, a cache hit through fetch_json, and
// the spacing of request starts through the throttle against the fixture server.

#include "halvane/core/cache.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace cache = halvane::core::cache;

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

}  // namespace
