"""The in-memory calls in one convention: factors (rows, columns), offset
(row, column) of a[0, 0] in image coordinates, the result array alone.

The package's current calls take `factors` and `offset` in that order and
return the array; its earlier calls took fx, fy and an (x, y) offset and
returned (array, Placement). Both are served until the earlier ones go."""

import zempelc

CURRENT = hasattr(zempelc, "placement")


def call(name, a, factors, offset):
    """zempelc.<name>(a, ...) on a numpy array; `factors` is ignored by transpose."""
    function = getattr(zempelc, name)
    if CURRENT:
        if name == "transpose":
            return function(a, offset=offset)
        return function(a, factors, offset=offset)
    swapped = _swap(offset)
    if name == "transpose":
        return function(a, offset=swapped)[0]
    rows, columns = _pair(factors)
    return function(a, columns, rows, offset=swapped)[0]


def _pair(value):
    try:
        rows, columns = value
    except TypeError:
        return value, value
    return rows, columns


def _swap(value):
    try:
        row, column = value
    except (TypeError, ValueError):
        return value  # the call itself names what is wrong
    return column, row
