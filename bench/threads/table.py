#!/usr/bin/env python3
"""Prints the threading library's scaling table from runs of its benchmark.

    python3 bench/threads/table.py --repetitions 5   # runs build/bench/bench/threads/zempelc_threads_bench
    python3 bench/threads/table.py --json run.json   # a saved --benchmark_format=json run (several may be given)

Every time is the best of all repetitions (and of all files given): the
machine runs other work, which only ever slows a run down. For each
operation, size and thread count T: the library's time, its speed-up over
its own T = 1 time, "ceiling": its speed over a memcpy of the same traffic
split over T threads, and "vs OpenCV": OpenCV's time with
cv::setNumThreads(T) over the library's. Then each goal, met or not: at
8192 x 8192 and T = 8 a ceiling ratio of at least 0.6, a speed-up of at
least 1 at every T, and at least twice OpenCV's speed at every T.
"""

import argparse
import json
import re
import subprocess
import sys

OPS = ["Expand 2x2", "Expand 2x3", "Transpose", "Sample 2x2", "Spatial average 2x2"]
THREADS = [1, 2, 4, 8]


def run(program, repetitions, min_time):
    cmd = [program, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
           f"--benchmark_min_time={min_time}"]
    print("# " + " ".join(cmd), file=sys.stderr)
    return json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)


def collect(runs):
    best = {}
    for data in runs:
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate":
                continue
            m = re.match(r"BM_Threads_(zempelc|opencv)/op:(\d+)/n:(\d+)/T:(\d+)", b["name"])
            if not m:
                continue
            who, op, n, t = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
            key = (who, op, n, t)
            time, ceiling = b["real_time"] * scale, b.get("ceiling_us", float("inf"))
            old = best.get(key, (float("inf"), float("inf")))
            best[key] = (min(old[0], time), min(old[1], ceiling))
    return best


def table(best):
    lines = ["| operation | size | T | zempelc us | speed-up | ceiling | OpenCV us | vs OpenCV |",
             "|---|---|---|---|---|---|---|---|"]
    goals = {"ceiling": [], "speedup": [], "opencv": []}
    for op, name in enumerate(OPS):
        for n in (4096, 8192):
            one = best.get(("zempelc", op, n, 1))
            for t in THREADS:
                mine = best.get(("zempelc", op, n, t))
                if not mine or not one:
                    continue
                time, ceiling_us = mine
                speedup = one[0] / time
                ceiling = ceiling_us / time
                cv = best.get(("opencv", op, n, t))
                vs = cv[0] / time if cv else None
                lines.append(f"| {name} | {n}² | {t} | {time:.0f} | {speedup:.2f} | {ceiling:.2f} | "
                             + (f"{cv[0]:.0f} | {vs:.2f} |" if cv else "- | - |"))
                goals["speedup"].append((name, n, t, speedup, speedup >= 1))
                if vs is not None:
                    goals["opencv"].append((name, n, t, vs, vs >= 2))
                if n == 8192 and t == 8:
                    goals["ceiling"].append((name, n, t, ceiling, ceiling >= 0.6))
    return lines, goals


def summary(goals):
    out = []
    titles = {"ceiling": "ceiling >= 0.6 at 8192² and T = 8", "speedup": "speed-up >= 1 at every T",
              "opencv": "at least 2x OpenCV at the same T"}
    for key, title in titles.items():
        rows = goals[key]
        missed = [r for r in rows if not r[4]]
        verdict = "met" if rows and not missed else "not met"
        out.append(f"- {title}: {verdict} ({len(rows) - len(missed)} of {len(rows)})" +
                   ("; missed: " + ", ".join(f"{r[0]} {r[1]}² T={r[2]} ({r[3]:.2f})" for r in missed)
                    if missed else ""))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--program", default="build/bench/bench/threads/zempelc_threads_bench")
    p.add_argument("--repetitions", type=int, default=3)
    p.add_argument("--min-time", default="0.2")
    p.add_argument("--json", nargs="*", help="saved runs instead of a new one")
    args = p.parse_args()
    if args.json:
        runs = [json.load(open(f)) for f in args.json]
    else:
        runs = [run(args.program, args.repetitions, args.min_time)]
    lines, goals = table(collect(runs))
    print("\n".join(lines))
    print()
    print("\n".join(summary(goals)))


if __name__ == "__main__":
    main()
