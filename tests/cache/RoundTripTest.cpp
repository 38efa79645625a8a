// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/RoundTripTest.cpp
/// @brief Streams written by the encoder decode to the quantised values:
///        bit depths, difference passes, both block forms, single and
///        multi-zone streams, one and three dimensions.
#include "cache/SGCompressor.h"
#include "tests/support/ReferenceDecoder.h"
#include "tests/support/StreamWriter.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using trxtest::Bytes;
using trxtest::ZoneParams;

// What a zone of these floats decodes to, worked out here without the
// library: quantised with q = floor((v - rangeMin) * g + 0.5f) and
// dequantised with float(q) * (1 / g) + offset, all in single precision.
std::vector<float> expectedZone(const float* v, size_t n, const ZoneParams& p)
{
    // The output starts as a copy of the input, which the raw case (bits 20 and up) returns
    // unchanged. An empty zone returns empty.
    std::vector<float> out(v, v + n);
    if (n == 0) return out;
    float lo = v[0];
    float hi = v[0];
    for (size_t i = 0; i < n; ++i) {
        // A single NaN or infinity anywhere in the zone makes the whole zone decode as zeros,
        // before any range is worked out.
        if (!std::isfinite(v[i])) return std::vector<float>(n, 0.0f);
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    // A zone whose span is under 1e-20 decodes as its minimum repeated, e.g. {1, 1, 1} gives three
    // 1s.
    if (std::fabs(lo - hi) < 1e-20f) return std::vector<float>(n, lo);
    if (p.bits >= 20) return out;
    float rangeMin = p.rangeMin;
    float rangeMax = p.rangeMax;
    // FLT_MAX as rangeMin, or -FLT_MAX as rangeMax, makes the zone's own minimum and maximum the
    // range.
    if (rangeMin == FLT_MAX || rangeMax == -FLT_MAX) {
        rangeMin = lo;
        rangeMax = hi;
    }
    // With bits set, the range is cut into 2^bits steps; otherwise the step sets the scale. E.g.
    // bits 12 over -4..4 gives g = 4096 / 8 = 512, and step 0.001 gives g = 1000.
    const float g = p.bits >= 1 ? static_cast<float>(1 << p.bits) / (rangeMax - rangeMin) : 1.0f / p.step;
    // The decoder reads an offset strictly between 0 and 1e-20 as 0.
    const float offset = rangeMin > 0.0f && rangeMin < 1e-20f ? 0.0f : rangeMin;
    // The expectation multiplies by this reciprocal rather than dividing by g, because the two can
    // differ in the last bit.
    const float r = 1.0f / g;
    for (size_t i = 0; i < n; ++i) {
        // Adding 0.5 before floor rounds to the nearest level: a value 1.7 steps above rangeMin
        // gives t = 2.2 and q = 2.
        const float t = (v[i] - rangeMin) * g + 0.5f;
        const int q = static_cast<int>(std::floor(t));
        out[i] = static_cast<float>(q) * r + offset;
    }
    return out;
}

// Expected output of consecutive zones of `zoneSize` floats.
std::vector<float> expectedZones(const std::vector<float>& v, size_t zoneSize, const ZoneParams& p)
{
    std::vector<float> out;
    // Zones are consecutive, and the last may be short: 853 floats in zones of 256 give 256, 256,
    // 256, 85. Each zone is quantised over its own range.
    for (size_t at = 0; at < v.size(); at += zoneSize) {
        const size_t n = std::min(zoneSize, v.size() - at);
        const std::vector<float> z = expectedZone(v.data() + at, n, p);
        out.insert(out.end(), z.begin(), z.end());
    }
    return out;
}

// Decodes from an exactly sized heap copy with the library and with the
// reference decoder; both must agree on result and output.
template <int N>
std::vector<float> decodeStream(const Bytes& stream, size_t outCount, int* result = nullptr)
{
    // The stream is copied into a heap block of exactly its size, so a read past the last byte
    // leaves the allocation instead of landing in spare vector capacity.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[stream.size()]);
    std::memcpy(copy.get(), stream.data(), stream.size());
    // Both outputs start with the same fill value, so the memcmp below also compares any elements
    // that a decoder leaves unwritten.
    const float fill = -12345.0f;
    std::vector<float> out(outCount, fill);
    std::vector<float> ref(outCount, fill);
    TRXUtils::SGCompressor<N> codec;
    const int r = codec.decompress(copy.get(), static_cast<int64_t>(stream.size()), out.data(),
                                   static_cast<int64_t>(outCount), false);
    const int rr = trxtest::referenceDecompress(N, copy.get(), static_cast<int64_t>(stream.size()),
                                                ref.data(), static_cast<int64_t>(outCount));
    // The library and the reference decoder must return the same result code and byte-identical
    // output, whether or not the decode succeeds.
    EXPECT_EQ(r, rr);
    EXPECT_EQ(0, std::memcmp(out.data(), ref.data(), outCount * sizeof(float)));
    // A caller that passes `result` gets the code back and judges it itself; otherwise anything
    // but 1 fails the test.
    if (result) {
        *result = r;
    } else {
        EXPECT_EQ(r, 1);
    }
    return out;
}

// Compares bit patterns rather than float values, so 0.0 and -0.0 count as different and NaN is
// never equal to itself. ASSERT stops at the first mismatch.
void expectSameBits(const std::vector<float>& got, const std::vector<float>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        uint32_t a, b;
        std::memcpy(&a, &got[i], 4);
        std::memcpy(&b, &want[i], 4);
        ASSERT_EQ(a, b) << "at " << i << ": " << got[i] << " vs " << want[i];
    }
}

