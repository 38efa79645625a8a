// SPDX-License-Identifier: Apache-2.0
// The frame record: a new frame, which channels it reports, its channel slots,
// reset, dropping an incomplete velocity and the particle-group listing.
#include "cache/TarvelFrameData.h"

#include "cache/ParticleChannelTable.h"
#include "tests/support/FrameBuilder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>

namespace {

// Copies the float's bits with memcpy, so checks compare exact bit patterns, which float equality
// would not tell apart.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(Frame, NewFrameIsEmpty)
{
    TarvelFrameData frame;
    // The array starts at 7, so the zero checks show that getResolution writes every element.
    int res[3] = {7, 7, 7};
    frame.getResolution(res);
    EXPECT_EQ(res[0], 0);
    EXPECT_EQ(res[1], 0);
    EXPECT_EQ(res[2], 0);
    float m[12];
    frame.getTransform(m);
    // The first nine values are a 3 x 3 identity and the last three are zero.
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], identity[i]) << i;
    // INT_MIN and INT_MAX act as "not set" values. GridExpansion uses INT_MAX for an unknown file
    // version.
    EXPECT_EQ(frame.frameNumber, INT_MIN);
    EXPECT_EQ(frame.fileVersion, INT_MAX);
    EXPECT_EQ(frame.reservedScale, 1.0f);
    for (int c = 0; c < 32; ++c) {
        EXPECT_FALSE(frame.hasChannel(c)) << c;
        EXPECT_EQ(frame.getChannel(c), nullptr) << c;
        EXPECT_EQ(frame.channelValues[c], -1);
        // Starting at FLT_MAX and -FLT_MAX lets the first real value replace both bounds.
        EXPECT_EQ(frame.channels[c].minValue, FLT_MAX);
        EXPECT_EQ(frame.channels[c].maxValue, -FLT_MAX);
    }
    EXPECT_EQ(frame.getNumParticleGroups(), 0);
    EXPECT_EQ(frame.getParticleGroup(0), nullptr);
    // There are 32 channel slots, so -1 and 32 are both out of range and give null.
    EXPECT_EQ(frame.getChannel(-1), nullptr);
    EXPECT_EQ(frame.getChannel(32), nullptr);
}

