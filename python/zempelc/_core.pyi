# Types of the compiled extension (src/core.cpp).
from typing import Any

import numpy as np
import numpy.typing as npt

from ._types import Placement

_Factors = int | tuple[int, int]
_Pair = tuple[int, int]
_Operation = str

STATUSES: dict[str, int]

def expand(a: npt.NDArray[Any], factors: _Factors, *, offset: _Pair = (0, 0), out: npt.NDArray[Any] | None = None,
           out_offset: _Pair = (0, 0)) -> npt.NDArray[Any]: ...
def transpose(a: npt.NDArray[Any], *, offset: _Pair = (0, 0), out: npt.NDArray[Any] | None = None,
              out_offset: _Pair = (0, 0)) -> npt.NDArray[Any]: ...
def sample(a: npt.NDArray[Any], factors: _Factors, *, offset: _Pair = (0, 0), out: npt.NDArray[Any] | None = None,
           out_offset: _Pair = (0, 0)) -> npt.NDArray[Any]: ...
def average(a: npt.NDArray[Any], factors: _Factors, *, offset: _Pair = (0, 0), out: npt.NDArray[Any] | None = None,
            out_offset: _Pair = (0, 0)) -> npt.NDArray[Any]: ...
def placement(operation: _Operation, shape: tuple[int, ...], factors: _Factors = 1, *,
              offset: _Pair = (0, 0)) -> Placement: ...
def _library_transform(operation: _Operation, fy: int, fx: int) -> tuple[float, float, float, float, float, float]: ...
