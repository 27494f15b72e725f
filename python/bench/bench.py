"""Times the package's operations beside OpenCV (opencv-python-headless),
Pillow, pillow-simd, scikit-image and numpy on the same arrays, one thread,
at 64 x 64, 1920 x 1080 and 4096 x 4096, grey, RGB and RGBA, and prints a
Markdown table: each contender's best time and the best peer's time over
zempelc's (above 1: zempelc is faster).

    python python/bench/bench.py [--repeat N] [--pillow-simd PYTHON] [--plot FILE] [--json FILE]

pillow-simd installs as the module PIL, so it cannot sit beside Pillow:
--pillow-simd names an interpreter that has it (and numpy), and its rows are
timed there by this same script (--only pil). Peers with other rounding
are not exact equivalents: Pillow's reduce and OpenCV's INTER_AREA round
their means where zempelc truncates, OpenCV's and Pillow's nearest
neighbour pick other pixels of each block. They do the same amount of work
on the same pixels."""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
import timeit
from collections.abc import Callable, Iterator
from typing import Any

import numpy as np

try:
    import cv2

    cv2.setNumThreads(1)
except ImportError:
    cv2 = None
try:
    from PIL import Image
except ImportError:
    Image = None
try:
    import skimage.measure
    import skimage.transform
except ImportError:
    skimage = None
try:
    import zempelc
except ImportError:
    zempelc = None

SIZES = [(64, 64), (1080, 1920), (4096, 4096)]
CHANNELS = {1: "grey", 3: "RGB", 4: "RGBA"}
Fn = Callable[[], object]


