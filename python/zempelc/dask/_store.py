"""Inputs from Zarr and tiled TIFF, and OME-Zarr multiscales output."""

import contextlib
import operator
import os
import shutil

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

AXIS_TYPES = {"t": "time", "c": "channel", "z": "space", "y": "space", "x": "space"}


def open_input(path, *, chunks=None):
    """A Dask array over a Zarr array, the first level of an OME-Zarr (or
    any Zarr group holding an array "0"), or a TIFF through tifffile's Zarr
    store, which reads the tiles a chunk needs and no more. `chunks`
    defaults to the stored chunks grown to about 4096 pixels a side."""
    import zarr

    if str(path).lower().endswith((".tif", ".tiff")):
        node = _TiffLevel(str(path))
    else:
        if not os.path.exists(path):
            raise FileNotFoundError("%s: no such file or folder" % path)
        node = zarr.open(path, mode="r")
        if isinstance(node, zarr.Group):
            if "0" not in node:
                raise ValueError("%s: a Zarr group without an array \"0\"" % path)
            node = node["0"]
    if chunks is None:
        chunks = tuple(c if i < node.ndim - 2 else max(c, 4096 // c * c) for i, c in enumerate(node.chunks))
    if isinstance(node, _TiffLevel):
        return da.from_array(node, chunks=chunks, meta=np.empty((0,) * node.ndim, node.dtype), asarray=True,
                             name="zempelc-tiff-" + tokenize(node.path, os.path.getmtime(node.path), chunks))
    return da.from_zarr(node, chunks=chunks)


class _TiffLevel:
    """The full-size level of a TIFF as an array whose slices read only the
    tiles they cover, through tifffile's Zarr store. It pickles as its path:
    each process opens the file for itself."""

    def __init__(self, path):
        self.path = path
        level = self._level()
        self.shape, self.dtype, self.ndim, self.chunks = level.shape, level.dtype, level.ndim, level.chunks

    def _level(self):
        level = getattr(self, "_opened", None)
        if level is None:
            import tifffile
            import zarr

            level = zarr.open(tifffile.imread(self.path, aszarr=True), mode="r")
            if isinstance(level, zarr.Group):
                level = level["0"]
            self._opened = level
        return level

    def __getitem__(self, index):
        return self._level()[index]

    def __getstate__(self):
        return {"path": self.path, "shape": self.shape, "dtype": self.dtype, "ndim": self.ndim,
                "chunks": self.chunks}


def _axes(ndim, channels_last, axes):
    if axes is None:
        axes = {2: "yx", 3: "cyx", 4: "tcyx", 5: "tczyx"}.get(ndim)
        if axes is None:
            raise ValueError("name the axes of a %d-D array with axes=" % ndim)
    axes = "".join(axes).lower()
    if len(axes) != ndim or not axes.endswith("yx") or set(axes) - set(AXIS_TYPES) or len(set(axes)) != ndim:
        raise ValueError("axes %r do not name the %d axes of the levels, ending in y, x" % (axes, ndim))
    return [{"name": a, "type": AXIS_TYPES[a]} for a in axes]


def _level_chunks(level, chunks):
    if chunks is None:
        chunks = tuple(max(c) for c in level.chunks)
    elif isinstance(chunks, int):
        chunks = tuple(max(c) for c in level.chunks[:-2]) + (chunks, chunks)
    return tuple(max(1, min(c, s)) for c, s in zip(chunks, level.shape))


def zarr_source(level):
    """The Zarr array whose pixels `level` is, unchanged (a da.from_zarr
    array, perhaps rechunked), or None."""
    import zarr

    source = None
    for name, layer in level.dask.layers.items():
        if name.startswith("original-from-zarr-"):
            values = list(layer.values())
            if source is not None or len(values) != 1 or not isinstance(values[0], zarr.Array):
                return None
            source = values[0]
        elif not name.startswith(("from-zarr-", "rechunk-")):
            return None
    if source is None or source.shape != level.shape or source.dtype != level.dtype:
        return None
    return source


def _stored_form(array):
    """What decides an array's chunk bytes: everything in its metadata but the attributes and axis names."""
    form = array.metadata.to_dict()
    for key in ("attributes", "dimension_names"):
        form.pop(key, None)
    return form


def _copy_chunk(source, target, coords):
    """One stored chunk from `source` to `target` as its bytes (a chunk never
    written stays unwritten, reading as the fill value in both)."""
    from zarr.core.buffer import default_buffer_prototype
    from zarr.core.sync import sync
    from zarr.storage import LocalStore

    here, there = source.store_path / source.metadata.encode_chunk_key(coords), \
        target.store_path / target.metadata.encode_chunk_key(coords)
    if isinstance(here.store, LocalStore) and isinstance(there.store, LocalStore):
        # File to file in the kernel: no buffer of the chunk in this process.
        path = os.path.join(here.store.root, here.path)
        if os.path.exists(path):
            destination = os.path.join(there.store.root, there.path)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copyfile(path, destination)
        return
    data = sync(here.get(prototype=default_buffer_prototype()))
    if data is not None:
        sync(there.set(data))


def _chunk_copies(source, target):
    """The tasks copying every stored chunk of `source` into `target`."""
    token = tokenize(str(source.store_path), str(target.store_path), source.shape, source.dtype.str)
    return [dask.delayed(_copy_chunk, pure=True)(source, target, coords,
                                                  dask_key_name=("zempelc-copy-" + token,) + coords)
            for coords in np.ndindex(source.cdata_shape)]


def _region_pieces(level, write):
    """[(region task key, item, slices in the level)] when every chunk of
    `level` is one item of a pyramid region task's result and a whole
    write of its target, else None."""
    layer = level.dask.layers.get(level.name)
    if not level.name.startswith("zempelc-pyramid-level") or layer is None or level.rechunk(write).name != level.name:
        return None
    starts = [np.cumsum((0,) + c[:-1]).tolist() for c in level.chunks]
    pieces = []
    for index in np.ndindex(level.numblocks):
        task = layer.get((level.name,) + index)
        if not (isinstance(task, tuple) and len(task) == 3 and task[0] is operator.getitem):
            return None
        where = tuple(slice(s[i], s[i] + c[i]) for s, c, i in zip(starts, level.chunks, index))
        pieces.append((task[1], task[2], where))
    return pieces


def _store_pieces(levels, writes):
    """Writes the levels one region task made, each to its target."""
    for item, target, where in writes:
        target[where] = levels[item]


def _written(_):
    return None


def _region_stores(by_region, levels):
    """One task per region task writing all it made (no task per piece, and
    the pieces freed together), as one Delayed."""
    name = "zempelc-store-regions-" + tokenize(list(by_region), [str(w[1].store_path) for ws in by_region.values()
                                                                   for w in ws])
    layer = {(name, n): (_store_pieces, region, writes) for n, (region, writes) in enumerate(by_region.items())}
    layer[name] = (_written, list(layer))
    return Delayed(name, HighLevelGraph.from_collections(name, layer, dependencies=levels))


@contextlib.contextmanager
def _progress(show):
    if not show:
        yield None
        return
    try:
        from distributed import default_client

        client = default_client()
    except (ImportError, ValueError):
        client = None
    if client is not None:
        yield client
        return
    from dask.diagnostics import ProgressBar

    with ProgressBar():
        yield None


def to_ome_zarr(levels, store, *, version="0.5", chunks=None, shards=None, compressors="auto", axes=None,
                factor=2, channels_last=None, progress=False):
    """Writes the levels (a pyramid, level 0 first) to `store` as OME-Zarr
    multiscales: version "0.5" on Zarr v3 or "0.4" on Zarr v2, arrays "0",
    "1", ... chunked as `chunks` (a shape, an int for the rows and columns,
    or each level's own largest chunks; `shards`, on Zarr v3, gathers them
    into shards of that shape or int, each written by one task;
    `compressors` as zarr.create_array takes them, None for none), and
    per-level scale transforms of
    factor**level on the rows and columns. A (rows, columns, channels) pyramid
    is stored channels first, as the axes must end in y, x. A level 0 read
    with da.from_zarr (or open_input) from an array of the same chunks and
    codecs is copied as its stored chunk bytes, neither decoded nor
    encoded again. The multiscales
    metadata goes in last, through ome-zarr's writer, so a failed run leaves
    a store no reader takes for a pyramid. Returns the zarr group."""
    import zarr
    from ome_zarr.format import FormatV04, FormatV05
    from ome_zarr.writer import write_multiscales_metadata

    formats = {"0.5": FormatV05, "0.4": FormatV04}
    if version not in formats:
        raise ValueError("version must be '0.5' (Zarr v3) or '0.4' (Zarr v2), not %r" % (version,))
    levels = list(levels)
    if not levels or not all(isinstance(level, da.Array) for level in levels):
        raise TypeError("levels must be a non-empty list of dask arrays")
    if channels_last is None:
        channels_last = levels[0].ndim == 3 and axes is None and levels[0].shape[2] <= 4
    if channels_last:
        levels = [da.moveaxis(level, 2, 0) for level in levels]
    fmt = formats[version]()
    described = _axes(levels[0].ndim, channels_last, axes)
    group = zarr.open_group(store, mode="w", zarr_format=fmt.zarr_format)
    targets, sources, datasets, copies = [], [], [], []
    by_region, from_regions = {}, []
    for i, level in enumerate(levels):
        shape = _level_chunks(level, chunks)
        options, write = {}, shape
        if shards is not None:
            if fmt.zarr_format == 2:
                raise ValueError("shards need Zarr v3 (version '0.5')")
            write = _level_chunks(level, shards)
            write = tuple(-(-w // c) * c for w, c in zip(write, shape))  # whole chunks
            options["shards"] = write
        if fmt.zarr_format == 2:
            options["chunk_key_encoding"] = {"name": "v2", "separator": "/"}
        else:
            options["dimension_names"] = [a["name"] for a in described]
        target = group.create_array(str(i), shape=level.shape, dtype=level.dtype, chunks=shape,
                                    compressors=compressors, **options)
        source = zarr_source(level) if i == 0 else None
        pieces = _region_pieces(level, write) if i else None
        if source is not None and _stored_form(source) == _stored_form(target):
            copies = _chunk_copies(source, target)
        elif pieces is not None:
            for region, item, where in pieces:
                by_region.setdefault(region, []).append((item, target, where))
            from_regions.append(level)
        else:
            targets.append(target)
            sources.append(level.rechunk(write))
        scale = [1.0] * (level.ndim - 2) + [float(factor**i)] * 2
        datasets.append({"path": str(i), "coordinateTransformations": [{"type": "scale", "scale": scale}]})
    stored = ([da.store(sources, targets, lock=False, compute=False)] if sources else []) + copies
    if by_region:
        stored.append(_region_stores(by_region, from_regions))
    with _progress(progress) as client:
        if client is not None:
            from distributed import progress as show

            futures = client.compute(stored)
            show(futures)
            client.gather(futures)
        else:
            dask.compute(stored)
    write_multiscales_metadata(group, datasets, fmt=fmt, axes=described)
    return group


def read_ome_zarr(store):
    """The levels of an OME-Zarr image as ome-zarr's reader gives them (numpy-backed Dask arrays)."""
    from ome_zarr.io import parse_url
    from ome_zarr.reader import Multiscales, Reader

    location = parse_url(str(store))
    if location is None:
        raise ValueError("%s: not a Zarr store" % store)
    for node in Reader(location)():
        if node.load(Multiscales) is not None:
            return node.data, node.metadata
    raise ValueError("%s: no multiscales image" % store)



