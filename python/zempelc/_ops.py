"""The four operations on numpy arrays, over the library's image-level calls."""

import ctypes
from collections import namedtuple

import numpy as np

from . import _lib
from ._status import check

Placement = namedtuple("Placement", "offset transform")
Placement.__doc__ = """Where a result lies: `offset` is the image coordinates (x, y) of its
first pixel, `transform` the image-from-client transform (m11, m12, m21, m22, tx, ty)
that maps (u, v) to (m11*u + m12*v + tx, m21*u + m22*v + ty)."""

_INT32 = (-(1 << 31), (1 << 31) - 1)


def _int32(value, what):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__))
    value = int(value)
    if not _INT32[0] <= value <= _INT32[1]:
        raise ValueError("%s %d is outside the 32-bit range" % (what, value))
    return value


def _pair(value, what):
    try:
        x, y = value
    except (TypeError, ValueError):
        raise TypeError("%s must be a pair (x, y)" % what) from None
    return _int32(x, what + " x"), _int32(y, what + " y")


def _planes_of(array, what, dtypes):
    if not isinstance(array, np.ndarray):
        raise TypeError("%s must be a numpy array, not %s" % (what, type(array).__name__))
    if array.dtype not in dtypes:
        names = " or ".join(np.dtype(d).name for d in dtypes)
        raise TypeError("%s must be %s, not %s" % (what, names, array.dtype))
    if array.ndim == 2:
        return [array]
    if array.ndim == 3:
        return [array[:, :, c] for c in range(array.shape[2])]
    raise ValueError("%s must be 2-D (height, width) or 3-D (height, width, channels), not %d-D"
                     % (what, array.ndim))


