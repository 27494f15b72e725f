"""zempelc.dask on a real cluster: dask.distributed LocalCluster worker
processes on 127.0.0.1 running this interpreter. Results equal the
single-machine ones for 1, 2 and 4 workers, a worker killed in the middle
of a pyramid changes nothing, a bad argument fails at graph build and the
command writes the same store. Every wait is bounded."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
zarr = pytest.importorskip("zarr")
pytest.importorskip("ome_zarr")

import zempelc.dask as zd  # noqa: E402
from zempelc.dask import _core  # noqa: E402

WAIT = 60  # seconds any one result may take


def cluster(workers):
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                    dashboard_address=None, silence_logs=40)


def image():
    return np.random.default_rng(11).integers(0, 256, (2, 301, 437), dtype=np.uint8)


def jobs(x):
    """Operations and a pyramid whose chunk edges split blocks."""
    return [zd.average(x, (3, 2), offset=(1, 1), channels_last=False),
            zd.sample(x, 5, offset=(-2, 3), channels_last=False),
            zd.expand(x, (2, 3), channels_last=False),
            zd.transpose(x, channels_last=False)] + zd.pyramid(x, levels=5, offset=(1, 0), channels_last=False)


def slow(block, seconds):
    time.sleep(seconds)
    return block


@pytest.fixture(scope="module")
def expected():
    return dask.compute(*jobs(da.from_array(image(), chunks=(1, 61, 53))), scheduler="sync")


@pytest.mark.parametrize("workers", [1, 2, 4])
def test_workers_give_the_single_machine_result(workers, expected, tmp_path):
    x = da.from_array(image(), chunks=(1, 61, 53))
    with cluster(workers) as c, distributed.Client(c, timeout=WAIT) as client:
        futures = client.compute(jobs(x))
        for got, want in zip(client.gather(futures), expected):
            np.testing.assert_array_equal(got, want)
        zd.to_ome_zarr(zd.pyramid(x, levels=5, offset=(1, 0), channels_last=False), str(tmp_path / "p.zarr"),
                       chunks=64)
    data, _ = zd.read_ome_zarr(tmp_path / "p.zarr")
    for got, want in zip(data, expected[4:]):
        np.testing.assert_array_equal(np.asarray(got), want)


def test_a_worker_killed_mid_pyramid_changes_nothing(expected):
    x = da.from_array(image(), chunks=(1, 61, 53)).map_blocks(slow, 0.05, dtype=np.uint8)
    with cluster(2) as c, distributed.Client(c, timeout=WAIT) as client:
        futures = client.compute(zd.pyramid(x, levels=5, offset=(1, 0), channels_last=False))
        deadline = time.monotonic() + WAIT
        while not any(client.processing().values()) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)
        victim = sorted(client.run(os.getpid).items())[0][1]
        os.kill(victim, signal.SIGKILL)
        results = client.gather(futures)
        assert all(f.status == "finished" for f in futures)
        assert victim not in client.run(os.getpid).values()
    for got, want in zip(results, expected[4:]):
        np.testing.assert_array_equal(got, want)


def test_bad_input_fails_at_build_and_the_cluster_goes_on(tmp_path):
    x = da.from_array(image().astype(np.float32), chunks=(1, 61, 53))
    with cluster(1) as c, distributed.Client(c, timeout=WAIT) as client:
        with pytest.raises(TypeError):
            zd.pyramid(x, levels=3, channels_last=False)
        try:
            _core.call("average", image()[0], 0, (0, 0))
        except Exception as error:  # noqa: BLE001 - its type is what is compared
            refused = type(error)
        with pytest.raises(refused):
            zd.average(x.astype(np.uint8), 0, channels_last=False)
        assert client.submit(sum, [1, 2]).result(timeout=WAIT) == 3


def command(*args, timeout=WAIT):
    return subprocess.run([sys.executable, "-m", "zempelc.dask", *args], capture_output=True, text=True,
                          timeout=timeout)


def test_the_command_on_a_cluster_and_without_one(tmp_path, expected):
    z = zarr.create_array(str(tmp_path / "in.zarr"), shape=(301, 437), dtype=np.uint8, chunks=(61, 53))
    z[:] = image()[0]
    with cluster(2) as c:
        done = command("pyramid", str(tmp_path / "in.zarr"), str(tmp_path / "out.zarr"), "--levels", "4",
                       "--scheduler", c.scheduler_address)
        assert done.returncode == 0, done.stderr
    want = dask.compute(*zd.pyramid(da.from_array(image()[0], chunks=64), levels=4))
    data, metadata = zd.read_ome_zarr(tmp_path / "out.zarr")
    assert len(data) == 4
    for got, level in zip(data, want):
        np.testing.assert_array_equal(np.asarray(got), level)
    unreachable = command("pyramid", str(tmp_path / "in.zarr"), str(tmp_path / "no.zarr"), "--scheduler",
                          "tcp://127.0.0.1:9", "--timeout", "1")
    assert unreachable.returncode != 0 and "cannot reach the scheduler at tcp://127.0.0.1:9" in unreachable.stderr
    assert not os.path.exists(tmp_path / "no.zarr")
    missing = command("pyramid", str(tmp_path / "none.zarr"), str(tmp_path / "no.zarr"))
    assert missing.returncode != 0 and "none.zarr" in missing.stderr and "Traceback" not in missing.stderr
