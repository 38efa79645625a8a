// SPDX-License-Identifier: Apache-2.0
// Particle channel decompression by stored method, with 1, 32 and 33
// particles, stored lengths that do not match, and the states a channel is
// left in; the pool threads that the decodes of many groups use.
#include "cache/PGroup.h"

#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestThreadManager.h"
#include "tests/support/UlvWriter.h"
#include "threads/ThreadCount.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/WinThreadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using trxtest::Bytes;

// Words of n particles of a channel with w words, each distinct and with
// both high and low bits set.
std::vector<uint32_t> particleWords(int n, int w)
{
    std::vector<uint32_t> words(static_cast<size_t>(n) * w);
    for (size_t i = 0; i < words.size(); ++i) words[i] = 0x80000001u ^ static_cast<uint32_t>(i * 0x9E3779B1u);
    return words;
}

std::vector<float> asFloats(const std::vector<uint32_t>& words)
{
    std::vector<float> f(words.size());
    std::memcpy(f.data(), words.data(), words.size() * 4);
    return f;
}

// The stored bytes of the words in the given method.
Bytes stored(int method, const std::vector<uint32_t>& words, int n, int w)
{
    switch (method) {
    case 0:
        return trxtest::bytesOf(words);
    case 1:
        return trxtest::zlibCompress(words.data(), words.size() * 4);
    case 2: {
        // Raw zones keep every bit pattern, NaNs included.
        const std::vector<float> f = asFloats(words);
        return trxtest::rawZone(f.data(), static_cast<int>(f.size()));
    }
    case 3: {
        std::vector<uint32_t> componentMajor(words.size());
        for (int p = 0; p < n; ++p) {
            for (int k = 0; k < w; ++k) componentMajor[static_cast<size_t>(k) * n + p] = words[static_cast<size_t>(p) * w + k];
        }
        const std::vector<float> f = asFloats(componentMajor);
        return trxtest::rawZone(f.data(), static_cast<int>(f.size()));
    }
    default: {
        const std::vector<uint32_t> planes = trxtest::bitPlanes(words, n, w);
        return trxtest::zlibCompress(planes.data(), planes.size() * 4);
    }
    }
}

struct MethodCase {
    int method;
    int particles;
    int channel;
};

class ParticleMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ParticleMethod, DecodesTheStoredWords)
{
    const MethodCase c = GetParam();
    const int w = wordsPerParticle(c.channel);
    const std::vector<uint32_t> words = particleWords(c.particles, w);
    PGroup group;
    group.particleCount = c.particles;
    trxtest::storeChannel(group, c.channel, c.method, stored(c.method, words, c.particles, w));

    ASSERT_TRUE(group.decompressChannel(c.channel, true));
    const PGroupChannel& ch = group.channels[c.channel];
    EXPECT_EQ(ch.compressed.count, 0);
    ASSERT_EQ(ch.decompressed.count, static_cast<long long>(words.size() * 4));
    EXPECT_EQ(std::memcmp(ch.decompressed.data, words.data(), words.size() * 4), 0);
    // Through the interface too.
    std::vector<float> out(static_cast<size_t>(w));
    ASSERT_EQ(group.getParticleChannel(c.particles - 1, c.channel, out.data()), 1);
    EXPECT_EQ(std::memcmp(out.data(), words.data() + static_cast<size_t>(c.particles - 1) * w, w * 4), 0);
    // A second request is done at once.
    EXPECT_TRUE(group.decompressChannel(c.channel, true));
}

