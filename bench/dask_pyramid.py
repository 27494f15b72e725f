#!/usr/bin/env python3
"""A big uint8 Zarr array to an OME-Zarr average pyramid on a dask.distributed
LocalCluster (worker processes, one thread each, on 127.0.0.1): zempelc.dask
beside the pyramid builders users pick today, each on the same input, the
same workers and the same kind of store. For each run: wall time (graph
build, compute and metadata), the peak RSS of the busiest worker (VmHWM, a
fresh cluster for each run; also above what an idle worker holds) and the
number of tasks the scheduler ran.

    python3 bench/dask_pyramid.py [--size 32768] [--chunk 4096] [--levels 6] [--workers 1,2,4,8]
                                  [--methods zempelc,coarsen,...] [--compressor auto|none] [--tiff]
                                  [--malloc nanny|glibc] [--repeat N] [--scratch DIR]

Needs dask[distributed], zarr, ome-zarr and, for the peers, ngff-zarr (with
dask-image and itkwasm-downsample), xarray-multiscale and scikit-image;
a peer that does not import is left out and said so."""

import argparse
import os
import shutil
import sys
import tempfile
import time

import dask.array as da
import numpy as np


def make_input(path, size, chunk):
    """A smooth pattern with noise (planes of it with --stack)."""
    import zarr

    def tile(block, block_info=None):
        location = block_info[None]["array-location"]
        (y0, _), (x0, _) = location[-2:]
        z0 = location[0][0] if len(location) == 3 else 0
        yy, xx = np.mgrid[y0:y0 + block.shape[-2], x0:x0 + block.shape[-1]]
        noise = np.random.default_rng(y0 * 7 + x0 + z0 * 131).integers(0, 32, block.shape[-2:])
        return ((yy // 7 + xx // 5 + z0 + noise) % 256).astype(np.uint8).reshape(block.shape)

    shape, chunks = (size, size), (chunk, chunk)
    if ARGS.stack:
        shape, chunks = (ARGS.stack,) + shape, (1,) + chunks
    x = da.zeros(shape, np.uint8, chunks=chunks).map_blocks(tile, dtype=np.uint8)
    target = zarr.create_array(path, shape=x.shape, dtype=x.dtype, chunks=chunks, overwrite=True,
                               compressors=COMPRESSORS[ARGS.compressor])
    da.store(x, target, lock=False)


COMPRESSORS = {"auto": "auto", "none": None}


def make_tiff(path, zarr_path, chunk):
    """The same pixels as an uncompressed tiled BigTIFF (tiles 512 x 512), a row of chunks at a time."""
    import tifffile
    import zarr

    source = zarr.open(zarr_path, mode="r")

    def strips():
        for y in range(0, source.shape[0], chunk):
            rows = source[y:y + chunk]
            for ty in range(0, rows.shape[0], 512):
                for tx in range(0, rows.shape[1], 512):
                    yield rows[ty:ty + 512, tx:tx + 512]

    tifffile.imwrite(path, strips(), shape=source.shape, dtype=source.dtype, tile=(512, 512), bigtiff=True)


def run_zempelc(x, out, levels):
    import zempelc.dask as zd

    levels = zd.pyramid(x, levels=levels, channels_last=False)
    zd.to_ome_zarr(levels, out, compressors=COMPRESSORS[ARGS.compressor], axes="zyx" if ARGS.stack else None)


def _store_levels(levels, out):
    import zempelc.dask as zd

    zd.to_ome_zarr(levels, out, compressors=COMPRESSORS[ARGS.compressor], axes="zyx" if ARGS.stack else None)


def run_coarsen(x, out, levels):
    pyramid = [x]
    for _ in range(levels - 1):
        axes = {pyramid[-1].ndim - 2: 2, pyramid[-1].ndim - 1: 2}
        pyramid.append(da.coarsen(np.mean, pyramid[-1], axes, trim_excess=True).astype(np.uint8))
    _store_levels(pyramid, out)


def run_xarray_multiscale(x, out, levels):
    from xarray_multiscale import multiscale, windowed_mean

    pyramid = multiscale(x, windowed_mean, (2, 2))[:levels]
    _store_levels([level.data for level in pyramid], out)


def run_ome_zarr(x, out, levels):
    from ome_zarr.scale import Methods
    from ome_zarr.writer import write_image

    options = {} if ARGS.compressor == "auto" else {"storage_options": {"compressor": None}}
    write_image(x, out, scale_factors=[2**i for i in range(1, levels)], method=Methods.LOCAL_MEAN, axes="yx",
                **options)


def _ngff(method_name):
    def run(x, out, levels):
        from ngff_zarr import Methods, to_multiscales, to_ngff_image

        # Its own writer's arrays do not pickle to worker processes: its
        # levels go through the same writer as the others'.
        image = to_ngff_image(x, dims=("y", "x"))
        multiscales = to_multiscales(image, scale_factors=[2**i for i in range(1, levels)],
                                     method=getattr(Methods, method_name))
        _store_levels([level.data for level in multiscales.images], out)
    return run


ARGS = argparse.Namespace(compressor="auto", stack=0)

METHODS = {
    "zempelc": (run_zempelc, "zempelc.dask pyramid + to_ome_zarr (2 x 2 truncated means)"),
    "coarsen": (run_coarsen, "da.coarsen(np.mean) level from level, stored by the same writer"),
    "xarray-multiscale": (run_xarray_multiscale, "xarray-multiscale multiscale(windowed_mean), same writer"),
    "ome-zarr": (run_ome_zarr, "ome-zarr-py write_image, scale_factors with local_mean"),
    "ngff-dask-image": (_ngff("DASK_IMAGE_GAUSSIAN"), "ngff-zarr to_multiscales(DASK_IMAGE_GAUSSIAN), same writer"),
    "ngff-itkwasm": (_ngff("ITKWASM_GAUSSIAN"), "ngff-zarr to_multiscales(ITKWASM_GAUSSIAN), same writer"),
}


def peak_rss():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


class TaskCounter:
    """A scheduler plugin counting the distinct tasks that reached memory."""

    def __init__(self):
        self.keys = set()
        self.name = "zempelc-bench-task-counter"

    def transition(self, key, start, finish, *args, **kwargs):
        if finish == "memory":
            self.keys.add(key)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=32768)
    parser.add_argument("--chunk", type=int, default=4096)
    parser.add_argument("--levels", type=int, default=6)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--methods", default=",".join(METHODS))
    parser.add_argument("--scratch", default=None, help="folder for the input and outputs (default: a temporary one)")
    parser.add_argument("--compressor", choices=sorted(COMPRESSORS), default="auto",
                        help="of the input and the outputs: Zarr's default (zstd) or none (the pyramids' own cost)")
    parser.add_argument("--tiff", action="store_true",
                        help="read the input from a tiled TIFF through tifffile's Zarr store instead")
    parser.add_argument("--stack", type=int, default=0, metavar="Z",
                        help="a Z x SIZE x SIZE stack, chunks 1 x CHUNK x CHUNK (zempelc and coarsen)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of each method at each worker count: the fastest wall time, the largest peak RSS")
    parser.add_argument("--malloc", choices=("nanny", "glibc"), default="nanny",
                        help="workers with the nanny's MALLOC_TRIM_THRESHOLD_ (distributed's default: every large "
                             "buffer a fresh mapping, its pages faulted in again) or glibc's own settings")
    args = parser.parse_args()
    ARGS.compressor, ARGS.stack = args.compressor, args.stack

    import dask
    from distributed import Client, LocalCluster

    if args.malloc == "glibc":
        environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ"))
        environ.pop("MALLOC_TRIM_THRESHOLD_", None)
        dask.config.set({"distributed.nanny.pre-spawn-environ": environ})
    from distributed.diagnostics.plugin import SchedulerPlugin

    scratch = args.scratch or tempfile.mkdtemp(prefix="zempelc-dask-bench-")
    os.makedirs(scratch, exist_ok=True)
    source = os.path.join(scratch, "in.zarr")
    started = time.perf_counter()
    make_input(source, args.size, args.chunk)
    print("input %s%d x %d uint8, chunks %d: made in %.1f s" % ("%d x " % args.stack if args.stack else "", args.size,
                                                              args.size, args.chunk, time.perf_counter() - started),
          file=sys.stderr)
    if args.tiff:
        started = time.perf_counter()
        make_tiff(os.path.join(scratch, "in.tif"), source, args.chunk)
        print("the same as a tiled TIFF in %.1f s" % (time.perf_counter() - started), file=sys.stderr)
    counts = [int(w) for w in args.workers.split(",")]
    methods = [m for m in args.methods.split(",") if m]
    def one_run(method, workers):
        """(wall, peak RSS, above idle, tasks) of one run on a fresh cluster, or None if it does not import."""
        run, _ = METHODS[method]
        out = os.path.join(scratch, "out-%s.zarr" % method)
        shutil.rmtree(out, ignore_errors=True)
        # A fresh cluster for every run: the workers' peak RSS is this run's.
        with LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                          memory_limit=0, silence_logs=50) as cluster, Client(cluster) as client:
            counter = type("Counter", (TaskCounter, SchedulerPlugin), {})()
            cluster.scheduler.add_plugin(counter, name=counter.name)
            if args.tiff:
                import zempelc.dask as zd

                x = zd.open_input(os.path.join(scratch, "in.tif"), chunks=args.chunk)
            else:
                x = da.from_zarr(source)
            idle = max(client.run(peak_rss).values())
            began = time.perf_counter()
            try:
                run(x, out, args.levels)
            except ImportError as error:
                print("%s left out: %s" % (method, error), file=sys.stderr)
                return None
            wall = time.perf_counter() - began
            rss = max(client.run(peak_rss).values())
        shutil.rmtree(out, ignore_errors=True)
        print("%-18s %d workers: %7.2f s, peak RSS %6.0f MiB (%6.0f above idle), %6d tasks"
              % (method, workers, wall, rss / 2**20, (rss - idle) / 2**20, len(counter.keys)), file=sys.stderr)
        return wall, rss, rss - idle, len(counter.keys)

    rows = []
    for workers in counts:
        # Repeats take turns between the methods, so a change in the machine's load reaches them all.
        runs = {}
        for _ in range(args.repeat):
            for method in methods:
                result = one_run(method, workers)
                if result is not None:
                    runs.setdefault(method, []).append(result)
        for method, results in runs.items():
            rows.append((method, workers, min(r[0] for r in results), max(r[1] for r in results),
                         max(r[2] for r in results), results[0][3]))
    single = {m: w for m, n, w, _, _, _ in rows if n == 1}
    print("| method | workers | wall (s) | efficiency | peak RSS / worker (MiB) | above idle (MiB) | tasks |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for method, workers, wall, rss, above, tasks in rows:
        efficiency = "%.2f" % (single[method] / (workers * wall)) if method in single else "-"
        print("| %s | %d | %.2f | %s | %.0f | %.0f | %d |" % (method, workers, wall, efficiency, rss / 2**20,
                                                             above / 2**20, tasks))
    for workers in counts:
        ours = [r for r in rows if r[1] == workers and r[0] == "zempelc"]
        peers = [r for r in rows if r[1] == workers and r[0] != "zempelc"]
        if ours and peers:
            fastest = min(peers, key=lambda r: r[2])
            print("%d workers: the fastest peer (%s) takes %.2f times zempelc's wall time; zempelc's peak RSS is %.2f "
                  "of its (%.2f above idle)" % (workers, fastest[0], fastest[2] / ours[0][2], ours[0][3] / fastest[3],
                                                ours[0][4] / max(fastest[4], 1)))
    if not args.scratch:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
