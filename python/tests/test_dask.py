"""zempelc.dask against the in-memory calls and plain numpy models, on the
local scheduler: random chunkings and offsets, the layouts with leading
axes, laziness, errors at graph build, pyramids, OME-Zarr output."""

import pickle

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")

import zempelc  # noqa: E402
import zempelc.dask as zd  # noqa: E402
from zempelc.dask import _core  # noqa: E402

PRIMES = (1, 2, 3, 5, 7, 11, 13, 17)


def in_memory(name, a, factors, offset, row_axis):
    """The in-memory call on every plane of the last two axes (or on the
    whole rows x columns x channels array)."""
    if row_axis == 0:
        return _core.call(name, a, factors, offset)
    return np.stack([in_memory(name, plane, factors, offset, row_axis - 1) for plane in a])


def random_chunks(rng, size):
    """Chunk sizes along one axis: prime sizes, or one random cut list."""
    if rng.integers(3) == 0:
        cuts = sorted(set(rng.integers(1, size, rng.integers(0, 4)).tolist())) if size > 1 else []
        bounds = [0] + cuts + [size]
        return tuple(b - a for a, b in zip(bounds[:-1], bounds[1:]))
    return int(rng.choice(PRIMES))


LAYOUTS = {  # shape before the rows and columns, after them, and channels_last
    "yx": ((), (), None),
    "yxc": ((), (3,), None),
    "cyx": ((2,), (), False),
    "tcyx": ((2, 3), (), None),
}


def random_case(rng, layout, dtype=np.uint8):
    lead, tail, channels_last = LAYOUTS[layout]
    shape = lead + (int(rng.integers(1, 40)), int(rng.integers(1, 40))) + tail
    a = rng.integers(0, np.iinfo(dtype).max + 1, shape).astype(dtype)
    chunks = tuple(random_chunks(rng, s) for s in shape)
    return a, da.from_array(a, chunks=chunks), len(lead), channels_last


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("name", ["expand", "transpose", "sample", "average"])
def test_operations_equal_the_in_memory_call(name, layout):
    rng = np.random.default_rng(abs(hash((name, layout))) % 2**32)
    for _ in range(25):
        dtype = np.uint16 if name == "sample" and rng.integers(2) else np.uint8
        a, x, row_axis, channels_last = random_case(rng, layout, dtype)
        factors = (int(rng.integers(1, 6)), int(rng.integers(1, 6)))
        offset = (int(rng.integers(-9, 10)), int(rng.integers(-9, 10)))
        build = (lambda: zd.transpose(x, offset=offset, channels_last=channels_last)) if name == "transpose" else (
            lambda: getattr(zd, name)(x, factors, offset=offset, channels_last=channels_last))
        try:
            expected = in_memory(name, a, factors, offset, row_axis)
        except zempelc.ZempelcError as error:
            # A refusal in memory (no whole block) is the same refusal at graph build.
            with pytest.raises(zempelc.ZempelcError, match=error.name):
                build()
            continue
        result = build()
        assert result.dtype == a.dtype and isinstance(result._meta, np.ndarray)
        computed = result.compute(scheduler="sync")
        assert computed.shape == result.shape == expected.shape, (factors, offset, x.chunks)
        np.testing.assert_array_equal(computed, expected, err_msg=str((factors, offset, x.chunks)))


def test_operations_rechunk_to_whole_blocks_on_the_image_grid():
    # Chunks of 1001 with factor 2 at offset 1: every chunk boundary splits a block.
    a = np.random.default_rng(5).integers(0, 256, (2503, 37), dtype=np.uint8)
    x = da.from_array(a, chunks=(1001, 37))
    result = zd.average(x, 2, offset=(1, 0))
    assert all(c % 1 == 0 for c in result.chunks[0]) and sum(result.chunks[0]) == result.shape[0]
    np.testing.assert_array_equal(result.compute(), _core.call("average", a, 2, (1, 0)))
    # Already aligned chunks are kept as they are.
    aligned = da.from_array(a[:2000], chunks=(500, 37))
    assert zd.sample(aligned, 5).chunks[0] == (100,) * 4


