// GET requests per second against the local fixture server, over loopback, through one shared
// session, from 1 and from 8 threads at once; and the making of a 16 MiB body's text in each kind of
// charset, cold (every block mapped afresh, as a first call) and warm.
#include "bench_support.hpp"
#include "halvane/net/session.hpp"
#include "support/fixture_server.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// 16 MiB of the piece repeated.
std::string body_of(std::string_view piece) {
    std::string out;
    out.reserve(16u << 20);
    while (out.size() + piece.size() <= (16u << 20)) out.append(piece);
    return out;
}

void BM_DecodeText(benchmark::State& state, std::string_view piece, const char* charset) {
    const std::string body = body_of(piece);
    const std::optional<std::string> named = *charset != '\0' ? std::optional<std::string>(charset) : std::nullopt;
    if (halvane::bench::warm_up()) benchmark::DoNotOptimize(halvane::net::decode_text(body, named).size());
    for (auto _ : state) benchmark::DoNotOptimize(halvane::net::decode_text(body, named).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

#define HALVANE_DECODE_BENCH(name, piece, charset)                                                              \
    BENCHMARK_CAPTURE(BM_DecodeText, name##_cold, piece, charset)->Setup(halvane::bench::cold_heap)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_DecodeText, name##_warm, piece, charset)->Setup(halvane::bench::warm_heap)->Unit(benchmark::kMillisecond)

HALVANE_DECODE_BENCH(ascii, "a", "");
HALVANE_DECODE_BENCH(all_ff, "\xFF", "");
// Runs of ASCII between invalid bytes: the repair's walk past the first change.
HALVANE_DECODE_BENCH(ascii_runs_ff, "abcdefghijklmnopqrstuvwxyz01234\xFF", "");
HALVANE_DECODE_BENCH(latin1_e9, "\xE9", "ISO-8859-1");
HALVANE_DECODE_BENCH(windows874_a1, "\xA1", "windows-874");
HALVANE_DECODE_BENCH(shift_jis, "\x93\xFA\x96\x7B", "Shift_JIS");

}  // namespace
