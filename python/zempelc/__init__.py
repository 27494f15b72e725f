"""zempelc: exact integer-factor pixel operations (expand, transpose, sample,
average) on numpy arrays, over the zempelc shared library.

Every function takes a 2-D array (one plane) or a 3-D (height, width,
channels) array, processed channel by channel, and returns the result with a
Placement: the result's offset and image-from-client transform. Refusals by
the library raise ZempelcError carrying the status name; wrong dtypes and
shapes raise TypeError or ValueError before any call. The calls release the
GIL while the library works."""

from ._ops import Placement, average, expand, sample, transpose
from ._status import ZempelcError

__all__ = ["Placement", "ZempelcError", "average", "expand", "sample", "transpose"]
__version__ = "1.0.0"
