#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Reads the file that write_check_vdb wrote with OpenVDB's Python module and
checks it: the grid names in file order, the file metadata, every voxel of
every grid (active, bit-exact value) and the transform.

Run with Debian's /usr/bin/python3, the interpreter pyopenvdb is built for.
"""
import struct
import sys

import numpy as np
import pyopenvdb as vdb

NX, NY, NZ = 11, 7, 5
GRIDS = [("Smoke_trx", 2), ("Temperature_trx", 1), ("Fuel_trx", 10),
         ("VelocityX_trx", 4), ("VelocityY_trx", 5), ("VelocityZ_trx", 6),
         ("ColorR_trx", 7), ("ColorG_trx", 8), ("ColorB_trx", 9)]


def expected_values(channel):
    """The channel's voxels as write_check_vdb fills them, indexed [x][y][z]."""
    x, y, z = np.meshgrid(np.arange(NX), np.arange(NY), np.arange(NZ), indexing="ij")
    values = (channel * 100000 + x + 100 * y + 10000 * z).astype(np.float32)
    if channel == 1:
        values[:] = 0.0
    if channel == 2:
        values[(x + y + z) % 3 == 0] = -0.0
    return values


def grid_names_in_file_order(path):
    """The grid names as the file stores them, read from its grid descriptors
    (the Python module lists grids by name, not in file order)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 8 + 4 + 4 + 4 + 1 + 36  # magic, versions, offsets flag, file id

    def i32():
        nonlocal pos
        value, = struct.unpack_from("<i", data, pos)
        pos += 4
        return value

    def text():
        nonlocal pos
        n = i32()
        value = data[pos:pos + n].decode()
        pos += n
        return value

    for _ in range(i32()):  # file metadata: name, type name, sized value
        text()
        text()
        size = i32()
        pos += size
    names = []
    for _ in range(i32()):
        names.append(text())
        text()  # grid type
        text()  # instance parent
        _, _, end = struct.unpack_from("<qqq", data, pos)
        pos = end
    return names


def main(path):
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    names = grid_names_in_file_order(path)
    check(names == [n for n, _ in GRIDS], f"grid order {names}")

    meta = vdb.readMetadata(path)
    check(meta == {"TarvelVDBVer": 0} and type(meta["TarvelVDBVer"]) is int, f"file metadata {meta}")

    grids, file_meta = vdb.readAll(path)
    check(file_meta == {"TarvelVDBVer": 0}, f"file metadata from readAll {file_meta}")
    by_name = {g.name: g for g in grids}
    check(sorted(by_name) == sorted(n for n, _ in GRIDS), f"grids {sorted(by_name)}")
    for name, channel in GRIDS:
        g = by_name.get(name)
        if g is None:
            continue
        check(isinstance(g, vdb.FloatGrid), f"{name}: not a float grid")
        check(g.background == 0.0, f"{name}: background {g.background}")
        check(g.activeVoxelCount() == NX * NY * NZ, f"{name}: {g.activeVoxelCount()} active voxels")
        check(g.evalActiveVoxelBoundingBox() == ((0, 0, 0), (NX - 1, NY - 1, NZ - 1)),
              f"{name}: active box {g.evalActiveVoxelBoundingBox()}")
        got = np.full((NX, NY, NZ), 1.0, np.float32)
        g.copyToArray(got, ijk=(0, 0, 0))
        want = expected_values(channel)
        bad = np.count_nonzero(got.view(np.uint32) != want.view(np.uint32))
        check(bad == 0, f"{name}: {bad} voxels differ")
        acc = g.getConstAccessor()
        inactive = sum(1 for x in range(NX) for y in range(NY) for z in range(NZ)
                       if not acc.isValueOn((x, y, z)))
        check(inactive == 0, f"{name}: {inactive} inactive voxels in the box")
        xf = g.transform
        check(xf.voxelSize() == (2.0, 2.0, 2.0), f"{name}: voxel size {xf.voxelSize()}")
        check(xf.indexToWorld((0, 0, 0)) == (-3.0, 4.0, -6.5), f"{name}: origin {xf.indexToWorld((0, 0, 0))}")
        check(xf.indexToWorld((1, 2, 3)) == (-1.0, 8.0, -0.5), f"{name}: (1,2,3) {xf.indexToWorld((1, 2, 3))}")

    for f in failures:
        print("FAIL:", f)
    print(f"pyopenvdb {vdb.LIBRARY_VERSION}: {len(GRIDS)} grids checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
