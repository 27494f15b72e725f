"""The package against plain numpy models on random arrays, factors, offsets and layouts."""

import threading

import numpy as np
import pytest

import reference
import zempelc

OPERATIONS = {
    "expand": (lambda a, f, o, **k: zempelc.expand(a, f[0], f[1], offset=o, **k),
               lambda a, f, o: reference.expand(a, f[0], f[1], o)),
    "transpose": (lambda a, f, o, **k: zempelc.transpose(a, offset=o, **k),
                  lambda a, f, o: reference.transpose(a, o)),
    "sample": (lambda a, f, o, **k: zempelc.sample(a, f[0], f[1], offset=o, **k),
               lambda a, f, o: reference.sample(a, f[0], f[1], o)),
    "average": (lambda a, f, o, **k: zempelc.average(a, f[0], f[1], offset=o, **k),
                lambda a, f, o: reference.average(a, f[0], f[1], o)),
}


def layouts(rng, array):
    """The same pixels in the layouts numpy gives: contiguous, rows reversed,
    columns reversed, Fortran order, a view into a larger array."""
    yield array
    yield np.ascontiguousarray(array[::-1])[::-1]
    yield np.ascontiguousarray(array[:, ::-1])[:, ::-1]
    yield np.asfortranarray(array)
    big = rng.integers(0, 256, (array.shape[0] + 3, array.shape[1] * 2 + 5) + array.shape[2:]).astype(array.dtype)
    big[1:1 + array.shape[0], 2:2 + array.shape[1]] = array
    yield big[1:1 + array.shape[0], 2:2 + array.shape[1]]


def cases(seed, count):
    rng = np.random.default_rng(seed)
    for _ in range(count):
        name = list(OPERATIONS)[rng.integers(len(OPERATIONS))]
        dtype = np.uint16 if name == "sample" and rng.integers(3) == 0 else np.uint8
        shape = (int(rng.integers(1, 14)), int(rng.integers(1, 14)))
        if rng.integers(4) == 0:
            shape += (int(rng.integers(1, 5)),)
        array = rng.integers(0, np.iinfo(dtype).max + 1, shape).astype(dtype)
        factors = (int(rng.integers(1, 6)), int(rng.integers(1, 6)))
        offset = (int(rng.integers(-9, 10)), int(rng.integers(-9, 10)))
        yield rng, name, array, factors, offset


@pytest.mark.parametrize("seed", range(6))
def test_whole_results_match_the_models(seed):
    for rng, name, array, factors, offset in cases(seed, 60):
        run, model = OPERATIONS[name]
        expected, where = model(array, factors, offset)
        for view in layouts(rng, array):
            if expected.size == 0:
                # No whole block: an empty result or the library's refusal.
                try:
                    result, placement = run(view, factors, offset)
                except zempelc.ZempelcError as error:
                    assert error.name in ("QIP_E_SAMPLE_ARG", "QIP_E_SPATIALAVG_ARG")
                    continue
                assert result.size == 0
                continue
            result, placement = run(view, factors, offset)
            assert result.dtype == array.dtype
            np.testing.assert_array_equal(result, expected, err_msg="%s %s %s" % (name, factors, offset))
            assert placement.offset == where


@pytest.mark.parametrize("seed", range(6))
def test_calls_into_out_write_only_what_the_source_covers(seed):
    for rng, name, array, factors, offset in cases(100 + seed, 40):
        run, model = OPERATIONS[name]
        expected, where = model(array, factors, offset)
        out_shape = (int(rng.integers(1, 30)), int(rng.integers(1, 30))) + array.shape[2:]
        out_offset = (int(rng.integers(-20, 20)), int(rng.integers(-20, 20)))
        for out in layouts(rng, rng.integers(0, 256, out_shape).astype(array.dtype)):
            if out.ndim == 2 and out.strides[1] != out.itemsize:
                with pytest.raises(ValueError, match="cannot be addressed"):
                    run(array, factors, offset, out=out, out_offset=out_offset)
                continue
            before = out.copy()
            result, placement = run(array, factors, offset, out=out, out_offset=out_offset)
            assert result is out and placement.offset == out_offset
            np.testing.assert_array_equal(out, reference.paste(before, out_offset, expected, where),
                                          err_msg="%s %s %s -> %s" % (name, factors, offset, out_offset))


@pytest.mark.parametrize("name, factors, offset, transform", [
    ("expand", (2, 3), (1, 2), (2, 0, 0, 3, 0, 0)),
    ("transpose", (1, 1), (4, -1), (0, 1, 1, 0, 0, 0)),
    ("sample", (4, 3), (1, 1), (0.25, 0, 0, 1 / 3, 0.125, 0)),
    ("average", (2, 2), (0, 0), (0.5, 0, 0, 0.5, 0.25, 0.25)),
])
def test_placements_carry_the_offset_and_transform(name, factors, offset, transform):
    run, model = OPERATIONS[name]
    array = np.arange(48, dtype=np.uint8).reshape(6, 8)
    result, placement = run(array, factors, offset)
    assert placement.offset == model(array, factors, offset)[1]
    assert placement.transform == pytest.approx(transform)


