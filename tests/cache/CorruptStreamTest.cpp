// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/CorruptStreamTest.cpp
/// @brief Damaged encoder output: truncated at every byte, bits flipped, counts
///        and sizes made huge or negative. The decoder must fail or give the
///        reference decoder's result, and never read outside the bytes given
///        (streams live in exactly sized heap copies for the sanitizer).
#include "cache/SGCompressor.h"
#include "tests/support/ReferenceDecoder.h"
#include "tests/support/StreamWriter.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using trxtest::Bytes;
using trxtest::ZoneParams;

struct Sample {
    std::string name;
    int dims;
    Bytes stream;
    size_t count;  // floats the intact stream writes
};

ZoneParams params(int bits, int passes)
{
    ZoneParams p;
    p.bits = bits;
    p.passes = passes;
    return p;
}

// Small streams of every shape the encoder writes, both block forms among them.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all = [] {
        std::vector<Sample> s;
        std::vector<float> smooth = trxtest::smoothValues(600, 1);
        for (float& v : smooth) v = std::round(v * 8.0f) / 8.0f;  // few levels: tree form
        const std::vector<float> noise = trxtest::noiseValues(120, 2);

        s.push_back({"tree zone", 1, trxtest::writeZone(smooth.data(), 600, params(10, 1)), 600});
        s.push_back({"fixed-width zone", 1, trxtest::writeZone(noise.data(), 120, params(12, 0)), 120});
        const std::vector<Bytes> zones = {trxtest::writeZone(smooth.data(), 300, params(9, 2)),
                                          trxtest::writeZone(noise.data(), 60, params(11, 1)),
                                          trxtest::rawZone(noise.data() + 60, 7),
                                          trxtest::constantZone(5, 2.5f)};
        s.push_back({"multi-zone", 1, trxtest::assembleStream(zones, {0, 300, 360, 367}), 372});
        s.push_back({"block zone", 3, trxtest::blockZone(smooth.data(), 8, 6, 5, params(10, 1)), 240});
        s.push_back({"fixed-width block zone", 3, trxtest::blockZone(noise.data(), 4, 3, 5, params(13, 2)), 60});
        s.push_back({"block stream", 3,
                     trxtest::writeBlockStream(smooth.data(), 6, 5, 12, 5, params(8, 2)), 360});
        return s;
    }();
    return all;
}

struct Decoded {
    int result = 0;
    std::vector<float> out;
};

// Decodes `size` bytes of the stream from an exactly sized heap copy with the
// library and the reference decoder, and checks that both agree.
Decoded decodeChecked(int dims, const uint8_t* bytes, size_t size, size_t outCount)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), bytes, size);
    const float fill = -7.0f;
    Decoded lib;
    lib.out.assign(outCount, fill);
    std::vector<float> ref(outCount, fill);
    const int64_t n = static_cast<int64_t>(size);
    const int64_t cap = static_cast<int64_t>(outCount);
    if (dims == 1) {
        TRXUtils::SGCompressor<1> codec;
        lib.result = codec.decompress(copy.get(), n, lib.out.data(), cap, false);
    } else {
        TRXUtils::SGCompressor<3> codec;
        lib.result = codec.decompress(copy.get(), n, lib.out.data(), cap, false);
    }
    const int refResult = trxtest::referenceDecompress(dims, copy.get(), n, ref.data(), cap);
    EXPECT_EQ(lib.result, refResult);
    EXPECT_EQ(0, std::memcmp(lib.out.data(), ref.data(), outCount * sizeof(float)));
    return lib;
}

Decoded decodeChecked(int dims, const Bytes& b, size_t outCount)
{
    return decodeChecked(dims, b.data(), b.size(), outCount);
}

TEST(CorruptStream, SamplesDecodeWhole)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.stream.empty());
        EXPECT_EQ(decodeChecked(s.dims, s.stream, s.count).result, 1);
    }
    // Both block forms are among the samples.
    EXPECT_EQ(trxtest::codedBlockMode(samples()[0].stream, 1), 0);
    EXPECT_GT(trxtest::codedBlockMode(samples()[1].stream, 1), 0);
    EXPECT_EQ(trxtest::codedBlockMode(samples()[3].stream, 3), 0);
    EXPECT_GT(trxtest::codedBlockMode(samples()[4].stream, 3), 0);
}

TEST(CorruptStream, TruncationAtEveryByteFailsOrGivesTheWholeResult)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const Decoded whole = decodeChecked(s.dims, s.stream, s.count);
        for (size_t k = 0; k < s.stream.size(); ++k) {
            SCOPED_TRACE(k);
            const Decoded cut = decodeChecked(s.dims, s.stream.data(), k, s.count);
            // Only the padding of a block's last word may go unnoticed.
            if (cut.result == 1) {
                ASSERT_GT(k + 4, s.stream.size());
                ASSERT_EQ(cut.out, whole.out);
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(CorruptStream, TruncatedFilesFailLikeTruncatedMemory)
{
    const std::string path = trxtest::processTempFolder().file("trx_corrupt_stream.bin");
    for (const Sample& s : samples()) {
        if (s.dims != 1) continue;
        SCOPED_TRACE(s.name);
        for (size_t k = 0; k <= s.stream.size(); k += 3) {
            SCOPED_TRACE(k);
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(s.stream.data(), 1, k, f);
            std::fclose(f);
            std::vector<float> fromFile(s.count, -7.0f);
            TRXUtils::SGCompressor<1> codec;
            const int r = codec.decompress(path.c_str(), static_cast<int64_t>(k), fromFile.data(),
                                           static_cast<int64_t>(s.count), true);
            const Decoded mem = decodeChecked(1, s.stream.data(), k, s.count);
            ASSERT_EQ(r, mem.result);
            ASSERT_EQ(fromFile, mem.out);
        }
    }
    std::remove(path.c_str());
}

TEST(CorruptStream, SeededBitFlipsAgreeWithTheReference)
{
    std::mt19937 rng(20240611);
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        int decoded = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes damaged = s.stream;
            const int flips = 1 + static_cast<int>(rng() % 3);
            for (int f = 0; f < flips; ++f) {
                const size_t bit = rng() % (damaged.size() * 8);
                damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            }
            SCOPED_TRACE(trial);
            decoded += decodeChecked(s.dims, damaged, s.count).result;
            if (::testing::Test::HasFailure()) return;
        }
        // Damage in the values themselves still decodes.
        EXPECT_GT(decoded, 0);
    }
}