// Values from a few levels with geometric frequencies: few, skewed symbols.
std::vector<float> skewedValues(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<float> v(n);
    // The count of trailing zeros is capped at 24 by the forced bit, so each value is 0.25 k - 1
    // with k from 0 to 24 and P(k) = 2^-(k+1). For example k = 0 gives -1.0 half the time, and k =
    // 2 gives -0.5.
    for (float& x : v) x = 0.25f * static_cast<float>(__builtin_ctz(rng() | (1u << 24))) - 1.0f;
    // 5.0 is the largest level (k = 24), so placing it here fixes the top of the range for any
    // seed.
    v[n / 2] = 5.0f;  // a fixed range whatever the draw
    return v;
}

// --- The table of round trips --------------------------------------------------

enum class Form { Tree, FixedWidth };
enum class Layout { Single, Multi };

struct RoundTripCase {
    int dims;
    int bits;
    int passes;
    Form form;
    Layout layout;
};

// Builds names like {3, 12, 2, Tree, Multi} -> "D3Bits12Passes2TreeMulti", used both as the test
// name and for printing.
std::string describe(const RoundTripCase& c)
{
    return "D" + std::to_string(c.dims) + "Bits" + std::to_string(c.bits) + "Passes" +
           std::to_string(c.passes) + (c.form == Form::Tree ? "Tree" : "Fixed") +
           (c.layout == Layout::Single ? "Single" : "Multi");
}

std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info) { return describe(info.param); }

// Test listings show the case by its name, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << describe(c); }

