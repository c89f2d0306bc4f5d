// Progress-bar figures: the cost of one update on a bar that was not asked for, on a bar that writes
// its line on close (a log file), and on a bar redrawn on a terminal, from one and from several
// threads sharing one bar; and a whole bar's life (made, one update, closed) as a caller pays it once.
// The atomic writer on a small file (its own steps around the disk's fsync) and into /dev/null, and
// the scan every log line gets for what must be escaped.

#include "halvane/util/files.hpp"
#include "halvane/util/progress.hpp"
#include "halvane/util/textforms.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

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

// A 4 KiB CSV replacing the one before it, in /tmp.
void BM_WriteSmallFile(benchmark::State& state) {
    const std::string path = "/tmp/halvane_util_bench.csv";
    const std::string bytes(4096, 'x');
    for (auto _ : state) halvane::util::write_file_atomically(path, bytes);
    std::remove(path.c_str());
}

// The same bytes into a device: the look at the path, the open and the write, nothing synced.
void BM_WriteIntoDevNull(benchmark::State& state) {
    const std::string bytes(4096, 'x');
    for (auto _ : state) halvane::util::write_file_atomically("/dev/null", bytes);
}

void scan(benchmark::State& state, const std::string& message) {
    for (auto _ : state) benchmark::DoNotOptimize(halvane::util::has_controls(message));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
void BM_ScanAsciiLine(benchmark::State& state) {
    scan(state, "Successfully fetched performers data for advancers: 10 stocks (ABC, DEFG, HIJK, LMNO, PQRS)");
}
void BM_ScanUtf8Line(benchmark::State& state) {
    scan(state, "Error parsing Soci\xc3\xa9t\xc3\xa9 G\xc3\xa9n\xc3\xa9rale \xe2\x82\xac 1\xe2\x80\xaf" "234: \xe2\x80\x9cn/a\xe2\x80\x9d");
}

}  // namespace

BENCHMARK(BM_WriteSmallFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteIntoDevNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAsciiLine);
BENCHMARK(BM_ScanUtf8Line);
BENCHMARK(BM_UpdateDisabled)->Threads(1)->Threads(4);
BENCHMARK(BM_UpdatePlain)->Threads(1)->Threads(4);
BENCHMARK(BM_UpdateTerminal)->Threads(1)->Threads(4);
BENCHMARK(BM_PlainBarOnce);
// The first bar of a process (run alone: --benchmark_filter=cold).
BENCHMARK(BM_PlainBarOnce)->Name("BM_PlainBarOnce/cold")->Iterations(1)->Repetitions(1);
