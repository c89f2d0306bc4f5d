// Progress-bar figures: the cost of one update on a bar that was not asked for, on a bar that writes
// its line on close (a log file), and on a bar redrawn on a terminal, from one and from several
// threads sharing one bar; and a whole bar's life (made, one update, closed) as a caller pays it once.

#include "halvane/util/progress.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>

using halvane::util::ProgressBar;

namespace {

// Accepts every write and keeps nothing.
std::ostream& null_stream() {
    static std::ostream out(nullptr);
    return out;
}

std::unique_ptr<ProgressBar> shared_bar;

void update_shared(benchmark::State& state, bool enabled, ProgressBar::Mode mode) {
    if (state.thread_index() == 0)
        shared_bar = std::make_unique<ProgressBar>(enabled, "Fetching symbols", 1'000'000'000, &null_stream(), mode);
    for (auto _ : state) shared_bar->update();
    if (state.thread_index() == 0) shared_bar.reset();
}

void BM_UpdateDisabled(benchmark::State& state) { update_shared(state, false, ProgressBar::Mode::plain); }
void BM_UpdatePlain(benchmark::State& state) { update_shared(state, true, ProgressBar::Mode::plain); }
void BM_UpdateTerminal(benchmark::State& state) { update_shared(state, true, ProgressBar::Mode::terminal); }

void BM_PlainBarOnce(benchmark::State& state) {
    for (auto _ : state) {
        ProgressBar bar(true, "Fetching symbols", 3, &null_stream(), ProgressBar::Mode::plain);
        bar.update();
        bar.close();
    }
}

}  // namespace

BENCHMARK(BM_UpdateDisabled)->Threads(1)->Threads(4);
BENCHMARK(BM_UpdatePlain)->Threads(1)->Threads(4);
BENCHMARK(BM_UpdateTerminal)->Threads(1)->Threads(4);
BENCHMARK(BM_PlainBarOnce);
// The first bar of a process (run alone: --benchmark_filter=cold).
BENCHMARK(BM_PlainBarOnce)->Name("BM_PlainBarOnce/cold")->Iterations(1)->Repetitions(1);
