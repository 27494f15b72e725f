#!/usr/bin/env python3
"""Prints the ratio table from one run of the benchmark program.

    python3 bench/table.py                      # runs build/bench/bench/zempelc_bench
    python3 bench/table.py --program PATH --repetitions 5 --filter Transpose
    python3 bench/table.py --json results.json  # a saved --benchmark_format=json run
    python3 bench/table.py --tiers all --csv bench/results.csv   # one table per tier

With --tiers the program runs once per tier (ZEMPELC_BENCH_TIER), widest
first, each run timing the library's rows of that tier beside the peers held
to the same instructions where they allow it (libyuv's flags masked by the
program, OpenCV's dispatch through OPENCV_CPU_DISABLE); a tier the processor
does not run is reported as such. --csv writes every median (tier, operation,
arguments, contender, microseconds, limit) for bench/plot.py.

Every figure is the median of the repetitions. "limit" is the library's
window-level speed over a memcpy moving the same bytes, measured in the same
program; "vs libyuv" is libyuv's time over the library's (above 1: faster).
The goal column holds each row against the goal set for it: the limit ratio
at 1920 x 1080 and above, libyuv's speed where that is the goal, and at
64 x 64 and 256 x 256 the window-level call against libyuv's call (16 x 16 has
no goal). A second table gives the fixed cost of one call on one block: at
most 40 ns at window level less an empty call made the same way, 200 ns at
image level (unbound destination, then destructed); beside them, as a floor
with no goal, the family services an Expand call makes, alone. A third gives, for the large planes, a read-only pass over the
operation's source bytes and a write-only pass over its destination bytes,
each as a limit ratio against the operation's whole traffic: ceilings on the
operation's own limit.
"""

import argparse
import csv
import json
import os
import re
import subprocess
import sys
from collections import OrderedDict

CONTENDERS = ["zempelc", "zempelc_image", "entry", "portable", "libyuv", "opencv"]


TIERS = ["avx512bw", "avx2", "ssse3", "sse2"]
# OpenCV's dispatched code above each tier (its baseline, SSE3 on Debian,
# cannot be switched off).
OPENCV_ABOVE = {
    "avx512bw": "",
    "avx2": "AVX512F,AVX512_SKX,AVX512_COMMON,AVX512_ICL,AVX512_CLX,AVX512_CNL",
    "ssse3": "AVX512F,AVX512_SKX,AVX512_COMMON,AVX512_ICL,AVX512_CLX,AVX512_CNL,AVX2,FMA3,AVX,FP16,POPCNT,SSE4_2,SSE4_1",
    "sse2": "AVX512F,AVX512_SKX,AVX512_COMMON,AVX512_ICL,AVX512_CLX,AVX512_CNL,AVX2,FMA3,AVX,FP16,POPCNT,SSE4_2,SSE4_1,SSSE3",
}
NOT_ON_THIS_PROCESSOR = 3


def run(program, repetitions, filt, min_time, tier=None):
    env = None
    if tier:
        env = dict(os.environ, ZEMPELC_BENCH_TIER=tier)
        if OPENCV_ABOVE[tier]:
            env["OPENCV_CPU_DISABLE"] = OPENCV_ABOVE[tier]
    cmd = [program, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
           "--benchmark_report_aggregates_only=true", f"--benchmark_min_time={min_time}"]
    if filt:
        cmd.append(f"--benchmark_filter={filt}")
    print("# " + (f"ZEMPELC_BENCH_TIER={tier} " if tier else "") + " ".join(cmd), file=sys.stderr)
    done = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if tier and done.returncode == NOT_ON_THIS_PROCESSOR:
        return None
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit(f"{program} failed with status {done.returncode}")
    return json.loads(done.stdout)


def medians(data):
    """The median of each benchmark's repetitions (its one run without repetitions)."""
    runs = data["benchmarks"]
    if any(b.get("run_type") == "aggregate" for b in runs):
        return [b for b in runs if b.get("aggregate_name") == "median"]
    return runs


