// SPDX-License-Identifier: Apache-2.0
/// @file bench/WriteFrameBenchFile.cpp
/// @brief Writes the cache file of the SDK frame benchmark: one 256^3 frame
///        with six coded grid channels (temperature, smoke, velocity, fuel),
///        smooth smoke-like fields in zones of 64K floats.
///
/// A program of its own, run by the build: the benchmark links only the SDK.
#include "tests/support/SimulatedField.h"
#include "tests/support/UlvWriter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    constexpr int kSide = 256;
    // Smoke-like fields as a simulator writes them (soft blobs over gentle
    // gradients, little noise), 16 bits and two difference passes, in zones of
    // 64K floats (256 per channel) as a cache writer stores them for parallel
    // decoding.
    trxtest::ZoneParams params;
    params.bits = 16;
    params.passes = 2;

    trxtest::UlvFrame frame;
    frame.writeGrid = true;
    frame.nx = frame.ny = frame.nz = kSide;
    frame.frameNumber = 1;
    uint32_t seed = 21;
    for (int channel : {1, 2, 4, 5, 6, 10}) {
        trxtest::UlvGridChannel grid;
        grid.channel = channel;
        grid.values = trxtest::simulatedField(kSide, kSide, kSide, trxtest::smokeFrameChannel(channel), seed++);
        grid.params = params;
        grid.zoneSize = 1 << 16;
        frame.grids.push_back(std::move(grid));
    }
    if (!trxtest::writeUlvFile(argv[1], frame)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
