"""Loads the zempelc shared libraries and declares the C records and calls."""

import ctypes
import os
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))

if sys.platform == "win32":
    _NAMES = ("zemfamily.dll", "zempelc.dll")
elif sys.platform == "darwin":
    _NAMES = ("libzemfamily.dylib", "libzempelc.dylib")
else:
    _NAMES = ("libzemfamily.so", "libzempelc.so")

ENV_VAR = "ZEMPELC_LIBRARY_DIR"


class LibraryNotFound(OSError):
    pass


def _find(directories, name):
    for directory in directories:
        path = os.path.join(directory, name)
        if os.path.exists(path):
            return path
    return None


def _candidates():
    """Where the libraries are looked for, in order: the folders named by the
    environment variable (separated like PATH), the package's own folder (a
    wheel built from the repo holds them), then the system's loader path."""
    explicit = os.environ.get(ENV_VAR)
    if explicit:
        yield "the folders named by " + ENV_VAR, [d for d in explicit.split(os.pathsep) if d]
        return
    yield "the package folder", [_HERE]
    yield "the system's loader path", None


def load():
    tried = []
    for where, directories in _candidates():
        if directories is None:
            names = _NAMES
        else:
            names = [_find(directories, name) for name in _NAMES]
            if None in names:
                tried.append("%s (%s): no %s" % (where, os.pathsep.join(directories),
                                                   _NAMES[names.index(None)]))
                continue
        try:
            # The stand-in first, so the library's dependency on it is met by
            # the copy found beside it rather than one found elsewhere.
            return ctypes.CDLL(names[0]), ctypes.CDLL(names[1])
        except OSError as error:
            tried.append("%s: %s" % (where, error))
    raise LibraryNotFound("zempelc: the shared library was not found; tried " + "; ".join(tried))


class XformLinear(ctypes.Structure):
    _fields_ = [("m11", ctypes.c_double), ("m12", ctypes.c_double), ("m21", ctypes.c_double),
                ("m22", ctypes.c_double), ("tx", ctypes.c_double), ("ty", ctypes.c_double)]


class XformPtrh(ctypes.Structure):
    _fields_ = [("p", ctypes.c_void_p)]


class Rect32(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32), ("width", ctypes.c_int32),
                ("height", ctypes.c_int32)]


class Image(ctypes.Structure):
    _fields_ = [("offsetX", ctypes.c_int32), ("offsetY", ctypes.c_int32), ("width", ctypes.c_int32),
                ("height", ctypes.c_int32), ("stride", ctypes.c_int32), ("pelSize", ctypes.c_int32),
                ("data", ctypes.c_void_p), ("owned", ctypes.c_void_p), ("bound", ctypes.c_int32),
                ("reserved", ctypes.c_int32), ("imageFromClient", XformLinear)]


family, library = load()

_i32 = ctypes.c_int32
_IMG = ctypes.POINTER(Image)


def _declare(lib, name, *argtypes):
    fn = getattr(lib, name)
    fn.argtypes = list(argtypes)
    fn.restype = _i32
    return fn


image_construct = _declare(family, "qimg_image_construct", _IMG)
image_destruct = _declare(family, "qimg_image_destruct", _IMG)
image_assign_external = _declare(family, "qimg_image_assignExternal", _IMG, _i32, _i32, _i32, _i32,
                                 ctypes.c_void_p)
image_get_xform = _declare(family, "qimg_imageConst_getImageFromClientXform", _IMG, ctypes.POINTER(XformPtrh))
xform_construct = _declare(family, "qmath_xformPtrhConst_construct", ctypes.POINTER(XformPtrh))
xform_destruct = _declare(family, "qmath_xformPtrhConst_destruct", ctypes.POINTER(XformPtrh))
xform_get_linear = _declare(family, "qmath_xformPtrhConst_getLinear", ctypes.POINTER(XformPtrh),
                            ctypes.POINTER(XformLinear))

# The image-level entries and the rectangle queries.
expand8 = _declare(library, "qip_pelExpand8", _IMG, _IMG, _i32, _i32)
transpose8 = _declare(library, "qip_pelTranspose8", _IMG, _IMG)
sample8 = _declare(library, "qip_pelSample8", _IMG, _IMG, _i32, _i32)
sample16 = _declare(library, "qip_pelSample16", _IMG, _IMG, _i32, _i32)
average8 = _declare(library, "qip_pelSpatialAvg8", _IMG, _IMG, _i32, _i32)
_RECT = ctypes.POINTER(Rect32)
expand_rect = _declare(library, "qip_pelExpand_getOneSourceDestRect", _IMG, _IMG, _i32, _i32, _RECT)
sample_rect = _declare(library, "qip_pelSample_getOneSourceDestRect", _IMG, _IMG, _i32, _i32, _RECT)
average_rect = _declare(library, "qip_pelSpatialAvg_getOneSourceDestRect", _IMG, _IMG, _i32, _i32, _RECT)
