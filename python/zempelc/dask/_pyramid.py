"""Pyramids on Dask arrays, each level the previous one reduced by
`factor` x `factor` blocks on the image's block grid, with the partial
blocks at the edges kept: reduced over the pixels they have (the truncated
mean of 1 x 2, 2 x 1 and 1 x 1 blocks for factor 2), as the tool's
`pyramid` command does.

The input is read once. The image is cut into regions whose inner
boundaries lie on multiples of factor**k, so every block of the next k
levels lies inside one region, and one task per region makes all k levels
from it; the small pieces of level k are then gathered into regions of the
same kind for the levels above. The graph grows with the number of input
chunks, and a task holds one region and its reductions."""

import functools
import math
import operator

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from . import _ops

SMALLEST_PIECE = 64  # pixels a side of the upper level pieces of one region
TOP = 256  # with levels=None, halve until a level fits in TOP x TOP


def level_extent(origin, size, factor, steps=1):
    """Origin and size along one axis after `steps` reductions."""
    scale = factor**steps
    first = origin // scale
    return first, (origin + size - 1) // scale - first + 1


def level_count(shape, origin, factor):
    """Levels (the full size included) down to one that fits in TOP x TOP,
    or that a reduction leaves as it is (an offset grid around 0)."""
    count, (y, h), (x, w) = 1, (origin[0], shape[0]), (origin[1], shape[1])
    while h > TOP or w > TOP:
        (ny, nh), (nx, nw) = level_extent(y, h, factor), level_extent(x, w, factor)
        if (nh, nw) == (h, w):
            break
        count, (y, h), (x, w) = count + 1, (ny, nh), (nx, nw)
    return count


