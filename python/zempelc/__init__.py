"""zempelc: exact integer-factor pixel operations on numpy arrays.

`expand`, `transpose`, `sample` and `average` take a uint8 array (uint16 too
for `sample`), 2-D (rows, columns) or 3-D (rows, columns, channels) with any
strides, and return a new array, or fill `out=` and return it. Factors,
offsets and shapes are in numpy's axis order (rows, columns); a scalar factor
means both axes. `placement` tells where a result lies. Bad arguments raise
TypeError or ValueError before any call; a status of the library raises
`ZempelcError`. The GIL is released while the library works.
"""

from ._types import Placement, Transform, ZempelcError
from ._core import average, expand, placement, sample, transpose

__all__ = ["Placement", "Transform", "ZempelcError", "average", "expand", "placement", "sample", "transpose"]
__version__ = "2.0.0"
