// SPDX-License-Identifier: Apache-2.0
// The bounding-box job over a group's positions and its bad-particle count.
#include "cache/ParticleBoundsJob.h"

#include "cache/PGroup.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Bounds {
    float min[3] = {1e20f, 1e20f, 1e20f};
    float max[3] = {-1e20f, -1e20f, -1e20f};
};

void fillPositions(PGroup& group, const std::vector<float>& xyz)
{
    group.particleCount = static_cast<int>(xyz.size() / 3);
    ASSERT_TRUE(group.setChannelBytes(0, xyz.data(), -1));
}

TEST(ParticleBounds, BoxAndBadParticles)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PGroup group;
    group.name.assign("sparks");
    fillPositions(group, {
                             50000, 50000, 0,      // sum 100000: bad
                             200000, -200000, 0,   // sum 0: bounded
                             1, 2, 3,              //
                             nan, 0, 0,            // bad
                             0, inf, 0,            // bad
                             -1, 5, -99999,        // sum -99995: bounded
                         });
    trxtest::LogFileCapture log;
    trxtest::DebugCapture debug;
    MTComputeParticlesBbox job;
    Bounds b;
    EXPECT_EQ(job.scanGroup(&group, group.particleCount, b.min, b.max), 3);
    EXPECT_EQ(b.max[0], 200000.0f);
    EXPECT_EQ(b.min[1], -200000.0f);
    EXPECT_EQ(b.min[0], -1.0f);
    EXPECT_EQ(b.max[1], 5.0f);
    EXPECT_EQ(b.min[2], -99999.0f);
    EXPECT_EQ(b.max[2], 3.0f);
    // The '#' message reaches the debugger output whole and the log file.
    EXPECT_EQ(debug.count("#bad particles found in group sparks, count:3\n"), 1);
    EXPECT_NE(log.text().find("bad particles found in group sparks, count:3\n"), std::string::npos);
}

TEST(ParticleBounds, EmptyRangeReportsTheStartBox)
{
    MTComputeParticlesBbox job;
    PGroup group;
    KUtils::Box box;
    int32_t bad = -1;
    job.group = &group;
    job.bounds = &box;
    job.badCounts = &bad;
    job.setupJobs(-1, nullptr, nullptr);
    job.splitRange(0);
    job.run(0, nullptr);
    EXPECT_EQ(box.min[0], 1e20f);
    EXPECT_EQ(box.max[2], -1e20f);
    EXPECT_EQ(bad, 0);
}

TEST(ParticleBounds, GroupWithoutPositionsIsSkipped)
{
    trxtest::LogFileCapture log;
    PGroup group;
    group.particleCount = 5;
    MTComputeParticlesBbox job;
    Bounds b;
    EXPECT_EQ(job.scanGroup(&group, group.particleCount, b.min, b.max), 0);
    EXPECT_EQ(b.min[0], 1e20f);
    EXPECT_EQ(b.max[0], -1e20f);
    EXPECT_EQ(log.text(), "");
}

// A large group is scanned in one run of the manager, a small one on the
// calling thread; both give the bounds and count of an inline scan, and the
// job keeps no thread afterwards.
TEST(ParticleBounds, ParallelScanMatchesInline)
{
    for (const int n : {3000, 40000}) {
        SCOPED_TRACE(n);
        std::vector<float> xyz;
        for (int i = 0; i < n; ++i) {
            xyz.push_back(std::sin(i * 0.1f) * 100);
            xyz.push_back(i * 0.5f - 300);
            xyz.push_back(i % 7 == 0 ? 1e6f : std::cos(i * 0.3f));
        }
        PGroup group;
        fillPositions(group, xyz);
        Bounds inlineBounds;
        int inlineBad;
        {
            MTComputeParticlesBbox job;
            inlineBad = job.scanGroup(&group, group.particleCount, inlineBounds.min, inlineBounds.max);
        }
        trxtest::TestThreadManager manager;
        pushThreadManager(&manager);
        Bounds parallel;
        int parallelBad;
        {
            MTComputeParticlesBbox job;
            parallelBad = job.scanGroup(&group, group.particleCount, parallel.min, parallel.max);
        }
        popThreadManager();
        EXPECT_EQ(manager.runCalls(), n > 3000 ? 1 : 0);
        EXPECT_EQ(manager.runSingleCalls(), 0);
        EXPECT_EQ(parallelBad, inlineBad);
        EXPECT_EQ(inlineBad, (n + 6) / 7);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(parallel.min[a], inlineBounds.min[a]);
            EXPECT_EQ(parallel.max[a], inlineBounds.max[a]);
        }
    }
}

// The frame keeps its bounds job; each scan runs on the manager registered
// when it starts, never on one that an earlier scan found.
TEST(ParticleBounds, EachScanTakesTheManagerRegisteredWhenItStarts)
{
    std::vector<float> xyz;
    for (int i = 0; i < 40000; ++i) {
        xyz.insert(xyz.end(), {i * 0.001f, 1.0f, -1.0f});
    }
    PGroup group;
    fillPositions(group, xyz);
    MTComputeParticlesBbox job;
    const auto scan = [&] {
        Bounds bounds;
        EXPECT_EQ(job.scanGroup(&group, group.particleCount, bounds.min, bounds.max), 0);
        EXPECT_EQ(bounds.max[0], 39999 * 0.001f);
    };
    scan();  // none registered: inline
    trxtest::TestThreadManager first, second;
    pushThreadManager(&first);
    scan();
    popThreadManager();
    pushThreadManager(&second);
    scan();
    popThreadManager();
    scan();
    EXPECT_EQ(first.runCalls(), 1);
    EXPECT_EQ(second.runCalls(), 1);
}

} // namespace