def parse(data):
    rows = OrderedDict()
    for b in medians(data):
        name = b["run_name"]
        m = re.match(r"BM_(\w+?)_(zempelc_image|zempelc|entry|portable|libyuv|opencv)/(.*?)(/real_time)?$", name)
        if not m:
            continue
        op, who, args = m.group(1), m.group(2), m.group(3)
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        rows.setdefault((op, args), {})[who] = (b["real_time"] * scale, b.get("limit"))
    return rows


def size_of(args):
    d = dict(kv.split(":") for kv in args.split("/"))
    if "w" in d:
        return int(d["w"]) * int(d["h"])
    return int(d.get("size", "0")) ** 2


def goal(op, args, cells):
    lib = cells.get("zempelc")
    yuv = cells.get("libyuv")
    if not lib:
        return ""
    pixels = size_of(args)
    verdicts = []
    if pixels <= 1024 * 1024:
        for who, name in (("libyuv", "libyuv"), ("opencv", "OpenCV")):
            if who in cells:
                verdicts.append((f">= {name}", lib[0] <= cells[who][0]))
        return " ".join(f"{'met' if ok else 'MISSED'} ({what})" for what, ok in verdicts)
    if op == "Expand":
        verdicts.append(("limit >= 0.8", lib[1] is not None and lib[1] >= 0.8))
    elif op == "Transpose":
        if pixels >= 4096 * 4096:
            verdicts.append(("limit >= 0.5", lib[1] is not None and lib[1] >= 0.5))
        if yuv:
            verdicts.append((">= libyuv", lib[0] <= yuv[0]))
    elif op.startswith("Sample"):
        if yuv:
            verdicts.append((">= libyuv", lib[0] <= yuv[0]))
    elif op == "SpatialAvg":
        verdicts.append(("limit >= 0.9", lib[1] is not None and lib[1] >= 0.9))
    return " ".join(f"{'met' if ok else 'MISSED'} ({what})" for what, ok in verdicts)


FIXED_GOALS_NS = {"window": 40, "image": 200}
# Rows that measure what a call stands on, not a call: no goal.
FIXED_FLOORS = ("Empty", "ExpandServices")


def parse_fixed(data):
    rows = OrderedDict()
    for b in medians(data):
        m = re.match(r"BM_FixedCost_(window|image)/(\w+)$", b["run_name"])
        if not m:
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        rows.setdefault(m.group(2), {})[m.group(1)] = b["real_time"] * scale
    return rows


def fixed_table(rows):
    lines = ["| operation, one block, factor 2 | window ns | goal | image ns | goal |", "|---|---|---|---|---|"]
    empty = rows.get("Empty", {}).get("window", 0.0)
    for op, cells in rows.items():
        out = [op]
        for level in ("window", "image"):
            v = cells.get(level)
            limit = FIXED_GOALS_NS[level]
            if v is None:
                out += ["", ""]
            elif op in FIXED_FLOORS:
                out += [f"{v:.0f}", "floor"]
            else:
                own = v - empty if level == "window" else v
                out += [f"{v:.0f}", f"{'met' if own <= limit else 'MISSED'} (<= {limit} ns)"]
        lines.append("| " + " | ".join(out) + " |")
    return "\n".join(lines)


def parse_bounds(data):
    rows = OrderedDict()
    for b in medians(data):
        m = re.match(r"BM_Bound_(read|write)/(.*?)(/real_time)?$", b["run_name"])
        if m:
            rows.setdefault(m.group(2), {})[m.group(1)] = b.get("limit")
    return rows


def bounds_table(rows):
    lines = ["| operation | read-only pass, limit | write-only pass, limit |", "|---|---|---|"]
    for case, cells in rows.items():
        op, _, args = case.partition("/")
        cell = lambda k: f"{cells[k]:.2f}" if cells.get(k) is not None else ""
        lines.append(f"| {op} | {args.replace('/', ' ')} | {cell('read')} | {cell('write')} |")
    lines[0] = "| operation | arguments | read-only pass, limit | write-only pass, limit |"
    lines[1] = "|---|---|---|---|"
    return "\n".join(lines)


