"""The package's result and error types (the extension builds both)."""

from __future__ import annotations

from typing import NamedTuple

Transform = tuple[tuple[float, float, float], tuple[float, float, float]]


class Placement(NamedTuple):
    """Where an operation's result lies in image coordinates.

    Attributes
    ----------
    offset : (int, int)
        Image coordinates (row, column) of the result's first pixel.
    shape : tuple of int
        The result's shape: (rows, columns) or (rows, columns, channels).
    transform : ((float, float, float), (float, float, float))
        The map from source image coordinates to result image coordinates in
        numpy order: ``((a, b, c), (d, e, f))`` takes (row, col) to
        (a*row + b*col + c, d*row + e*col + f); pixel (i, j) covers
        [i, i + 1) x [j, j + 1).
    """

    offset: tuple[int, int]
    shape: tuple[int, ...]
    transform: Transform


class ZempelcError(RuntimeError):
    """A call the library refused, with its status.

    Attributes
    ----------
    status : int
        The library's signed 32-bit status (negative).
    name : str
        The status's name in the C headers, for instance ``"QIP_E_EXPAND_ARG"``.
    call : str
        The operation that was refused.

    Examples
    --------
    >>> import pickle, zempelc
    >>> error = zempelc.ZempelcError(-2147481949, "QIP_E_EXPAND_ARG", "expand")
    >>> pickle.loads(pickle.dumps(error)).name
    'QIP_E_EXPAND_ARG'
    """

    def __init__(self, status: int, name: str, call: str = "") -> None:
        self.status = status
        self.name = name
        self.call = call
        where = " from " + call if call else ""
        super().__init__("%s (0x%08X)%s" % (name, status & 0xFFFFFFFF, where))

    def __reduce__(self) -> tuple[type[ZempelcError], tuple[int, str, str]]:
        return type(self), (self.status, self.name, self.call)
