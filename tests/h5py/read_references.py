#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""h5py reads the references that kovix writes.

    read_references.py WRITER old|converted FOLDER

Makes a file of datasets with h5py, has WRITER (kovix_h5py_writer) add
references of the older kinds to it in the given way, and reads every one
back with h5py: each region's elements against numpy's slice of the array
written, its selection's bounds against the block asked for, and each
object's name against h5py's own walk of the group.
"""
import os
import subprocess
import sys

import h5py
import numpy as np

writer, mode, folder = sys.argv[1:4]
name = os.path.join(folder, "h5py-%s.h5" % mode)

# Distinct values everywhere, so that a region of the wrong place cannot
# read as the right one.
arrays = {
    "/data/grid": (np.arange(6 * 7, dtype=np.int32) * 3 - 20).reshape(6, 7),
    "/data/cube": np.linspace(-1.5, 2.5, 3 * 4 * 5).reshape(3, 4, 5),
    "/data/line": np.arange(10, 0, -1, dtype=np.int16),
    "/data/sub/inner": (np.arange(4 * 3, dtype=np.uint8) + 200).reshape(4, 3),
}
# (path, first corner, last corner), both inclusive.
blocks = [
    ("/data/grid", (1, 2), (3, 5)),
    ("/data/grid", (0, 0), (0, 0)),      # one element
    ("/data/grid", (0, 0), (5, 6)),      # the whole extent
    ("/data/grid", (5, 6), (5, 6)),      # the last element
    ("/data/cube", (1, 0, 2), (2, 3, 4)),
    ("/data/line", (4,), (9,)),
    ("/data/sub/inner", (2, 1), (3, 2)),  # in a nested group
]

with h5py.File(name, "w") as f:
    for path, values in arrays.items():
        f[path] = values
args = [writer, mode, name, "/data"]
for path, first, last in blocks:
    args += [path] + [str(c) for c in first + last]
subprocess.run(args, check=True)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


with h5py.File(name, "r") as f:
    regions = f["/regions"]
    check(regions.dtype == h5py.regionref_dtype, "/regions is not of region references: %s" % regions.dtype)
    refs = regions[()]
    check(len(refs) == len(blocks), "/regions holds %d references, not %d" % (len(refs), len(blocks)))
    for (path, first, last), ref in zip(blocks, refs):
        target = f[ref]
        what = "%s %s-%s" % (path, first, last)
        check(target.name == path, "%s: the reference names %s" % (what, target.name))
        got = target[ref].ravel()  # h5py gives a block's elements flat, in row-major order
        want = arrays[path][tuple(slice(a, b + 1) for a, b in zip(first, last))].ravel()
        check(got.dtype == want.dtype and np.array_equal(got, want),
              "%s: read %r, not %r" % (what, got, want))
        bounds = h5py.h5r.get_region(ref, target.id).get_select_bounds()
        check(bounds == (first, last), "%s: selects %s" % (what, bounds))

    datasets, objects = [], []

    def walk(n, obj):
        objects.append("/data/" + n)
        if isinstance(obj, h5py.Dataset):
            datasets.append("/data/" + n)

    f["/data"].visititems(walk)
    check(f["/all"].dtype == h5py.regionref_dtype, "/all is not of region references")
    whole = []
    for ref in f["/all"][()]:
        target = f[ref]
        whole.append(target.name)
        check(np.array_equal(target[ref].ravel(), target[()].ravel()), "/all: %s is not selected whole" % target.name)
    check(sorted(whole) == sorted(datasets), "/all names %s, not %s" % (whole, datasets))
    check(f["/objects"].dtype == h5py.ref_dtype, "/objects is not of object references")
    named = [f[ref].name for ref in f["/objects"][()]]
    check(sorted(named) == sorted(objects), "/objects names %s, not %s" % (named, objects))

for failure in failures:
    print("h5py (%s): %s" % (mode, failure))
print("h5py %s, HDF5 %s: %d regions, %d datasets, %d objects read; %d faults"
      % (h5py.version.version, h5py.version.hdf5_version, len(blocks), len(datasets), len(objects), len(failures)))
sys.exit(1 if failures else 0)