def _edge(a, origin, factor, method, axis):
    """`a` reduced along one axis with numpy, partial blocks over the pixels they have."""
    size = a.shape[axis]
    lead = origin % factor
    first, count = level_extent(origin, size, factor)
    starts = np.maximum(np.arange(first, first + count) * factor - origin, 0)
    ends = np.minimum(np.arange(first + 1, first + count + 1) * factor - origin, size)
    if method == "sample":
        # The pixel a whole block gives, or the nearest one the block has.
        picks = np.clip(np.arange(first, first + count) * factor + (factor - 1) // 2 - origin, starts, ends - 1)
        return np.take(a, picks, axis=axis)
    tail = (first + count) * factor - origin - size
    widths = [(0, 0)] * a.ndim
    widths[axis] = (lead, tail)
    padded = np.pad(a.astype(np.uint32), widths)
    shape = a.shape[:axis] + (count, factor) + a.shape[axis + 1:]
    sums = padded.reshape(shape).sum(axis=axis + 1)
    counts = (ends - starts).reshape((count,) + (1,) * (a.ndim - axis - 1))
    return sums, counts


def _reduce_numpy(a, origin, factor, method, row_axis):
    """The whole reduction with numpy (used on thin edge strips)."""
    if method == "sample":
        a = _edge(a, origin[0], factor, method, row_axis)
        return _edge(a, origin[1], factor, method, row_axis + 1)
    sums, rows = _edge(a, origin[0], factor, method, row_axis)
    sums, columns = _edge(sums, origin[1], factor, method, row_axis + 1)
    counts = rows * columns.reshape((1,) + columns.shape)
    return (sums // counts).astype(a.dtype)


def reduce_once(a, origin, factor, method, row_axis):
    """One level up from numpy array `a` whose first pixel lies at image
    `origin` (row, column): the whole blocks through the library, the
    partial ones at the edges with numpy."""
    h, w = a.shape[row_axis], a.shape[row_axis + 1]
    (y, ny), (x, nx) = level_extent(origin[0], h, factor), level_extent(origin[1], w, factor)
    top, left = (-origin[0]) % factor, (-origin[1]) % factor  # pixels before the first whole block
    whole_rows = max((h - top) // factor, 0)
    whole_columns = max((w - left) // factor, 0)
    out = np.empty(a.shape[:row_axis] + (ny, nx) + a.shape[row_axis + 2:], a.dtype)
    lead = (slice(None),) * row_axis
    r0, c0 = int(top > 0), int(left > 0)
    if whole_rows and whole_columns:
        core = a[lead + (slice(top, top + whole_rows * factor), slice(left, left + whole_columns * factor))]
        out[lead + (slice(r0, r0 + whole_rows), slice(c0, c0 + whole_columns))] = _ops.apply_planes(
            core, method, factor, (origin[0] + top, origin[1] + left), row_axis)
    strips = []  # (source rows, source columns, result rows, result columns)
    if r0:
        strips.append((slice(0, top), slice(None), slice(0, 1), slice(None)))
    if top + whole_rows * factor < h:
        strips.append((slice(top + whole_rows * factor, h), slice(None), slice(ny - 1, ny), slice(None)))
    if c0:
        strips.append((slice(None), slice(0, left), slice(None), slice(0, 1)))
    if left + whole_columns * factor < w:
        strips.append((slice(None), slice(left + whole_columns * factor, w), slice(None), slice(nx - 1, nx)))
    for rows, columns, out_rows, out_columns in strips:
        where = (origin[0] + (rows.start or 0), origin[1] + (columns.start or 0))
        out[lead + (out_rows, out_columns)] = _reduce_numpy(a[lead + (rows, columns)], where, factor, method,
                                                            row_axis)
    return out


def region_levels(a, origin, factor, method, row_axis, count):
    """The next `count` levels of one region, as a tuple."""
    levels = []
    for _ in range(count):
        a = reduce_once(a, origin, factor, method, row_axis)
        levels.append(a)
        origin = (origin[0] // factor, origin[1] // factor)
    return tuple(levels)


def _region_bounds(chunks, origin, step, nominal=None):
    """Chunk sizes of regions over one axis starting at image `origin`: the
    boundaries of `chunks` (or every `nominal` pixels) moved to the nearest
    multiple of `step`."""
    size = sum(chunks)
    if nominal:
        cuts = range(nominal, size, nominal)
    else:
        cuts = np.cumsum(chunks)[:-1].tolist()
    bounds = {origin, origin + size}
    for b in cuts:
        b = (origin + b + step // 2) // step * step
        if origin < b < origin + size:
            bounds.add(b)
    bounds = sorted(bounds)
    return tuple(map(operator.sub, bounds[1:], bounds[:-1]))


def _steps_per_stage(remaining, factor, nominal):
    """How many levels one region task makes: as many as keep the pieces
    of a `nominal`-sized region SMALLEST_PIECE a side or more."""
    steps = int(math.floor(math.log(max(nominal / SMALLEST_PIECE, 1), factor) + 1e-9))
    return max(1, min(remaining, steps))


def _stage(x, origin, factor, method, row_axis, steps, nominal):
    """Levels 1..steps above x (whose first pixel lies at `origin`), one task per region."""
    step = factor**steps
    chunks = list(x.chunks)
    for k in (0, 1):
        chunks[row_axis + k] = _region_bounds(x.chunks[row_axis + k], origin[k], step, nominal)
    x = x.rechunk(tuple(chunks))
    token = tokenize(x, origin, factor, method, row_axis, steps)
    regions = "zempelc-pyramid-region-" + token
    starts = [np.cumsum((0,) + c[:-1]).tolist() for c in x.chunks]
    layer = {}
    for index in np.ndindex(x.numblocks):
        where = (origin[0] + starts[row_axis][index[row_axis]], origin[1] + starts[row_axis + 1][index[row_axis + 1]])
        layer[(regions,) + index] = (functools.partial(region_levels, origin=where, factor=factor, method=method,
                                                       row_axis=row_axis, count=steps), (x.name,) + index)
    graph = HighLevelGraph.from_collections(regions, layer, dependencies=[x])
    levels = []
    for j in range(1, steps + 1):
        name = "zempelc-pyramid-level%d-%s" % (j, token)
        pieces = {(name,) + index: (operator.getitem, (regions,) + index, j - 1) for index in np.ndindex(x.numblocks)}
        level_chunks = list(x.chunks)
        for k in (0, 1):
            bounds = np.cumsum((origin[k],) + x.chunks[row_axis + k]).tolist()
            level_chunks[row_axis + k] = tuple(
                level_extent(b0, b1 - b0, factor, j)[1] for b0, b1 in zip(bounds[:-1], bounds[1:]))
        layers = dict(graph.layers)
        layers[name] = pieces
        dependencies = dict(graph.dependencies)
        dependencies[name] = {regions}
        level = da.Array(HighLevelGraph(layers, dependencies), name, tuple(level_chunks),
                         meta=np.empty((0,) * x.ndim, x.dtype))
        levels.append(level)
    return x, levels


def pyramid(x, levels=None, factor=2, method="average", *, offset=(0, 0), channels_last=None):
    """The list of levels of x as Dask arrays, level 0 x itself (on its
    aligned chunks). `levels` counts them all, the full size included; by
    default they go down to one that fits in 256 x 256. method "average"
    (uint8: truncated means) or "sample" (uint8, uint16: one pixel a block)."""
    row_axis, column_axis = _ops.spatial_axes(x, channels_last)
    if method not in ("average", "sample"):
        raise ValueError("method must be 'average' or 'sample', not %r" % (method,))
    if isinstance(factor, (bool, np.bool_)) or not isinstance(factor, (int, np.integer)):
        raise TypeError("factor must be an integer, not %s" % type(factor).__name__)
    if factor < 2:
        raise ValueError("factor must be 2 or more, not %d" % factor)
    factor = int(factor)
    # Bad dtypes and offsets raise here what the in-memory call raises.
    _ops.probe(method, x, factor, offset, row_axis, (factor, factor))
    origin = (int(offset[0]), int(offset[1]))
    if levels is None:
        levels = level_count((x.shape[row_axis], x.shape[column_axis]), origin, factor)
    if isinstance(levels, (bool, np.bool_)) or not isinstance(levels, (int, np.integer)) or levels < 1:
        raise ValueError("levels must be a positive integer, not %r" % (levels,))
    nominal = min(max(x.chunks[row_axis]), max(x.chunks[column_axis]))
    result, current, remaining = [], x, int(levels) - 1
    first = True
    while remaining > 0:
        if first:
            whole = x.numblocks[row_axis] == 1 and x.numblocks[column_axis] == 1
        else:
            whole = current.shape[row_axis] <= nominal and current.shape[column_axis] <= nominal
        steps = remaining if whole else _steps_per_stage(remaining, factor, nominal)
        aligned, above = _stage(current, origin, factor, method, row_axis, steps, None if first else nominal)
        if first:
            result.append(aligned)
            first = False
        result.extend(above)
        current, remaining = above[-1], remaining - steps
        origin = (origin[0] // factor**steps, origin[1] // factor**steps)
    if first:
        result.append(x)
    return result