std::vector<MethodCase> methodCases()
{
    std::vector<MethodCase> cases;
    for (int method = 0; method <= 4; ++method) {
        for (int n : {1, 32, 33}) {
            cases.push_back({method, n, kParticlePosition});
            cases.push_back({method, n, kParticleId});
            cases.push_back({method, n, 2});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllMethods, ParticleMethod, ::testing::ValuesIn(methodCases()),
                         [](const ::testing::TestParamInfo<MethodCase>& info) {
                             return "Method" + std::to_string(info.param.method) + "Channel" +
                                    std::to_string(info.param.channel) + "Particles" +
                                    std::to_string(info.param.particles);
                         });

TEST(ParticleDecompression, MethodFourWithTheExampleWord)
{
    PGroup group;
    group.particleCount = 1;
    std::vector<uint32_t> planes(32, 0);
    planes[0] = 1;
    planes[31] = 1;
    trxtest::storeChannel(group, 2, 4, trxtest::zlibCompress(planes.data(), 128));
    ASSERT_TRUE(group.decompressChannel(2, true));
    uint32_t word;
    std::memcpy(&word, group.channels[2].decompressed.data, 4);
    EXPECT_EQ(word, 0x80000001u);
}

// Bit planes of many particles are put back together in one run of the
// manager; a few are rebuilt on the calling thread. No thread is kept.
TEST(ParticleDecompression, MethodFourUsesAThreadManagerForManyParticles)
{
    for (const int n : {1000, 10000}) {
        SCOPED_TRACE(n);
        trxtest::TestThreadManager manager;
        pushThreadManager(&manager);
        const std::vector<uint32_t> words = particleWords(n, 3);
        {
            PGroup group;
            group.particleCount = n;
            trxtest::storeChannel(group, 0, 4, stored(4, words, n, 3));
            EXPECT_TRUE(group.decompressChannel(0, true));
            EXPECT_EQ(std::memcmp(group.channels[0].decompressed.data, words.data(), words.size() * 4), 0);
        }
        popThreadManager();
        EXPECT_EQ(manager.runCalls(), n > 1000 ? 1 : 0);
        EXPECT_EQ(manager.runSingleCalls(), 0);
    }
}

// Stored bytes that do not give exactly the expected words fail the channel,
// which then answers as absent.
TEST(ParticleDecompression, WrongLengthsFailTheChannel)
{
    const int n = 3, w = 3;
    const std::vector<uint32_t> words = particleWords(n, w);
    const std::vector<uint32_t> fewer(words.begin(), words.end() - 1);
    std::vector<uint32_t> more = words;
    more.push_back(7);
    Bytes longer = trxtest::bytesOf(words);
    longer.push_back(0);
    std::vector<uint32_t> shortPlanes = trxtest::bitPlanes(words, n, w);
    shortPlanes.pop_back();
    struct Case {
        const char* name;
        int method;
        Bytes bytes;
    };
    const Case cases[] = {
        {"method 0 stored shorter", 0, trxtest::bytesOf(fewer)},
        {"method 0 stored longer", 0, longer},
        {"method 1 inflates short", 1, trxtest::zlibCompress(fewer.data(), fewer.size() * 4)},
        {"method 1 inflates long", 1, trxtest::zlibCompress(more.data(), more.size() * 4)},
        {"method 2 decodes short", 2, trxtest::rawGridStream(std::vector<float>(fewer.size(), 1.0f))},
        {"method 3 decodes short", 3, trxtest::rawGridStream(std::vector<float>(fewer.size(), 1.0f))},
        {"method 4 planes short", 4, trxtest::zlibCompress(shortPlanes.data(), shortPlanes.size() * 4)},
        {"method 1 damaged", 1, Bytes{0x78, 0x9c, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        PGroup group;
        group.particleCount = n;
        trxtest::storeChannel(group, 0, c.method, c.bytes);
        EXPECT_FALSE(group.decompressChannel(0, true));
        const std::string expected =
            "Error decompressing particle channel 0 with method " + std::to_string(c.method) + "\n";
        EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
        EXPECT_EQ(group.hasChannel(0), 0);
        EXPECT_EQ(group.getNumParticles(), 0);
        EXPECT_EQ(group.channels[0].decompressed.count, 0);
        float out[3];
        EXPECT_EQ(group.getParticleChannel(0, 0, out), 0);
        // A later request finds nothing stored.
        EXPECT_FALSE(group.decompressChannel(0, true));
        EXPECT_NE(log.text().find("PGroup::decompressChannel failed: no compression data!\n"),
                  std::string::npos);
    }
}

// Stored bytes that cannot decode now never will: an unknown method and a
// negative count fail the channel as a bad stream does, once, before
// anything is sized; the channel then answers as absent and no request sizes
// or decodes it again. (Storage that cannot be had is retried:
// OutOfMemoryDecodeTest.cpp.)
TEST(ParticleDecompression, ChannelThatCannotDecodeFailsOnce)
{
    struct Case {
        const char* name;
        int method;
        int32_t count;
    };
    const Case cases[] = {
        {"unknown method", 9, 1},
        {"negative count", 0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        PGroup group;
        group.particleCount = c.count;
        trxtest::storeChannel(group, 2, c.method, Bytes{1, 2, 3, 4});
        KUtils::ScopedAllocCount count;
        EXPECT_FALSE(group.decompressChannel(2, true));
        EXPECT_EQ(count.counts().requests, 0);
        EXPECT_EQ(log.text(), "Error decompressing particle channel 2 with method " + std::to_string(c.method) + "\n");
        EXPECT_EQ(group.hasChannel(2), 0);
        EXPECT_EQ(group.channels[2].compressed.count, 0);
        float out;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(group.getParticleChannel(0, 2, &out), 0);
        EXPECT_EQ(count.counts().requests, 0);
    }
}

TEST(ParticleDecompression, WordsFilledByTheReaderNeedNoDecoding)
{
    PGroup group;
    group.particleCount = 1;
    const char words[4] = {1, 2, 3, 4};
    ASSERT_TRUE(group.channels[2].decompressed.Append(words, 4, true));
    trxtest::storeChannel(group, 2, 9, trxtest::Bytes{9, 9, 9, 9});
    EXPECT_TRUE(group.decompressChannel(2, true));
    EXPECT_EQ(group.channels[2].compressed.count, 4);  // untouched
    float out;
    EXPECT_EQ(group.getParticleChannel(0, 2, &out), 1);
    EXPECT_EQ(std::memcmp(&out, words, 4), 0);
}

TEST(ParticleDecompression, NothingStoredIsReported)
{
    trxtest::LogFileCapture log;
    PGroup group;
    group.particleCount = 2;
    EXPECT_FALSE(group.decompressChannel(0, true));
    EXPECT_EQ(log.text(), "PGroup::decompressChannel failed: no compression data!\n");
}

TEST(ParticleDecompression, EmptyGroupIsValid)
{
    trxtest::LogFileCapture log;
    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE(method);
        PGroup group;
        group.particleCount = 0;
        // The only stored form of no particles that method 0 accepts is none,
        // which counts as nothing stored; the others hold an empty stream.
        if (method == 0) continue;
        const std::vector<uint32_t> none;
        trxtest::storeChannel(group, 2, method,
                              method == 2 || method == 3 ? trxtest::constantZone(0, 0.0f)
                                                         : trxtest::zlibCompress(nullptr, 0));
        EXPECT_TRUE(group.decompressChannel(2, true));
        EXPECT_EQ(group.getNumParticles(), 0);
    }
    EXPECT_EQ(log.text(), "");
    PGroup group;
    EXPECT_NE(group.allocateChannelBytes(0), nullptr);
    EXPECT_TRUE(group.setChannelBytes(1, nullptr, 0));
}

} // namespace

// --- Decoder threads under a lent pool -----------------------------------------------

// A compressed particle section of `groups` groups, each with channel 2 only,
// stored in zones of `zoneSize` particles: raw, or coded with a step of 1,
// which keeps the integral values exact.
trxtest::UlvFrame manyGroupsFrame(int groups, int particles, int zoneSize, bool coded)
{
    trxtest::UlvFrame f;
    trxtest::UlvParticleSection section;
    section.compressed = true;
    for (int g = 0; g < groups; ++g) {
        trxtest::UlvParticleGroup group;
        group.name = "g" + std::to_string(g);
        group.count = particles;
        std::vector<float> values(static_cast<size_t>(particles));
        for (int p = 0; p < particles; ++p) values[static_cast<size_t>(p)] = static_cast<float>(g * particles + p);
        trxtest::UlvParticleChannel channel = trxtest::makeParticleChannel(2, trxtest::floatWords(values));
        channel.zoneSize = zoneSize;
        if (coded) {
            channel.params.bits = 0;
            channel.params.step = 1.0f;
        }
        group.channels.push_back(channel);
        section.groups.push_back(group);
    }
    f.particleSections.push_back(section);
    return f;
}

// A particle stream's decoder exists only while it decodes and holds no pool
// thread after it: the pool holds what one decode needs, however many groups
// the file holds.
TEST(ParticleDecoderThreads, ManyGroupsDoNotGrowThePool)
{
    struct Case {
        const char* name;
        int groups, particles, zoneSize;
        bool coded;
        bool timed;  // the files whose streams are too small for the pool
    };
    const Case cases[] = {
        {"1000 groups of one particle", 1000, 1, 4096, false, true},
        {"100 groups of one particle", 100, 1, 4096, false, true},
        {"1000 groups of 16 small zones", 1000, 16, 1, false, true},
        {"100 groups of 4 large coded zones", 100, 65536, 16384, true, false},
    };
    const int bound = KUtils::getDefaultThreadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::TempFolder folder;
        const std::string path = folder.file("groups.ulv");
        ASSERT_TRUE(trxtest::writeUlvFile(path, manyGroupsFrame(c.groups, c.particles, c.zoneSize, c.coded)));
        KUtils::WinThreadManager pool;
        pushThreadManager(&pool);
        {
            TarvelFrameData frame;
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(frame.ImportUlv(path.c_str(), true, false), 0);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // A gross bound: holding threads per group took 18 s for 1000
            // groups. The coded file really uses the pool, 100 times, and its
            // time depends on the machine's load: only its threads count.
            if (c.timed) {
                EXPECT_LT(elapsed, std::chrono::seconds(5));
            }
            EXPECT_LE(pool.threadCount(), bound);
            if (c.coded && bound > 1) {
                EXPECT_GT(pool.threadCount(), 0);  // its streams were worth sharing
            }
            ASSERT_EQ(frame.particleGroups.count, c.groups);
            for (int g = 0; g < c.groups; g += 97) {
                PGroup& group = frame.particleGroups[g];
                for (int p = 0; p < c.particles; p += 1 + c.particles / 64) {
                    float value = -1;
                    ASSERT_EQ(group.getParticleChannel(p, 2, &value), 1);
                    EXPECT_EQ(value, static_cast<float>(g * c.particles + p));
                }
            }
        }
        popThreadManager();
    }
}
