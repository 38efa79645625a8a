// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/WriteCheckVdb.cpp
/// @brief Writes the VDB file that check_vdb.py reads with OpenVDB's Python
///        module: a frame of 11 x 7 x 5 voxels with the nine exported channels
///        and more, voxel (x, y, z) of channel c holding
///        c * 100000 + x + 100 y + 10000 z, except for -0.0 in smoke where
///        x + y + z is a multiple of 3 and zeros everywhere in temperature; the
///        frame scales world positions by 0.5 and moves them by (1.5, -2, 3.25).
#include "gridshift/VdbExport.h"
#include "tests/support/DenseTestFrame.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.vdb\n", argv[0]);
        return 2;
    }
    trxtest::DenseTestFrame frame(11, 7, 5);
    for (int c : {2, 1, 10, 4, 5, 6, 7, 8, 9, 3, 14, 15}) {
        frame.fillChannel(c, [c](int x, int y, int z) {
            if (c == 1) return 0.0f;
            if (c == 2 && (x + y + z) % 3 == 0) return -0.0f;
            return static_cast<float>(c * 100000 + x + 100 * y + 10000 * z);
        });
    }
    frame.setTransform({0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1.5f, -2.0f, 3.25f});
    const int status = gridshift::writeVdbFile(argv[1], &frame);
    if (status != gridshift::kVdbExportOk) {
        std::fprintf(stderr, "writeVdbFile returned %d\n", status);
        return 1;
    }
    return 0;
}
