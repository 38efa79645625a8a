// SPDX-License-Identifier: Apache-2.0
// A decoding that throws, as it does when the host's thread manager throws
// where the library asks it something before a pass: the exception reaches the caller, the frame's lock, the group's
// and the channel's are free for other threads, and nothing half-decoded is
// left behind, so that a later request decodes the channel.
#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"

#include "tests/support/FrameBuilder.h"
#include "tests/support/StreamWriter.h"
#include "threads/ThreadManager.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

// A thread manager that throws std::bad_alloc while `failing`: asked whether
// the calling thread is one of its own, which the library asks before a pass
// (a run that throws is survived: the caller runs the pass's jobs itself).
class FailingRunManager final : public KUtils::ThreadManager {
public:
    std::atomic<bool> failing{true};

    void terminateAll(bool /*force*/) override {}
    int run(int /*threads*/, KUtils::MultiThreadProcedure* /*procedure*/, ProgressSink* /*sink*/,
            int /*reportProgress*/) override
    {
        if (failing.load()) throw std::bad_alloc();
        return 0;
    }
    void setLowPriority(int /*on*/) override {}
    int runSingle(KUtils::ThreadProcedure* /*procedure*/, intptr_t /*argument*/) override { return -1; }
    void setStackSize(int /*bytes*/) override {}
    int currentThreadIndex() override
    {
        if (failing.load()) throw std::bad_alloc();
        return -1;
    }
};

// Registers the manager for the scope.
class RegisteredManager {
public:
    explicit RegisteredManager(KUtils::ThreadManager* manager) { pushThreadManager(manager); }
    ~RegisteredManager() { popThreadManager(); }
    RegisteredManager(const RegisteredManager&) = delete;
    RegisteredManager& operator=(const RegisteredManager&) = delete;
};

// Whether another thread can enter `lock` without waiting.
template <class Lock>
bool freeForOthers(Lock& lock)
{
    bool entered = false;
    std::thread other([&] {
        entered = lock.tryEnter();
        if (entered) lock.leave();
    });
    other.join();
    return entered;
}

// Runs `request` on another thread and returns its result.
template <class Request>
auto onAnotherThread(Request request) -> decltype(request())
{
    decltype(request()) result{};
    std::thread other([&] { result = request(); });
    other.join();
    return result;
}

constexpr int kSide = 64;  // 262,144 voxels: decoded in a pass of the manager

std::vector<float> field(int salt)
{
    std::vector<float> values(static_cast<size_t>(kSide) * kSide * kSide);
    for (size_t i = 0; i < values.size(); ++i) values[i] = std::sin(0.001f * static_cast<float>(i) + salt);
    return values;
}

// A coded stream in zones of 64K floats, as a cache writer stores a channel.
trxtest::Bytes codedStream(const std::vector<float>& values)
{
    trxtest::ZoneParams params;
    params.bits = 16;
    return trxtest::writeStream(values.data(), static_cast<int64_t>(values.size()), 1 << 16, params);
}

// The grid channel decoded in one pass (channel 2), and the speed derived in
// one pass from velocity components stored raw (channel 3).
TEST(ThrowingDecode, GridChannelLeavesTheFrameLockFreeAndDecodesLater)
{
    const std::vector<float> vx = field(1), vy = field(2), vz = field(3);
    const std::vector<int32_t> blob = trxtest::gridBlob({{2, codedStream(field(0))},
                                                         {4, trxtest::rawGridStream(vx)},
                                                         {5, trxtest::rawGridStream(vy)},
                                                         {6, trxtest::rawGridStream(vz)}});
    for (const int channel : {2, 3}) {
        SCOPED_TRACE(channel);
        std::vector<float> expected;
        {
            TarvelFrameData alone;  // no manager: decoded on this thread
            trxtest::loadGridBlob(alone, kSide, kSide, kSide, 5, blob);
            const float* values = alone.getChannel(channel);
            ASSERT_NE(values, nullptr);
            expected.assign(values, values + vx.size());
        }

        FailingRunManager manager;
        RegisteredManager registered(&manager);
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, kSide, kSide, kSide, 5, blob);
        EXPECT_THROW(frame.getChannel(channel), std::bad_alloc);
        ASSERT_EQ(frame.expandLock.flag.load(), 0);
        EXPECT_EQ(frame.expandLock.owner.load(), 0);
        EXPECT_EQ(frame.expandLock.depth, 0);
        EXPECT_FALSE(frame.channels[channel].present.load());

        manager.failing = false;
        const float* values = onAnotherThread([&] { return frame.getChannel(channel); });
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(std::memcmp(values, expected.data(), expected.size() * sizeof(float)), 0);
    }
}