// 2 dimensions x 12 bit depths x 3 pass counts x 2 forms x 2 layouts give 288 cases.
std::vector<RoundTripCase> allCases()
{
    std::vector<RoundTripCase> cases;
    for (int dims : {1, 3}) {
        for (int bits = 8; bits <= 19; ++bits) {
            for (int passes = 0; passes <= 2; ++passes) {
                for (Form form : {Form::Tree, Form::FixedWidth}) {
                    for (Layout layout : {Layout::Single, Layout::Multi}) {
                        cases.push_back({dims, bits, passes, form, layout});
                    }
                }
            }
        }
    }
    return cases;
}

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Skewed data in zones of 4096 floats codes as a tree; noise in zones of 256
// floats does not pay for its table and takes the fixed width.
TEST_P(EncoderRoundTrip, DecodesToTheQuantisedValues)
{
    const RoundTripCase& c = GetParam();
    ZoneParams p;
    p.bits = c.bits;
    p.passes = c.passes;
    // The seed depends only on bits and passes, e.g. bits 12 with 2 passes gives 122, so dims,
    // form and layout share the data draw.
    const uint32_t seed = static_cast<uint32_t>(c.bits * 10 + c.passes);
    const bool tree = c.form == Form::Tree;

    Bytes stream;
    std::vector<float> values;
    size_t zoneSize = 0;
    if (c.dims == 1) {
        zoneSize = tree ? 4096 : 256;
        // Multi layout: three full zones plus a third of one, e.g. 256 * 3 + 85 = 853 floats in
        // four zones.
        const size_t n = c.layout == Layout::Single ? zoneSize : zoneSize * 3 + zoneSize / 3;
        values = tree ? skewedValues(n, seed) : trxtest::noiseValues(n, seed);
        stream = c.layout == Layout::Single
                     ? trxtest::writeZone(values.data(), static_cast<int>(n), p)
                     : trxtest::writeStream(values.data(), static_cast<int64_t>(n),
                                            static_cast<int>(zoneSize), p);
    } else {
        const int side = tree ? 16 : 8;
        const int slab = tree ? 16 : 4;
        // Three slabs, the last one layer short: the tree form gives 47 layers, split 16, 16, 15.
        const int depth = c.layout == Layout::Single ? slab : slab * 3 - 1;
        // A slab holds as many floats as a 1-D zone: 16 * 16 * 16 = 4096 for the tree form and 8 *
        // 8 * 4 = 256 for the fixed-width form.
        zoneSize = static_cast<size_t>(side * side * slab);
        const size_t n = static_cast<size_t>(side * side * depth);
        if (tree) {
            // Skewed levels, constant over cells of 4 x 4 x 4: the per-axis
            // differences of the passes stay few.
            const std::vector<float> levels = skewedValues(n / 64 + 64, seed);
            values.resize(n);
            for (size_t i = 0; i < n; ++i) {
                // x varies fastest, then y, then z, matching the block layout handed to the
                // writers.
                const size_t x = i % side, y = i / side % side, z = i / (side * side);
                values[i] = levels[(x / 4) + (y / 4) * 4 + (z / 4) * 16];
            }
        } else {
            values = trxtest::noiseValues(n, seed);
        }
        stream = c.layout == Layout::Single
                     ? trxtest::blockZone(values.data(), side, side, depth, p)
                     : trxtest::writeBlockStream(values.data(), side, side, depth, slab, p);
    }
    ASSERT_FALSE(stream.empty());

    const std::vector<Bytes> zones = trxtest::streamZones(stream);
    // Multi 1-D streams have four zones (three full plus the remainder); multi 3-D streams have
    // three slabs.
    ASSERT_EQ(zones.size(), c.layout == Layout::Single ? 1u : 3u + (c.dims == 1));
    for (const Bytes& zone : zones) {
        // The test requires mode 0 for tree-coded zones and a positive mode for fixed-width zones.
        const int mode = trxtest::codedBlockMode(zone, c.dims);
        if (tree) {
            EXPECT_EQ(mode, 0);
        } else {
            EXPECT_GT(mode, 0);
        }
    }

    const std::vector<float> got = c.dims == 1 ? decodeStream<1>(stream, values.size())
                                               : decodeStream<3>(stream, values.size());
    expectSameBits(got, expectedZones(values, zoneSize, p));
}

INSTANTIATE_TEST_SUITE_P(Table, EncoderRoundTrip, ::testing::ValuesIn(allCases()), caseName);

// --- Edge cases ------------------------------------------------------------------

TEST(EncoderRoundTripEdges, ConstantNonFiniteAndRawZonesDecodeAsWritten)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {1.0f, 1.0f, 1.0f,                  // constant
                            3.0f, std::nanf(""), 4.0f,         // NaN: constant 0
                            -inf, 2.0f, 2.5f,                  // infinity: constant 0
                            1e-30f, -0.0f, 3e38f};             // kept raw
    ZoneParams p;
    // Default parameters; the three equal values take the constant path.
    const Bytes constant = trxtest::writeZone(v.data(), 3, p);
    expectSameBits(decodeStream<1>(constant, 3), {1.0f, 1.0f, 1.0f});

    ZoneParams raw;
    raw.bits = 20;
    // The fourth zone is written raw with bits 20, so a subnormal-range value, negative zero and
    // 3e38 come back bit for bit.
    const std::vector<Bytes> zones = {trxtest::writeZone(v.data(), 3, p), trxtest::writeZone(v.data() + 3, 3, p),
                                      trxtest::writeZone(v.data() + 6, 3, p),
                                      trxtest::writeZone(v.data() + 9, 3, raw)};
    // The second list gives each zone's first element index in the decoded output.
    const Bytes stream = trxtest::assembleStream(zones, {0, 3, 6, 9});
    expectSameBits(decodeStream<1>(stream, 12),
                   {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-30f, -0.0f, 3e38f});
    // The same zones serve the three-dimensional decoder.
    expectSameBits(decodeStream<3>(stream, 12),
                   {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-30f, -0.0f, 3e38f});
}

