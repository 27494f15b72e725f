"""zempelc on Dask arrays: the four operations chunk by chunk, lazily, equal
to the in-memory calls for every chunking and offset; pyramids that read
their input once; OME-Zarr output.

Arrays are (rows, columns), (rows, columns, channels) as the in-memory
calls take them, or any leading axes before (rows, columns) such as
(channels, rows, columns) or (time, channels, rows, columns): pass
channels_last=False for a 3-D array whose first axis is not the rows.
Offsets are the image coordinates (row, column) of the array's first pixel
and factors an int or (rows, columns), as in memory."""

try:
    import dask.array  # noqa: F401
except ImportError as error:  # pragma: no cover - depends on the environment
    raise ImportError("zempelc.dask needs dask: pip install 'zempelc[dask]' (dask[distributed], zarr, "
                      "ome-zarr)") from error

from ._ops import average, expand, sample, transpose
from ._pyramid import pyramid
from ._store import open_input, read_ome_zarr, to_ome_zarr

__all__ = ["average", "expand", "open_input", "pyramid", "read_ome_zarr", "sample", "to_ome_zarr", "transpose"]
