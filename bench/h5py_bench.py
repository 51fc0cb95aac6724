#!/usr/bin/python3
"""Workloads 1, m1, 4, 5 and 7 of kovix_bench done the way a Python user does them
with h5py and numpy, on files of the same layout and size.

    h5py_bench.py [--scale X] [--reps N] [--records FILE] [--dir DIR]

Prints one table per workload; with --records, appends lines in kovix_bench's
record format (variant "h5py") for bench/run to merge.
"""
import argparse
import math
import os
import re
import shutil
import statistics
import tempfile
import time

import h5py
import numpy as np

GRID = 1024
SIDE = 8


def rss_kib(field="VmRSS"):
    with open("/proc/self/status") as f:
        return int(re.search(field + r":\s+(\d+)", f.read()).group(1))


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def corners(i, side=SIDE):
    return (37 * i) % (GRID - side), (101 * i) % (GRID - side)


def grid_values(rows, cols):
    return np.arange(rows * cols, dtype=np.int32).reshape(rows, cols)


def measure(body, reps, before=None):
    times, walls, peak = [], [], 0
    for _ in range(reps):
        if before:
            before()
        reset_peak()
        base = rss_kib()
        w0, t0 = time.perf_counter(), time.process_time()
        body()
        times.append(time.process_time() - t0)
        walls.append(time.perf_counter() - w0)
        peak = max(peak, rss_kib("VmHWM") - base)
    return statistics.median(times), min(times), peak, statistics.median(walls)


class Report:
    def __init__(self, records):
        self.records = records

    def add(self, wid, title, units, unit, data_bytes, timing, reps):
        med, lo, peak, wall = timing
        if unit == "byte":
            per = "%8.2f GB/s" % (units / med / 1e9)
        else:
            per = "%9.3f us" % (med / units * 1e6)
        print("\nWorkload %s (h5py): %s" % (wid, title))
        print("  median cpu %10.3f ms   min cpu %10.3f ms   median wall %10.3f ms   per %s %s"
              "   peak %d KiB" % (med * 1e3, lo * 1e3, wall * 1e3, unit, per, peak))
        if self.records:
            with open(self.records, "a") as f:
                f.write("R\t%s\th5py\t%.9g\t%.9g\t%s\t%d\t%d\t%d\t%s\t%.9g\t%.9g\n"
                        % (wid, med, units, unit, peak, data_bytes, reps, title, wall, lo))


