#!/usr/bin/python3
"""Reference: pandas writing a 10^5 x 10 float table as JSON records (10 decimals) and as CSV text.
usage: ref_json_write.py [rows] [runs] [--write]  -> median ms per writer; --write saves the table as
floats.csv for the other side (a row label, then the ten columns)."""
import sys, time, statistics
import numpy as np, pandas as pd

n = int(sys.argv[1]) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else 100_000
runs = int(sys.argv[2]) if len(sys.argv) > 2 and not sys.argv[2].startswith("-") else 5
rng = np.random.default_rng(17)
# Returns, prices, ratios and volumes: magnitudes from 1e-3 to 1e7, most with more than ten decimals.
scales = [0.01, 0.1, 1.0, 10.0, 100.0, 1_000.0, 10_000.0, 100_000.0, 1_000_000.0, 10_000_000.0]
df = pd.DataFrame({f"C{j}": rng.normal(0, 1, n) * s for j, s in enumerate(scales)})
if "--write" in sys.argv:
    df.to_csv("floats.csv", index_label="ROW", float_format="%.17g")
cases = {
    "to_json(records, double_precision=10)": lambda: df.to_json(orient="records", double_precision=10),
    "to_csv()": lambda: df.to_csv(),
}
for name, fn in cases.items():
    ts = []
    for _ in range(runs):
        t = time.perf_counter(); out = fn(); ts.append(time.perf_counter() - t)
    s = statistics.median(ts)
    print(f"{name}: {s*1e3:.2f} ms ({len(out)/s/1e6:.1f} MB/s)")
