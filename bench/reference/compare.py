#!/usr/bin/python3
"""Side-by-side timing: a reference script and the halvane benchmark of the same jobs, run alternately
(A B A B ...) on the same input files, then per job the median (min-max) of each side, the ratio
reference / halvane of the medians and the lowest of the runs' own ratios. Each run of either side
reports one time per job (the script's median of its own runs, the benchmark's mean per iteration).
usage: compare.py JOBSET [--runs 7] [--build DIR] [--before DIR] [--data DIR] [--shared DIR]
  JOBSET: indicators (10^6 rows), indicators-10m (10^7 rows), json-write, eod, intraday,
          board (1,000 rows), board-10k (10,000 rows), charts (two 300-dpi charts, times, file sizes and
          peak memory)
  --build: the release build tree (default: build/release of this checkout)
  --before: a second build tree (an earlier version) run in the same alternation (A B C A B C ...),
            so that both ratios come from the same reference runs
  --data: where the input files are written and read (default /tmp/halvane-compare)
  --shared: the shared reference scripts (default /work/shared/bench)"""
import json, os, re, statistics, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
def option(name, default):
    if name in args:
        i = args.index(name); value = args[i + 1]; del args[i:i + 2]; return value
    return default
runs = int(option("--runs", "7"))
build = os.path.abspath(option("--build", os.path.join(here, "..", "..", "build", "release")))
before = option("--before", None)
before = os.path.abspath(before) if before else None
data = os.path.abspath(option("--data", "/tmp/halvane-compare"))
shared = os.path.abspath(option("--shared", "/work/shared/bench"))
if len(args) != 1:
    sys.exit(__doc__)
jobset = args[0]
os.makedirs(data, exist_ok=True)
py = "/usr/bin/python3"

INDICATORS = [("returns", "BM_returns"), ("moving_average(20)", "BM_moving_average"),
              ("exponential_moving_average(20)", "BM_exponential_moving_average"), ("rolling std(20)", "BM_rolling_std"),
              ("bollinger_bands(20)", "BM_bollinger_bands"), ("macd", "BM_macd"), ("rsi(14)", "BM_rsi"),
              ("atr(14)", "BM_atr"), ("adx(14)", "BM_adx"), ("obv", "BM_obv"), ("max_drawdown", "BM_max_drawdown")]

def indicators(rows):
    csv = os.path.join(data, f"ohlcv-{rows}.csv")
    if not os.path.exists(csv):
        subprocess.run([py, os.path.join(shared, "ref_indicators.py"), str(rows), "1", "--write"], cwd=data,
                       check=True, stdout=subprocess.DEVNULL)
        os.rename(os.path.join(data, "ohlcv.csv"), csv)
    pairs = []
    for label, bench in INDICATORS:
        for heap in ("cold", "warm"):
            pairs.append((label, f"{bench}/{heap}/{rows}"))
    return {"ref": [py, os.path.join(shared, "ref_indicators.py"), str(rows), "5"],
            "bench": ["analysis_bench", f"--benchmark_filter=/(cold|warm)/{rows}$"],
            "env": {"HALVANE_BENCH_OHLCV": csv}, "pairs": pairs}

def json_write():
    csv = os.path.join(data, "floats.csv")
    if not os.path.exists(csv):
        subprocess.run([py, os.path.join(here, "ref_json_write.py"), "100000", "1", "--write"], cwd=data, check=True,
                       stdout=subprocess.DEVNULL)
    records = "to_json(records, double_precision=10)"
    return {"ref": [py, os.path.join(here, "ref_json_write.py"), "100000", "5"],
            "bench": [["frame_bench", "--benchmark_filter=BM_Floats", "--benchmark_min_time=2"],
                      ["helpers_bench", "--benchmark_filter=BM_FloatsToJsonString", "--benchmark_min_time=2"]],
            "env": {"HALVANE_BENCH_FLOATS": csv},
            "pairs": [(records, "BM_FloatsJsonText/cold"), (records, "BM_FloatsJsonText/warm"),
                      (records, "BM_FloatsToJsonString/indent2_cold"), (records, "BM_FloatsToJsonString/indent2_warm"),
                      (records, "BM_FloatsToJsonString/one_line_cold"), (records, "BM_FloatsToJsonString/one_line_warm"),
                      ("to_csv()", "BM_FloatsCsvText/cold"), ("to_csv()", "BM_FloatsCsvText/warm")]}