// IDs stored as bit planes, put back together in one pass: read directly
// (the channel's lock) and through a lookup by ID, which orders them first
// (the group's lock too).
TEST(ThrowingDecode, ParticleChannelLeavesItsLocksFreeAndDecodesLater)
{
    constexpr int kParticles = 100000;
    std::vector<uint32_t> words;
    for (int p = 0; p < kParticles; ++p) {
        const int64_t id = (static_cast<int64_t>(p) * 7919) % kParticles;  // distinct, unsorted
        words.push_back(static_cast<uint32_t>(id));
        words.push_back(static_cast<uint32_t>(id >> 32));
    }
    const std::vector<uint32_t> planes = trxtest::bitPlanes(words, kParticles, 2);
    const trxtest::Bytes stored = trxtest::zlibCompress(planes.data(), planes.size() * 4);
    const int probe = 12345;
    const int64_t probeId = (static_cast<int64_t>(probe) * 7919) % kParticles;

    struct Case {
        const char* name;
        int (*request)(PGroup& group, int probe, int64_t probeId);
        int expected;
    };
    const Case cases[] = {
        {"channel read",
         [](PGroup& group, int p, int64_t) {
             float words[2];
             if (group.getParticleChannel(p, kParticleId, words) != 1) return -1;
             int64_t id;
             std::memcpy(&id, words, sizeof id);
             return static_cast<int>(id);
         },
         static_cast<int>(probeId)},
        {"lookup by ID", [](PGroup& group, int, int64_t id) { return group.findParticleById(id); }, probe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRunManager manager;
        RegisteredManager registered(&manager);
        PGroup group;
        group.particleCount = kParticles;
        trxtest::storeChannel(group, kParticleId, 4, stored);
        EXPECT_THROW(c.request(group, probe, probeId), std::bad_alloc);
        PGroupChannel& ids = group.channels[kParticleId];
        ASSERT_TRUE(freeForOthers(ids.lock));
        ASSERT_TRUE(freeForOthers(group.lock));
        EXPECT_FALSE(ids.ready.load());
        EXPECT_EQ(ids.decompressed.count, 0);

        manager.failing = false;
        EXPECT_EQ(onAnotherThread([&] { return c.request(group, probe, probeId); }), c.expected);
    }
}

// A particle channel stored as a coded stream worth several threads,
// particle-major (method 2) or component-major (method 3): the decode's
// pass throws, the exception reaches the caller, the group keeps nothing of
// the decode (no decoder, no words) and a later request decodes the channel.
TEST(ThrowingDecode, StreamChannelKeepsNothingOfTheDecodeAndDecodesLater)
{
    const std::vector<float> values = field(3);
    const int kParticles = static_cast<int>(values.size());
    const trxtest::Bytes stored = codedStream(values);
    for (const int method : {2, 3}) {
        SCOPED_TRACE(method);
        FailingRunManager manager;
        RegisteredManager registered(&manager);
        PGroup group;
        group.particleCount = kParticles;
        trxtest::storeChannel(group, 2, method, stored);
        float value = 0;
        EXPECT_THROW(group.getParticleChannel(777, 2, &value), std::bad_alloc);
        PGroupChannel& ch = group.channels[2];
        ASSERT_TRUE(freeForOthers(ch.lock));
        EXPECT_FALSE(ch.ready.load());
        EXPECT_EQ(ch.decompressed.count, 0);
        EXPECT_EQ(group.decoders[2], nullptr);

        manager.failing = false;
        EXPECT_EQ(group.getParticleChannel(777, 2, &value), 1);
        EXPECT_NEAR(value, values[777], 1e-3f);
        EXPECT_EQ(group.decoders[2], nullptr);
    }
}

} // namespace
