// SPDX-License-Identifier: Apache-2.0
// The particle group record and its queries: the channel table, filling a
// group, lookup by ID, the velocity taken from the frame's grid and the
// frame's list of groups.
#include "cache/TarvelFrameData.h"

#include "cache/ParticleChannelTable.h"
#include "cache/detail/IdBisection.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/LogFileCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(ParticleChannelTable, Columns)
{
    struct Case {
        int channel, words, components, type;
    };
    const Case cases[] = {
        {0, 3, 3, 10}, {1, 3, 3, 10}, {2, 1, 1, 10}, {3, 1, 1, 10}, {4, 3, 3, 10},
        {5, 1, 1, 10}, {6, 0, 0, 0},  {7, 0, 0, 0},  {8, 0, 0, 0},  {9, 1, 1, 10},
        {10, 2, 1, 7}, {11, 1, 1, 10}, {12, 1, 1, 6}, {16, 1, 1, 6}, {17, 1, 1, 10},
        {18, 1, 1, 0}, {25, 1, 1, 0}, {31, 1, 1, 0}, {-1, 1, 1, 0}, {40, 1, 1, 0},
    };
    PGroup group;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(wordsPerParticle(c.channel), c.words);
        EXPECT_EQ(particleChannelComponents(c.channel), c.components);
        EXPECT_EQ(particleChannelType(c.channel), c.type);
        EXPECT_EQ(group.getChannelByteSize(c.channel), c.words * 4);
        EXPECT_EQ(group.getChannelType(c.channel), c.type);
        EXPECT_EQ(group.getChannelComponents(c.channel), c.components);
    }
}

TEST(ParticleGroup, NewGroupIsEmpty)
{
    PGroup group;
    EXPECT_STREQ(group.getName(), "");
    EXPECT_EQ(group.getNumParticles(), 0);
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(group.hasChannel(c), 0);
        EXPECT_EQ(group.decoders[c], nullptr);
    }
    EXPECT_EQ(group.idOrder.count, 0);
    EXPECT_EQ(group.findParticleById(0), -1);
}

TEST(ParticleGroup, FillingChannelBytes)
{
    PGroup group;
    group.particleCount = 4;
    ASSERT_NE(group.allocateChannelBytes(10), nullptr);
    EXPECT_EQ(group.channels[10].decompressed.count, 32);
    EXPECT_NE(group.allocateChannelBytes(7), nullptr);
    EXPECT_EQ(group.channels[7].decompressed.count, 0);

    const float values[4] = {1, 2, 3, 4};
    EXPECT_TRUE(group.setChannelBytes(2, values, -1));
    EXPECT_EQ(group.channels[2].decompressed.count, 16);
    EXPECT_FALSE(group.setChannelBytes(3, values, 12));
    EXPECT_TRUE(group.setChannelBytes(3, values, 16));
    float out = 0;
    EXPECT_EQ(group.getParticleChannel(2, 3, &out), 1);
    EXPECT_EQ(out, 3.0f);
    // The copy is exactly count x words x 4, also when the channel was sized
    // for another count before.
    group.particleCount = 2;
    EXPECT_TRUE(group.setChannelBytes(3, values, -1));
    EXPECT_EQ(group.channels[3].decompressed.count, 8);

    group.particleCount = -1;
    EXPECT_EQ(group.allocateChannelBytes(2), nullptr);
    EXPECT_FALSE(group.setChannelBytes(2, values, -1));
}