def series(kind):
    if kind == "eod":
        path = os.path.join(data, "eod-1305.json"); script = os.path.join(shared, "ref_series.py"); gen = "1305"
        env, bench = "HALVANE_BENCH_EOD", "BM_EodText_5y"
    else:
        path = os.path.join(data, "intraday-30.json"); script = os.path.join(here, "ref_intraday.py"); gen = "30"
        env, bench = "HALVANE_BENCH_INTRADAY", "BM_IntradayText_30d"
    if not os.path.exists(path):
        with open(path, "w") as out:
            subprocess.run([py, script, "--gen", gen], stdout=out, check=True)
    reader = bench.replace("Text_", "TextReader_")
    return {"ref": [py, script, path, "25"], "bench": ["helpers_bench", f"--benchmark_filter=({bench}|{reader})$"],
            "env": {env: path}, "pairs": [("json+pandas", bench), ("json+pandas", reader)]}

def board(rows):
    page = os.path.join(data, f"board-{rows}.html")
    if not os.path.exists(page):
        with open(page, "w") as out:
            subprocess.run([py, os.path.join(shared, "gen_board.py"), str(rows)], stdout=out, check=True)
    return {"ref": [py, os.path.join(shared, "ref_board.py"), page, "5"],
            "bench": ["pages_bench", "--benchmark_filter=/file$"], "env": {"HALVANE_BOARD_PAGE": page},
            "pairs": [("bs4+html.parser", "BM_QuoteBoard/file"), ("lxml read_html", "BM_ReadHtml/file"),
                      ("bs4+html.parser", "BM_LibxmlParse/file"), ("lxml read_html", "BM_LibxmlParse/file")]}

def charts():
    # The same two pictures on both sides: the chart benchmark first writes the data it draws (the price
    # table, the heat map's cells, texts and labels), then ref_chart.py draws them, one job per process.
    # Our cold cases run each in a fresh process, as the reference's jobs do; the warm Together cases
    # and the Encode cases (the file sizes) in one more. Peak memory is each cold process's own.
    inputs = os.path.join(data, "charts-input")
    outdir = os.path.join(data, "charts")
    os.makedirs(outdir, exist_ok=True)
    subprocess.run([os.path.join(build, "bench", "charts_bench"), "--benchmark_filter=^BM_ReferenceInputs"],
                   env=dict(os.environ, HALVANE_BENCH_CHART_DATA=inputs), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, cwd=data)
    script = os.path.join(shared, "ref_chart.py")
    pairs = []
    for label, name in [("candle", "BM_PriceChart"), ("heat", "BM_Heatmap")]:
        pairs += [(f"{label} cold", f"{name}_Together_cold/iterations:1"), (f"{label} warm", f"{name}_Together")]
    return {"ref": [(label, [py, script, label, inputs, "5", outdir]) for label in ("candle", "heat")],
            "bench": [["charts_bench", "--benchmark_filter=^BM_PriceChart_Together_cold"],
                      ["charts_bench", "--benchmark_filter=^BM_Heatmap_Together_cold"],
                      ["charts_bench", "--benchmark_filter=_(Together|Encode)$"]],
            "env": {}, "pairs": pairs,
            "sizes": [(os.path.join(outdir, "candle.png"), "BM_PriceChart_Encode"),
                      (os.path.join(outdir, "heat.png"), "BM_Heatmap_Encode")],
            "memory": [("candle", "BM_PriceChart_Together_cold"), ("heat", "BM_Heatmap_Together_cold")]}

jobs = {"indicators": lambda: indicators(1_000_000), "indicators-10m": lambda: indicators(10_000_000),
        "json-write": json_write, "eod": lambda: series("eod"), "intraday": lambda: series("intraday"),
        "board": lambda: board(1000), "board-10k": lambda: board(10000), "charts": charts}
if jobset not in jobs:
    sys.exit(__doc__)
job = jobs[jobset]()

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

peak_kib = {}  # the largest resident size of each side's processes, per job (charts)

def run_measured(command, env=None):
    # The command's standard output and its peak resident size in KiB.
    child = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env=env, cwd=data)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, command)
    return out, usage.ru_maxrss

