"""python -m zempelc.dask pyramid IN OUT.zarr [--levels N] [--method average|sample]
[--scheduler ADDRESS | --workers N]: a Zarr array or tiled TIFF to an OME-Zarr pyramid."""

import argparse
import sys


def _parser():
    parser = argparse.ArgumentParser(prog="python -m zempelc.dask",
                                     description="zempelc pyramids on Dask, written as OME-Zarr multiscales.")
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("pyramid", help="a Zarr array or tiled TIFF to an OME-Zarr pyramid")
    p.add_argument("input", metavar="IN", help="a Zarr array or group (its array \"0\"), or a .tif/.tiff file")
    p.add_argument("output", metavar="OUT.zarr", help="the OME-Zarr store to write (replaced when it exists)")
    p.add_argument("--levels", type=int, default=None,
                   help="levels, the full size included (default: down to one that fits in 256 x 256)")
    p.add_argument("--method", choices=("average", "sample"), default="average",
                   help="2 x 2 truncated means (uint8) or one pixel a block (uint8, uint16)")
    p.add_argument("--version", choices=("0.5", "0.4"), default="0.5",
                   help="OME-Zarr 0.5 on Zarr v3 (default) or 0.4 on Zarr v2")
    p.add_argument("--chunks", type=int, default=None, help="rows and columns of the stored chunks")
    p.add_argument("--axes", default=None, help="the input's axes, e.g. zyx or tcyx (default by dimensions)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a dask.distributed scheduler, e.g. tcp://host:8786")
    where.add_argument("--workers", type=int, metavar="N",
                       help="a local cluster of N worker processes (one thread each) on 127.0.0.1, "
                            "with glibc's own malloc trimming")
    p.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for the scheduler (default 10)")
    return parser


def _client(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        try:
            return Client(args.scheduler, timeout=args.timeout)
        except (OSError, TimeoutError, ValueError) as error:
            raise SystemExit("python -m zempelc.dask: cannot reach the scheduler at %s: %s"
                             % (args.scheduler, error or type(error).__name__)) from None
    if args.workers < 1:
        raise SystemExit("python -m zempelc.dask: --workers must be 1 or more, not %d" % args.workers)
    import dask

    # distributed starts workers with MALLOC_TRIM_THRESHOLD_=65536, so every
    # chunk-sized buffer is mapped afresh and its pages fault in again: about
    # half of a one-worker pyramid's time. This command's workers keep glibc's
    # own threshold; their memory stays within a few chunks all the same.
    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address=None)
    return Client(cluster)


def main(argv=None):
    args = _parser().parse_args(argv)
    from . import open_input, pyramid, to_ome_zarr

    try:
        x = open_input(args.input)
        layout = args.axes.lower() if args.axes else None
        channels_last = layout is None and x.ndim == 3 and x.shape[2] <= 4
        levels = pyramid(x, levels=args.levels, method=args.method, channels_last=channels_last)
    except (OSError, TypeError, ValueError) as error:
        raise SystemExit("python -m zempelc.dask: %s: %s" % (args.input, error)) from None
    client = _client(args) if args.scheduler or args.workers else None
    try:
        to_ome_zarr(levels, args.output, version=args.version, chunks=args.chunks, axes=layout,
                    channels_last=channels_last, progress=True)
    finally:
        if client is not None:
            cluster = client.cluster
            client.close()
            if cluster is not None:
                cluster.close()
    shapes = ", ".join("x".join(map(str, level.shape)) for level in levels)
    print("%s: %d levels (%s)" % (args.output, len(levels), shapes), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
