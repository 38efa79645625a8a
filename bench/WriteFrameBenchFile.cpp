// SPDX-License-Identifier: Apache-2.0
/// @file bench/WriteFrameBenchFile.cpp
/// @brief Writes the cache file of the SDK frame benchmark: one 256^3 frame
///        with six coded grid channels (temperature, smoke, velocity, fuel).
///
/// A program of its own, run by the build: the benchmark links only the SDK.
#include "tests/support/UlvWriter.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    constexpr int kSide = 256;
    constexpr size_t kVoxels = size_t{kSide} * kSide * kSide;
    // Slow waves with 2% noise, 16 bits and one difference pass, in zones of
    // 64K floats: the tree form with hundreds of symbols, like a simulation.
    trxtest::ZoneParams params;
    params.bits = 16;
    params.passes = 1;

    trxtest::UlvFrame frame;
    frame.writeGrid = true;
    frame.nx = frame.ny = frame.nz = kSide;
    frame.frameNumber = 1;
    uint32_t seed = 21;
    for (int channel : {1, 2, 4, 5, 6, 10}) {
        trxtest::UlvGridChannel grid;
        grid.channel = channel;
        grid.values = trxtest::smoothValues(kVoxels, seed++);
        const std::vector<float> noise = trxtest::noiseValues(kVoxels, seed++);
        for (size_t i = 0; i < kVoxels; ++i) grid.values[i] += 0.02f * noise[i];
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
