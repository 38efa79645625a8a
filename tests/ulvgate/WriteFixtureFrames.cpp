// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/WriteFixtureFrames.cpp
/// @brief Writes the cache files of the SDK's host tests into a folder.
///
/// A program of its own, run before the host tests: the host tests link only
/// the SDK, and the writer needs the library's encoder.
#include "tests/support/UlvWriter.h"
#include "tests/ulvgate/FixtureFrames.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ulvgatetest;

// Fills an nx by ny by nz grid with fixtureValue plus `offset`, x varying fastest, then y, then z;
// with nx 4 and ny 3, voxel (1, 2, 1) lands at 1 + 4 * (2 + 3 * 1) = 21. The size_t casts keep the
// index products out of int arithmetic.
std::vector<float> channelValues(int channel, float offset, int nx, int ny, int nz)
{
    std::vector<float> values(static_cast<size_t>(nx) * ny * nz);
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                values[x + static_cast<size_t>(nx) * (y + static_cast<size_t>(ny) * z)] =
                    fixtureValue(channel, x, y, z) + offset;
            }
        }
    }
    return values;
}

// One channel over the kNx by kNy by kNz grid, in the form given, with every value raised by
// `offset`.
trxtest::UlvGridChannel grid(int channel, trxtest::GridForm form, float offset)
{
    trxtest::UlvGridChannel g;
    g.channel = channel;
    g.values = channelValues(channel, offset, kNx, kNy, kNz);
    g.form = form;
    g.zoneSize = 1024;  // many zones: the decoder splits them over threads
    return g;
}

// A cube of kSharedSide voxels a side holding each of kSharedChannels, cut into kSharedZones
// zones; the voxel order matches the one expectChannel in the shared-pool test reads back.
trxtest::UlvFrame sharedFrame()
{
    trxtest::UlvFrame f;
    f.writeGrid = true;
    f.nx = f.ny = f.nz = kSharedSide;
    f.frameNumber = 1;
    for (int channel : kSharedChannels) {
        trxtest::UlvGridChannel g;
        g.channel = channel;
        g.values = channelValues(channel, 0.0f, kSharedSide, kSharedSide, kSharedSide);
        g.zoneSize = kSharedVoxels / kSharedZones;
        f.grids.push_back(std::move(g));
    }
    return f;
}

// The raw channel, every coded channel and one particle group of positions (channel 0), velocities
// (channel 1) and ids; `offset` shifts only the grid values, so the two reload frames differ by
// kReloadOffset in every voxel.
trxtest::UlvFrame gridFrame(float offset)
{
    trxtest::UlvFrame f;
    f.writeGrid = true;
    f.nx = kNx;
    f.ny = kNy;
    f.nz = kNz;
    f.frameNumber = 1;
    f.transform = trxtest::Matrix12{0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1, 2, 3};
    f.grids.push_back(grid(kRawChannel, trxtest::GridForm::Raw, offset));
    for (int channel : kCodedChannels) {
        f.grids.push_back(grid(channel, trxtest::GridForm::Coded, offset));
    }

    trxtest::UlvParticleGroup group;
    group.name = kGroupName;
    group.count = kParticles;
    group.channels.push_back(trxtest::makeParticleChannel(
        0, trxtest::floatWords({std::begin(kPositions), std::end(kPositions)})));
    group.channels.push_back(trxtest::makeParticleChannel(
        1, trxtest::floatWords({std::begin(kVelocities), std::end(kVelocities)})));
    group.ids = std::vector<int64_t>(std::begin(kParticleIds), std::end(kParticleIds));
    trxtest::UlvParticleSection section;
    section.groups.push_back(group);
    f.particleSections.push_back(section);
    return f;
}

// Prints the path to stderr and returns false when the file cannot be written.
bool write(const std::string& folder, const char* name, const trxtest::UlvFrame& frame)
{
    const std::string path = folder + "/" + name;
    if (trxtest::writeUlvFile(path, frame)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks wrong usage, apart from 1 for a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The && chain stops at the first file that fails, so the files after it are not written.
    const bool ok = write(folder, kGridFrame, gridFrame(0.0f)) &&
                    write(folder, kReloadFrameA, gridFrame(0.0f)) &&
                    write(folder, kReloadFrameB, gridFrame(kReloadOffset)) &&
                    write(folder, kSharedFrame, sharedFrame());
    return ok ? 0 : 1;
}
