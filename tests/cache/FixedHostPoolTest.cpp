// SPDX-License-Identifier: Apache-2.0
// Frames read with a host's pool of fixed threads lent: the library never
// waits on one of the pool's threads for work it queued on the pool, so that
// nothing hangs however busy its threads are. The bounds scan of positions
// that are still stored (bit planes, component-major streams), and frames
// opened on the pool's own threads.
#include "cache/TarvelFrameData.h"

#include "cache/ImportResult.h"
#include "tests/support/QueueingThreadManager.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvWriter.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace trxtest;

// Enough particles for the scan, the bit-plane reassembly and the
// component-major decoding each to take several threads.
constexpr int kParticles = 40000;
constexpr int kGrid = 64;  // a grid of 64 zones of 4096 floats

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

std::vector<float> gridValues()
{
    std::vector<float> v(static_cast<size_t>(kGrid) * kGrid * kGrid);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(static_cast<float>(i) * 0.001f);
    return v;
}

// Group "g" keeps its positions in chunk 1002, stored by `method`; the
// particle section lists it without channels and the file gives no bounds,
// so the reader bounds the stored positions. Grid channel 2 is a multi-zone
// stream.
std::string writeFrame(const std::string& name, int method)
{
    UlvFrame f;
    UlvParticleGroup stored;
    stored.name = "g";
    stored.count = kParticles;
    stored.channels.push_back(makeParticleChannel(0, floatWords(positions()), method));
    f.compressedGroups = std::vector<UlvParticleGroup>{stored};
    UlvParticleSection section;
    UlvParticleGroup listed;
    listed.name = "g";
    listed.count = kParticles;
    section.groups.push_back(listed);
    f.particleSections.push_back(section);
    f.writeGrid = true;
    f.nx = f.ny = f.nz = kGrid;
    UlvGridChannel grid;
    grid.channel = 2;
    grid.values = gridValues();
    grid.params = ZoneParams{20};
    f.grids.push_back(grid);
    const std::string path = processTempFolder().file(name);
    EXPECT_TRUE(writeUlvFile(path, f));
    return path;
}

struct Read {
    int result = -1;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    std::vector<float> grid;
};

Read readFrame(const std::string& path)
{
    Read read;
    TarvelFrameData frame;
    read.result = frame.ImportUlv(path.c_str(), true, false);
    std::memcpy(read.boundsMin, frame.particleBoundsMin, sizeof read.boundsMin);
    std::memcpy(read.boundsMax, frame.particleBoundsMax, sizeof read.boundsMax);
    if (const float* values = frame.getChannel(2)) {
        read.grid.assign(values, values + static_cast<size_t>(kGrid) * kGrid * kGrid);
    }
    return read;
}

void expectSameRead(const Read& got, const Read& expected)
{
    EXPECT_EQ(got.result, ImportOk);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(got.boundsMin[a], expected.boundsMin[a]) << "axis " << a;
        EXPECT_EQ(got.boundsMax[a], expected.boundsMax[a]) << "axis " << a;
    }
    EXPECT_TRUE(got.grid == expected.grid);
}

const struct {
    const char* name;
    int method;
} kStoredPositions[] = {{"component-major", 3}, {"bit planes", 4}};

TEST(FixedHostPool, TheBoundsScanDecodesStoredPositionsBeforeItsPass)
{
    for (const auto& stored : kStoredPositions) {
        SCOPED_TRACE(stored.name);
        const std::string path = writeFrame(std::string("scan") + stored.name + ".ulv", stored.method);
        const Read inlineRead = readFrame(path);
        ASSERT_EQ(inlineRead.result, ImportOk);
        EXPECT_EQ(inlineRead.boundsMax[1], (kParticles - 1) * 0.25f - 400.0f);

        QueueingThreadManager pool(8);
        pushThreadManager(&pool);
        const Read pooled = readFrame(path);
        popThreadManager();
        expectSameRead(pooled, inlineRead);
        EXPECT_GT(pool.runCalls(), 0);  // the pool did the work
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