def run_reference():
    # One command, or (label, command) pairs whose times are named "<label> <time's name>".
    commands = job["ref"] if isinstance(job["ref"][0], tuple) else [("", job["ref"])]
    times = {}
    for label, command in commands:
        out, kib = run_measured(command)
        peak_kib[("ref", label)] = max(peak_kib.get(("ref", label), 0), kib)
        for m in re.finditer(r"^(.*?): ([0-9.]+) ms", out, re.M):
            times[f"{label} {m.group(1)}".strip()] = float(m.group(2))
    return times

bytes_of = {}  # the PNG size counter of a benchmark, per build

def run_bench(build):
    times = {}
    commands = job["bench"] if isinstance(job["bench"][0], list) else [job["bench"]]
    env = dict(os.environ, **job["env"])
    for command in commands:
        exe = os.path.join(build, "bench", command[0])
        out, kib = run_measured([exe, *command[1:], "--benchmark_format=json"], env=env)
        for b in json.loads(out)["benchmarks"]:
            for label, bench in job.get("memory", []):
                if b["name"].startswith(bench):
                    peak_kib[(build, label)] = max(peak_kib.get((build, label), 0), kib)
            times[b["name"]] = b["real_time"] * UNIT[b["time_unit"]]
            if "png_bytes" in b:
                bytes_of[(build, b["name"])] = int(b["png_bytes"])
    return times

ref_times, bench_times, before_times = {}, {}, {}
for i in range(runs):
    for name, t in run_reference().items():
        ref_times.setdefault(name, []).append(t)
    if before:
        for name, t in run_bench(before).items():
            before_times.setdefault(name, []).append(t)
    for name, t in run_bench(build).items():
        bench_times.setdefault(name, []).append(t)
    print(f"run {i + 1}/{runs} done", file=sys.stderr)

def spread(ts):
    return f"{statistics.median(ts):.3f} ({min(ts):.3f}-{max(ts):.3f})"

def ratio(r, b):
    return f"{statistics.median(r) / statistics.median(b):.2f}x" if r and b else "-"

def lowest(r, b):
    # The ratio of each run's reference time to the same run's benchmark time, the lowest of the runs.
    return f"{min(x / y for x, y in zip(r, b)):.2f}x" if r and b and len(r) == len(b) else "-"

print(f"{jobset}: {runs} alternating runs, ms, median (min-max)")
if before:
    print("| job | reference | halvane before | halvane | ratio before -> now | lowest run's ratio before -> now |")
    print("|---|---|---|---|---|---|")
else:
    print("| job | reference | halvane | ratio | lowest run's ratio |")
    print("|---|---|---|---|---|")
for label, bench in job["pairs"]:
    r, b, a = ref_times.get(label), bench_times.get(bench), before_times.get(bench)
    if not r or not b:
        print(f"| {label} / {bench} | missing | | | |")
        continue
    if before:
        print(f"| {label} / {bench} | {spread(r)} | {spread(a) if a else '-'} | {spread(b)} | {ratio(r, a)} -> {ratio(r, b)} "
              f"| {lowest(r, a)} -> {lowest(r, b)} |")
    else:
        print(f"| {label} / {bench} | {spread(r)} | {spread(b)} | {ratio(r, b)} | {lowest(r, b)} |")

if job.get("sizes"):
    print()
    print("| file | reference bytes | halvane bytes" + (" before -> now" if before else "") + " | halvane / reference |")
    print("|---|---|---|---|")
    for path, bench in job["sizes"]:
        ref_bytes = os.path.getsize(path)
        now = bytes_of.get((build, bench))
        was = bytes_of.get((before, bench)) if before else None
        shown = f"{was} -> {now}" if before else f"{now}"
        print(f"| {os.path.basename(path)} / {bench} | {ref_bytes} | {shown} | {now / ref_bytes:.2f} |")

if job.get("memory"):
    print()
    print("| job | reference peak MiB | halvane peak MiB" + (" before -> now" if before else "") + " |")
    print("|---|---|---|")
    for label, _ in job["memory"]:
        mib = lambda side: f"{peak_kib[(side, label)] / 1024:.0f}" if (side, label) in peak_kib else "-"
        shown = f"{mib(before)} -> {mib(build)}" if before else mib(build)
        print(f"| {label} | {mib('ref')} | {shown} |")
