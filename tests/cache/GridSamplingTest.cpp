// SPDX-License-Identifier: Apache-2.0
// Trilinear sampling of grid channels at a point in voxel-index space.
#include "cache/TarvelFrameData.h"

#include "cache/GridSampling.h"
#include "tests/support/FrameBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

} // namespace
