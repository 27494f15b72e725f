"""Times the package's four operations beside Pillow, OpenCV's Python module
and plain numpy on the same arrays, single-threaded, and prints each peer's
time over zempelc's (above 1: zempelc is faster).

    python3 python/bench/bench.py [--repeat N]

The peers are not all exact equivalents: Pillow's reduce rounds its means and
OpenCV's INTER_AREA rounds too, where zempelc truncates; the numpy forms are
exact. They do the same amount of work on the same pixels."""

import argparse
import timeit

import numpy as np

import zempelc

try:
    import cv2
    cv2.setNumThreads(1)
except ImportError:
    cv2 = None
try:
    from PIL import Image
except ImportError:
    Image = None


def best(fn, repeat):
    fn()
    number = max(1, int(0.05 / max(timeit.timeit(fn, number=1), 1e-7)))
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def cases(a):
    h, w = a.shape
    pil = Image.fromarray(a) if Image else None
    yield "expand 2x2", lambda: zempelc.expand(a, 2, 2), [
        ("numpy repeat", lambda: np.repeat(np.repeat(a, 2, axis=0), 2, axis=1)),
        ("cv2 resize NEAREST", cv2 and (lambda: cv2.resize(a, (2 * w, 2 * h), interpolation=cv2.INTER_NEAREST))),
        ("PIL resize NEAREST", pil and (lambda: pil.resize((2 * w, 2 * h), Image.NEAREST))),
    ]
    yield "transpose", lambda: zempelc.transpose(a), [
        ("numpy .T copy", lambda: np.ascontiguousarray(a.T)),
        ("cv2 transpose", cv2 and (lambda: cv2.transpose(a))),
        ("PIL transpose", pil and (lambda: pil.transpose(Image.TRANSPOSE))),
    ]
    for f in (2, 4):
        yield "sample %dx%d" % (f, f), lambda f=f: zempelc.sample(a, f, f), [
            ("numpy slice copy", lambda f=f: np.ascontiguousarray(a[(f - 1) // 2::f, (f - 1) // 2::f])),
            ("cv2 resize NEAREST", cv2 and (lambda f=f: cv2.resize(a, (w // f, h // f),
                                                                 interpolation=cv2.INTER_NEAREST))),
            ("PIL resize NEAREST", pil and (lambda f=f: pil.resize((w // f, h // f), Image.NEAREST))),
        ]
        yield "average %dx%d" % (f, f), lambda f=f: zempelc.average(a, f, f), [
            ("numpy reshape-mean", lambda f=f: a[:h // f * f, :w // f * f].reshape(h // f, f, w // f, f)
             .mean(axis=(1, 3)).astype(np.uint8)),
            ("cv2 resize AREA", cv2 and (lambda f=f: cv2.resize(a, (w // f, h // f), interpolation=cv2.INTER_AREA))),
            ("PIL reduce", pil and (lambda f=f: pil.reduce(f))),
        ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    print("| size | operation | zempelc ms | peer | peer ms | peer / zempelc |")
    print("|---|---|---|---|---|---|")
    for h, w in ((4096, 4096), (1080, 1920)):
        a = rng.integers(0, 256, (h, w), dtype=np.uint8)
        for name, ours, peers in cases(a):
            t = best(ours, args.repeat)
            for peer, fn in peers:
                if not fn:
                    continue
                p = best(fn, args.repeat)
                print("| %dx%d | %s | %.3f | %s | %.3f | %.2f |" % (w, h, name, t * 1e3, peer, p * 1e3, p / t))


if __name__ == "__main__":
    main()
