// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FailingGridFiles.cpp
/// @brief Cache files with a grid record that does not decode.
#include "tests/support/FailingGridFiles.h"

#include <utility>
#include <vector>

namespace trxtest {

namespace {

// A channel of one constant zone of `count` floats, stored as written.
UlvGridChannel constantGrid(int32_t channel, int count)
{
    // Each channel built here stores its values as written (GridForm::Stored) in one constant zone
    // of 1.0f, so a failure can come only from the zone's length, never from its values.
    UlvGridChannel grid;
    grid.channel = channel;
    grid.form = GridForm::Stored;
    grid.stored = constantZone(count, 1.0f);
    return grid;
}

} // namespace

UlvFrame failingGridFrame(FailingGrid failing, int side, int particles)
{
    // The full voxel count, side cubed: side 4 gives 64, so a record of 63 values is one short.
    const int n = side * side * side;
    UlvFrame f;
    f.writeGrid = true;
    f.nx = f.ny = f.nz = side;
    switch (failing) {
    case FailingGrid::Smoke:
        // Smoke is the only grid record of the frame, and it gives n - 1 values.
        f.grids.push_back(constantGrid(2, n - 1));
        break;
    case FailingGrid::VelocityX:
        // Channel 4 alone is short; channels 5 and 6 carry all n values, so a test can see that
        // only the x component fails.
        f.grids.push_back(constantGrid(4, n - 1));
        f.grids.push_back(constantGrid(5, n));
        f.grids.push_back(constantGrid(6, n));
        break;
    case FailingGrid::PackedColour: {
        UlvGridChannel colour;
        colour.channel = kPackedColourChannel;
        // One packed word fewer than the voxels, each word 0x00ffffff.
        colour.packed.assign(static_cast<size_t>(n - 1), 0x00ffffffu);
        f.grids.push_back(std::move(colour));
        break;
    }
    }
    // With no particles, the frame holds grid records only and no particle chunk.
    if (particles > 0) {
        UlvParticleGroup g;
        g.name = "v";
        g.count = particles;
        g.flags = 0x30000;
        UlvParticleChannel positions = makeParticleChannel(0, {}, 2);
        // Three floats per particle, its x, y and z, all 1.5 in one constant zone: 2 particles
        // give 6 floats.
        positions.stored = constantZone(3 * particles, 1.5f);
        g.channels.push_back(std::move(positions));
        // The single group is moved in, so g must not be used after this.
        f.compressedGroups = std::vector<UlvParticleGroup>{std::move(g)};
    }
    return f;
}

} // namespace trxtest
