#!/usr/bin/python3
"""Reference: json + pandas reading an intraday series (rows [ts, price, volume], newest first) into a table
of exchange-zone times. usage: ref_intraday.py SERIES.json [runs]; with --gen DAYS writes a seeded series of
DAYS sessions, one tick a minute from 09:15 to 16:00 Asia/Dubai (406 a session), to stdout instead."""
import json, sys, time, statistics
import pandas as pd
if "--gen" in sys.argv:
    import random; random.seed(5); days = int(sys.argv[sys.argv.index("--gen") + 1]); p = 100.0
    t0 = 1_735_881_300  # 2025-01-03 09:15 Asia/Dubai
    rows = []
    for d in range(days):
        for m in range(406):
            p *= 1 + random.gauss(0, 0.0005); rows.append([t0 + 86400 * d + 60 * m, round(p, 2), random.randint(1, 10**4)])
    rows.reverse()
    print(json.dumps({"status": 1, "message": "", "data": rows})); sys.exit()
path = sys.argv[1]; runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
text = open(path).read()
def parse():
    data = json.loads(text)["data"]
    df = pd.DataFrame(data, columns=["TIMESTAMP", "PRICE", "VOLUME"])
    df["TIMESTAMP"] = pd.to_datetime(df["TIMESTAMP"], unit="s", utc=True).dt.tz_convert("Asia/Dubai")
    df["PRICE"] = df["PRICE"].astype("float64")
    return df.sort_values("TIMESTAMP", kind="stable").reset_index(drop=True)
ts = []
for _ in range(runs):
    t = time.perf_counter(); df = parse(); ts.append(time.perf_counter() - t)
s = statistics.median(ts); print(f"json+pandas: {s*1e3:.2f} ms for {len(df)} rows ({len(text)/s/1e6:.1f} MB/s)")
