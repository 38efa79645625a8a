// SPDX-License-Identifier: Apache-2.0
// Many threads reading one frame at once: grid channels decoded, derived and
// produced again while others read them, and particle lookups by ID. Run
// under ThreadSanitizer in CI.
#include "cache/TarvelFrameData.h"

#include "cache/FloatBits.h"
#include "cache/ParticleChannelTable.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The particle positions below use p % kNx and p % kNy, so every particle lies inside this 16 x 8
// x 8 grid of 1024 voxels.
constexpr int kNx = 16, kNy = 8, kNz = 8;
constexpr int kVoxels = kNx * kNy * kNz;
constexpr int kParticles = 500;


// Keeps the input arrays beside the frame so each thread can compare what the frame returns with
// what was stored.
struct Fixture {
    std::vector<float> smoke, vx, vy, vz;
    std::vector<uint32_t> packed;
    std::vector<int64_t> ids;
    std::unique_ptr<TarvelFrameData> frame;

    // Stores per-voxel smoke, three velocity components and a packed colour word as records on
    // channels 2, 4, 5, 6 and 18 of a version 5 frame. It then adds one group of 500 particles
    // with IDs and positions.
    void build()
    {
        for (int i = 0; i < kVoxels; ++i) {
            smoke.push_back(i * 0.5f);
            vx.push_back(std::sin(i * 0.01f));
            vy.push_back(std::cos(i * 0.02f));
            vz.push_back(i * 0.001f);
            // The product wraps in 32 bits. The mask keeps the low 24 bits, the three bytes that
            // unpack to channels 7 to 9, and clears the top byte.
            packed.push_back(static_cast<uint32_t>(i * 2654435761u) & 0x00ffffffu);
        }
        frame.reset(new TarvelFrameData);
        trxtest::loadGridBlob(*frame, kNx, kNy, kNz, 5,
                              trxtest::gridBlob({{2, trxtest::rawGridStream(smoke)},
                                                 {4, trxtest::rawGridStream(vx)},
                                                 {5, trxtest::rawGridStream(vy)},
                                                 {6, trxtest::rawGridStream(vz)},
                                                 {18, trxtest::packedColourPayload(packed)}}));
        trxtest::makeGroups(*frame, 1);
        PGroup& g = frame->particleGroups[0];
        g.particleCount = kParticles;
        g.flags = PGroup::kGridVelocityFlags;
        std::vector<float> pos;
        for (int p = 0; p < kParticles; ++p) {
            // For example, p = 1 gives 7919 % 1009 = 856. Every ID stays below 1009, so the lookup
            // of 2000 in hammer can never match.
            ids.push_back((p * 7919) % 1009);  // unsorted, distinct
            pos.push_back(static_cast<float>(p % kNx));
            pos.push_back(static_cast<float>(p % kNy));
            pos.push_back(0.5f);
        }
        // IDs go in as 8 bytes each, the size of int64_t, before zlib compression.
        trxtest::storeChannel(g, 10, 1, trxtest::zlibCompress(ids.data(), ids.size() * 8));
        trxtest::storeChannel(g, 0, 2, trxtest::rawGridStream(pos));
    }
};

// Each thread runs 60 rounds, and (thread + round) % 6 picks the check. Threads therefore touch
// different channels at once: some decode, some derive and some produce colour. Cases 2 and 3 both
// read colour, so colour is requested twice as often as the others.
void hammer(Fixture& f, int thread, std::atomic<int>& errors)
{
    TarvelFrameData& frame = *f.frame;
    ITarvelPrtGroup* group = frame.findParticleGroup("");
    const float k = floatFromBits(kColourScaleBits);
    for (int round = 0; round < 60; ++round) {
        const int channel = (thread + round) % 6;
        switch (channel) {
        case 0: {
            const float* s = frame.getChannel(2);
            if (!s || s[kVoxels - 1] != f.smoke[kVoxels - 1]) ++errors;
            break;
        }
        case 1: {
            // Channel 3 has no record of its own and is derived from channels 4 to 6, so
            // concurrent first requests race to produce it.
            const float* speed = frame.getChannel(3);
            const int i = 123;
            // The squares are summed as (y + x) + z, the same order as in GridExpansion's Speed
            // test, because exact float equality depends on the order of additions.
            const float expected = std::sqrt((f.vy[i] * f.vy[i] + f.vx[i] * f.vx[i]) + f.vz[i] * f.vz[i]);
            if (!speed || speed[i] != expected) ++errors;
            break;
        }
        case 2:
        case 3: {
            // c cycles through 7, 8 and 9, and the shift is 16, 8 or 0. For example, c = 8 gives
            // 16 - 8 = 8, the middle byte.
            const int c = 7 + (thread + round) % 3;
            const float* colour = frame.getChannel(c);
            if (!colour) {
                ++errors;
                break;
            }
            const int shift = 16 - 8 * (c - 7);
            // A step of 97 samples 11 voxels (0, 97, ..., 970) out of 1024 on each request.
            for (int i = 0; i < kVoxels; i += 97) {
                if (colour[i] != static_cast<float>((f.packed[i] >> shift) & 255u) * k) ++errors;
            }
            break;
        }
        case 4:
            // Asking for the packed colour must still give null while other threads read channels
            // 7 to 9 made from it.
            if (frame.getChannel(18) != nullptr) ++errors;
            break;
        default: {
            const int p = (thread * 37 + round * 11) % kParticles;
            // The IDs are unsorted, so this checks that lookup by ID maps back to the particle's
            // index.
            if (group->findParticleById(f.ids[p]) != p) ++errors;
            float v[3];
            if (group->getParticleChannel(p, 1, v) != 1) ++errors;
            if (group->findParticleById(2000) != -1) ++errors;
            break;
        }
        }
        // Checked every round whatever the case: channel 8 is reported through the packed colour
        // bit, and the group must keep reporting its ID channel.
        if (!frame.hasChannel(8) || group->hasChannel(kParticleId) != 1) ++errors;
    }
}

void runThreads(Fixture& f)
{
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    // std::ref makes all threads share one fixture and one counter instead of each getting a copy.
    for (int t = 0; t < 8; ++t) threads.emplace_back(hammer, std::ref(f), t, std::ref(errors));
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(errors.load(), 0);
}

// No thread manager is pushed here. The next test runs the same load with one registered.
TEST(FrameConcurrency, EightReadersInline)
{
    Fixture f;
    f.build();
    runThreads(f);
}

TEST(FrameConcurrency, EightReadersWithARegisteredManager)
{
    trxtest::TestThreadManager manager;
    // The inner block destroys the fixture, and with it the frame, before the manager is popped.
    pushThreadManager(&manager);
    {
        Fixture f;
        f.build();
        runThreads(f);
    }
    popThreadManager();
}

} // namespace