def refuse(block):
    raise AssertionError("computed while the graph was built")


def untouchable(shape, chunks, dtype=np.uint8):
    """A dask array whose chunks raise when computed."""
    return da.zeros(shape, dtype, chunks=chunks).map_blocks(refuse, dtype=dtype)


def test_nothing_is_computed_while_building_and_the_graphs_pickle():
    x = untouchable((300, 200), (37, 41))
    built = [zd.expand(x, (2, 3), offset=(1, 1)), zd.transpose(x), zd.sample(x, 3, offset=(-1, 2)),
             zd.average(x, (2, 5), offset=(3, 0))] + zd.pyramid(x, levels=6, offset=(1, 3))
    for result in built:
        graph = dict(result.__dask_graph__())
        assert pickle.loads(pickle.dumps(graph)).keys() == graph.keys()


@pytest.mark.parametrize("name", ["expand", "sample", "average", "transpose"])
@pytest.mark.parametrize("dtype, factors", [(np.float32, 2), (np.int16, 2), (np.uint16, 2), (np.uint8, 0),
                                            (np.uint8, -1), (np.uint8, (2, 0)), (np.uint8, 1.5), (np.uint8, "2")])
def test_bad_input_fails_at_build_as_in_memory(name, dtype, factors):
    a = np.arange(64).reshape(8, 8).astype(dtype)

    def build(x):
        return zd.transpose(x) if name == "transpose" else getattr(zd, name)(x, factors)

    try:
        expected = in_memory(name, a, factors, (0, 0), 0)
    except Exception as error:  # noqa: BLE001 - its type is what is compared
        with pytest.raises(type(error)):
            build(untouchable(a.shape, 3, dtype))
        return
    np.testing.assert_array_equal(build(da.from_array(a, chunks=3)).compute(), expected)


