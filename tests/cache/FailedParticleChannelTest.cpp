// SPDX-License-Identifier: Apache-2.0
// A stored particle channel whose bytes do not decode gives every read the
// same answer, whatever thread asks and whoever decoded first: for a group
// that takes its velocities from the grid, a stored velocity that fails is
// not replaced by the grid once its bytes are gone. Runs under
// ThreadSanitizer in CI.
#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/StreamWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using trxtest::Bytes;

constexpr int kSide = 8;
constexpr int kParticles = 64;

// One answer to a read of particle 0's velocity.
struct Answer {
    int result = -1;
    float velocity[3] = {-7.0f, -7.0f, -7.0f};

    bool operator==(const Answer& other) const
    {
        return result == other.result && velocity[0] == other.velocity[0] &&
               velocity[1] == other.velocity[1] && velocity[2] == other.velocity[2];
    }
};

std::string shown(const Answer& a)
{
    return std::to_string(a.result) + " (" + std::to_string(a.velocity[0]) + ", " + std::to_string(a.velocity[1]) +
           ", " + std::to_string(a.velocity[2]) + ")";
}

Answer readVelocity(ITarvelPrtGroup& group)
{
    Answer a;
    a.result = group.getParticleChannel(0, kParticleVelocity, a.velocity);
    return a;
}

// A valid velocity grid (1, 2, 3 everywhere) and one group whose velocities
// come from it (flags 0x30000), with positions inside the grid and a stored
// velocity channel of the given method and bytes.
void loadFrame(TarvelFrameData& frame, int velocityMethod, const Bytes& velocityBytes)
{
    const size_t voxels = size_t{kSide} * kSide * kSide;
    trxtest::loadGridBlob(frame, kSide, kSide, kSide, 5,
                          trxtest::gridBlob({{4, trxtest::rawGridStream(std::vector<float>(voxels, 1.0f))},
                                             {5, trxtest::rawGridStream(std::vector<float>(voxels, 2.0f))},
                                             {6, trxtest::rawGridStream(std::vector<float>(voxels, 3.0f))}}));
    trxtest::makeGroups(frame, 1);
    PGroup& group = frame.particleGroups[0];
    group.particleCount = kParticles;
    group.flags = PGroup::kGridVelocityFlags;
    trxtest::storeChannel(group, kParticlePosition, 0,
                          trxtest::bytesOf(std::vector<float>(3 * size_t{kParticles}, 2.5f)));
    trxtest::storeChannel(group, kParticleVelocity, velocityMethod, velocityBytes);
}

struct Case {
    const char* name;
    int method;
    Bytes bytes;
};

std::vector<Case> failingVelocities()
{
    // A coded stream whose zone ends three floats short of the channel.
    return {
        {"an unknown method", 9, Bytes(3 * 4 * kParticles, 1)},
        {"a stream that ends short", 2, trxtest::constantZone(3 * kParticles - 3, 4.0f)},
    };
}

// On one thread: the read that decodes and every later read agree, for every
// particle, and the failure is logged once.
TEST(FailedParticleChannel, FirstAndLaterReadsAgree)
{
    for (const Case& c : failingVelocities()) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        loadFrame(frame, c.method, c.bytes);
        ITarvelPrtGroup& group = frame.particleGroups[0];
        const Answer first = readVelocity(group);
        EXPECT_EQ(first.result, 0);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(readVelocity(group) == first) << shown(readVelocity(group));
        float v[3];
        for (int p = 1; p < kParticles; ++p) EXPECT_EQ(group.getParticleChannel(p, kParticleVelocity, v), 0) << p;
        EXPECT_EQ(log.text(), "Error decompressing particle channel 1 with method " + std::to_string(c.method) + "\n");
    }
}

// 8 threads read particle 0's velocity of a fresh frame at once, then once
// more: all 16 answers are the one a single thread gets, round after round.
TEST(FailedParticleChannel, ThreadsReadingOneParticleGetTheSameAnswer)
{
    constexpr int kThreads = 8, kRounds = 20;
    for (const Case& c : failingVelocities()) {
        SCOPED_TRACE(c.name);
        Answer alone;
        {
            TarvelFrameData frame;
            loadFrame(frame, c.method, c.bytes);
            alone = readVelocity(frame.particleGroups[0]);
        }
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            TarvelFrameData frame;
            loadFrame(frame, c.method, c.bytes);
            ITarvelPrtGroup& group = frame.particleGroups[0];
            std::vector<Answer> answers(2 * kThreads);
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0) std::this_thread::yield();
                    answers[2 * t] = readVelocity(group);
                    answers[2 * t + 1] = readVelocity(group);
                });
            }
            for (std::thread& thread : threads) thread.join();
            for (const Answer& a : answers) EXPECT_TRUE(a == alone) << shown(a) << " against " << shown(alone);
        }
    }
}

} // namespace
