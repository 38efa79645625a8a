// SPDX-License-Identifier: Apache-2.0
// Frames read with a host's pool of fixed threads lent: the library never
// waits on one of the pool's threads for work it queued on the pool, so that
// nothing hangs however busy its threads are. Every pass that a frame's read
// makes on the pool answers as an inline read does: the bounds scan of
// positions that are still stored (bit planes, component-major streams),
// coded grids, the Speed grid derived from the velocity grids, and a coded
// component-major particle channel; asked from a thread outside the pool, each
// runs on it, and on the pool's own threads each runs there.
#include "cache/TarvelFrameData.h"

#include "cache/ImportResult.h"
#include "cache/ParticleChannelTable.h"
#include "tests/support/QueueingThreadManager.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvWriter.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace trxtest;

// Enough particles for the scan, the bit-plane reassembly and the
// component-major decoding each to take several threads.
constexpr int kParticles = 40000;
constexpr int kGrid = 64;  // grids of 64 zones of 4096 floats
constexpr int kVelocityChannel = 1;  // a particle channel of 3 floats
// Coded zones: decoding them is work for several threads (raw zones are
// copied on the calling thread).
constexpr ZoneParams kCoded{16};

std::vector<float> positions()
{
    std::vector<float> xyz(static_cast<size_t>(kParticles) * 3);
    for (int i = 0; i < kParticles; ++i) {
        xyz[i * 3] = std::sin(i * 0.01f) * 100.0f;
        xyz[i * 3 + 1] = static_cast<float>(i) * 0.25f - 400.0f;
        xyz[i * 3 + 2] = std::cos(i * 0.02f) * 7.0f;
    }
    return xyz;
}