TEST(EncoderRoundTripEdges, TinyPositiveOffsetDecodesAsZero)
{
    // The minimum, 5e-21, lies strictly between 0 and 1e-20, so the expected offset is 0.
    const std::vector<float> v = {5e-21f, 1.0f, 0.5f, 0.75f, 0.125f};
    ZoneParams p;
    p.bits = 10;
    const Bytes zone = trxtest::writeZone(v.data(), 5, p);
    float offset;
    // Reads the offset the encoder stored in the zone, to show it was written unchanged.
    std::memcpy(&offset, &zone[11], 4);
    EXPECT_EQ(offset, 5e-21f);  // written as it is, read as 0
    expectSameBits(decodeStream<1>(zone, 5), expectedZone(v.data(), 5, p));
}

TEST(EncoderRoundTripEdges, PresetRangeAndStepQuantise)
{
    const std::vector<float> v = trxtest::smoothValues(3000, 4);
    struct Case {
        const char* name;
        ZoneParams p;
    };
    // A preset range wider than the data, one narrower (values outside it quantise past its ends),
    // and a fixed step with two passes.
    std::vector<Case> cases(3);
    cases[0].name = "preset range wider than the data";
    cases[0].p.bits = 12;
    cases[0].p.rangeMin = -4.0f;
    cases[0].p.rangeMax = 4.0f;
    cases[1].name = "preset range narrower than the data";
    cases[1].p.bits = 12;
    cases[1].p.rangeMin = -0.5f;
    cases[1].p.rangeMax = 0.5f;
    cases[2].name = "step";
    cases[2].p.bits = 0;
    cases[2].p.step = 0.001f;
    cases[2].p.passes = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = trxtest::writeStream(v.data(), 3000, 1000, c.p);
        expectSameBits(decodeStream<1>(stream, 3000), expectedZones(v, 1000, c.p));
        // A 10 x 10 x 30 block in slabs of 10 makes zones of 1000 floats, the same split as the
        // 1-D stream.
        const Bytes block = trxtest::writeBlockStream(v.data(), 10, 10, 30, 10, c.p);
        expectSameBits(decodeStream<3>(block, 3000), expectedZones(v, 1000, c.p));
    }
}

TEST(EncoderRoundTripEdges, ValuesOutsideTheIntegersAreKeptExactly)
{
    std::vector<float> v = trxtest::noiseValues(500, 8);
    // A value this far outside the preset [0, 1] range at 16 bits is expected back exactly,
    // together with the whole zone. The expectation is therefore the input itself, not
    // expectedZone.
    v[100] = 1e15f;
    ZoneParams p;
    p.bits = 16;
    p.rangeMin = 0.0f;
    p.rangeMax = 1.0f;
    expectSameBits(decodeStream<1>(trxtest::writeZone(v.data(), 500, p), 500), v);
    // The 5 x 10 x 10 block covers the same 500 values.
    expectSameBits(decodeStream<3>(trxtest::blockZone(v.data(), 5, 10, 10, p), 500), v);
}

