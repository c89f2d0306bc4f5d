// GET requests per second against the local fixture server, over loopback, through one shared
// session, from 1 and from 8 threads at once.
#include "halvane/net/session.hpp"
#include "support/fixture_server.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

namespace {

struct Fixture {
    halvane::testing::FixtureServer server;
    halvane::net::Session session;
    Fixture() {
        server.route("GET", "/page", halvane::testing::Reply::html(std::string(2048, 'x')));
        session.update_headers({{"User-Agent", "halvane-bench"}, {"Accept-Encoding", "gzip, deflate"}});
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();  // kept for the whole run; the server thread outlives the benchmarks
    return *f;
}

void BM_SessionGet(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string url = f.server.base_url() + "/page";
    for (auto _ : state) {
        auto r = f.session.get(url, 10.0);
        if (r.status_code != 200) state.SkipWithError("bad status");
        benchmark::DoNotOptimize(r.text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SessionGet)->Threads(1)->Threads(8)->UseRealTime();

void BM_OneShotGet(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string url = f.server.base_url() + "/page";
    for (auto _ : state) {
        auto r = halvane::net::get(url, {{"Connection", "keep-alive"}}, 10.0);
        benchmark::DoNotOptimize(r.text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneShotGet)->Threads(1)->UseRealTime();

}  // namespace