@pytest.mark.parametrize("call, error, text", [
    (lambda: zempelc.expand(np.zeros((2, 2), np.uint16), 2, 2), TypeError, "uint8"),
    (lambda: zempelc.average(np.zeros((2, 2), np.float32), 2, 2), TypeError, "uint8"),
    (lambda: zempelc.sample(np.zeros((2, 2), np.int16), 2, 2), TypeError, "uint8 or uint16"),
    (lambda: zempelc.transpose([[1, 2]]), TypeError, "numpy array"),
    (lambda: zempelc.transpose(np.zeros(4, np.uint8)), ValueError, "2-D"),
    (lambda: zempelc.transpose(np.zeros((1, 2, 3, 4), np.uint8)), ValueError, "4-D"),
    (lambda: zempelc.expand(np.zeros((2, 2), np.uint8), 2.0, 2), TypeError, "fx"),
    (lambda: zempelc.expand(np.zeros((2, 2), np.uint8), True, 2), TypeError, "fx"),
    (lambda: zempelc.sample(np.zeros((2, 2), np.uint8), 2, 1 << 31), ValueError, "32-bit"),
    (lambda: zempelc.sample(np.zeros((2, 2), np.uint8), 2, 2, offset=(1,)), TypeError, "pair"),
    (lambda: zempelc.expand(np.zeros((2, 2), np.uint8), 2, 2, out=np.zeros((4, 4), np.uint16)), TypeError,
     "uint8"),
    (lambda: zempelc.expand(np.zeros((2, 2, 3), np.uint8), 2, 2, out=np.zeros((4, 4, 2), np.uint8)), ValueError,
     "channels"),
    (lambda: zempelc.expand(np.zeros((2, 2), np.uint8), 2, 2, out=np.zeros((4, 4), np.uint8)[:, ::2]),
     ValueError, "adjacent"),
])
def test_bad_arguments_are_refused_before_any_call(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_read_only_out_is_refused():
    out = np.zeros((4, 4), np.uint8)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        zempelc.expand(np.ones((2, 2), np.uint8), 2, 2, out=out)
    assert not out.any()


@pytest.mark.parametrize("call, name", [
    (lambda a: zempelc.expand(a, 0, 2), "QIP_E_EXPAND_ARG"),
    (lambda a: zempelc.sample(a, 2, -1), "QIP_E_SAMPLE_ARG"),
    (lambda a: zempelc.average(a, 0, 0), "QIP_E_SPATIALAVG_ARG"),
    (lambda a: zempelc.expand(a, 1 << 30, 1, offset=(4, 0)), "QIP_E_EXPAND_ARG"),
])
def test_library_refusals_raise_with_the_status_name(call, name):
    with pytest.raises(zempelc.ZempelcError, match=name) as caught:
        call(np.arange(16, dtype=np.uint8).reshape(4, 4))
    assert caught.value.name == name and caught.value.status < 0


def test_a_source_and_out_over_one_buffer():
    """The library's own one-buffer rules apply to views of one array: a
    transposition onto its own pixels is refused and leaves them as they were."""
    base = np.arange(64, dtype=np.uint8).reshape(8, 8)
    before = base.copy()
    with pytest.raises(zempelc.ZempelcError, match="OVERLAP"):
        zempelc.transpose(base[:4, :4], out=base[:4, :4])
    np.testing.assert_array_equal(base, before)
    # Averaging the left half into the top of the right half: the views'
    # rows interleave in memory but share no byte.
    expected = before.copy()
    expected[:4, 4:] = reference.average(before[:, :4], 1, 2, (0, 0))[0]
    zempelc.average(base[:, :4], 1, 2, out=base[:4, 4:])
    np.testing.assert_array_equal(base, expected)


def test_calls_from_many_threads_at_once():
    rng = np.random.default_rng(7)
    arrays = [rng.integers(0, 256, (300 + i, 500 - i), dtype=np.uint8) for i in range(8)]
    expected = [reference.sample(a, 3, 2, (1, 0))[0] for a in arrays]
    failures = []

    def work(i):
        for _ in range(20):
            result, _ = zempelc.sample(arrays[i], 3, 2, offset=(1, 0))
            if not np.array_equal(result, expected[i]):
                failures.append(i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


def test_results_outlive_every_other_reference():
    result, _ = zempelc.expand(np.arange(6, dtype=np.uint8).reshape(2, 3), 2, 2)
    view = result[1:, 1:]
    del result
    assert view[0, 0] == 0 and view[-1, -1] == 5