TEST(EncoderRoundTripEdges, RunsOfEveryLengthSurviveMarking)
{
    // Plateaus of 1 to 12 equal values, at two levels so that passes keep runs.
    std::vector<float> v;
    for (int len = 1; len <= 12; ++len) {
        // Levels (len + rep) % 3 make neighbouring plateaus differ: len 1 gives 1, 2 and len 2
        // gives 2, 2, 0, 0. That is 156 values in all.
        for (int rep = 0; rep < 2; ++rep) v.insert(v.end(), static_cast<size_t>(len), static_cast<float>((len + rep) % 3));
    }
    for (int passes = 0; passes <= 2; ++passes) {
        SCOPED_TRACE(passes);
        ZoneParams p;
        p.bits = 9;
        p.passes = passes;
        const int n = static_cast<int>(v.size());
        expectSameBits(decodeStream<1>(trxtest::writeZone(v.data(), n, p), v.size()),
                       expectedZone(v.data(), v.size(), p));
        // A 1 x 1 x n block is a single line along the last axis.
        expectSameBits(decodeStream<3>(trxtest::blockZone(v.data(), 1, 1, n, p), v.size()),
                       expectedZone(v.data(), v.size(), p));
    }
}

TEST(EncoderRoundTripEdges, BlocksWithShortLinesAndManyPasses)
{
    struct Dims {
        int d0, d1, d2;
    };
    // Lines of length 1 along each axis, and small blocks where up to 9 passes exceed the line
    // lengths.
    const Dims dims[] = {{1, 1, 60}, {60, 1, 1}, {1, 60, 1}, {3, 2, 1}, {2, 3, 7}, {5, 4, 3}};
    for (const Dims& d : dims) {
        for (int passes : {1, 2, 4, 9}) {
            SCOPED_TRACE(::testing::Message() << d.d0 << "x" << d.d1 << "x" << d.d2 << " passes " << passes);
            const size_t n = static_cast<size_t>(d.d0 * d.d1 * d.d2);
            const std::vector<float> v = trxtest::smoothValues(n, static_cast<uint32_t>(n + passes));
            ZoneParams p;
            p.bits = 14;
            p.passes = passes;
            const Bytes zone = trxtest::blockZone(v.data(), d.d0, d.d1, d.d2, p);
            expectSameBits(decodeStream<3>(zone, n), expectedZone(v.data(), n, p));
        }
    }
}

TEST(EncoderRoundTripEdges, ParallelEncodingMatchesZoneByZone)
{
    const std::vector<float> v = trxtest::smoothValues(20000, 6);
    constexpr int kZones = 7;
    // 20000 / 7 + 1 = 2858 floats per zone; the last zone gets 20000 - 6 * 2858 = 2852.
    constexpr int kZoneSize = 20000 / kZones + 1;
    ZoneParams p;
    p.bits = 13;
    p.passes = 2;

    trxtest::TestThreadManager manager;
    // The codec lives in the inner scope, so it is destroyed before the manager is popped.
    pushThreadManager(&manager);
    {
        TRXUtils::SGCompressor<1> codec(4);
        codec.setupJobs(4, nullptr, nullptr);
        ASSERT_TRUE(codec.zones.SetSize(kZones));
        ASSERT_TRUE(codec.zoneOutputs.SetSize(kZones));
        for (int i = 0; i < kZones; ++i) {
            TRXUtils::SGCompressor<1>::Zone& z = codec.zones[i];
            z.output = &codec.zoneOutputs[i];
            z.values = const_cast<float*>(v.data()) + i * kZoneSize;
            z.count = std::min(kZoneSize, 20000 - i * kZoneSize);
            z.bits = p.bits;
            z.step = p.step;
            z.passes = p.passes;
        }
        // A single run call should encode all seven zones, and the manager must see exactly one
        // run, on 4 threads.
        codec.run(0, nullptr);
        for (int i = 0; i < kZones; ++i) {
            SCOPED_TRACE(i);
            const TRXUtils::TrxArray<char, long long>& out = codec.zoneOutputs[i];
            const uint8_t* b = reinterpret_cast<const uint8_t*>(out.data);
            // Each zone's parallel output must equal, byte for byte, what the serial writer
            // produces for the same zone.
            EXPECT_EQ(Bytes(b, b + out.count), trxtest::writeZone(v.data() + i * kZoneSize, codec.zones[i].count, p));
        }
    }
    popThreadManager();
    EXPECT_EQ(manager.runCalls(), 1);
    EXPECT_EQ(manager.lastRunThreads(), 4);
}

} // namespace
