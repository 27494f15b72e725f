"""The four operations on Dask arrays: one in-memory call per chunk, each
chunk told where it lies in the image.

Sample and Average need whole blocks in every chunk, so the chunk boundaries
are first moved to the nearest multiples of the factors in image
coordinates (the image's block grid) and the rows and columns of partial
blocks at the edges are cut off, as the in-memory call drops them. Expand
and Transpose work chunk by chunk as they are."""

import functools
import operator

import dask.array as da
import numpy as np
from dask.base import tokenize

from . import _core


def spatial_axes(x, channels_last):
    """The axes of rows and columns: the last two, or the first two of a
    (rows, columns, channels) array, the in-memory calls' 3-D form."""
    if not isinstance(x, da.Array):
        raise TypeError("expected a dask array, not %s" % type(x).__name__)
    if x.ndim < 2:
        raise ValueError("a %d-D array has no rows and columns" % x.ndim)
    if channels_last is None:
        channels_last = x.ndim == 3
    if channels_last:
        if x.ndim != 3:
            raise ValueError("channels_last needs a 3-D (rows, columns, channels) array, not %d-D" % x.ndim)
        return 0, 1
    return x.ndim - 2, x.ndim - 1


def _integer(value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        return None
    return int(value)


def _pair(value):
    """(rows, columns) of an int or a pair, None where they are not integers."""
    try:
        first, second = value
    except (TypeError, ValueError):
        first = second = value
    return _integer(first), _integer(second)


def apply_planes(block, name, factors, offset, row_axis):
    """The in-memory call on a numpy block: the whole block when its rows
    lead (2-D, or rows x columns x channels), else each plane of the last
    two axes in turn."""
    if row_axis == 0:
        return _core.call(name, block, factors, offset)
    out = None
    for index in np.ndindex(block.shape[:row_axis]):
        plane = _core.call(name, block[index], factors, offset)
        if out is None:
            out = np.empty(block.shape[:row_axis] + plane.shape, plane.dtype)
        out[index] = plane
    return out


def probe(name, x, factors, offset, row_axis, sizes):
    """The in-memory call on a small zero array of x's dtype and the same
    factors and offset, so that a bad argument raises at graph build what it
    raises in memory. `sizes` are the probe's rows and columns."""
    shape = list(x.shape)
    shape[row_axis], shape[row_axis + 1] = sizes
    if row_axis > 0:
        shape[:row_axis] = [1] * row_axis
    return apply_planes(np.zeros(shape, x.dtype), name, factors, offset, row_axis)


def _starts(chunks):
    return tuple(np.cumsum((0,) + tuple(chunks[:-1])).tolist())


def _block(block, name, factors, offset, row_axis, starts, block_id=None):
    """One chunk: its image offset from the start of its row and column chunks."""
    i, j = block_id[row_axis], block_id[row_axis + 1]
    where = (offset[0] + starts[0][i], offset[1] + starts[1][j])
    return apply_planes(block, name, factors, where, row_axis)


def _map(name, x, factors, offset, row_axis, out_spatial):
    chunks = list(x.chunks)
    chunks[row_axis], chunks[row_axis + 1] = out_spatial
    starts = (_starts(x.chunks[row_axis]), _starts(x.chunks[row_axis + 1]))
    function = functools.partial(_block, name=name, factors=factors, offset=offset, row_axis=row_axis,
                                 starts=starts)
    return da.map_blocks(function, x, chunks=tuple(chunks), dtype=x.dtype, meta=np.empty((0,) * x.ndim, x.dtype),
                         name="zempelc-%s-%s" % (name, tokenize(x, factors, offset, row_axis)))


def expand(x, factors, *, offset=(0, 0), channels_last=None):
    """Each pixel replicated into a rows x columns block: zempelc.expand on every chunk."""
    row_axis, _ = spatial_axes(x, channels_last)
    probe("expand", x, factors, offset, row_axis, (1, 1))
    fr, fc = _pair(factors)
    offset = (int(offset[0]), int(offset[1]))
    spatial = (tuple(c * fr for c in x.chunks[row_axis]), tuple(c * fc for c in x.chunks[row_axis + 1]))
    return _map("expand", x, (fr, fc), offset, row_axis, spatial)


def transpose(x, *, offset=(0, 0), channels_last=None):
    """Rows and columns exchanged, chunk by chunk (chunk (i, j) of the result
    is chunk (j, i) of x transposed)."""
    row_axis, column_axis = spatial_axes(x, channels_last)
    probe("transpose", x, 1, offset, row_axis, (1, 1))
    index = tuple(range(x.ndim))
    swapped = list(index)
    swapped[row_axis], swapped[column_axis] = column_axis, row_axis
    function = functools.partial(apply_planes, name="transpose", factors=1, offset=(0, 0), row_axis=row_axis)
    return da.blockwise(function, tuple(swapped), x, index, dtype=x.dtype, meta=np.empty((0,) * x.ndim, x.dtype),
                        name="zempelc-transpose-%s" % tokenize(x, row_axis))


def whole_blocks(origin, size, step):
    """The first whole block and the number of them along one axis."""
    first = -(-origin // step)
    return first, max((origin + size) // step - first, 0)


def aligned_chunks(chunks, origin, step, first, count):
    """Chunk sizes over image coordinates [first*step, (first+count)*step):
    each boundary of `chunks` (which start at `origin`) moved to the
    nearest multiple of `step`."""
    begin, end = first * step, (first + count) * step
    bounds = {begin, end}
    for b in np.cumsum(chunks)[:-1].tolist():
        b = (origin + b + step // 2) // step * step
        if begin < b < end:
            bounds.add(b)
    bounds = sorted(bounds)
    return tuple(operator.sub(*pair) for pair in zip(bounds[1:], bounds[:-1]))


def _reduce(name, x, factors, offset, channels_last):
    row_axis, column_axis = spatial_axes(x, channels_last)
    fr, fc = _pair(factors)
    sizes = (1, 1)
    if fr is not None and fc is not None and fr > 0 and fc > 0:
        sizes = (max(min(x.shape[row_axis], 2 * fr), 1), max(min(x.shape[column_axis], 2 * fc), 1))
    probe(name, x, factors, offset, row_axis, sizes)
    if fr is None or fc is None or fr <= 0 or fc <= 0:
        raise ValueError("factors must be positive integers, not %r" % (factors,))
    oy, ox = int(offset[0]), int(offset[1])
    v0, nv = whole_blocks(oy, x.shape[row_axis], fr)
    u0, nu = whole_blocks(ox, x.shape[column_axis], fc)
    if nv == 0 or nu == 0:
        # No whole block along an axis: an empty result, as in memory (the
        # probe kept that axis whole, so a refusal came from it already).
        shape = list(x.shape)
        shape[row_axis], shape[column_axis] = nv, nu
        return da.zeros(tuple(shape), dtype=x.dtype)
    # Only the rows and columns of whole blocks, chunked on the block grid.
    cut = [slice(None)] * x.ndim
    cut[row_axis] = slice(v0 * fr - oy, (v0 + nv) * fr - oy)
    cut[column_axis] = slice(u0 * fc - ox, (u0 + nu) * fc - ox)
    rows = aligned_chunks(x.chunks[row_axis], oy, fr, v0, nv)
    columns = aligned_chunks(x.chunks[column_axis], ox, fc, u0, nu)
    chunks = list(x.chunks)
    chunks[row_axis], chunks[column_axis] = rows, columns
    whole = x[tuple(cut)].rechunk(tuple(chunks))
    spatial = (tuple(c // fr for c in rows), tuple(c // fc for c in columns))
    return _map(name, whole, (fr, fc), (v0 * fr, u0 * fc), row_axis, spatial)


def sample(x, factors, *, offset=(0, 0), channels_last=None):
    """One pixel of every whole block (zempelc.sample), uint8 or uint16."""
    return _reduce("sample", x, factors, offset, channels_last)


def average(x, factors, *, offset=(0, 0), channels_last=None):
    """The truncated mean of every whole block (zempelc.average), uint8."""
    return _reduce("average", x, factors, offset, channels_last)
