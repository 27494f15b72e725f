"""Plain numpy models of the four operations from their per-pixel rules, in
image coordinates and numpy's axis order: a result is (array, (row, column)
of its first pixel)."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

Array = npt.NDArray[np.generic]
Pair = tuple[int, int]


def expand(a: Array, factors: Pair, offset: Pair) -> tuple[Array, Pair]:
    (fy, fx), (oy, ox) = factors, offset
    return np.repeat(np.repeat(a, fy, axis=0), fx, axis=1), (fy * oy, fx * ox)


def transpose(a: Array, offset: Pair) -> tuple[Array, Pair]:
    return np.swapaxes(a, 0, 1).copy(), (offset[1], offset[0])


def _blocks(origin: int, size: int, step: int) -> tuple[int, int]:
    """First whole block index and count along one axis."""
    first = -((-origin) // step)  # ceil(origin / step)
    end = (origin + size) // step  # floor((origin + size) / step)
    return first, max(end - first, 0)


def sample(a: Array, factors: Pair, offset: Pair) -> tuple[Array, Pair]:
    (fy, fx), (oy, ox) = factors, offset
    v0, nv = _blocks(oy, a.shape[0], fy)
    u0, nu = _blocks(ox, a.shape[1], fx)
    rows = np.arange(v0, v0 + nv) * fy + (fy - 1) // 2 - oy
    cols = np.arange(u0, u0 + nu) * fx + (fx - 1) // 2 - ox
    return a[rows][:, cols], (v0, u0)


def average(a: Array, factors: Pair, offset: Pair) -> tuple[Array, Pair]:
    (fy, fx), (oy, ox) = factors, offset
    v0, nv = _blocks(oy, a.shape[0], fy)
    u0, nu = _blocks(ox, a.shape[1], fx)
    y, x = v0 * fy - oy, u0 * fx - ox
    blocks = a[y:y + nv * fy, x:x + nu * fx].astype(np.int64)
    sums = blocks.reshape((nv, fy, nu, fx) + a.shape[2:]).sum(axis=(1, 3))
    return (sums // (fy * fx)).astype(a.dtype), (v0, u0)


def paste(out: Array, out_offset: Pair, result: Array, result_offset: Pair) -> Array:
    """`out` with the part that `result` covers replaced: what a call into out writes."""
    expected = out.copy()
    (ry, rx), (dy, dx) = result_offset, out_offset
    y0, x0 = max(ry, dy), max(rx, dx)
    y1 = min(ry + result.shape[0], dy + out.shape[0])
    x1 = min(rx + result.shape[1], dx + out.shape[1])
    if y1 > y0 and x1 > x0:
        expected[y0 - dy:y1 - dy, x0 - dx:x1 - dx] = result[y0 - ry:y1 - ry, x0 - rx:x1 - rx]
    return expected