def pyramid_level(a, origin, method, row_axis):
    """The tool's next level, pixel by pixel: pixel u covers image columns
    2u and 2u + 1 (and rows alike), whichever of them the level has; the
    truncated mean of those, or the first of them for "sample"."""
    if row_axis:
        planes = [pyramid_level(p, origin, method, row_axis - 1) for p in a]
        return np.stack(planes)
    h, w = a.shape[:2]
    (y, x) = origin
    ny, nx = (y + h - 1) // 2 - y // 2 + 1, (x + w - 1) // 2 - x // 2 + 1
    out = np.empty((ny, nx) + a.shape[2:], a.dtype)
    for v in range(ny):
        rows = [r - y for r in (2 * (y // 2 + v), 2 * (y // 2 + v) + 1) if 0 <= r - y < h]
        for u in range(nx):
            columns = [c - x for c in (2 * (x // 2 + u), 2 * (x // 2 + u) + 1) if 0 <= c - x < w]
            block = a[rows][:, columns].astype(np.int64)
            out[v, u] = block[0, 0] if method == "sample" else block.sum(axis=(0, 1)) // (len(rows) * len(columns))
    return out


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("method", ["average", "sample"])
def test_pyramid_levels_are_the_tools(method, layout):
    rng = np.random.default_rng(abs(hash((method, layout))) % 2**32)
    for _ in range(6):
        dtype = np.uint16 if method == "sample" and rng.integers(2) else np.uint8
        a, x, row_axis, channels_last = random_case(rng, layout, dtype)
        origin = (int(rng.integers(-9, 10)), int(rng.integers(-9, 10)))
        count = int(rng.integers(1, 8))
        levels = zd.pyramid(x, levels=count, method=method, offset=origin, channels_last=channels_last)
        assert len(levels) == count
        computed = dask.compute(*levels, scheduler="sync")
        level = a
        for i, got in enumerate(computed):
            assert levels[i].shape == got.shape == level.shape, (i, origin, x.chunks)
            np.testing.assert_array_equal(got, level, err_msg=str((i, origin, x.chunks)))
            level = pyramid_level(level, origin, method, row_axis)
            origin = (origin[0] // 2, origin[1] // 2)


def test_pyramid_reads_its_input_once_in_a_graph_that_grows_with_the_chunks():
    reads = []

    def read(block, block_info=None):
        reads.append(block_info[0]["chunk-location"])
        return block

    a = np.random.default_rng(2).integers(0, 256, (1024, 768), dtype=np.uint8)
    x = da.from_array(a, chunks=128).map_blocks(read, dtype=np.uint8)
    levels = zd.pyramid(x, levels=9)
    dask.compute(*levels, scheduler="sync")
    assert sorted(reads) == sorted(set(reads)) and len(reads) == 8 * 6

    def tasks(count, chunks):
        y = da.from_array(np.zeros((2048, 2048), np.uint8), chunks=chunks)
        return len(dask.base.collections_to_expr(zd.pyramid(y, levels=count)).__dask_graph__())

    # Four times the chunks give about four times the tasks; twice the levels far fewer than twice.
    assert tasks(6, 256) < 5 * tasks(6, 512)
    assert tasks(10, 256) < 1.5 * tasks(5, 256)


def test_pyramid_refuses_as_in_memory():
    x = untouchable((64, 64), 16)
    for kwargs, error in [({"method": "median"}, ValueError), ({"levels": 0}, ValueError),
                          ({"factor": 1}, ValueError), ({"factor": 2.0}, TypeError)]:
        with pytest.raises(error):
            zd.pyramid(x, **kwargs)
    with pytest.raises(TypeError):
        zd.pyramid(untouchable((64, 64), 16, np.uint16), method="average")
    with pytest.raises(TypeError):
        zd.pyramid(np.zeros((4, 4), np.uint8))


zarr = pytest.importorskip("zarr")
pytest.importorskip("ome_zarr")


@pytest.mark.parametrize("version", ["0.5", "0.4"])
def test_ome_zarr_reads_back_with_the_readers(tmp_path, version):
    a = np.random.default_rng(3).integers(0, 256, (2, 150, 230), dtype=np.uint8)
    levels = zd.pyramid(da.from_array(a, chunks=(1, 64, 37)), levels=4, channels_last=False)
    zd.to_ome_zarr(levels, str(tmp_path / "out.zarr"), version=version, chunks=32)
    data, metadata = zd.read_ome_zarr(tmp_path / "out.zarr")
    assert [m["name"] for m in metadata["axes"]] == ["c", "y", "x"]
    assert [t[0]["scale"] for t in metadata["coordinateTransformations"]] == [
        [1.0, s, s] for s in (1.0, 2.0, 4.0, 8.0)]
    for got, level in zip(data, dask.compute(*levels)):
        np.testing.assert_array_equal(np.asarray(got), level)
    stored = zarr.open_group(str(tmp_path / "out.zarr"), mode="r")
    assert stored["3"].chunks == (1, 19, 29) and stored["0"].chunks == (1, 32, 32)
    assert stored.metadata.zarr_format == (3 if version == "0.5" else 2)


def test_stored_levels_are_the_computed_levels(tmp_path):
    # Random chunkings, offsets and level counts: region pieces written by
    # their region task, irregular pieces rechunked first, gathered upper
    # stages; every stored level must be what the level computes.
    rng = np.random.default_rng(12)
    for n in range(12):
        a = rng.integers(0, 256, (int(rng.integers(1, 300)), int(rng.integers(1, 300))), dtype=np.uint8)
        chunks = (int(rng.integers(16, 160)), int(rng.integers(16, 160)))
        offset = (int(rng.integers(-5, 6)), int(rng.integers(-5, 6)))
        levels = zd.pyramid(da.from_array(a, chunks=chunks), levels=int(rng.integers(1, 7)), offset=offset)
        store = str(tmp_path / ("%d.zarr" % n))
        zd.to_ome_zarr(levels, store, chunks=None if rng.integers(2) else int(rng.integers(8, 100)))
        for got, want in zip(zd.read_ome_zarr(store)[0], dask.compute(*levels)):
            np.testing.assert_array_equal(np.asarray(got), want, err_msg=str((a.shape, chunks, offset)))


def test_shards_hold_whole_chunks(tmp_path):
    a = np.random.default_rng(8).integers(0, 256, (300, 200), dtype=np.uint8)
    zd.to_ome_zarr(zd.pyramid(da.from_array(a, chunks=(77, 91)), levels=3), str(tmp_path / "s.zarr"), chunks=32,
                   shards=100)
    stored = zarr.open_group(str(tmp_path / "s.zarr"), mode="r")
    assert stored["0"].chunks == (32, 32) and stored["0"].shards == (128, 128)
    np.testing.assert_array_equal(stored["0"][...], a)
    np.testing.assert_array_equal(np.asarray(zd.read_ome_zarr(tmp_path / "s.zarr")[0][2]),
                                  zd.pyramid(da.from_array(a, chunks=64), levels=3)[2].compute())
    with pytest.raises(ValueError, match="Zarr v3"):
        zd.to_ome_zarr([da.from_array(a)], str(tmp_path / "v2.zarr"), version="0.4", shards=64)


def test_interleaved_colour_is_stored_channels_first(tmp_path):
    a = np.random.default_rng(4).integers(0, 256, (40, 50, 3), dtype=np.uint8)
    zd.to_ome_zarr(zd.pyramid(da.from_array(a, chunks=16), levels=2), str(tmp_path / "rgb.zarr"))
    data, metadata = zd.read_ome_zarr(tmp_path / "rgb.zarr")
    assert [m["name"] for m in metadata["axes"]] == ["c", "y", "x"]
    np.testing.assert_array_equal(np.asarray(data[0]), np.moveaxis(a, 2, 0))


def test_inputs_from_zarr_and_tiled_tiff(tmp_path):
    tifffile = pytest.importorskip("tifffile")
    a = np.random.default_rng(6).integers(0, 256, (300, 420), dtype=np.uint8)
    tifffile.imwrite(tmp_path / "in.tif", a, tile=(64, 64))
    z = zarr.create_array(str(tmp_path / "in.zarr"), shape=a.shape, dtype=a.dtype, chunks=(100, 70))
    z[:] = a
    for path in ("in.tif", "in.zarr"):
        x = zd.open_input(str(tmp_path / path))
        np.testing.assert_array_equal(x.compute(), a)
        assert pickle.loads(pickle.dumps(dict(x.__dask_graph__()))).keys() == dict(x.__dask_graph__()).keys()
    with pytest.raises(FileNotFoundError):
        zd.open_input(str(tmp_path / "missing.zarr"))


def stored_chunks(array):
    """Every stored chunk of a zarr array as {chunk coordinates: bytes}."""
    from zarr.core.buffer import default_buffer_prototype
    from zarr.core.sync import sync

    found = {}
    for coords in np.ndindex(array.cdata_shape):
        data = sync((array.store_path / array.metadata.encode_chunk_key(coords)).get(
            prototype=default_buffer_prototype()))
        if data is not None:
            found[coords] = data.to_bytes()
    return found


@pytest.mark.parametrize("case, copied", [
    ("same chunks and codecs", True),
    ("stores in memory", True),
    ("rechunked on the way", True),
    ("other codecs", False),
    ("other chunks", False),
    ("a window of the input", False),
    ("Zarr v2 output", False),
])
def test_level_0_from_a_like_zarr_array_is_its_stored_chunks(tmp_path, case, copied):
    a = np.random.default_rng(9).integers(0, 256, (150, 130), dtype=np.uint8)
    a[:50, 40:80] = 0  # a chunk of fill values: stored in the input, dropped by a fresh encode
    memory = case == "stores in memory"
    source, out = (zarr.storage.MemoryStore(), zarr.storage.MemoryStore()) if memory else (
        str(tmp_path / "in.zarr"), str(tmp_path / "out.zarr"))
    z = zarr.create_array(source, shape=a.shape, dtype=a.dtype, chunks=(50, 40), config={"write_empty_chunks": True})
    z[:] = a
    x, options = da.from_zarr(z), {}
    if case == "rechunked on the way":
        x = x.rechunk((100, 80)).rechunk((50, 40))
    elif case == "other codecs":
        options["compressors"] = None
    elif case == "other chunks":
        options["chunks"] = 25
    elif case == "a window of the input":
        x = da.concatenate([x[:, :1], x[:, 1:]], axis=1)
    elif case == "Zarr v2 output":
        options["version"] = "0.4"
    levels = zd.pyramid(x, levels=3)
    group = zd.to_ome_zarr(levels, out, **options)
    data = [group[str(i)] for i in range(3)] if memory else zd.read_ome_zarr(out)[0]
    for got, want in zip(data, dask.compute(*zd.pyramid(da.from_array(a, chunks=64), levels=3))):
        np.testing.assert_array_equal(np.asarray(got), want)
    level0 = group["0"]
    # Equal with the chunk of fill values kept only when copied.
    assert (stored_chunks(level0) == stored_chunks(z)) == copied


def test_a_failed_run_leaves_no_pyramid(tmp_path):
    store = str(tmp_path / "out.zarr")
    good = da.from_array(np.zeros((64, 64), np.uint8), chunks=16)
    zd.to_ome_zarr(zd.pyramid(good, levels=3), store)
    assert zd.read_ome_zarr(store)[0]

    def fail(block, block_info=None):
        if block_info[0]["chunk-location"] == (3, 2):
            raise OSError("the disk went away")
        return block

    with pytest.raises(OSError, match="went away"):
        zd.to_ome_zarr(zd.pyramid(good.map_blocks(fail, dtype=np.uint8), levels=3), store)
    group = zarr.open_group(store, mode="r")
    assert "multiscales" not in group.attrs and "ome" not in group.attrs
    with pytest.raises(ValueError, match="no multiscales"):
        zd.read_ome_zarr(store)


def the_tool():
    """The tool from $ZEMPELC_TOOL or a build folder of this repository."""
    import glob
    import os

    if os.environ.get("ZEMPELC_TOOL"):
        return os.environ["ZEMPELC_TOOL"]
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    found = sorted(glob.glob(os.path.join(repo, "build", "*", "tools", "zempelc")))
    return found[0] if found else None


@pytest.mark.parametrize("shape, offset", [((203, 157), (0, 0)), ((96, 131), (3, -5)), ((77, 64, 3), (-1, 2))])
def test_pyramid_gives_the_tools_pixels(tmp_path, shape, offset):
    import subprocess

    tifffile = pytest.importorskip("tifffile")
    tool = the_tool()
    if tool is None:
        pytest.skip("no zempelc tool built (set ZEMPELC_TOOL)")
    a = np.random.default_rng(shape[0]).integers(0, 256, shape, dtype=np.uint8)
    tifffile.imwrite(tmp_path / "in.tif", a, photometric="rgb" if a.ndim == 3 else "minisblack")
    subprocess.run([tool, "pyramid", "--layout", "tiff", "--tile", "16", "--compression", "none", "--quiet",
                    "--offset", "%d,%d" % (offset[1], offset[0]), str(tmp_path / "in.tif"),
                    str(tmp_path / "out.tif")], check=True, timeout=60)
    with tifffile.TiffFile(tmp_path / "out.tif") as tiff:
        # Every SubIFD of the first page: an offset grid makes levels of
        # sizes tifffile's series of levels does not take.
        expected = [tiff.pages[0].asarray()]
        for where in tiff.pages[0].subifds:
            tiff.filehandle.seek(where)
            expected.append(tifffile.TiffPage(tiff, index=0).asarray())
    assert len(expected) > 2
    levels = zd.pyramid(da.from_array(a, chunks=(29, 23) + a.shape[2:]), levels=len(expected), offset=offset)
    for got, want in zip(dask.compute(*levels), expected):
        np.testing.assert_array_equal(got, want)