std::vector<float> velocities()
{
    std::vector<float> v(static_cast<size_t>(kParticles) * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::cos(static_cast<float>(i) * 0.003f) * 2.0f;
    return v;
}

std::vector<float> gridValues(float phase)
{
    std::vector<float> v(static_cast<size_t>(kGrid) * kGrid * kGrid);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(static_cast<float>(i) * 0.001f + phase);
    return v;
}

UlvParticleChannel codedComponentMajor(int32_t channel, const std::vector<float>& values)
{
    UlvParticleChannel c = makeParticleChannel(channel, floatWords(values), 3);
    c.params = kCoded;
    return c;
}

// Group "g" keeps its positions in chunk 1002, stored by `positionMethod`
// (3: coded component-major, 4: bit planes), and its velocities coded
// component-major; the particle section lists it without channels and the
// file gives no bounds, so the reader bounds the stored positions. Grid
// channel 2 and the velocity grids 4 to 6 are coded multi-zone streams.
std::string writeFrame(const std::string& name, int positionMethod)
{
    UlvFrame f;
    UlvParticleGroup stored;
    stored.name = "g";
    stored.count = kParticles;
    stored.channels.push_back(positionMethod == 3
                                  ? codedComponentMajor(0, positions())
                                  : makeParticleChannel(0, floatWords(positions()), positionMethod));
    stored.channels.push_back(codedComponentMajor(kVelocityChannel, velocities()));
    f.compressedGroups = std::vector<UlvParticleGroup>{stored};
    UlvParticleSection section;
    UlvParticleGroup listed;
    listed.name = "g";
    listed.count = kParticles;
    section.groups.push_back(listed);
    f.particleSections.push_back(section);
    f.writeGrid = true;
    f.nx = f.ny = f.nz = kGrid;
    for (int channel : {kGridSmoke, kGridVelocityX, kGridVelocityY, kGridVelocityZ}) {
        UlvGridChannel grid;
        grid.channel = channel;
        grid.values = gridValues(static_cast<float>(channel));
        grid.params = kCoded;
        f.grids.push_back(grid);
    }
    const std::string path = processTempFolder().file(name);
    EXPECT_TRUE(writeUlvFile(path, f));
    return path;
}

std::vector<float> gridOf(TarvelFrameData& frame, int channel)
{
    const float* values = frame.getChannel(channel);
    return values ? std::vector<float>(values, values + static_cast<size_t>(kGrid) * kGrid * kGrid)
                  : std::vector<float>();
}

std::vector<float> particleChannelOf(TarvelFrameData& frame, int channel)
{
    std::vector<float> values;
    ITarvelPrtGroup* group = frame.findParticleGroup("g");
    if (!group) return values;
    float v[3];
    for (int p = 0; p < kParticles; ++p) {
        if (!group->getParticleChannel(p, channel, v)) return {};
        values.insert(values.end(), v, v + 3);
    }
    return values;
}

// What a read asks of the frame, in this order: the import (with the bounds
// scan), then each channel.
struct ReadStep {
    const char* name;
    std::function<std::vector<float>(TarvelFrameData&)> values;
};

const ReadStep kSteps[] = {
    {"particle bounds",
     [](TarvelFrameData& frame) {
         std::vector<float> bounds(frame.particleBoundsMin, frame.particleBoundsMin + 3);
         bounds.insert(bounds.end(), frame.particleBoundsMax, frame.particleBoundsMax + 3);
         return bounds;
     }},
    {"coded grid", [](TarvelFrameData& frame) { return gridOf(frame, kGridSmoke); }},
    {"derived speed", [](TarvelFrameData& frame) { return gridOf(frame, kGridSpeed); }},
    {"positions", [](TarvelFrameData& frame) { return particleChannelOf(frame, kParticlePosition); }},
    {"component-major velocities",
     [](TarvelFrameData& frame) { return particleChannelOf(frame, kVelocityChannel); }},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

struct Read {
    int result = -1;
    std::vector<float> values[kStepCount];
    // Runs that each step asked of `pool` (when given).
    int runs[kStepCount] = {};
};

Read readFrame(const std::string& path, const QueueingThreadManager* pool = nullptr)
{
    Read read;
    TarvelFrameData frame;
    int runsBefore = pool ? pool->runCalls() : 0;
    read.result = frame.ImportUlv(path.c_str(), true, false);
    for (size_t s = 0; s < kStepCount; ++s) {
        read.values[s] = kSteps[s].values(frame);
        if (!pool) continue;
        read.runs[s] = pool->runCalls() - runsBefore;
        runsBefore = pool->runCalls();
    }
    return read;
}

void expectSameRead(const Read& got, const Read& expected)
{
    EXPECT_EQ(got.result, ImportOk);
    for (size_t s = 0; s < kStepCount; ++s) {
        SCOPED_TRACE(kSteps[s].name);
        EXPECT_FALSE(got.values[s].empty());
        EXPECT_TRUE(got.values[s] == expected.values[s]);
    }
}

const struct {
    const char* name;
    int method;
} kStoredPositions[] = {{"component-major", 3}, {"bit planes", 4}};

TEST(FixedHostPool, ReadsFromOutsideThePoolRunThereAndAnswerAsInline)
{
    for (const auto& stored : kStoredPositions) {
        SCOPED_TRACE(stored.name);
        const std::string path = writeFrame(std::string("outside") + stored.name + ".ulv", stored.method);
        const Read inlineRead = readFrame(path);
        ASSERT_EQ(inlineRead.result, ImportOk);
        // The bounds of the positions as written, to the coding's step.
        const std::vector<float>& bounds = inlineRead.values[0];
        ASSERT_EQ(bounds.size(), 6u);
        EXPECT_NEAR(bounds[1], -400.0f, 0.5f);
        EXPECT_NEAR(bounds[4], (kParticles - 1) * 0.25f - 400.0f, 0.5f);

        QueueingThreadManager pool(8);
        pushThreadManager(&pool);
        const Read pooled = readFrame(path, &pool);
        popThreadManager();
        expectSameRead(pooled, inlineRead);
        for (size_t s = 0; s < kStepCount; ++s) {
            // Positions were decoded for the bounds scan already.
            if (std::string(kSteps[s].name) == "positions") continue;
            EXPECT_GT(pooled.runs[s], 0) << kSteps[s].name << ": the pool did the work";
        }
        EXPECT_EQ(pool.ownThreadRuns(), 0);
    }
}

TEST(FixedHostPool, FramesOpenedOnThePoolsOwnThreadsDecodeThere)
{
    constexpr int kThreads = 4;
    for (const auto& stored : kStoredPositions) {
        SCOPED_TRACE(stored.name);
        std::vector<std::string> paths;
        for (int k = 0; k < kThreads; ++k) {
            paths.push_back(writeFrame("own" + std::to_string(k) + stored.name + ".ulv", stored.method));
        }
        const Read inlineRead = readFrame(paths[0]);
        ASSERT_EQ(inlineRead.result, ImportOk);

        QueueingThreadManager pool(kThreads);
        pushThreadManager(&pool);
        std::vector<Read> reads(kThreads);
        // Every thread of the pool reads a frame at once: none is left to
        // take work queued on the pool.
        for (int k = 0; k < kThreads; ++k) pool.submit([&, k] { reads[k] = readFrame(paths[k]); });
        pool.waitIdle();
        popThreadManager();
        for (int k = 0; k < kThreads; ++k) {
            SCOPED_TRACE(k);
            expectSameRead(reads[k], inlineRead);
        }
        EXPECT_EQ(pool.runCalls(), 0);
        EXPECT_EQ(pool.ownThreadRuns(), 0);
    }
}

} // namespace