TEST(ParticleGroup, QueriesOutsideTheRanges)
{
    PGroup group;
    group.particleCount = 2;
    const float pos[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(group.setChannelBytes(0, pos, -1));
    float out[3] = {9, 9, 9};
    EXPECT_EQ(group.getParticleChannel(-1, 0, out), 0);
    EXPECT_EQ(group.getParticleChannel(2, 0, out), 0);
    EXPECT_EQ(group.getParticleChannel(0, 32, out), 0);
    EXPECT_EQ(group.getParticleChannel(0, -1, out), 0);
    EXPECT_EQ(group.hasChannel(32), 0);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(group.getParticleChannel(1, 0, out), 1);
    EXPECT_EQ(out[2], 6.0f);
    EXPECT_EQ(group.getNumParticles(), 2);
}

TEST(ParticleGroup, CopyIsDeep)
{
    PGroup group;
    group.name.assign("smoke");
    group.particleCount = 3;
    const int64_t ids[3] = {12, 5, 9};
    ASSERT_TRUE(group.setChannelBytes(10, ids, -1));
    EXPECT_EQ(group.findParticleById(12), 0);
    PGroup copy(group);
    EXPECT_STREQ(copy.getName(), "smoke");
    EXPECT_NE(copy.channels[10].decompressed.data, group.channels[10].decompressed.data);
    EXPECT_EQ(copy.idOrder.ids, reinterpret_cast<const int64_t*>(copy.channels[10].decompressed.data));
    EXPECT_EQ(copy.findParticleById(5), 1);
    EXPECT_EQ(copy.findParticleById(9), 2);
}

// One group of n particles with these IDs.
struct IdGroup {
    explicit IdGroup(const std::vector<int64_t>& ids)
    {
        group.particleCount = static_cast<int>(ids.size());
        EXPECT_TRUE(group.setChannelBytes(10, ids.data(), -1));
    }
    PGroup group;
};

TEST(ParticleIdLookup, Cases)
{
    struct Lookup {
        int64_t id;
        int expected;
    };
    struct Case {
        const char* name;
        std::vector<int64_t> ids;
        bool builtOrder;
        std::vector<Lookup> lookups;
    };
    const Case cases[] = {
        {"ascending", {5, 9, 12}, false, {{9, 1}, {5, 0}, {12, 2}, {7, -1}, {13, -1}, {-5, -1}}},
        {"unsorted", {12, 5, 9}, true, {{12, 0}, {5, 1}, {9, 2}, {10, -1}}},
        {"first below zero", {-3, 4}, true, {{-3, 0}, {4, 1}}},
        // With equal IDs the first one the bisection meets is returned.
        {"equal ids", {7, 7, 7, 7}, false, {{7, 2}, {8, -1}}},
        {"unsorted equal ids", {9, 7, 9, 7, 1}, true, {{1, 4}, {7, 3}, {9, 0}, {10, -1}}},
        {"one particle", {42}, false, {{42, 0}, {41, -1}}},
        {"64-bit ids", {int64_t(1) << 40, (int64_t(1) << 40) - 1}, true,
         {{int64_t(1) << 40, 0}, {(int64_t(1) << 40) - 1, 1}, {0, -1}}},
        {"many unsorted", {30, 20, 10, 0, 25, 15, 5, 35, 40, 1}, true,
         {{0, 3}, {40, 8}, {1, 9}, {35, 7}, {2, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdGroup g(c.ids);
        for (const Lookup& l : c.lookups) {
            EXPECT_EQ(g.group.findParticleById(l.id), l.expected) << "id " << l.id;
        }
        EXPECT_EQ(g.group.idOrder.count > 0, c.builtOrder);
    }
    IdGroup unsorted({12, 5, 9});
    unsorted.group.findParticleById(5);
    ASSERT_EQ(unsorted.group.idOrder.count, 3);
    EXPECT_EQ(unsorted.group.idOrder[0], 1);
    EXPECT_EQ(unsorted.group.idOrder[1], 2);
    EXPECT_EQ(unsorted.group.idOrder[2], 0);
}

TEST(ParticleIdLookup, MissingIds)
{
    PGroup group;
    group.particleCount = 3;
    EXPECT_EQ(group.findParticleById(5), -1);
    PGroup empty;
    const int64_t none = 0;
    EXPECT_TRUE(empty.setChannelBytes(10, &none, 0));
    EXPECT_EQ(empty.findParticleById(0), -1);
}

TEST(ParticleIdLookup, ReplacedIdsResetTheOrder)
{
    IdGroup g({12, 5, 9});
    EXPECT_EQ(g.group.findParticleById(12), 0);
    const int64_t ascending[3] = {1, 2, 3};
    ASSERT_TRUE(g.group.setChannelBytes(10, ascending, -1));
    EXPECT_EQ(g.group.idOrder.count, 0);
    EXPECT_EQ(g.group.findParticleById(3), 2);
    EXPECT_EQ(g.group.findParticleById(12), -1);
    // And the other way round, through the reset the reader calls.
    const int64_t unsorted[3] = {30, 10, 20};
    std::memcpy(g.group.channels[10].decompressed.data, unsorted, sizeof unsorted);
    g.group.resetIdOrder();
    EXPECT_EQ(g.group.findParticleById(30), 0);
    EXPECT_EQ(g.group.findParticleById(10), 1);
}

TEST(ParticleIdLookup, StoredIdsDecompressOnLookup)
{
    const std::vector<int64_t> ids = {12, 5, 9};
    PGroup group;
    group.particleCount = 3;
    trxtest::storeChannel(group, 10, 1, trxtest::zlibCompress(ids.data(), 24));
    EXPECT_EQ(group.findParticleById(9), 2);
    EXPECT_EQ(group.channels[10].compressed.count, 0);
}

// In a group of INT_MAX particles (their IDs read as the positions 0, 1, 2
// and so on, none stored), the bisection reads only positions of the group
// and finds IDs of the upper half, the last one included.
TEST(ParticleIdLookup, BisectionStaysInsideTheLargestGroup)
{
    int outside = 0;
    const auto idAt = [&outside](int position) -> int64_t {
        if (position < 0 || position >= INT_MAX) ++outside;
        return position;
    };
    for (const int64_t id : {int64_t{INT_MAX} - 1, int64_t{1} << 30, (int64_t{1} << 30) + 12345, int64_t{7}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(detail::bisectIds(INT_MAX, id, idAt), id);
    }
    EXPECT_EQ(detail::bisectIds(INT_MAX, INT_MAX, idAt), -1);
    EXPECT_EQ(detail::bisectIds(INT_MAX, -1, idAt), -1);
    EXPECT_EQ(outside, 0);
}

// A frame of 2 x 2 x 2 voxels with velocity grids and one group that takes
// its velocities from them.
struct GridVelocityFrame {
    GridVelocityFrame()
    {
        frame.resolution[0] = frame.resolution[1] = frame.resolution[2] = 2;
        trxtest::putGrid(frame, 4, {0, 1, 2, 3, 4, 5, 6, 7});
        trxtest::putGrid(frame, 5, std::vector<float>(8, 2.0f));
        trxtest::putGrid(frame, 6, {0, 0, 0, 0, 10, 10, 10, 10});
        trxtest::makeGroups(frame, 1);
        PGroup& g = frame.particleGroups[0];
        g.flags = PGroup::kGridVelocityFlags;
        g.particleCount = 2;
        const float pos[6] = {0.5f, 0.5f, 0.5f, 1, 1, 1};
        EXPECT_TRUE(g.setChannelBytes(0, pos, -1));
    }
    TarvelFrameData frame;
};

TEST(ParticleVelocity, SampledFromTheGrid)
{
    GridVelocityFrame f;
    PGroup& g = f.frame.particleGroups[0];
    EXPECT_EQ(g.hasChannel(1), 1);
    float v[3] = {0, 0, 0};
    ASSERT_EQ(g.getParticleChannel(0, 1, v), 1);
    EXPECT_FLOAT_EQ(v[0], 3.5f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[2], 5.0f);
    ASSERT_EQ(g.getParticleChannel(1, 1, v), 1);
    EXPECT_FLOAT_EQ(v[0], 7.0f);
    EXPECT_FLOAT_EQ(v[2], 10.0f);
}

TEST(ParticleVelocity, FallbackConditions)
{
    // Without the flag value there is no velocity.
    {
        GridVelocityFrame f;
        PGroup& g = f.frame.particleGroups[0];
        g.flags = 0;
        float v[3] = {9, 9, 9};
        EXPECT_EQ(g.hasChannel(1), 0);
        EXPECT_EQ(g.getParticleChannel(0, 1, v), 0);
        EXPECT_EQ(v[0], 9.0f);
    }
    // Without the frame's velocity grid the group reports none.
    {
        GridVelocityFrame f;
        f.frame.channelMask &= ~(1u << 4);
        f.frame.channels[4].clearData();
        PGroup& g = f.frame.particleGroups[0];
        float v[3] = {9, 9, 9};
        EXPECT_EQ(g.hasChannel(1), 0);
        EXPECT_EQ(g.getParticleChannel(0, 1, v), 0);
    }
    // Without positions nothing is sampled and out is untouched.
    {
        GridVelocityFrame f;
        PGroup& g = f.frame.particleGroups[0];
        g.channels[0].empty();
        float v[3] = {9, 9, 9};
        EXPECT_EQ(g.hasChannel(1), 1);
        EXPECT_EQ(g.getParticleChannel(0, 1, v), 0);
        EXPECT_EQ(v[0], 9.0f);
        EXPECT_EQ(v[2], 9.0f);
    }
    // Stored velocities are not used when the group takes them from the grid
    // for hasChannel, but are read when present.
    {
        GridVelocityFrame f;
        PGroup& g = f.frame.particleGroups[0];
        const float stored[6] = {1, 1, 1, 2, 2, 2};
        ASSERT_TRUE(g.setChannelBytes(1, stored, -1));
        float v[3];
        EXPECT_EQ(g.getParticleChannel(1, 1, v), 1);
        EXPECT_EQ(v[0], 2.0f);
    }
}

// Calls that write through an output pointer do nothing for a null one, on
// every path: stored channels, the grid velocity and the frame's values.
TEST(ParticleGroup, NullOutputPointersAreIgnored)
{
    GridVelocityFrame f;
    PGroup& stored = f.frame.particleGroups[0];
    const int64_t ids[2] = {4, 8};
    ASSERT_TRUE(stored.setChannelBytes(10, ids, -1));
    ITarvelPrtGroup* group = &stored;
    IUlv* frame = &f.frame;
    for (const int channel : {0, 1, 10, 2}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(group->getParticleChannel(0, channel, nullptr), 0);
    }
    frame->getResolution(nullptr);
    frame->getTransform(nullptr);

    float v[3] = {};
    EXPECT_EQ(group->getParticleChannel(0, 1, v), 1);
    EXPECT_FLOAT_EQ(v[0], 3.5f);
    EXPECT_EQ(group->findParticleById(8), 1);
}

TEST(ParticleVelocity, DecodesTheGridOnDemand)
{
    TarvelFrameData frame;
    trxtest::loadGridBlob(frame, 2, 1, 1, 5,
                          trxtest::gridBlob({{4, trxtest::rawGridStream({1, 3})},
                                             {5, trxtest::rawGridStream({2, 2})},
                                             {6, trxtest::rawGridStream({0, 4})}}));
    trxtest::makeGroups(frame, 1);
    PGroup& g = frame.particleGroups[0];
    g.flags = PGroup::kGridVelocityFlags;
    g.particleCount = 1;
    const float pos[3] = {0.5f, 0, 0};
    ASSERT_TRUE(g.setChannelBytes(0, pos, -1));
    float v[3];
    ASSERT_EQ(g.getParticleChannel(0, 1, v), 1);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 2.0f);
}

// --- The frame's list of groups ----------------------------------------------------

// Five groups of two particles: positions that decode (0 and 4, methods 0
// and 1), positions that fail to decode (1: a damaged zlib stream, 3: a
// stored length that does not match), and a group without positions (2).
// Group 1 also stores channel 2, which decodes.
struct GroupListFrame {
    GroupListFrame()
    {
        trxtest::makeGroups(frame, 5);
        const char* names[5] = {"a", "b", "c", "d", "e"};
        for (int g = 0; g < 5; ++g) {
            frame.particleGroups[g].name.assign(names[g]);
            frame.particleGroups[g].particleCount = 2;
        }
        const trxtest::Bytes good = trxtest::bytesOf(std::vector<float>(kPositions, kPositions + 6));
        trxtest::storeChannel(frame.particleGroups[0], 0, 0, good);
        trxtest::storeChannel(frame.particleGroups[1], 0, 1, trxtest::Bytes{0x78, 0x9c, 1, 2, 3});
        trxtest::storeChannel(frame.particleGroups[1], 2, 0, trxtest::bytesOf(std::vector<float>{7, 8}));
        trxtest::storeChannel(frame.particleGroups[2], 2, 0, trxtest::bytesOf(std::vector<float>{7, 8}));
        trxtest::storeChannel(frame.particleGroups[3], 0, 0, trxtest::Bytes(good.begin(), good.end() - 4));
        trxtest::storeChannel(frame.particleGroups[4], 0, 1, trxtest::zlibCompress(good.data(), good.size()));
    }

    // The listed groups, in order.
    std::vector<ITarvelPrtGroup*> listed()
    {
        return {&frame.particleGroups[0], &frame.particleGroups[1], &frame.particleGroups[3],
                &frame.particleGroups[4]};
    }
    // Whether the positions of listed group i decode.
    static bool decodes(int i) { return i == 0 || i == 3; }

    // True when the frame lists exactly listed(), in order.
    bool listIsIntact()
    {
        const std::vector<ITarvelPrtGroup*> expected = listed();
        bool same = frame.getNumParticleGroups() == static_cast<int>(expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            same = same && frame.getParticleGroup(static_cast<int>(i)) == expected[i];
        }
        return same && frame.getParticleGroup(static_cast<int>(expected.size())) == nullptr;
    }

    static constexpr float kPositions[6] = {1, 2, 3, 4, 5, 6};
    TarvelFrameData frame;
};

TEST(FrameGroupList, AFailedPositionDecodeKeepsTheGroupListed)
{
    trxtest::LogFileCapture log;
    GroupListFrame f;
    ASSERT_TRUE(f.listIsIntact());
    const std::vector<ITarvelPrtGroup*> listed = f.listed();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        float out[3] = {-1, -1, -1};
        ASSERT_EQ(listed[i]->getParticleChannel(1, 0, out), GroupListFrame::decodes(i) ? 1 : 0);
        if (GroupListFrame::decodes(i)) {
            EXPECT_EQ(out[0], 4.0f);
            EXPECT_EQ(out[2], 6.0f);
        } else {
            EXPECT_EQ(out[0], -1.0f);
        }
    }
    EXPECT_NE(log.text().find("Error decompressing particle channel 0 with method 1\n"), std::string::npos);
    EXPECT_NE(log.text().find("Error decompressing particle channel 0 with method 0\n"), std::string::npos);

    // The list is as before; the failed channel answers as absent and keeps
    // failing its own requests, the group's other channels still answer.
    EXPECT_TRUE(f.listIsIntact());
    ITarvelPrtGroup* failed = listed[1];
    EXPECT_EQ(failed->hasChannel(0), 0);
    EXPECT_EQ(failed->getNumParticles(), 0);
    float out[3];
    EXPECT_EQ(failed->getParticleChannel(0, 0, out), 0);
    ASSERT_EQ(failed->getParticleChannel(1, 2, out), 1);
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(f.frame.findParticleGroup("b"), failed);
    EXPECT_EQ(f.frame.findParticleGroup("c"), &f.frame.particleGroups[2]);
    EXPECT_EQ(listed[0]->getNumParticles(), 2);
    EXPECT_TRUE(f.listIsIntact());
}

// The list asked for only once the positions failed is the list of the
// file: a failed decode does not take its group out of it.
TEST(FrameGroupList, FirstAskedAfterAFailedPositionDecode)
{
    trxtest::LogFileCapture log;
    GroupListFrame f;
    float out[3];
    EXPECT_EQ(f.frame.particleGroups[1].getParticleChannel(0, 0, out), 0);
    EXPECT_EQ(f.frame.particleGroups[3].getParticleChannel(0, 0, out), 0);
    EXPECT_TRUE(f.listIsIntact());
}

// Readers walk the list while others trigger the decodes, failing ones
// included, on fresh frames.
TEST(FrameGroupList, StaysFixedWhileOtherThreadsDecode)
{
    trxtest::LogFileCapture log;
    constexpr int kThreads = 8, kRounds = 20, kQueries = 40;
    for (int round = 0; round < kRounds; ++round) {
        GroupListFrame f;
        const std::vector<ITarvelPrtGroup*> listed = f.listed();
        std::atomic<int> ready{0};
        std::atomic<int> errors{0};
        auto work = [&](int t) {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int k = 0; k < kQueries; ++k) {
                if (!f.listIsIntact()) errors.fetch_add(1);
                const int i = (t + k) % 4;
                ITarvelPrtGroup* group = f.frame.getParticleGroup(i);
                if (group != listed[i]) {
                    errors.fetch_add(1);
                    continue;
                }
                float out[3];
                const int got = group->getParticleChannel(1, 0, out);
                if (got != (GroupListFrame::decodes(i) ? 1 : 0)) errors.fetch_add(1);
                if (got == 1 && out[1] != 5.0f) errors.fetch_add(1);
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(errors.load(), 0) << "round " << round;
        EXPECT_TRUE(f.listIsIntact());
    }
}

} // namespace