TEST(Frame, HasChannelFollowsTheMask)
{
    // Each case sets only channelMask, with no grid data, so the result comes from the mask alone.
    struct Case {
        const char* name;
        uint32_t mask;
        int channel;
        bool expected;
    };
    const uint32_t velocity = (1u << 4) | (1u << 5) | (1u << 6);
    // Bit 18 reports channels 7 to 9 but not itself. Channel 3 needs its own bit or all three
    // velocity bits. Bit 31 is never a channel, while bit 30 is.
    const Case cases[] = {
        {"stored channel", 1u << 2, 2, true},
        {"other channel", 1u << 2, 1, false},
        {"packed colour gives red", 1u << 18, 7, true},
        {"packed colour gives green", 1u << 18, 8, true},
        {"packed colour gives blue", 1u << 18, 9, true},
        {"packed colour itself hidden", 1u << 18, 18, false},
        {"speed from velocity", velocity, 3, true},
        {"speed needs all three", velocity & ~(1u << 5), 3, false},
        {"stored speed", 1u << 3, 3, true},
        {"flag bit only", 1u << 31, 0, false},
        {"flag bit is no channel", 1u << 31, 31, false},
        {"channel 31", 1u << 30 | 1u << 31, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarvelFrameData frame;
        frame.channelMask = c.mask;
        EXPECT_EQ(frame.hasChannel(c.channel), c.expected);
    }
}

TEST(ChannelSlot, AllocateClearRelease)
{
    ChannelSlot slot;
    const int res[3] = {2, 3, 4};
    // A 2 x 3 x 4 grid holds 24 voxels, and the holder's count is 28, four more than the voxels.
    ASSERT_TRUE(slot.allocateGrid(res, 4));
    EXPECT_TRUE(slot.present.load());
    ASSERT_NE(slot.holder, nullptr);
    EXPECT_EQ(slot.holder->values.count, 2 * 3 * 4 + 4);
    EXPECT_EQ(slot.holder->refCount, 1);
    EXPECT_EQ(slot.holder->nz, 4);

    // clearData frees the values and marks the slot absent but keeps the holder itself.
    slot.clearData();
    EXPECT_FALSE(slot.present.load());
    ASSERT_NE(slot.holder, nullptr);
    EXPECT_EQ(slot.holder->values.data, nullptr);
    EXPECT_EQ(bitsOf(slot.maxValue), 0x80800000u);

    // releaseGrid drops the holder. A second call with no holder only resets the bounds, as
    // checked below.
    slot.releaseGrid();
    EXPECT_EQ(slot.holder, nullptr);

    // Without a holder only the state is reset.
    slot.minValue = 1.0f;
    slot.releaseGrid();
    EXPECT_EQ(slot.minValue, FLT_MAX);
    EXPECT_EQ(bitsOf(slot.maxValue), 0x80800000u);
}

TEST(ChannelSlot, FailedAllocationLeavesSlotAbsent)
{
    ChannelSlot slot;
    // A negative x resolution makes the allocation fail, and the slot must stay absent.
    const int res[3] = {-1, 2, 2};
    EXPECT_FALSE(slot.allocateGrid(res, 0));
    EXPECT_FALSE(slot.present.load());
}

TEST(Frame, ResetPreparesAnImport)
{
    TarvelFrameData frame;
    frame.resolution[0] = frame.resolution[1] = frame.resolution[2] = 2;
    trxtest::putGrid(frame, 2, std::vector<float>(8, 1.0f));
    frame.flags = 0xff;
    frame.reservedFlag = true;
    // reset(true) sets flags to 4, the same bit a header-only open sets. It clears the mask and
    // the grids, sets fixed values in the tag fields, clears reservedFlag and keeps the
    // resolution. reset(false) leaves flags at 0.
    frame.reset(true);
    EXPECT_EQ(frame.flags, 4);
    EXPECT_EQ(frame.channelMask, 0u);
    EXPECT_FALSE(frame.channels[2].present.load());
    EXPECT_EQ(bitsOf(frame.tag5Value), 0x3D088889u);
    EXPECT_EQ(bitsOf(frame.tag9Value), 0x3A83126Fu);
    EXPECT_FALSE(frame.reservedFlag);
    EXPECT_EQ(frame.headerMatrices[2][0], 1.0f);
    EXPECT_EQ(frame.resolution[0], 2);  // kept
    frame.reset(false);
    EXPECT_EQ(frame.flags, 0);
}

TEST(Frame, DropIncompleteVelocity)
{
    TarvelFrameData frame;
    frame.resolution[0] = frame.resolution[1] = frame.resolution[2] = 1;
    trxtest::putGrid(frame, 4, {1.0f});
    trxtest::putGrid(frame, 5, {2.0f});
    // With only channels 4 and 5 stored, all three velocity channels are dropped and mask bits 4
    // to 6 (0x70) are cleared. The second frame, with all three stored, is left as it is.
    frame.dropIncompleteVelocity();
    for (int c = 4; c <= 6; ++c) EXPECT_FALSE(frame.channels[c].present.load()) << c;
    EXPECT_EQ(frame.channelMask & 0x70u, 0u);

    TarvelFrameData full;
    full.resolution[0] = full.resolution[1] = full.resolution[2] = 1;
    for (int c = 4; c <= 6; ++c) trxtest::putGrid(full, c, {1.0f});
    full.dropIncompleteVelocity();
    for (int c = 4; c <= 6; ++c) EXPECT_TRUE(full.channels[c].present.load()) << c;
    EXPECT_EQ(full.channelMask & 0x70u, 0x70u);
}

TEST(Frame, ParticleGroupsWithoutPositionsAreSkippedButFoundByName)
{
    TarvelFrameData frame;
    // Group 0 has a particle but no position channel. Groups 1 and 2 get positions with byte
    // counts of -1 and 12, and both are accepted.
    trxtest::makeGroups(frame, 3);
    const float position[3] = {1, 2, 3};
    frame.particleGroups[0].name.assign("hidden");
    frame.particleGroups[0].particleCount = 1;
    frame.particleGroups[1].name.assign("a");
    frame.particleGroups[1].particleCount = 1;
    ASSERT_TRUE(frame.particleGroups[1].setChannelBytes(kParticlePosition, position, -1));
    frame.particleGroups[2].particleCount = 1;
    ASSERT_TRUE(frame.particleGroups[2].setChannelBytes(kParticlePosition, position, 12));

    // The listing skips group 0, so index 0 is group 1. findParticleGroup still finds the skipped
    // group by name, and it matches case-sensitively, so "A" does not find "a".
    EXPECT_EQ(frame.getNumParticleGroups(), 2);
    EXPECT_EQ(frame.getParticleGroup(0), &frame.particleGroups[1]);
    EXPECT_EQ(frame.getParticleGroup(1), &frame.particleGroups[2]);
    EXPECT_EQ(frame.getParticleGroup(2), nullptr);
    EXPECT_EQ(frame.getParticleGroup(-1), nullptr);
    EXPECT_EQ(frame.findParticleGroup("hidden"), &frame.particleGroups[0]);
    // A null name matches group 2, whose name was never set.
    EXPECT_EQ(frame.findParticleGroup(nullptr), &frame.particleGroups[2]);
    EXPECT_EQ(frame.findParticleGroup("A"), nullptr);
}

} // namespace
