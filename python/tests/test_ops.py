"""The operations against the plain numpy models, on random arrays, factors,
offsets and layouts."""

from __future__ import annotations

import pickle
import sys
import threading
import time
from collections.abc import Callable
from typing import Any

import numpy as np
import numpy.typing as npt
import pytest
from hypothesis import given
from hypothesis import strategies as st

import reference
import zempelc

Array = npt.NDArray[Any]
Pair = tuple[int, int]

OPERATIONS: dict[str, tuple[Callable[..., Array], Callable[[Array, Pair, Pair], tuple[Array, Pair]]]] = {
    "expand": (lambda a, f, **k: zempelc.expand(a, f, **k), reference.expand),
    "transpose": (lambda a, f, **k: zempelc.transpose(a, **k), lambda a, f, o: reference.transpose(a, o)),
    "sample": (lambda a, f, **k: zempelc.sample(a, f, **k), reference.sample),
    "average": (lambda a, f, **k: zempelc.average(a, f, **k), reference.average),
}

LAYOUTS = ["C", "F", "transposed", "rows reversed", "columns reversed", "both reversed", "window",
           "channels first", "channels reversed", "every other column"]


def laid_out(a: Array, layout: str) -> Array:
    """The same pixels in another layout numpy gives."""
    if layout == "C":
        return np.ascontiguousarray(a)
    if layout == "F":
        return np.asfortranarray(a)
    if layout == "transposed":
        return np.swapaxes(np.ascontiguousarray(np.swapaxes(a, 0, 1)), 0, 1)
    if layout == "rows reversed":
        return np.ascontiguousarray(a[::-1])[::-1]
    if layout == "columns reversed":
        return np.ascontiguousarray(a[:, ::-1])[:, ::-1]
    if layout == "both reversed":
        return np.asfortranarray(a[::-1, ::-1])[::-1, ::-1]
    if layout == "window":
        big = np.full((a.shape[0] + 3, a.shape[1] + 5) + a.shape[2:], 77, a.dtype)
        big[1:1 + a.shape[0], 2:2 + a.shape[1]] = a
        return big[1:1 + a.shape[0], 2:2 + a.shape[1]]
    if layout == "channels reversed":  # an RGB view of BGR pixels
        return np.ascontiguousarray(a[:, :, ::-1])[:, :, ::-1] if a.ndim == 3 else a
    if layout == "channels first":
        return np.moveaxis(np.ascontiguousarray(np.moveaxis(a, -1, 0)), 0, -1) if a.ndim == 3 else a
    assert layout == "every other column"
    wide = np.zeros((a.shape[0], 2 * a.shape[1]) + a.shape[2:], a.dtype)
    wide[:, ::2] = a
    return wide[:, ::2]


@st.composite
def cases(draw: st.DrawFn) -> tuple[str, Array, Any, Pair, Pair]:
    """An operation, a random array (empty ones and 0 channels are tested
    on their own below), its factors as given and as a pair, and an offset."""
    name = draw(st.sampled_from(sorted(OPERATIONS)))
    wide = name == "sample" and draw(st.booleans())
    dtype = np.uint16 if wide else np.uint8
    shape: tuple[int, ...] = (draw(st.integers(1, 13)), draw(st.integers(1, 13)))
    if draw(st.booleans()):
        shape += (draw(st.integers(1, 4)),)
    seed = draw(st.integers(0, 2**32 - 1))
    a = np.random.default_rng(seed).integers(0, np.iinfo(dtype).max + 1, shape).astype(dtype)
    pair = (draw(st.integers(1, 5)), draw(st.integers(1, 5)))
    factors: Any = pair[0] if pair[0] == pair[1] and draw(st.booleans()) else pair
    offset = (draw(st.integers(-9, 9)), draw(st.integers(-9, 9)))
    return name, a, factors, pair, offset


