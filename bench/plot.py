#!/usr/bin/env python3
"""Draws the benchmark figures from saved runs (Debian's python3-matplotlib).

    python3 bench/table.py --tiers all --csv bench/results.csv
    python3 bench/plot.py --csv bench/results.csv --out bench/figures/tiers
    python3 bench/plot.py --threads-json threads.json --out bench/figures/threads

--csv (from bench/table.py) gives one panel per operation: for each tier and
size, the best peer's time over the library's window call (above 1: the
library is faster), the line through the median over the operation's
factors and the band from the worst to the best factor. --threads-json (a
--benchmark_format=json run of zempelc_threads_bench) gives one panel per
operation at its largest size: the speed-up over one thread, beside the
speed-up a copy of the same traffic gets from as many threads (the ceiling).
Each figure is written as PNG and SVG.
"""

import argparse
import csv
import json
import os
import statistics
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

PEERS = ("libyuv", "opencv")
TIER_ORDER = ["avx512bw", "avx2", "ssse3", "sse2", ""]


def side(args):
    d = dict(kv.split(":") for kv in args.split("/"))
    return int(round((int(d["w"]) * int(d["h"])) ** 0.5))


def factors(args):
    """The arguments without the size: the case within one operation and size."""
    return "/".join(kv for kv in args.split("/") if kv.split(":")[0] not in ("w", "h"))


def ratios(path):
    """{operation: {tier: {side: [best peer / library, one per factor case]}}}"""
    cells = defaultdict(dict)
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            cells[(r["tier"], r["operation"], r["arguments"])][r["contender"]] = float(r["us"])
    out = defaultdict(lambda: defaultdict(lambda: defaultdict(list)))
    for (tier, op, args), who in cells.items():
        peers = [who[p] for p in PEERS if p in who]
        if "zempelc" not in who or not peers:
            continue
        out[op][tier][side(args)].append(min(peers) / who["zempelc"])
    return out


def save(fig, stem):
    for ext in ("png", "svg"):
        fig.savefig(f"{stem}.{ext}", dpi=110, bbox_inches="tight")
    plt.close(fig)


def plot_tiers(path, stem):
    data = ratios(path)
    ops = sorted(data)
    if not ops:
        raise SystemExit(f"{path}: no operation has both the library and a peer")
    cols = min(3, len(ops))
    rows = (len(ops) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(5 * cols, 3.8 * rows), squeeze=False, constrained_layout=True)
    for ax, op in zip(axes.flat, ops):
        for tier in sorted(data[op], key=lambda t: TIER_ORDER.index(t) if t in TIER_ORDER else 99):
            sides = sorted(data[op][tier])
            mid = [statistics.median(data[op][tier][s]) for s in sides]
            lo = [min(data[op][tier][s]) for s in sides]
            hi = [max(data[op][tier][s]) for s in sides]
            (line,) = ax.plot(sides, mid, marker="o", label=tier or "chosen")
            ax.fill_between(sides, lo, hi, color=line.get_color(), alpha=0.15)
        ax.axhline(1.0, color="black", linewidth=0.8)
        ax.set_xscale("log", base=2)
        ax.set_yscale("log", base=2)
        ax.set_title(op)
        ax.set_xlabel("plane side (pixels)")
        ax.set_ylabel("best peer time / zempelc time")
        ax.legend(fontsize="small")
        ax.grid(True, which="both", alpha=0.3)
    for ax in list(axes.flat)[len(ops):]:
        ax.axis("off")
    fig.suptitle("Window call against the best of libyuv and OpenCV (above 1: zempelc faster)")
    save(fig, stem)


def plot_threads(path, stem):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "threads"))
    import table as threads_table  # bench/threads/table.py: the best time of each case

    with open(path) as f:
        best = {k[1:]: v for k, v in threads_table.collect([json.load(f)]).items() if k[0] == "zempelc"}
    ops = sorted({k[0] for k in best})
    if not ops:
        raise SystemExit(f"{path}: no BM_Threads_zempelc runs")
    fig, axes = plt.subplots(1, len(ops), figsize=(3.6 * len(ops), 3.4), squeeze=False, constrained_layout=True)
    for ax, op in zip(axes.flat, ops):
        n = max(k[1] for k in best if k[0] == op)
        threads = sorted(k[2] for k in best if k[0] == op and k[1] == n)
        one = best[(op, n, threads[0])]
        ax.plot(threads, [one[0] / best[(op, n, t)][0] for t in threads], marker="o", label="zempelc")
        if one[1] != float("inf"):
            ax.plot(threads, [one[1] / best[(op, n, t)][1] for t in threads], linestyle="--", label="copy")
        name = threads_table.OPS[op] if op < len(threads_table.OPS) else str(op)
        ax.set_title(f"{name}, {n} x {n}")
        ax.set_xlabel("threads")
        ax.set_ylabel("speed-up over one thread")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize="small")
    save(fig, stem)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--csv", help="medians from bench/table.py --csv")
    p.add_argument("--threads-json", help="a JSON run of zempelc_threads_bench")
    p.add_argument("--out", required=True, help="file name without extension")
    a = p.parse_args()
    if bool(a.csv) == bool(a.threads_json):
        p.error("give one of --csv and --threads-json")
    if a.csv:
        plot_tiers(a.csv, a.out)
    else:
        plot_threads(a.threads_json, a.out)


if __name__ == "__main__":
    main()
