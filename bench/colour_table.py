#!/usr/bin/env python3
"""Prints the colour benchmark's table from a saved JSON run.

    build/bench/bench/zempelc_bench --benchmark_filter=BM_Colour_ --benchmark_min_time=0.2 \
        --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json > colour.json
    python3 bench/colour_table.py colour.json

Every figure is the median of the repetitions, in microseconds. "vs best peer"
is the fastest peer's time over the library's (at least 1.0: the library is
as fast or faster); "limit" is the library's speed over a memcpy moving the
same traffic (read + written), measured in the same run.
"""

import json
import re
import sys

OPS = ["Sample 2x2", "Sample 4x4", "Average 2x2", "Average 4x4", "Expand 2x2", "Expand 3x3", "Transpose"]
PEERS = ["opencv_nearest", "opencv_nearest_exact", "libyuv"]
NAMES = {"opencv_nearest": "OpenCV", "opencv_nearest_exact": "OpenCV exact", "libyuv": "libyuv"}


def main():
    data = json.load(open(sys.argv[1]))
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        m = re.match(r"BM_Colour_(\w+)/op:(\d+)/c:(\d+)/w:(\d+)/h:(\d+)", b["name"])
        if not m:
            continue
        who, op, c, w, h = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4), m.group(5)
        rows.setdefault((op, w, c), {})[who] = (b["real_time"], b.get("limit"))
    print("| operation | size | channels | zempelc µs | memcpy µs | best peer µs | vs best peer | limit |")
    print("|---|---|---|---:|---:|---:|---:|---:|")
    for (op, w, c) in sorted(rows, key=lambda k: (k[0], int(k[1]), k[2])):
        r = rows[(op, w, c)]
        ours, limit = r["zempelc"]
        peers = [(r[p][0], NAMES[p]) for p in PEERS if p in r]
        best = min(peers) if peers else None
        size = "1920x1080" if w == "1920" else f"{w}x{w}"
        print(f"| {OPS[op]} | {size} | {'RGB' if c == 3 else 'RGBA'} | {ours:.0f} | {r['memcpy'][0]:.0f} | "
              + (f"{best[0]:.0f} ({best[1]}) | {best[0] / ours:.2f} |" if best else "– | – |")
              + f" {limit:.2f} |")


if __name__ == "__main__":
    main()