struct Patch {
    const char* name;
    size_t sample;
    size_t pos;     // byte offset in the stream
    int width;      // 1, 2 or 4 bytes
    int64_t value;
};

void apply(Bytes& b, const Patch& p)
{
    for (int i = 0; i < p.width; ++i) b.at(p.pos + static_cast<size_t>(i)) = static_cast<uint8_t>(static_cast<uint64_t>(p.value) >> (8 * i));
}

TEST(CorruptStream, HugeAndNegativeSizesAreRefused)
{
    // Sample layout: a coded zone of one dimension has its count at 3 and its
    // block at 20 (mode, then S or base at 21); a block zone has d0, d1, d2 at
    // 3, 7, 11 and its block at 28. The multi-zone sample has 4 zones: N at
    // 2, A at 4.., B at 20.., zones from 36.
    const size_t zones = 36;
    const Bytes& multi = samples()[2].stream;
    auto zoneStart = [&](size_t i) {
        int32_t b;
        std::memcpy(&b, &multi[20 + 4 * i], 4);
        return zones + static_cast<size_t>(b);
    };
    const int64_t rest = static_cast<int64_t>(multi.size() - zones);
    const Patch patches[] = {
        {"count INT_MAX", 0, 3, 4, INT_MAX},
        {"count -1", 0, 3, 4, -1},
        {"count one above", 0, 3, 4, 601},
        {"count 2^30", 1, 3, 4, 1 << 30},
        {"S 0", 0, 21, 4, 0},
        {"S 2^32 - 1", 0, 21, 4, 0xFFFFFFFFll},
        {"S INT_MAX", 0, 21, 4, INT_MAX},
        {"S 2^20", 0, 21, 4, 1 << 20},
        {"width 33", 1, 20, 1, 33},
        {"width 255", 1, 20, 1, 255},
        {"width 32", 1, 20, 1, 32},
        {"fixed block read as a tree", 1, 20, 1, 0},
        {"d0 INT_MAX", 3, 3, 4, INT_MAX},
        {"d1 -1", 3, 7, 4, -1},
        {"d0 2^16", 3, 3, 4, 1 << 16},
        {"d1 2^28", 3, 7, 4, 1 << 28},
        {"block S huge", 3, 29, 4, 0x7FFFFFF0},
        {"zone count 0", 2, 2, 2, 0},
        {"zone count 65535", 2, 2, 2, 0xFFFF},
        {"zone count 5", 2, 2, 2, 5},
        {"A[0] not 0", 2, 4, 4, 1},
        {"A[1] -1", 2, 8, 4, -1},
        {"A[1] INT_MAX", 2, 8, 4, INT_MAX},
        {"A[2] below A[1]", 2, 12, 4, 10},
        {"B[1] -1", 2, 24, 4, -1},
        {"B[1] INT_MAX", 2, 24, 4, INT_MAX},
        {"B[2] below B[1]", 2, 28, 4, 1},
        {"B[3] at the end", 2, 32, 4, rest},
        {"coded zone count INT_MIN", 2, zoneStart(0) + 3, 4, INT_MIN},
        {"raw zone count INT_MAX", 2, zoneStart(2) + 3, 4, INT_MAX},
        {"constant zone count INT_MAX", 2, zoneStart(3) + 3, 4, INT_MAX},
        // The block stream has 3 zones: its first zone starts at 4 + 8 * 3.
        {"block stream d2 2^20", 5, 28 + 11, 4, 1 << 20},
    };
    for (const Patch& p : patches) {
        const Sample& s = samples()[p.sample];
        SCOPED_TRACE(p.name);
        Bytes damaged = s.stream;
        apply(damaged, p);
        EXPECT_EQ(decodeChecked(s.dims, damaged, s.count).result, 0);
        // The same damage with less room for the output.
        decodeChecked(s.dims, damaged, s.count / 2);
    }
}

TEST(CorruptStream, UnusualButValidHeadersDecode)
{
    // 255 passes over a zone of 600 and an empty block: both are valid.
    Bytes passes = samples()[0].stream;
    apply(passes, {"passes 255", 0, 19, 1, 255});
    EXPECT_EQ(decodeChecked(1, passes, 600).result, 1);
    Bytes empty = samples()[3].stream;
    apply(empty, {"d2 0", 3, 11, 4, 0});
    EXPECT_EQ(decodeChecked(3, empty, 240).result, 1);
}

} // namespace