@given(cases(), st.sampled_from(LAYOUTS))
def test_results_match_the_models(case: tuple[str, Array, Any, Pair, Pair], layout: str) -> None:
    name, a, factors, pair, offset = case
    run, model = OPERATIONS[name]
    expected, where = model(a, pair, offset)
    view = laid_out(a, layout)
    result = run(view, factors, offset=offset)
    assert result.dtype == a.dtype
    np.testing.assert_array_equal(result, expected, err_msg="%s %s %s %s" % (name, pair, offset, layout))
    placed = zempelc.placement(name, a.shape, factors, offset=offset)
    assert placed.shape == expected.shape and (expected.size == 0 or placed.offset == where)
    if a.ndim == 2 and layout in ("F", "transposed") and min(a.shape) > 1 and min(result.shape) > 1:
        # A transposed source is run as the transposed window: its result is
        # transposed too, not copied back to C order.
        assert result.flags.f_contiguous


@given(cases(), st.sampled_from(LAYOUTS), st.sampled_from(LAYOUTS), st.integers(0, 2**32 - 1))
def test_calls_into_out_write_only_what_the_source_covers(case: tuple[str, Array, Any, Pair, Pair], layout: str,
                                                          out_layout: str, seed: int) -> None:
    name, a, factors, pair, offset = case
    run, model = OPERATIONS[name]
    expected, where = model(a, pair, offset)
    rng = np.random.default_rng(seed)
    out_shape = (int(rng.integers(0, 25)), int(rng.integers(0, 25))) + a.shape[2:]
    out_offset = (int(rng.integers(-20, 20)), int(rng.integers(-20, 20)))
    out = laid_out(rng.integers(0, 256, out_shape).astype(a.dtype), out_layout)
    before = out.copy()
    returned = run(laid_out(a, layout), factors, offset=offset, out=out, out_offset=out_offset)
    assert returned is out
    np.testing.assert_array_equal(out, reference.paste(before, out_offset, expected, where),
                                  err_msg="%s %s %s -> %s %s" % (name, pair, offset, out_offset, out_layout))


@pytest.mark.parametrize("name", sorted(OPERATIONS))
@pytest.mark.parametrize("factors", [(1, 1), (2, 2), (3, 2), (1, 4), (4, 3)])
def test_placement_transform_is_the_librarys(name: str, factors: Pair) -> None:
    # The library's transform (m11, m12, m21, m22, tx, ty) is x first; the
    # placement's is in numpy order.
    m11, m12, m21, m22, tx, ty = zempelc._core._library_transform(name, *factors)
    transform = zempelc.placement(name, (8, 8), factors).transform
    np.testing.assert_allclose(transform, ((m22, m21, ty), (m12, m11, tx)), rtol=1e-15)


def test_layouts_are_run_in_place_not_copied() -> None:
    """The library sees the caller's own pixels: a transposition of a view
    onto itself is refused in every layout it addresses (a copy would hide
    the overlap), and leaves the pixels as they were."""
    base = np.arange(64, dtype=np.uint8).reshape(8, 8)
    rgb = np.arange(192, dtype=np.uint8).reshape(8, 8, 3)
    for view in (base, np.asfortranarray(base), base[::-1], np.asfortranarray(base)[:, ::-1], base.T,
                 rgb, rgb[::-1], np.swapaxes(rgb, 0, 1)):
        before = view.copy()
        with pytest.raises(zempelc.ZempelcError, match="OVERLAP"):
            zempelc.transpose(view[:4, :4], out=view[:4, :4])
        np.testing.assert_array_equal(view, before)
    # Views whose pixels run backward along a row (or a Fortran column) are
    # run mirrored, on their own pixels: an Expand onto itself is refused.
    for view in (base[:, ::-1], np.asfortranarray(base)[::-1], base[::-1, ::-1], rgb[:, ::-1]):
        before = view.copy()
        with pytest.raises(zempelc.ZempelcError, match="OVERLAP"):
            zempelc.expand(view[:4, :4], 1, out=view[:4, :4])
        np.testing.assert_array_equal(view, before)
    # Transpose mirrors the other axis of its destination: columns reversed
    # into rows reversed, the same 16 pixels.
    with pytest.raises(zempelc.ZempelcError, match="OVERLAP"):
        zempelc.transpose(base[:, ::-1][:4, :4], out=base[::-1][4:, 4:])
    # Averaging the left half into the top of the right half: the views'
    # rows interleave in memory but share no byte.
    expected = base.copy()
    expected[:4, 4:] = reference.average(base[:, :4], (2, 1), (0, 0))[0]
    zempelc.average(base[:, :4], (2, 1), out=base[:4, 4:])
    np.testing.assert_array_equal(base, expected)