def table(rows):
    header = ["operation", "arguments", "zempelc us", "limit", "image us", "entry us", "portable us", "libyuv us",
              "OpenCV us", "vs libyuv", "vs OpenCV", "goal"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for (op, args), cells in rows.items():
        def t(who):
            if who not in cells:
                return ""
            v = cells[who][0]
            return f"{v:.0f}" if v >= 100 else f"{v:.1f}" if v >= 1 else f"{v:.3f}"
        lib = cells.get("zempelc")
        limit = f"{lib[1]:.2f}" if lib and lib[1] is not None else ""
        vs = lambda who: f"{cells[who][0] / lib[0]:.2f}" if lib and who in cells else ""
        lines.append("| " + " | ".join([op, args.replace("/", " "), t("zempelc"), limit, t("zempelc_image"),
                                        t("entry"), t("portable"), t("libyuv"), t("opencv"), vs("libyuv"),
                                        vs("opencv"), goal(op, args, cells)]) + " |")
    return "\n".join(lines)


def machine(ctx):
    model = ctx.get("cpu_model", "?")
    flags = ctx.get("cpu_flags", "?")
    return (f"Processor: {model}, {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; "
            f"flags {flags}; load average {', '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}; "
            f"{ctx.get('date', '')}")


def write_csv(path, runs):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["tier", "operation", "arguments", "contender", "us", "limit"])
        for tier, data in runs:
            for (op, args), cells in parse(data).items():
                for who, (us, limit) in cells.items():
                    w.writerow([tier, op, args, who, f"{us:.6g}", "" if limit is None else f"{limit:.4g}"])


def print_run(data, heading=None):
    ctx = data.get("context", {})
    if heading:
        print(heading + "\n")
    print(machine(ctx) + "\n")
    print(table(parse(data)))
    fixed = parse_fixed(data)
    if fixed:
        print()
        print(fixed_table(fixed))
    bounds = parse_bounds(data)
    if bounds:
        print()
        print(bounds_table(bounds))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--program", default="build/bench/bench/zempelc_bench")
    p.add_argument("--json", help="read a saved JSON run instead of running the program")
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--min-time", default="0.2")
    p.add_argument("--filter", default="")
    p.add_argument("--save", help="also write the JSON run here (with --tiers, a list of [tier, run])")
    p.add_argument("--tiers", default="", help="'all' or a comma-separated list: one run and one table per tier")
    p.add_argument("--csv", help="write every median here, for bench/plot.py")
    a = p.parse_args()
    if a.tiers or (a.json and a.json.endswith(".tiers.json")):
        if a.json:
            with open(a.json) as f:
                runs = [tuple(r) for r in json.load(f)]
        else:
            wanted = TIERS if a.tiers == "all" else a.tiers.split(",")
            runs = []
            for tier in wanted:
                data = run(a.program, a.repetitions, a.filter, a.min_time, tier)
                if data is None:
                    print(f"### Tier {tier}\n\nNot on this processor: no row of this tier can run here.\n")
                    continue
                runs.append((tier, data))
            if a.save:
                with open(a.save, "w") as f:
                    json.dump(runs, f)
        for tier, data in runs:
            print_run(data, f"### Tier {tier}")
            print()
        if a.csv:
            write_csv(a.csv, runs)
        return
    if a.json:
        with open(a.json) as f:
            data = json.load(f)
    else:
        data = run(a.program, a.repetitions, a.filter, a.min_time)
        if a.save:
            with open(a.save, "w") as f:
                json.dump(data, f)
    print_run(data)
    if a.csv:
        write_csv(a.csv, [(data.get("context", {}).get("zempelc_tier", ""), data)])


if __name__ == "__main__":
    main()
