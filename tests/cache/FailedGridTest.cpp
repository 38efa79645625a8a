// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/FailedGridTest.cpp
/// @brief A grid record that does not decode fails once for the frame's life:
///        one log line, no further decode (or allocation) on later requests,
///        the derived speed, the colours and grid-sampled velocities
///        included, and no thread ever sees its values. Storage that cannot
///        be had is asked for again.
#include "cache/ImportResult.h"
#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "tests/support/FailingGridFiles.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvFiles.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace trxtest;

namespace {

constexpr char kInvalid[] = "Invalid cache file!!!\n";

class FailedGridTest : public ::testing::Test {
protected:
    void load(TarvelFrameData& frame, const UlvFrame& file)
    {
        const Bytes bytes = buildUlv(file);
        ASSERT_LT(bytes.size(), 1024u);
        ASSERT_EQ(importBytes(bytes, folder_.file("grid.ulv"), frame, false), ImportOk);
    }
    TempFolder folder_;
};

TEST_F(FailedGridTest, RepeatedRequestsDecodeOnce)
{
    struct Case {
        const char* name;
        FailingGrid failing;
        int channel;
    };
    const Case cases[] = {
        {"smoke", FailingGrid::Smoke, 2},
        {"velocity x", FailingGrid::VelocityX, 4},
        {"speed from a failing velocity", FailingGrid::VelocityX, 3},
        {"red from a failing packed colour", FailingGrid::PackedColour, 7},
        {"the packed colour itself", FailingGrid::PackedColour, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFileCapture log;
        TarvelFrameData frame;
        load(frame, failingGridFrame(c.failing, 16, 0));
        EXPECT_EQ(frame.getChannel(c.channel), nullptr);
        {
            KUtils::ScopedAllocCount count;
            for (int i = 0; i < 20; ++i) ASSERT_EQ(frame.getChannel(c.channel), nullptr) << i;
            EXPECT_EQ(count.counts().requests, 0);
        }
        EXPECT_FALSE(frame.channels[c.channel].present.load());
        EXPECT_EQ(log.text(), kInvalid);
    }
}

// Every particle's velocity asks for the failing grid: one decode for all.
TEST_F(FailedGridTest, GridVelocityFailsAtOnceForEveryParticle)
{
    constexpr int kParticles = 1000;
    LogFileCapture log;
    TarvelFrameData frame;
    load(frame, failingGridFrame(FailingGrid::VelocityX, 16, kParticles));
    ITarvelPrtGroup* group = frame.findParticleGroup("v");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->hasChannel(kParticleVelocity), 1);
    float v[3] = {-7.0f, -7.0f, -7.0f};
    EXPECT_EQ(group->getParticleChannel(0, kParticleVelocity, v), 0);
    {
        KUtils::ScopedAllocCount count;
        for (int p = 1; p < kParticles; ++p) {
            ASSERT_EQ(group->getParticleChannel(p, kParticleVelocity, v), 0) << p;
        }
        EXPECT_EQ(count.counts().requests, 0);
    }
    EXPECT_EQ(v[0], -7.0f);
    EXPECT_EQ(frame.getChannel(3), nullptr);
    EXPECT_EQ(log.text(), kInvalid);
}

// Host threads ask for velocities together while the grid is decoded: none
// ever sees a value of it. Runs under ThreadSanitizer in CI.
TEST_F(FailedGridTest, ThreadsReadingGridVelocityNeverSucceed)
{
    constexpr int kThreads = 8, kReads = 200, kParticles = 100;
    TarvelFrameData frame;
    load(frame, failingGridFrame(FailingGrid::VelocityX, 4, kParticles));
    ITarvelPrtGroup* group = frame.findParticleGroup("v");
    ASSERT_NE(group, nullptr);
    std::atomic<int> waiting{kThreads};
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < kReads; ++i) {
                float v[3];
                if (group->getParticleChannel((t * 37 + i) % kParticles, kParticleVelocity, v) != 0) {
                    successes.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(successes.load(), 0);
}

// The failure belongs to the file read: the next file read into the frame
// decodes the channel.
TEST_F(FailedGridTest, NextLoadDecodesAgain)
{
    LogFileCapture log;
    TarvelFrameData frame;
    UlvFrame file = failingGridFrame(FailingGrid::Smoke, 4, 0);
    load(frame, file);
    EXPECT_EQ(frame.getChannel(2), nullptr);
    file.grids[0].stored = constantZone(64, 1.0f);
    load(frame, file);
    const float* smoke = frame.getChannel(2);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke[63], 1.0f);
    EXPECT_EQ(log.text(), kInvalid);
}

// Storage that cannot be had is not a bad record: nothing is logged and the
// next request decodes the channel.
TEST_F(FailedGridTest, StorageThatCannotBeHadIsAskedForAgain)
{
    LogFileCapture log;
    TarvelFrameData frame;
    UlvFrame file = failingGridFrame(FailingGrid::Smoke, 16, 0);
    file.grids[0].stored = constantZone(4096, 2.0f);
    load(frame, file);
    {
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 4096 * 4);
        EXPECT_EQ(frame.getChannel(2), nullptr);
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
    }
    const float* smoke = frame.getChannel(2);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke[4095], 2.0f);
    EXPECT_EQ(log.text(), "");
}

} // namespace