def _usable(plane):
    """True when the library can address the plane in place: pixels adjacent,
    rows a whole number of pixels apart (either way), sizes in 32 bits."""
    size = plane.itemsize
    rows, cols = plane.strides
    if plane.shape[0] > (1 << 31) - 1 or plane.shape[1] > (1 << 31) - 1:
        raise ValueError("arrays beyond 2147483647 rows or columns are not supported")
    if plane.shape[1] > 1 and cols != size:
        return False
    if plane.shape[0] > 1 and (rows % size != 0 or not _INT32[0] < rows // size <= _INT32[1]
                               or abs(rows // size) < plane.shape[1]):
        return False
    return True


def _stride_pixels(plane):
    if plane.shape[0] > 1:
        return plane.strides[0] // plane.itemsize
    return max(plane.shape[1], 1)


class _Record:
    """A constructed image record, destructed when the record goes."""

    def __init__(self):
        self.image = _lib.Image()
        check("qimg_image_construct", _lib.image_construct(ctypes.byref(self.image)))

    def bind(self, plane, offset):
        data = plane.ctypes.data if plane.size else None
        check("qimg_image_assignExternal",
              _lib.image_assign_external(ctypes.byref(self.image), plane.itemsize, plane.shape[1],
                                         plane.shape[0], _stride_pixels(plane), data))
        self.image.offsetX, self.image.offsetY = offset
        return self

    def transform(self):
        handle = _lib.XformPtrh()
        linear = _lib.XformLinear()
        check("qmath_xformPtrhConst_construct", _lib.xform_construct(ctypes.byref(handle)))
        try:
            check("qimg_imageConst_getImageFromClientXform",
                  _lib.image_get_xform(ctypes.byref(self.image), ctypes.byref(handle)))
            check("qmath_xformPtrhConst_getLinear", _lib.xform_get_linear(ctypes.byref(handle), ctypes.byref(linear)))
        finally:
            _lib.xform_destruct(ctypes.byref(handle))
        return (linear.m11, linear.m12, linear.m21, linear.m22, linear.tx, linear.ty)

    def close(self):
        if self.image is not None:
            _lib.image_destruct(ctypes.byref(self.image))
            self.image = None

    def __del__(self):
        self.close()


def _destination_rect(rect_of, source, args):
    """The rectangle the call gives an unbound destination, from the library's
    own query (Transpose: the source's, swapped)."""
    if rect_of is None:
        image = source.image
        return image.offsetY, image.offsetX, image.height, image.width
    unbound = _Record()
    rect = _lib.Rect32()
    try:
        status = rect_of(ctypes.byref(source.image), ctypes.byref(unbound.image), *args, ctypes.byref(rect))
    finally:
        unbound.close()
    if status < 0:
        return 0, 0, 0, 0  # the entry itself then gives its refusal
    return rect.x, rect.y, rect.width, rect.height


def _run_plane(name, entry, rect_of, args, plane, offset):
    source = _Record().bind(plane, offset)
    destination = _Record()
    try:
        x, y, width, height = _destination_rect(rect_of, source, args)
        result = None
        if width > 0 and height > 0:
            # The result array is numpy's own, bound as the destination: the
            # call writes all of it, exactly as it would fill a buffer of its own.
            result = np.empty((height, width), plane.dtype)
            destination.bind(result, (x, y))
        check(name, entry(ctypes.byref(source.image), ctypes.byref(destination.image), *args))
        placement = Placement((destination.image.offsetX, destination.image.offsetY), destination.transform())
        if result is None:
            # No whole block or an empty source: the library's own answer.
            image = destination.image
            result = np.empty((max(image.height, 0), max(image.width, 0)), plane.dtype)
        return result, placement
    finally:
        source.close()
        destination.close()


def _run(name, entry, args, array, dtypes, offset, out, out_offset, rect_of=None):
    planes = _planes_of(array, "the source", dtypes)
    offset = _pair(offset, "offset")
    if out is not None:
        return _run_into(name, entry, args, array, planes, offset, out, out_offset)
    results, placement = [], None
    for plane in planes:
        if not _usable(plane):
            plane = np.ascontiguousarray(plane)
        result, placement = _run_plane(name(plane.dtype), entry(plane.dtype), rect_of, args, plane, offset)
        results.append(result)
    if array.ndim == 2:
        return results[0], placement
    stacked = np.empty(results[0].shape + (len(results),), array.dtype)
    for c, plane in enumerate(results):
        stacked[:, :, c] = plane
    return stacked, placement


def _run_into(name, entry_of, args, array, planes, offset, out, out_offset):
    out_offset = _pair(out_offset, "out_offset")
    targets = _planes_of(out, "out", (array.dtype,))
    if out.ndim != array.ndim or len(targets) != len(planes):
        raise ValueError("out must have the source's number of dimensions and channels")
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    if out.ndim == 2 and not _usable(out):
        raise ValueError("out's layout cannot be addressed in place: its pixels must be adjacent "
                         "(column stride %d bytes, pixel %d bytes) and its rows a whole number of pixels apart"
                         % (out.strides[1], out.itemsize))
    placement = None
    for plane, target in zip(planes, targets):
        if not _usable(plane):
            plane = np.ascontiguousarray(plane)
        # A channel of an interleaved array has no adjacent pixels: it is written
        # through a plane of its own and copied back.
        staged = target if out.ndim == 2 else np.ascontiguousarray(target)
        source = _Record().bind(plane, offset)
        destination = _Record().bind(staged, out_offset)
        try:
            check(name(plane.dtype), entry_of(plane.dtype)(ctypes.byref(source.image),
                                                           ctypes.byref(destination.image), *args))
            placement = Placement(out_offset, destination.transform())
        finally:
            source.close()
            destination.close()
        if staged is not target:
            target[...] = staged
    return out, placement


_U8 = (np.dtype(np.uint8),)
_U8_U16 = (np.dtype(np.uint8), np.dtype(np.uint16))


def expand(a, fx, fy, offset=(0, 0), out=None, out_offset=(0, 0)):
    """Pixel replication: each source pixel becomes an fx x fy block; result pixel
    (X, Y) takes source pixel (floor(X / fx), floor(Y / fy)). uint8 arrays.

    Returns (array, Placement). With `out`, writes only the part of `out` (whose
    first pixel lies at `out_offset`) that the enlarged source covers."""
    args = (_int32(fx, "fx"), _int32(fy, "fy"))
    return _run(lambda d: "qip_pelExpand8", lambda d: _lib.expand8, args, a, _U8, offset, out, out_offset,
                _lib.expand_rect)


def transpose(a, offset=(0, 0), out=None, out_offset=(0, 0)):
    """Transposition: result pixel (u, v) takes source pixel (v, u). uint8 arrays."""
    return _run(lambda d: "qip_pelTranspose8", lambda d: _lib.transpose8, (), a, _U8, offset, out, out_offset)


def sample(a, fx, fy, offset=(0, 0), out=None, out_offset=(0, 0)):
    """Decimation: result pixel (u, v) takes source pixel
    (u*fx + (fx-1)//2, v*fy + (fy-1)//2) of its whole block. uint8 and uint16."""
    args = (_int32(fx, "fx"), _int32(fy, "fy"))
    return _run(lambda d: "qip_pelSample16" if d.itemsize == 2 else "qip_pelSample8",
                lambda d: _lib.sample16 if d.itemsize == 2 else _lib.sample8, args, a, _U8_U16, offset, out,
                out_offset, _lib.sample_rect)


def average(a, fx, fy, offset=(0, 0), out=None, out_offset=(0, 0)):
    """Block averaging: result pixel (u, v) is the truncated mean of source columns
    fx*u .. fx*u+fx-1 and rows fy*v .. fy*v+fy-1, whole blocks only. uint8 arrays."""
    args = (_int32(fx, "fx"), _int32(fy, "fy"))
    return _run(lambda d: "qip_pelSpatialAvg8", lambda d: _lib.average8, args, a, _U8, offset, out, out_offset,
                _lib.average_rect)
