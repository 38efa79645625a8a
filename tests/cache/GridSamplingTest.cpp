// SPDX-License-Identifier: Apache-2.0
// Trilinear sampling of grid channels at a point in voxel-index space.
#include "cache/TarvelFrameData.h"

#include "cache/GridSampling.h"
#include "cache/SdkEntries.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

void setResolution(TarvelFrameData& frame, int nx, int ny, int nz)
{
    frame.resolution[0] = nx;
    frame.resolution[1] = ny;
    frame.resolution[2] = nz;
}

TEST(GridSampling, Table)
{
    TarvelFrameData frame;
    setResolution(frame, 2, 2, 2);
    trxtest::putGrid(frame, 4, {0, 1, 2, 3, 4, 5, 6, 7});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float p[3];
        float expected;
    };
    const Case cases[] = {
        {"centre", {0.5f, 0.5f, 0.5f}, 3.5f},
        {"corner 0", {0, 0, 0}, 0.0f},
        {"corner 7", {1, 1, 1}, 7.0f},
        {"below x clamps", {-3, 0, 0}, 0.0f},
        {"beyond clamps", {5, 5, 5}, 7.0f},
        {"along x", {0.25f, 0, 0}, 0.25f},
        {"along z", {0, 0, 0.5f}, 2.0f},
        {"NaN moves to 0", {nan, 1, 0}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out = -1.0f;
        EXPECT_EQ(frame.sampleGridChannels(c.p, 4, 1, &out), 1);
        EXPECT_FLOAT_EQ(out, c.expected);
    }
}

TEST(GridSampling, SingleVoxelGivesItsValueEverywhere)
{
    TarvelFrameData frame;
    setResolution(frame, 1, 1, 1);
    trxtest::putGrid(frame, 4, {2.5f});
    for (float p : {-10.0f, 0.0f, 0.3f, 99.0f}) {
        const float pos[3] = {p, p, p};
        float out = 0.0f;
        EXPECT_EQ(frame.sampleGridChannels(pos, 4, 1, &out), 1);
        EXPECT_EQ(out, 2.5f);
    }
}

TEST(GridSampling, AbsentChannels)
{
    TarvelFrameData frame;
    setResolution(frame, 1, 1, 1);
    trxtest::putGrid(frame, 5, {2.0f});
    const float pos[3] = {0, 0, 0};
    // First channel absent: 0 and zeros, though a later one is present.
    float out[3] = {9, 9, 9};
    EXPECT_EQ(frame.sampleGridChannels(pos, 4, 3, out), 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    // First present, a later one absent: that output keeps its content.
    float later[2] = {9, 9};
    EXPECT_EQ(frame.sampleGridChannels(pos, 5, 2, later), 1);
    EXPECT_EQ(later[0], 2.0f);
    EXPECT_EQ(later[1], 9.0f);
}

TEST(GridSampling, ZeroDimensionGivesZeros)
{
    TarvelFrameData frame;
    setResolution(frame, 0, 4, 4);
    ASSERT_TRUE(frame.channels[4].allocateGrid(frame.resolution, 0));
    const float pos[3] = {1, 1, 1};
    float out[2] = {9, 9};
    EXPECT_EQ(frame.sampleGridChannels(pos, 4, 2, out), 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(GridSampling, SlotsWithoutDimensionsWriteNothing)
{
    ChannelSlot slots[2];
    const float pos[3] = {0, 0, 0};
    float out[2] = {9, 9};
    sampleChannels(slots, pos, out, 2);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[1], 9.0f);
}

// The smallest axis on which float(n - 1) rounds up to n: 2^24 + 3 lies
// halfway between two floats and rounds to the even one, 2^24 + 4.
constexpr int kRoundingAxis = (1 << 24) + 4;

// Every coordinate lands in a cell inside the axis, with i1 the next voxel
// below the last one and the fraction that the coordinate leaves, on axes
// up to INT_MAX voxels.
TEST(GridSampling, AxisCellLiesInsideTheAxis)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float p;
        int n;
        int i0, i1;
        float f;
    };
    const Case cases[] = {
        {"beyond a 2^24+4 axis", 1e9f, kRoundingAxis, kRoundingAxis - 1, kRoundingAxis - 1, 0.0f},
        {"2^24+3 as a float (2^24+4)", static_cast<float>(kRoundingAxis - 1), kRoundingAxis, kRoundingAxis - 1,
         kRoundingAxis - 1, 0.0f},
        {"one below the last voxel", static_cast<float>(kRoundingAxis - 2), kRoundingAxis, kRoundingAxis - 2,
         kRoundingAxis - 1, 0.0f},
        {"+inf", inf, kRoundingAxis, kRoundingAxis - 1, kRoundingAxis - 1, 0.0f},
        {"largest float", std::numeric_limits<float>::max(), kRoundingAxis, kRoundingAxis - 1, kRoundingAxis - 1, 0.0f},
        {"NaN", nan, kRoundingAxis, 0, 1, 0.0f},
        {"-inf", -inf, kRoundingAxis, 0, 1, 0.0f},
        {"negative", -1e9f, kRoundingAxis, 0, 1, 0.0f},
        {"inside, a fraction", 1000.25f, kRoundingAxis, 1000, 1001, 0.25f},
        {"2^31 on an INT_MAX axis", 2147483648.0f, INT_MAX, INT_MAX - 1, INT_MAX - 1, 0.0f},
        {"+inf on an INT_MAX axis", inf, INT_MAX, INT_MAX - 1, INT_MAX - 1, 0.0f},
        {"2^31 - 128 on an INT_MAX axis", 2147483520.0f, INT_MAX, 2147483520, 2147483521, 0.0f},
        {"one voxel", 1e9f, 1, 0, 0, 0.0f},
        {"one voxel, NaN", nan, 1, 0, 0, 0.0f},
        {"two voxels, 0.5", 0.5f, 2, 0, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::AxisCell cell = detail::axisCell(c.p, c.n);
        EXPECT_EQ(cell.i0, c.i0);
        EXPECT_EQ(cell.i1, c.i1);
        EXPECT_EQ(cell.f, c.f);
    }
}

// A channel of 2^24 + 4 voxels along one axis, sampled beyond its far edge
// (and at infinity), gives the last voxel's value: the cell is the last
// voxel, not the row behind it, which the grid's spare floats (0) hold.
TEST(GridSampling, FarEdgeOfALongAxisGivesTheLastVoxel)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int axis;
        float p;
    };
    const Case cases[] = {{"x", 0, 1e9f}, {"y", 1, 1e9f}, {"z", 2, inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarvelFrameData frame;
        int resolution[3] = {1, 1, 1};
        resolution[c.axis] = kRoundingAxis;
        setResolution(frame, resolution[0], resolution[1], resolution[2]);
        // With spare floats behind the voxels, as the reader allocates them.
        constexpr int kSpare = 16;
        ASSERT_TRUE(frame.channels[4].allocateGrid(frame.resolution, kSpare));
        float* values = frame.channels[4].holder->values.data;
        std::fill(values, values + kRoundingAxis + kSpare, 0.0f);
        values[kRoundingAxis - 1] = 8.0f;
        values[kRoundingAxis - 2] = 6.0f;
        float position[3] = {0, 0, 0};
        position[c.axis] = c.p;
        float out = -1.0f;
        EXPECT_EQ(frame.sampleGridChannels(position, 4, 1, &out), 1);
        EXPECT_EQ(out, 8.0f);
        position[c.axis] = static_cast<float>(kRoundingAxis - 2);
        EXPECT_EQ(frame.sampleGridChannels(position, 4, 1, &out), 1);
        EXPECT_EQ(out, 6.0f);
    }
}