def best(fn: Fn, repeat: int) -> float:
    fn()
    number = max(1, int(0.02 / max(timeit.timeit(fn, number=1), 1e-7)))
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def cases(a: np.ndarray) -> Iterator[tuple[str, dict[str, Fn | None]]]:
    """(operation, {contender: call}) for one array; None where a contender
    has no form of the operation or is not installed."""
    h, w = a.shape[:2]
    grey = a.ndim == 2
    pil = Image.fromarray(a) if Image else None
    sk = skimage is not None
    yield "expand 2x2", {
        "zempelc": zempelc and (lambda: zempelc.expand(a, 2)),
        "numpy": lambda: np.repeat(np.repeat(a, 2, axis=0), 2, axis=1),
        "opencv": cv2 and (lambda: cv2.resize(a, (2 * w, 2 * h), interpolation=cv2.INTER_NEAREST)),
        "pil": pil and (lambda: pil.resize((2 * w, 2 * h), Image.NEAREST)),
    }
    yield "transpose", {
        "zempelc": zempelc and (lambda: zempelc.transpose(a)),
        "numpy": lambda: np.ascontiguousarray(a.swapaxes(0, 1)),
        "opencv": cv2 and (lambda: cv2.transpose(a)),
        "pil": pil and (lambda: pil.transpose(Image.TRANSPOSE)),
    }
    for f in (2, 4):
        yield "sample %dx%d" % (f, f), {
            "zempelc": zempelc and (lambda f=f: zempelc.sample(a, f)),
            "numpy": lambda f=f: np.ascontiguousarray(a[(f - 1) // 2::f, (f - 1) // 2::f]),
            "opencv": cv2 and (lambda f=f: cv2.resize(a, (w // f, h // f), interpolation=cv2.INTER_NEAREST)),
            "pil": pil and (lambda f=f: pil.resize((w // f, h // f), Image.NEAREST)),
        }
        block = (f, f) if grey else (f, f, 1)
        yield "average %dx%d" % (f, f), {
            "zempelc": zempelc and (lambda f=f: zempelc.average(a, f)),
            "numpy": lambda f=f: a[:h // f * f, :w // f * f].reshape((h // f, f, w // f, f) + a.shape[2:])
            .sum(axis=(1, 3), dtype=np.uint32).__floordiv__(f * f).astype(np.uint8),
            "opencv": cv2 and (lambda f=f: cv2.resize(a, (w // f, h // f), interpolation=cv2.INTER_AREA)),
            "pil": pil and (lambda f=f: pil.reduce(f)),
            "scikit-image": sk and (lambda block=block: skimage.transform.downscale_local_mean(a, block)),
        }
    if grey:
        fa = np.asfortranarray(a)
        yield "average 2x2, Fortran order", {
            "zempelc": zempelc and (lambda: zempelc.average(fa, 2)),
            "numpy": lambda: fa.reshape(h // 2, 2, w // 2, 2).sum(axis=(1, 3), dtype=np.uint32)
            .__floordiv__(4).astype(np.uint8),
        }


def measure(repeat: int, only: str | None) -> dict[str, float]:
    rng = np.random.default_rng(1)
    times = {}
    for h, w in SIZES:
        for c, kind in CHANNELS.items():
            a = rng.integers(0, 256, (h, w) if c == 1 else (h, w, c), dtype=np.uint8)
            for op, contenders in cases(a):
                for name, fn in contenders.items():
                    if fn and (only is None or name == only):
                        times["%dx%d|%s|%s|%s" % (w, h, kind, op, name)] = best(fn, repeat)
    return times


def fmt(seconds: float | None) -> str:
    if seconds is None:
        return ""
    return "%.1f µs" % (seconds * 1e6) if seconds < 1e-3 else "%.2f ms" % (seconds * 1e3)


PEERS = ["opencv", "pil", "pillow-simd", "scikit-image", "numpy"]


def table(times: dict[str, float]) -> tuple[list[str], list[tuple[str, float]]]:
    rows: dict[tuple[str, str, str], dict[str, float]] = {}
    for key, t in times.items():
        size, kind, op, name = key.split("|")
        rows.setdefault((size, kind, op), {})[name] = t
    lines = ["| size | pixels | operation | zempelc | OpenCV | Pillow | pillow-simd | scikit-image | numpy |"
             " best peer / zempelc |", "|---|---|---|--:|--:|--:|--:|--:|--:|--:|"]
    ratios = []
    for (size, kind, op), row in rows.items():
        peers = {p: row[p] for p in PEERS if p in row}
        ratio = min(peers.values()) / row["zempelc"] if peers and "zempelc" in row else None
        best_peer = min(peers, key=peers.__getitem__) if peers else ""
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            size, kind, op, fmt(row.get("zempelc")), *(fmt(row.get(p)) for p in PEERS),
            "%.2f (%s)" % (ratio, best_peer) if ratio else ""))
        if ratio:
            ratios.append(("%s %s %s" % (size, kind, op), ratio))
    return lines, ratios


def plot(ratios: list[tuple[str, float]], path: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(9, 0.2 * len(ratios) + 1))
    names = [n for n, _ in ratios][::-1]
    values = [r for _, r in ratios][::-1]
    ax.barh(names, values, color=["tab:green" if v >= 1 else "tab:red" for v in values])
    ax.axvline(1, color="black", linewidth=0.8)
    ax.set_xscale("log")
    ax.set_xlabel("best peer's time / zempelc's (above 1: zempelc is faster)")
    ax.tick_params(axis="y", labelsize=7)
    fig.tight_layout()
    fig.subplots_adjust(left=0.32)
    fig.savefig(path, dpi=110)


def main() -> None:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--pillow-simd", metavar="PYTHON", help="an interpreter with pillow-simd and numpy")
    parser.add_argument("--only", help=argparse.SUPPRESS)
    parser.add_argument("--json", metavar="FILE", help="also write the times (seconds) as JSON")
    parser.add_argument("--plot", metavar="FILE", help="also draw the ratios (matplotlib)")
    args = parser.parse_args()
    if args.only:
        json.dump(measure(args.repeat, args.only), sys.stdout)
        return
    times = measure(args.repeat, None)
    if args.pillow_simd:
        simd = json.loads(subprocess.check_output([args.pillow_simd, __file__, "--only", "pil",
                                                   "--repeat", str(args.repeat)]))
        times.update({k.replace("|pil", "|pillow-simd"): v for k, v in simd.items()})
    if args.json:
        with open(args.json, "w") as out:
            json.dump(times, out, indent=1)
    lines, ratios = table(times)
    print("\n".join(lines))
    if args.plot:
        plot(ratios, args.plot)


if __name__ == "__main__":
    main()