def read_refs(d, scale, reps, rep, grids=1):
    """1 (one grid) and m1 (ten): reference i into grid i mod grids, read one
    by one as a Python user does."""
    n = max(1, round(20000 * scale))
    name = os.path.join(d, "py_read_refs_%d.h5" % grids)
    with h5py.File(name, "w") as f:
        sets = [f.create_dataset("data" if grids == 1 else "g%d" % k, data=grid_values(GRID, GRID))
                for k in range(grids)]
        refs = []
        for i in range(n):
            r, c = corners(i)
            refs.append(sets[i % grids].regionref[r:r + SIDE, c:c + SIDE])
    f = h5py.File(name, "r")
    out = np.zeros(n * SIDE * SIDE, np.int32)

    def body():
        off = 0
        for ref in refs:
            block = f[ref][ref]
            out[off:off + block.size] = block.ravel()
            off += block.size

    timing = measure(body, reps)
    grid = grid_values(GRID, GRID)
    for i in (0, n // 2, n - 1):
        r, c = corners(i)
        assert np.array_equal(out[i * 64:(i + 1) * 64], grid[r:r + SIDE, c:c + SIDE].ravel())
    f.close()
    if grids == 1:
        rep.add("1", "reading %d one-block references" % n, n, "ref", out.nbytes, timing, reps)
    else:
        rep.add("m1", "reading %d references of %d datasets" % (n, grids), n, "ref", out.nbytes,
                timing, reps)

def ref_to_all(d, scale, reps, rep):
    n = max(100, round(10000 * scale))
    per_leaf = (n + 99) // 100
    name = os.path.join(d, "py_tree.h5")
    with h5py.File(name, "w") as f:
        for i in range(10):
            for j in range(10):
                g = f.create_group("tree/g%02d/g%02d" % (i, j))
                for k in range(per_leaf):
                    g.create_dataset("d%05d" % k, (4,), "<i4")
        f.create_group("refs")
    f = h5py.File(name, "r+")
    datasets = per_leaf * 100
    for wid, region in (("4r", True), ("4o", False)):
        serial = [0]

        def body():
            found = []

            def visit(_, obj):
                if region:
                    if isinstance(obj, h5py.Dataset):
                        found.append(obj.regionref[...])
                else:
                    found.append(obj.ref)

            f["tree"].visititems(visit)
            dtype = h5py.regionref_dtype if region else h5py.ref_dtype
            refs = np.empty(len(found), dtype=dtype)
            refs[:] = found
            f.create_dataset("refs/%s%d" % (wid, serial[0]), data=refs)
            serial[0] += 1

        timing = measure(body, reps)
        links = datasets if region else datasets + 110
        assert f["refs/%s0" % wid].shape == (links,)
        kind = "region" if region else "object"
        rep.add(wid, "%s references to all %d datasets of a nested group tree" % (kind, datasets),
                links, "link", links * (12 if region else 8), timing, reps)
    f.close()


OFFSETS = (0, 3, 5, 7)
LENGTHS = (3, 2, 2, 1)


def bitfield(d, scale, reps, rep):
    m = max(4096, round(64 * 1024 * 1024 * scale))
    name = os.path.join(d, "py_bitfield.h5")
    x = (np.arange(m, dtype=np.uint64) * 2654435761) >> np.uint64(13)
    data = (x & np.uint64(0xff)).astype(np.uint8)
    with h5py.File(name, "w") as f:
        f.create_dataset("bytes", data=data)
    f = h5py.File(name, "r")
    dset = f["bytes"]
    out = np.empty((m, len(OFFSETS)), np.int32)
    out.fill(0)  # the caller's output, touched once so no run pays its page faults

    def body():
        b = dset[()]
        for j, (o, w) in enumerate(zip(OFFSETS, LENGTHS)):
            out[:, j] = (b >> o) & ((1 << w) - 1)

    timing = measure(body, reps)
    assert out[0, 0] == (int(data[0]) & 7) and out[-1, 3] == (int(data[-1]) >> 7) & 1
    f.close()
    rep.add("5", "bit fields of %d MiB, 4 fields" % (m >> 20), m, "byte", out.nbytes,
            timing, reps)


def path_copy(d, scale, reps, rep):
    side = max(8, round(2000 * math.sqrt(scale)))
    src = os.path.join(d, "py_copy_src.h5")
    dst = os.path.join(d, "py_copy_dst.h5")
    with h5py.File(src, "w") as f:
        f.create_dataset("data", data=grid_values(side + 16, side + 16))

    def before():
        if os.path.exists(dst):
            os.unlink(dst)

    def body():
        with h5py.File(src, "r") as f:
            block = f["data"][8:8 + side, 8:8 + side]
        with h5py.File(dst, "a") as g:
            g.create_dataset("copy", data=block)

    timing = measure(body, reps, before)
    with h5py.File(dst, "r") as g:
        assert g["copy"].shape == (side, side) and g["copy"][0, 0] == 8 * (side + 16) + 8
    rep.add("7", "copying a %dx%d block between files by path" % (side, side), 1, "copy",
            side * side * 4, timing, reps)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--scale", type=float, default=0.1)
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--records")
    p.add_argument("--dir")
    p.add_argument("--only", default="1,m1,4,5,7")
    a = p.parse_args()
    d = a.dir or tempfile.mkdtemp(prefix="kovix_h5py.")
    rep = Report(a.records)
    print("h5py_bench: h5py %s, numpy %s, HDF5 %s, scale %g, %d repetitions"
          % (h5py.__version__, np.__version__, h5py.version.hdf5_version, a.scale, a.reps))
    work = {"1": read_refs, "m1": lambda *a: read_refs(*a, grids=10), "4": ref_to_all,
            "5": bitfield, "7": path_copy}
    try:
        for wid in a.only.split(","):
            work[wid](d, a.scale, a.reps, rep)
    finally:
        if not a.dir:
            shutil.rmtree(d)


if __name__ == "__main__":
    main()