BAD_ARGUMENTS: list[tuple[Callable[[Array], object], type[Exception], str]] = [
    (lambda a: zempelc.expand(a.astype(np.uint16), 2), TypeError, "uint8"),
    (lambda a: zempelc.average(a.astype(np.float32), 2), TypeError, "uint8"),
    (lambda a: zempelc.sample(a.astype(np.int16), 2), TypeError, "uint8 or uint16"),
    (lambda a: zempelc.sample(a.astype(">u2"), 2), TypeError, "byte order"),
    (lambda a: zempelc.transpose(a.tolist()), TypeError, "numpy.ndarray"),
    (lambda a: zempelc.transpose(a[0]), ValueError, "2-D"),
    (lambda a: zempelc.transpose(a[None, :, :, None]), ValueError, "4-D"),
    (lambda a: zempelc.transpose(np.zeros((2, 2, 5), np.uint8)), ValueError, "5 channels"),
    (lambda a: zempelc.expand(a, 2.0), TypeError, "factors"),  # type: ignore[arg-type]
    (lambda a: zempelc.expand(a, True), TypeError, "factors"),
    (lambda a: zempelc.expand(a, (2, 2, 2)), TypeError, "pair"),  # type: ignore[arg-type]
    (lambda a: zempelc.expand(a, 0), ValueError, "at least 1"),
    (lambda a: zempelc.average(a, (2, -1)), ValueError, "at least 1"),
    (lambda a: zempelc.sample(a, (2, 2**31)), ValueError, "2147483648"),
    (lambda a: zempelc.sample(a, 2, offset=(1,)), TypeError, "pair"),  # type: ignore[arg-type]
    (lambda a: zempelc.sample(a, 2, offset=(2**31, 0)), ValueError, "2147483648"),
    (lambda a: zempelc.sample(a, 2, offset=(0, -2**31 - 1)), ValueError, "-2147483649"),
    (lambda a: zempelc.expand(a, 2, out=np.zeros((8, 8), np.uint16)), TypeError, "out is uint16"),
    (lambda a: zempelc.expand(a, 2, out=np.zeros((8, 8, 1), np.uint8)), ValueError, "channels"),
    (lambda a: zempelc.expand(a, 2, out=np.zeros((8, 8), np.uint8), out_offset=(0, 2**31)), ValueError,
     "out_offset"),
    (lambda a: zempelc.placement("resize", (4, 4)), ValueError, "operation"),
    (lambda a: zempelc.placement("sample", (4,)), TypeError, "shape"),
]


