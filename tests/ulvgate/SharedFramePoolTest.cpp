// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/SharedFramePoolTest.cpp
/// @brief One frame shared by two parts of a host, each lending a pool of its
///        own or none: every decode runs on the pool registered when it
///        starts, and a part that destroys its pool leaves the frame whole.
///
/// Only the public header and libulvgate.so, as a host has them. The frame
/// comes from write_ulvgate_fixtures; the plug-ins are the test plug-ins,
/// which a lent pool needs.
#include "FixtureFrames.h"
#include "ulvgate/ulvgate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <string>

namespace {

using namespace ulvgatetest;

std::string sharedFrame() { return std::string(ULVGATE_FIXTURE_DIR) + "/" + kSharedFrame; }

// Reads a channel of the shared frame and compares it with what was written
// (coded at 16 bits over a range of about 220).
void expectChannel(IUlv* frame, int channel)
{
    SCOPED_TRACE(channel);
    const float* values = frame->getChannel(channel);
    ASSERT_NE(values, nullptr);
    int wrong = 0;
    int first = -1;
    for (int i = 0; i < kSharedVoxels; ++i) {
        const int x = i % kSharedSide;
        const int y = (i / kSharedSide) % kSharedSide;
        const int z = i / (kSharedSide * kSharedSide);
        if (!(std::fabs(values[i] - fixtureValue(channel, x, y, z)) <= 0.01f)) {
            if (wrong++ == 0) first = i;
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong voxel " << first;
}

// The host's own manager: the default pool, with a count of the work the
// library hands it.
class CountingPool final : public KUtils::ThreadManager {
public:
    CountingPool() : pool_(createDefaultThreadManager()) {}
    ~CountingPool() { destroyDefaultThreadManager(pool_); }
    CountingPool(const CountingPool&) = delete;
    CountingPool& operator=(const CountingPool&) = delete;

    /// Calls of run and runSingle so far.
    int calls() const { return calls_.load(); }

    void terminateAll(bool force) override { pool_->terminateAll(force); }
    int run(int threads, KUtils::MultiThreadProcedure* procedure, ProgressSink* sink,
            int reportProgress) override
    {
        calls_.fetch_add(1);
        return pool_->run(threads, procedure, sink, reportProgress);
    }
    void setLowPriority(int on) override { pool_->setLowPriority(on); }
    int runSingle(KUtils::ThreadProcedure* procedure, intptr_t argument) override
    {
        calls_.fetch_add(1);
        return pool_->runSingle(procedure, argument);
    }
    void setStackSize(int bytes) override { pool_->setStackSize(bytes); }
    int currentThreadIndex() override { return pool_->currentThreadIndex(); }

private:
    KUtils::ThreadManager* pool_;
    std::atomic<int> calls_{0};
};

// One part of the host opens the frame with no pool lent. Another lends the
// default pool, gets the same frame, reads a channel, gives the frame back,
// finalizes and destroys its pool, as the header asks. The first part's
// later reads must not find that pool in the frame.
TEST(SharedFramePool, FrameOutlivesThePoolOfAnotherPart)
{
    const std::string path = sharedFrame();
    IUlv* first = newIUlv(path.c_str());
    ASSERT_NE(first, nullptr);

    KUtils::ThreadManager* pool = createDefaultThreadManager();
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0, pool), 3);
    IUlv* second = newIUlv(path.c_str());
    EXPECT_EQ(second, first);
    expectChannel(second, kSharedChannels[0]);
    deleteIUlv(second);
    finalizeUlvoLoader();
    destroyDefaultThreadManager(pool);

    for (int c = 1; c < static_cast<int>(std::size(kSharedChannels)); ++c) {
        expectChannel(first, kSharedChannels[c]);
    }
    deleteIUlv(first);
}

// The frame keeps no pool between decodes: a decode takes the pool lent
// when it starts, also when the frame decoded inline before or on another
// pool, and runs inline once none is lent.
TEST(SharedFramePool, EachDecodeRunsOnThePoolLentWhenItStarts)
{
    IUlv* frame = newIUlv(sharedFrame().c_str());
    ASSERT_NE(frame, nullptr);
    expectChannel(frame, kSharedChannels[0]);  // none lent: inline

    const auto readLent = [&](CountingPool& pool, int channel) {
        ASSERT_EQ(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0, &pool), 3);
        expectChannel(frame, channel);
        finalizeUlvoLoader();
    };
    CountingPool a;
    readLent(a, kSharedChannels[1]);
    const int aCalls = a.calls();
    EXPECT_GT(aCalls, 0);

    CountingPool b;
    readLent(b, kSharedChannels[2]);
    const int bCalls = b.calls();
    EXPECT_GT(bCalls, 0);
    EXPECT_EQ(a.calls(), aCalls);

    expectChannel(frame, kSharedChannels[3]);  // none lent again
    EXPECT_EQ(a.calls(), aCalls);
    EXPECT_EQ(b.calls(), bCalls);
    deleteIUlv(frame);
}

} // namespace