// Cache files whose velocity grids (one constant zone each: 4, 5 and 6) are
// 2^24 + 4 voxels long on one axis, with one particle far beyond the grid
// whose velocity is sampled from them: the velocity reads 4 5 6.
TEST(GridSampledVelocity, ParticleBeyondALongGridReadsItsEdge)
{
    struct Case {
        const char* name;
        int resolution[3];
        float position[3];
    };
    const Case cases[] = {
        {"x", {kRoundingAxis, 1, 1}, {1e9f, 1e9f, 0}},
        {"y", {1, kRoundingAxis, 1}, {1e9f, 1e9f, 0}},
        {"z", {1, 1, kRoundingAxis}, {-1e9f, 0, 1e9f}},
    };
    trxtest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::UlvFrame f;
        f.writeGrid = true;
        f.nx = c.resolution[0];
        f.ny = c.resolution[1];
        f.nz = c.resolution[2];
        for (int channel = 4; channel <= 6; ++channel) {
            trxtest::UlvGridChannel grid;
            grid.channel = channel;
            grid.form = trxtest::GridForm::Stored;
            grid.stored = trxtest::constantZone(kRoundingAxis, static_cast<float>(channel));
            f.grids.push_back(grid);
        }
        trxtest::UlvParticleGroup group;
        group.name = "far";
        group.count = 1;
        group.flags = PGroup::kGridVelocityFlags;
        group.channels.push_back(trxtest::makeParticleChannel(
            0, trxtest::floatWords({c.position[0], c.position[1], c.position[2]})));
        f.compressedGroups = std::vector<trxtest::UlvParticleGroup>{group};
        const std::string path = folder.file(std::string("velocity_") + c.name + ".ulv");
        ASSERT_TRUE(trxtest::writeUlvFile(path, f));

        IUlv* frame = newIUlv(path.c_str());
        ASSERT_NE(frame, nullptr);
        ITarvelPrtGroup* particles = frame->getParticleGroup(0);
        ASSERT_NE(particles, nullptr);
        float velocity[3] = {-1, -1, -1};
        EXPECT_EQ(particles->getParticleChannel(0, 1, velocity), 1);
        EXPECT_EQ(velocity[0], 4.0f);
        EXPECT_EQ(velocity[1], 5.0f);
        EXPECT_EQ(velocity[2], 6.0f);
        deleteIUlv(frame);
    }
}

} // namespace