@pytest.mark.parametrize("call, error, text", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_before_any_call(call: Callable[[Array], object], error: type[Exception],
                                                   text: str) -> None:
    with pytest.raises(error, match=text):
        call(np.ones((4, 4), np.uint8))


def test_read_only_out_is_refused() -> None:
    out = np.zeros((4, 4), np.uint8)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        zempelc.expand(np.ones((2, 2), np.uint8), 2, out=out)
    assert not out.any()


@pytest.mark.parametrize("call, name", [
    (lambda a: zempelc.expand(a, (1, 2**30), offset=(0, 4)), "QIP_E_EXPAND_ARG"),
    (lambda a: zempelc.expand(a, (2**30, 1), offset=(4, 0)), "QIP_E_EXPAND_ARG"),
    (lambda a: zempelc.sample(a, 2, offset=(0, 2**31 - 2)), "QFAM_E_RANGE"),
    (lambda a: zempelc.transpose(a, offset=(2**31 - 2, 0)), "QFAM_E_RANGE"),
])
def test_library_refusals_raise_with_the_status_and_survive_pickling(call: Callable[[Array], object],
                                                                     name: str) -> None:
    with pytest.raises(zempelc.ZempelcError, match=name) as caught:
        call(np.arange(16, dtype=np.uint8).reshape(4, 4))
    error = caught.value
    assert error.name == name and error.status == zempelc._core.STATUSES[name] < 0
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is zempelc.ZempelcError and str(again) == str(error)
    assert (again.status, again.name, again.call) == (error.status, error.name, error.call)


def test_32_bit_edges() -> None:
    """2**31 - 1 goes through wherever the library takes it; 2**31 is refused
    (above, before any call)."""
    a = np.arange(16, dtype=np.uint8).reshape(4, 4)
    top = 2**31 - 1
    assert zempelc.sample(a, top).shape == (0, 0)
    np.testing.assert_array_equal(zempelc.average(a, 1, offset=(top - 4, -2**31)), a)
    out = np.zeros((1, 2), np.uint8)
    zempelc.expand(a[:1, :1] + 9, (1, top), out=out, out_offset=(0, top - 2))
    assert out.tolist() == [[9, 9]]
    assert zempelc.placement("expand", (1, 1), (1, top)).shape == (1, top)
    assert zempelc.placement("sample", (1, top), 1, offset=(-2**31, 0)).offset == (-2**31, 0)
    # Pages of np.zeros are only mapped when touched: a row of 2**31 - 1
    # pixels costs what sampling it reads.
    wide = np.zeros((1, top), np.uint8)
    wide[0, (top - 1) // 2] = 5
    assert zempelc.sample(wide, (1, top)).tolist() == [[5]]
    assert zempelc.sample(wide[:, 1:], (1, 2**30)).tolist() == [[0]]
    with pytest.raises(ValueError, match="2147483648"):
        zempelc.sample(np.zeros((1, 2**31), np.uint8), 2)
    # A broadcast view the library cannot address is copied first: one too
    # large for memory is a MemoryError, not an overflowed size.
    huge = np.broadcast_to(np.zeros((1, 1), np.uint8), (top, top))
    with pytest.raises(MemoryError):
        zempelc.average(huge, 2, out=np.zeros((2, 2), np.uint8))


@pytest.mark.parametrize("name", sorted(OPERATIONS))
def test_zero_channels_and_empty_arrays_give_empty_results(name: str) -> None:
    run, model = OPERATIONS[name]
    for shape in ((6, 4, 0), (0, 4), (6, 0, 3), (1, 1)):
        a = np.zeros(shape, np.uint8)
        result = run(a, (2, 2), offset=(1, 1))
        assert result.shape == model(a, (2, 2), (1, 1))[0].shape
        assert result.shape == zempelc.placement(name, shape, 2, offset=(1, 1)).shape


def test_calls_from_many_threads_at_once() -> None:
    rng = np.random.default_rng(7)
    arrays = [rng.integers(0, 256, (300 + i, 500 - i), dtype=np.uint8) for i in range(8)]
    expected = [reference.sample(a, (2, 3), (0, 1))[0] for a in arrays]
    failures = []

    def work(i: int) -> None:
        for _ in range(20):
            if not np.array_equal(zempelc.sample(arrays[i], (2, 3), offset=(0, 1)), expected[i]):
                failures.append(i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


def test_the_gil_is_released_while_the_library_works() -> None:
    """Another thread runs Python while the call is in the library. With a
    switch interval far longer than the calls, the calling thread never has
    to give the GIL up: the counter moves during the calls only if the
    extension releases it."""
    a = np.zeros((2048, 2048), np.uint8)
    ticks = 0
    done = threading.Event()

    def count() -> None:
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            if ticks % 100 == 0:
                time.sleep(0)  # hands the GIL back to the test between calls

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    counter = threading.Thread(target=count)
    try:
        counter.start()
        while ticks == 0:
            time.sleep(0.001)
        before = ticks
        for _ in range(5):
            zempelc.expand(a, 2)
        during = ticks - before
    finally:
        done.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert during > 0


def test_results_outlive_every_other_reference() -> None:
    result = zempelc.expand(np.arange(6, dtype=np.uint8).reshape(2, 3), 2)
    view = result[1:, 1:]
    del result
    assert view[0, 0] == 0 and view[-1, -1] == 5
