"""The in-memory calls as the Dask functions use them: factors (rows,
columns), offset (row, column) of a[0, 0] in image coordinates, the result
array alone."""

from typing import Any

import zempelc


def call(name: str, a: Any, factors: Any, offset: Any) -> Any:
    """zempelc.<name>(a, ...) on a numpy array; `factors` is ignored by transpose."""
    function = getattr(zempelc, name)
    if name == "transpose":
        return function(a, offset=offset)
    return function(a, factors, offset=offset)
