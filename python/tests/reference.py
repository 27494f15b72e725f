"""Plain numpy models of the four operations, from their per-pixel rules, in
image coordinates: a result is (array, (x, y) of its first pixel)."""

import numpy as np


def expand(a, fx, fy, offset):
    ox, oy = offset
    x0, y0 = fx * ox, fy * oy
    cols = (np.arange(x0, x0 + fx * a.shape[1]) // fx) - ox
    rows = (np.arange(y0, y0 + fy * a.shape[0]) // fy) - oy
    return a[rows][:, cols], (x0, y0)


def transpose(a, offset):
    return np.swapaxes(a, 0, 1).copy(), (offset[1], offset[0])


def _blocks(origin, size, step):
    """First whole block index and count along one axis."""
    first = -((-origin) // step)          # ceil(origin / step)
    end = (origin + size) // step         # floor((origin + size) / step)
    return first, max(end - first, 0)


def sample(a, fx, fy, offset):
    ox, oy = offset
    u0, nu = _blocks(ox, a.shape[1], fx)
    v0, nv = _blocks(oy, a.shape[0], fy)
    cols = np.arange(u0, u0 + nu) * fx + (fx - 1) // 2 - ox
    rows = np.arange(v0, v0 + nv) * fy + (fy - 1) // 2 - oy
    return a[rows][:, cols], (u0, v0)


def average(a, fx, fy, offset):
    ox, oy = offset
    u0, nu = _blocks(ox, a.shape[1], fx)
    v0, nv = _blocks(oy, a.shape[0], fy)
    out = np.empty((nv, nu) + a.shape[2:], a.dtype)
    for v in range(nv):
        for u in range(nu):
            y, x = (v0 + v) * fy - oy, (u0 + u) * fx - ox
            block = a[y:y + fy, x:x + fx].astype(np.int64)
            out[v, u] = block.sum(axis=(0, 1)) // (fx * fy)
    return out, (u0, v0)


def paste(out, out_offset, result, result_offset):
    """`out` with the part that `result` covers replaced: what a call into out writes."""
    expected = out.copy()
    (rx, ry), (dx, dy) = result_offset, out_offset
    x0, y0 = max(rx, dx), max(ry, dy)
    x1 = min(rx + result.shape[1], dx + out.shape[1])
    y1 = min(ry + result.shape[0], dy + out.shape[0])
    if x1 > x0 and y1 > y0:
        expected[y0 - dy:y1 - dy, x0 - dx:x1 - dx] = result[y0 - ry:y1 - ry, x0 - rx:x1 - rx]
    return expected
