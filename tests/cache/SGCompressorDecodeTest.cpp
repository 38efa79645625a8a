// SPDX-License-Identifier: Apache-2.0
// Decoding of compressed float streams: zone methods, difference undo,
// stream tables, failures that must leave the output alone, file sources,
// parallel decoding, and bit-identity with the plain reference decoder.
#include "cache/SGCompressor.h"

#include "core/Alloc.h"
#include "tests/cache/HandStreams.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/ReferenceDecoder.h"
#include "tests/support/StreamWriter.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadManagerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace TRXUtils;
using trxtest::BitPacker;
using trxtest::ByteWriter;
using trxtest::Bytes;

constexpr float kUntouched = -777.25f;

// Streams live in heap storage of exactly their size, so that the sanitizer
// build catches any read beyond them.
struct Stream {
    explicit Stream(const Bytes& b) : size(static_cast<int64_t>(b.size())), data(new uint8_t[b.size()])
    {
        std::copy(b.begin(), b.end(), data.get());
    }
    int64_t size;
    std::unique_ptr<uint8_t[]> data;
};

struct Decoded {
    int result;
    std::vector<float> out;
};

// Decodes into outCount floats preset to kUntouched.
template <int N>
Decoded decode(SGCompressor<N>& decoder, const Bytes& bytes, int64_t outCount)
{
    Stream stream(bytes);
    Decoded d{0, std::vector<float>(static_cast<size_t>(outCount), kUntouched)};
    d.result = decoder.decompress(stream.data.get(), stream.size, d.out.data(), outCount, false);
    return d;
}

template <int N>
Decoded decode(const Bytes& bytes, int64_t outCount)
{
    SGCompressor<N> decoder;
    return decode(decoder, bytes, outCount);
}

Decoded reference(int dims, const Bytes& bytes, int64_t outCount)
{
    Stream stream(bytes);
    Decoded d{0, std::vector<float>(static_cast<size_t>(outCount), kUntouched)};
    d.result = trxtest::referenceDecompress(dims, stream.data.get(), stream.size, d.out.data(), outCount);
    return d;
}

bool untouched(const std::vector<float>& out, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, out.size());
    for (size_t i = from; i < to; ++i) {
        if (out[i] != kUntouched) return false;
    }
    return true;
}

// Decodes bytes that must fail: the result is 0 and no float is written.
template <int N>
void expectFailsUntouched(const Bytes& bytes, int64_t outCount)
{
    const Decoded d = decode<N>(bytes, outCount);
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(untouched(d.out));
}

bool sameBytes(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A coded zone whose symbols are the given integers at a fixed width.
Bytes fixedCodedZone(const std::vector<int64_t>& symbols, uint8_t passes, float scale = 1.0f,
                     float offset = 0.0f, int32_t shift = 0, int width = 8)
{
    return trxtest::codedZone(static_cast<int32_t>(symbols.size()), scale, offset, shift, passes,
                              trxtest::fixedBlock(width, 0, symbols));
}

// --- Zone methods ------------------------------------------------------------------

TEST(SGCompressorDecode, ConstantZoneFillsItsCount)
{
    const Decoded d = decode<1>(trxtest::constantZone(3, 2.5f), 4);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out, (std::vector<float>{2.5f, 2.5f, 2.5f, kUntouched}));
}

TEST(SGCompressorDecode, RawZoneCopiesItsFloats)
{
    const std::vector<float> values = {1.5f, -0.0f, 3e38f, 7.0f};
    const Decoded d = decode<1>(trxtest::rawZone(values.data(), 4), 4);
    EXPECT_EQ(d.result, 1);
    EXPECT_TRUE(sameBytes(d.out, values));
}

TEST(SGCompressorDecode, CountsAboveTheCapacityFailWithoutWriting)
{
    const std::vector<float> four = {1, 2, 3, 4};
    struct Case {
        const char* name;
        Bytes zone;
    };
    const std::vector<Case> cases = {
        {"constant", trxtest::constantZone(4, 2.5f)},
        {"constant, negative count", trxtest::constantZone(-1, 2.5f)},
        {"raw", trxtest::rawZone(four.data(), 4)},
        {"raw, negative count", ByteWriter().u16(0xFC01).u8(0).i32(-4).data()},
        {"coded", fixedCodedZone({1, 2, 3, 4}, 0)},
        {"coded, negative count", trxtest::codedZone(-2, 1, 0, 0, 0, trxtest::fixedBlock(8, 0, {1, 2}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailsUntouched<1>(c.zone, 3);
    }
}

// A coded zone's count beyond its output fails the zone before anything is
// sized for it, and logs nothing: only a sizing that fails writes the
// "Can't allocate" line (a negative count after the array's own line; the
// memory that cannot be had is the next test's).
TEST(SGCompressorDecode, CodedCountBeyondTheOutputLogsNothing)
{
    const Bytes block = trxtest::fixedBlock(8, 0, {1, 2, 3, 4});
    struct Case {
        const char* name;
        int dims;
        Bytes zone;
        const char* logged;
    };
    const Case cases[] = {
        {"4 against 3", 1, trxtest::codedZone(4, 1, 0, 0, 0, block), ""},
        {"2^30 against 3", 1, trxtest::codedZone(1 << 30, 1, 0, 0, 0, block), ""},
        {"block of 4 against 3", 3, trxtest::codedBlockZone(4, 1, 1, 1, 0, 0, 0, block), ""},
        {"negative", 1, trxtest::codedZone(-(1 << 21), 1, 0, 0, 0, block),
         "[ERROR] TrxArray SetSize() with a negative newsz!\nCan't allocate -2 MB for decompression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        const Decoded d = c.dims == 1 ? decode<1>(c.zone, 3) : decode<3>(c.zone, 3);
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(untouched(d.out));
        EXPECT_EQ(log.text(), c.logged);
    }
}

TEST(SGCompressorDecode, CodedZoneScalesAndOffsets)
{
    // float(q) * (1 / 4) + 0.5 with the shift added to every symbol.
    const Decoded d = decode<1>(fixedCodedZone({0, 1, 2, 7}, 0, 4.0f, 0.5f, -3), 4);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out, (std::vector<float>{-0.25f, 0.0f, 0.25f, 1.5f}));
}

TEST(SGCompressorDecode, TinyPositiveOffsetReadsAsZero)
{
    struct Case {
        float offset;
        float first;  // the output of q = 0
    };
    for (const Case& c : {Case{5e-21f, 0.0f}, Case{1e-20f, 1e-20f}, Case{-5e-21f, -5e-21f}}) {
        SCOPED_TRACE(c.offset);
        const Decoded d = decode<1>(fixedCodedZone({0, 3}, 0, 1.0f, c.offset), 2);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(std::memcmp(&d.out[0], &c.first, 4), 0);
    }
}

TEST(SGCompressorDecode, DifferencePassesAreUndoneFromTheHighestDown)
{
    struct Case {
        uint8_t passes;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {0, {1, 1, 1, 1}}, {1, {1, 2, 3, 4}}, {2, {1, 2, 4, 7}}, {3, {1, 2, 4, 8}}, {255, {1, 2, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.passes));
        const Decoded d = decode<1>(fixedCodedZone({1, 1, 1, 1}, c.passes), 4);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.out, c.expected);
    }
}

TEST(SGCompressorDecode, DifferenceSumsWrapAt32Bits)
{
    // INT_MAX + 1 wraps to INT_MIN before the conversion.
    const Decoded d = decode<1>(fixedCodedZone({0x7FFFFFFF, 1}, 1, 1.0f, 0.0f, 0, 32), 2);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out[1], -2147483648.0f);
}

TEST(SGCompressorDecode, BlockDifferencesAreUndoneAlongEachAxis)
{
    // All ones: a pass along one axis gives 1, 2, 3, ...; two passes give
    // 1, 2, 4, 7, ...; lines too short for a pass stay. The axes are
    // independent, so element (x, y, z) is the product of the three lines.
    struct Case {
        int d0, d1, d2;
        uint8_t passes;
        std::vector<int> line;  // one axis after the passes, long enough for all
    };
    for (const Case& c : {Case{3, 2, 2, 1, {1, 2, 3}}, Case{4, 3, 2, 2, {1, 2, 4, 7}},
                          Case{1, 5, 3, 1, {1, 2, 3, 4, 5}}}) {
        SCOPED_TRACE(c.d0 * 100 + c.d1 * 10 + c.d2);
        const int count = c.d0 * c.d1 * c.d2;
        const Bytes zone = trxtest::codedBlockZone(c.d0, c.d1, c.d2, 1.0f, 0.0f, 0, c.passes,
                                                   trxtest::fixedBlock(8, 0, std::vector<int64_t>(count, 1)));
        const Decoded d = decode<3>(zone, count);
        ASSERT_EQ(d.result, 1);
        for (int z = 0; z < c.d2; ++z) {
            for (int y = 0; y < c.d1; ++y) {
                for (int x = 0; x < c.d0; ++x) {
                    EXPECT_EQ(d.out[x + c.d0 * (y + c.d1 * z)],
                              static_cast<float>(c.line[x] * c.line[y] * c.line[z]))
                        << x << "," << y << "," << z;
                }
            }
        }
    }
}

TEST(SGCompressorDecode, BlockUndoMatchesTheReferenceOnMixedValues)
{
    std::mt19937 rng(11);
    std::vector<int64_t> symbols(4 * 3 * 5);
    for (int64_t& s : symbols) s = rng() % 200;
    for (uint8_t passes : {1, 2, 3}) {
        const Bytes zone = trxtest::codedBlockZone(4, 3, 5, 3.0f, -1.0f, -100, passes,
                                                   trxtest::fixedBlock(8, 0, symbols));
        const Decoded fast = decode<3>(zone, 60);
        const Decoded ref = reference(3, zone, 60);
        EXPECT_EQ(fast.result, 1);
        EXPECT_EQ(ref.result, 1);
        EXPECT_TRUE(sameBytes(fast.out, ref.out));
    }
}

TEST(SGCompressorDecode, BlockDimensionsAreChecked)
{
    const Bytes block = trxtest::fixedBlock(8, 0, {1, 2, 3});
    struct Case {
        const char* name;
        int32_t d0, d1, d2;
        int result;
    };
    const std::vector<Case> cases = {
        {"negative", 3, -1, -1, 0},
        {"plane beyond 32 bits", 65536, 65536, 1, 0},
        {"block beyond 32 bits", 46341, 1, 46341, 0},
        {"exactly 2^31", 1 << 16, 1 << 15, 1, 0},
        {"empty", 0, 70000, 70000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode<3>(trxtest::codedBlockZone(c.d0, c.d1, c.d2, 1, 0, 0, 0, block), 8);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(untouched(d.out));
    }
}

TEST(SGCompressorDecode, DamagedZonesFailWithoutWriting)
{
    const Bytes good = fixedCodedZone({5, 6, 7, 8}, 1);
    BitPacker longRun;
    longRun.put(8, 8);
    longRun.put(0xFFFFFFF0u, 32);  // base -16
    longRun.put(20, 8);            // 4
    longRun.put(0, 8);             // -16: a run of 16 after one value
    struct Case {
        const char* name;
        Bytes zone;
    };
    const std::vector<Case> cases = {
        {"method 3", ByteWriter().u16(0xFC01).u8(3).i32(1).f32(1).data()},
        {"no method byte", ByteWriter().u16(0xFC01).data()},
        {"coded header cut", Bytes(good.begin(), good.begin() + 12)},
        {"symbols cut", Bytes(good.begin(), good.end() - 1)},
        {"raw floats cut", ByteWriter().u16(0xFC01).u8(0).i32(3).f32(1).f32(2).data()},
        {"constant value cut", ByteWriter().u16(0xFC01).u8(1).i32(3).data()},
        {"run past the count", trxtest::codedZone(4, 1, 0, 0, 0, longRun.bytes())},
        {"block cannot be set up", trxtest::codedZone(4, 1, 0, 0, 0, {40, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailsUntouched<1>(c.zone, 4);
    }
}

// With both widths 0 a table entry is one input bit but some 50 bytes of
// tables. A table larger than its zone can use (more entries than 2^V values
// or than the zone's count) fails before anything is sized from it: no
// request of a megabyte or more, whatever the block's length.
TEST(SGCompressorDecode, OversizedSymbolTablesFailWithoutLargeAllocations)
{
    constexpr uint32_t kEntries = 1000000;  // a block of about 125 KB
    BitPacker table;
    table.put(0, 8);          // tree form
    table.put(kEntries, 32);  // S
    table.put(0, 32);         // base
    table.put(0, 6);          // W = 0
    table.put(0, 6);          // V = 0
    for (uint32_t k = 0; k < kEntries; ++k) table.put(0, 1);  // flag 0: the last weight again
    table.put(0, 64);         // some code bits
    for (const int32_t count : {4, static_cast<int32_t>(kEntries)}) {
        SCOPED_TRACE(count);
        const Bytes zone = trxtest::codedZone(count, 1, 0, 0, 0, table.bytes());
        SGCompressor<1> decoder;
        // The work array takes 4 bytes per float; tables are what must not come.
        const size_t limit = std::max<size_t>(size_t{1} << 20, 4 * size_t(count) + 1);
        KUtils::ScopedAllocFailures watch(-1, KUtils::kAllocSiteAll, limit);
        const Decoded d = decode(decoder, zone, count);
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(untouched(d.out));
        EXPECT_EQ(KUtils::injectedAllocFailures(), 0);
    }
}

TEST(SGCompressorDecode, WorkArrayFailureIsLoggedWithTheSizeInMegabytes)
{
    const int32_t count = 2 * 1048576 + 5;
    // One table entry: every symbol is 3, read without bits.
    const Bytes zone = trxtest::codedZone(count, 1, 0, 0, 0, trxtest::treeHeader(0, 2, 2, {{1, 3}}).bytes());
    trxtest::LogFileCapture log;
    SGCompressor<1> decoder;
    {
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 4 * size_t{count});
        const Decoded d = decode(decoder, zone, count);
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(untouched(d.out));
    }
    EXPECT_EQ(log.text(), "Can't allocate 2 MB for decompression");
    const Decoded d = decode(decoder, zone, count);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out[count - 1], 3.0f);
}

// --- Stream tables ----------------------------------------------------------------

TEST(SGCompressorDecode, StreamMagicDecidesTheLayout)
{
    struct Case {
        const char* name;
        Bytes stream;
    };
    const std::vector<Case> cases = {
        {"unknown magic 0xFC04", ByteWriter().u16(0xFC04).u8(1).i32(1).f32(1).data()},
        {"zero magic", ByteWriter().u16(0).u8(1).i32(1).f32(1).data()},
        {"one byte", {0x01}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailsUntouched<1>(c.stream, 4);
    }
}

class MultiZoneStream : public ::testing::Test {
protected:
    // Zone 0 writes 3 floats, zone 1 writes 2.
    Bytes zone0 = trxtest::constantZone(3, 1.0f);
    Bytes zone1 = fixedCodedZone({4, 5}, 0);

    Bytes stream(const std::vector<int32_t>& first, const std::vector<int32_t>& offsets,
                 uint16_t magic = 0xFC02)
    {
        ByteWriter w;
        w.u16(magic).u16(static_cast<uint16_t>(first.size()));
        for (int32_t a : first) w.i32(a);
        for (int32_t b : offsets) w.i32(b);
        return w.bytes(zone0).bytes(zone1).data();
    }
    int32_t rest() const { return static_cast<int32_t>(zone0.size() + zone1.size()); }
    int32_t second() const { return static_cast<int32_t>(zone0.size()); }
};

TEST_F(MultiZoneStream, DecodesEveryZoneIntoItsRange)
{
    for (uint16_t magic : {0xFC02, 0xFC03}) {
        const Decoded d = decode<1>(stream({0, 3}, {0, second()}, magic), 6);
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.out, (std::vector<float>{1, 1, 1, 4, 5, kUntouched}));
    }
}

TEST_F(MultiZoneStream, BadTablesFailBeforeAnyZone)
{
    struct Case {
        const char* name;
        std::vector<int32_t> first, offsets;
    };
    const std::vector<Case> cases = {
        {"offset equal to the bytes after the tables", {0, 3}, {0, rest()}},
        {"negative offset", {0, 3}, {-1, second()}},
        {"decreasing offsets", {0, 3}, {second(), 0}},
        {"first index at the capacity", {0, 6}, {0, second()}},
        {"negative first index", {-1, 3}, {0, second()}},
        {"decreasing first indices", {3, 0}, {0, second()}},
        {"first zone not at output 0", {1, 3}, {0, second()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailsUntouched<1>(stream(c.first, c.offsets), 6);
    }
}

TEST_F(MultiZoneStream, StreamsTooShortForTheirTablesFail)
{
    const Bytes full = stream({0, 3}, {0, second()});
    for (size_t cut : {3u, 4u, 11u, 19u}) {
        SCOPED_TRACE(cut);
        expectFailsUntouched<1>(Bytes(full.begin(), full.begin() + cut), 6);
    }
    const Decoded none = decode<1>(ByteWriter().u16(0xFC02).u16(0).data(), 6);
    EXPECT_EQ(none.result, 0);
}

TEST_F(MultiZoneStream, AFailedZoneFailsTheStream)
{
    // Unlike a stream whose result ignores its zones, a zone with an unknown
    // method (7) makes the whole stream fail; its range stays untouched.
    zone1 = ByteWriter().u16(0xFC01).u8(7).i32(2).f32(9).data();
    const Decoded d = decode<1>(stream({0, 3}, {0, second()}), 6);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, (std::vector<float>{1, 1, 1, kUntouched, kUntouched, kUntouched}));
}

TEST_F(MultiZoneStream, OnlyTheLastZoneMayWriteLessThanItsRange)
{
    // Zone 0 has room for 4 but writes 3: a hole in the output.
    const Decoded hole = decode<1>(stream({0, 4}, {0, second()}), 7);
    EXPECT_EQ(hole.result, 0);
    // The last zone writes 2 of its 3 places (callers give capacity slack).
    const Decoded slack = decode<1>(stream({0, 3}, {0, second()}), 6);
    EXPECT_EQ(slack.result, 1);
}

// `written` counts the floats from out[0] on: a single zone's count, the last
// zone's start plus its count, and 0 whenever the stream fails.
TEST_F(MultiZoneStream, WrittenCountsTheFloatsFromTheStart)
{
    struct Case {
        const char* name;
        Bytes stream;
        int64_t outCount;
        int result;
        int64_t written;
    };
    const std::vector<Case> cases = {
        {"single zone below the capacity", trxtest::constantZone(3, 2.0f), 8, 1, 3},
        {"single coded zone filling the capacity", fixedCodedZone({1, 2, 3, 4}, 0), 4, 1, 4},
        {"single empty zone", trxtest::constantZone(0, 2.0f), 8, 1, 0},
        {"last zone ends early", stream({0, 3}, {0, second()}), 6, 1, 5},
        {"last zone fills its range", stream({0, 3}, {0, second()}), 5, 1, 5},
        {"single zone above the capacity", trxtest::constantZone(9, 2.0f), 8, 0, 0},
        {"a zone leaves a hole", stream({0, 4}, {0, second()}), 7, 0, 0},
        {"unknown magic", ByteWriter().u16(0x1234).u8(1).i32(1).f32(1).data(), 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream bytes(c.stream);
        std::vector<float> out(static_cast<size_t>(c.outCount), kUntouched);
        int64_t written = -99;
        SGCompressor<1> decoder;
        EXPECT_EQ(decoder.decompress(bytes.data.get(), bytes.size, out.data(), c.outCount, false, &written),
                  c.result);
        EXPECT_EQ(written, c.written);
        if (c.result == 1) {
            EXPECT_TRUE(untouched(out, static_cast<size_t>(c.written)));
        }
    }
    // Without the out-parameter the result is the same.
    Stream bytes(stream({0, 3}, {0, second()}));
    std::vector<float> out(6, kUntouched);
    SGCompressor<1> decoder;
    EXPECT_EQ(decoder.decompress(bytes.data.get(), bytes.size, out.data(), 6, false), 1);
}

TEST_F(MultiZoneStream, ZoneTooShortForItsMagicFails)
{
    ByteWriter w;
    w.u16(0xFC02).u16(2).i32(0).i32(3).i32(0).i32(static_cast<int32_t>(zone0.size()));
    w.bytes(zone0).u8(0x01);  // one byte where zone 1's magic should be
    const Decoded d = decode<1>(w.data(), 6);
    EXPECT_EQ(d.result, 0);
}

// --- Sources, decoder reuse, threads ------------------------------------------------

std::string writeTempFile(const Bytes& bytes)
{
    char name[] = "/tmp/trx_stream_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return name;
}

TEST(SGCompressorDecode, FileSourceDecodesAsMemory)
{
    const std::vector<float> values = trxtest::smoothValues(50000, 4);
    trxtest::ZoneParams params;
    params.bits = 14;
    params.passes = 2;
    const std::vector<Bytes> streams = {
        trxtest::writeStream(values.data(), 50000, 7000, params),
        trxtest::writeZone(values.data(), 50000, params),
    };
    for (const Bytes& bytes : streams) {
        ASSERT_FALSE(bytes.empty());
        Bytes padded = bytes;
        padded.insert(padded.end(), 64, 0xFF);  // the file is longer than the stream
        const std::string path = writeTempFile(padded);
        const Decoded memory = decode<1>(bytes, 50004);
        Decoded file{0, std::vector<float>(50004, kUntouched)};
        SGCompressor<1> decoder;
        file.result = decoder.decompress(path.c_str(), static_cast<int64_t>(bytes.size()), file.out.data(),
                                         50004, true);
        EXPECT_EQ(memory.result, 1);
        EXPECT_EQ(file.result, 1);
        EXPECT_TRUE(sameBytes(memory.out, file.out));
        // A length cut short is checked as for memory: 4 bytes take at least
        // one bit of the last symbols (blocks are padded by less than a word).
        Decoded cut{0, std::vector<float>(50004, kUntouched)};
        EXPECT_EQ(decoder.decompress(path.c_str(), static_cast<int64_t>(bytes.size()) - 4, cut.out.data(),
                                     50004, true),
                  0);
        std::remove(path.c_str());
    }
    std::vector<float> out(4);
    SGCompressor<1> decoder;
    EXPECT_EQ(decoder.decompress("/nonexistent/trx/stream.bin", 10, out.data(), 4, true), 0);
}

// Lowers the soft limit on open descriptors to `limit` while it lives (when
// it is higher), then restores it.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        if (ok_ && saved_.rlim_cur > limit) {
            rlimit lowered = saved_;
            lowered.rlim_cur = limit;
            changed_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
            ok_ = changed_;
        }
    }
    ~DescriptorLimit()
    {
        if (changed_) setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
    bool changed_ = false;
};

// A stream of more zones than the usual limit of 1024 descriptors decodes from
// a file: the zones share one descriptor, inline and on worker threads.
TEST(SGCompressorDecode, FileStreamOfMoreZonesThanDescriptorsDecodes)
{
    constexpr int kZones = 1100;
    constexpr int kZoneSize = 16;
    constexpr int kCount = kZones * kZoneSize;
    const std::vector<float> values = trxtest::smoothValues(kCount, 11);
    trxtest::ZoneParams params;
    params.bits = 12;
    params.passes = 1;
    const Bytes bytes = trxtest::writeStream(values.data(), kCount, kZoneSize, params);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(trxtest::streamZones(bytes).size(), static_cast<size_t>(kZones));
    const std::string path = writeTempFile(bytes);
    const Decoded memory = decode<1>(bytes, kCount);
    ASSERT_EQ(memory.result, 1);

    trxtest::TestThreadManager manager;
    {
        DescriptorLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(threaded ? "worker threads" : "inline");
            if (threaded) pushThreadManager(&manager);
            {
                SGCompressor<1> decoder(threaded ? 4 : -1);
                Decoded file{0, std::vector<float>(kCount, kUntouched)};
                int64_t written = 0;
                file.result = decoder.decompress(path.c_str(), static_cast<int64_t>(bytes.size()),
                                                 file.out.data(), kCount, true, &written);
                EXPECT_EQ(file.result, 1);
                EXPECT_EQ(written, kCount);
                EXPECT_TRUE(sameBytes(file.out, memory.out));
            }
            if (threaded) popThreadManager();
        }
    }
    std::remove(path.c_str());
}

// True when the decoder holds nothing that a stream sized: no zone records,
// results or work arrays.
bool holdsNoStream(const SGCompressor<1>& decoder)
{
    return decoder.zones.capacity == 0 && decoder.zoneResults.capacity == 0 && decoder.workInts.capacity == 0;
}

// A decoder kept from stream to stream decodes each as a fresh one does and
// keeps nothing of it afterwards, whether it decoded or failed.
TEST(SGCompressorDecode, OneDecoderServesStreamAfterStream)
{
    const std::vector<float> values = trxtest::smoothValues(30000, 8);
    trxtest::ZoneParams params;
    params.bits = 12;
    const std::vector<Bytes> streams = {
        trxtest::writeStream(values.data(), 30000, 3000, params),
        trxtest::writeZone(values.data(), 20000, params),
        trxtest::writeStream(values.data(), 25000, 12000, params),
        trxtest::constantZone(10, 4.0f),
    };
    SGCompressor<1> shared;
    for (const Bytes& bytes : streams) {
        const Decoded again = decode(shared, bytes, 30004);
        const Decoded fresh = decode<1>(bytes, 30004);
        EXPECT_EQ(again.result, 1);
        EXPECT_TRUE(sameBytes(again.out, fresh.out));
        EXPECT_TRUE(holdsNoStream(shared));
        // Its last zone cut in half: the stream fails once its zones are sized.
        const Bytes cut(bytes.begin(), bytes.end() - trxtest::streamZones(bytes).back().size() / 2);
        EXPECT_EQ(decode(shared, cut, 30004).result, 0);
        EXPECT_TRUE(holdsNoStream(shared));
    }
}

TEST(SGCompressorDecode, ThreadManagerGivesTheSameBytesAsInline)
{
    const std::vector<float> values = trxtest::smoothValues(200000, 21);
    trxtest::ZoneParams params;
    params.bits = 16;
    params.passes = 2;
    const Bytes stream = trxtest::writeStream(values.data(), 200000, 9000, params);
    ASSERT_FALSE(stream.empty());
    const Decoded inlineRun = decode<1>(stream, 200004);
    ASSERT_EQ(inlineRun.result, 1);

    trxtest::TestThreadManager manager;
    pushThreadManager(&manager);
    {
        SGCompressor<1> decoder;
        for (int round = 0; round < 3; ++round) {
            const Decoded threaded = decode(decoder, stream, 200004);
            EXPECT_EQ(threaded.result, 1);
            EXPECT_TRUE(sameBytes(threaded.out, inlineRun.out));
            EXPECT_TRUE(holdsNoStream(decoder));
        }
        // One run of the manager per stream; no thread is kept in between.
        EXPECT_EQ(manager.runCalls(), 3);
        EXPECT_EQ(manager.runSingleCalls(), 0);
    }
    popThreadManager();
}

// Streams too small to gain from threads, or whose zones are copies and
// fills, decode on the calling thread and leave the manager alone; a stream
// of enough coded floats asks for threads by its coded floats, at most one
// per zone and one per job.
TEST(SGCompressorDecode, OnlyStreamsWorthSharingUseTheManager)
{
    const std::vector<float> values = trxtest::smoothValues(400000, 9);
    trxtest::ZoneParams coded;
    coded.bits = 16;
    coded.passes = 1;
    const trxtest::ZoneParams raw{20};
    struct Case {
        const char* name;
        Bytes stream;
        int64_t count;
        int jobs;
        int runThreads;  // threads the manager's run is asked for; 0: no run
    };
    const Case cases[] = {
        {"one coded zone", trxtest::writeZone(values.data(), 200000, coded), 200000, 8, 0},
        {"two small coded zones", trxtest::writeStream(values.data(), 2000, 1000, coded), 2000, 8, 0},
        {"eight small coded zones", trxtest::writeStream(values.data(), 8192, 1024, coded), 8192, 8, 0},
        {"raw zones", trxtest::writeStream(values.data(), 400000, 50000, raw), 400000, 8, 0},
        {"constant zones",
         trxtest::assembleStream({trxtest::constantZone(200000, 1.0f), trxtest::constantZone(200000, 2.0f)},
                                 {0, 200000}),
         400000, 8, 0},
        {"one job", trxtest::writeStream(values.data(), 400000, 50000, coded), 400000, 1, 0},
        {"three large coded zones", trxtest::writeStream(values.data(), 300000, 100000, coded), 300000, 8, 3},
        {"sixteen zones of 4096 coded floats", trxtest::writeStream(values.data(), 65536, 4096, coded), 65536, 8, 4},
        {"eight large coded zones on four jobs", trxtest::writeStream(values.data(), 400000, 50000, coded),
         400000, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        const Decoded inlineRun = reference(1, c.stream, c.count);
        ASSERT_EQ(inlineRun.result, 1);
        trxtest::TestThreadManager manager;
        pushThreadManager(&manager);
        {
            SGCompressor<1> decoder(c.jobs);
            const Decoded threaded = decode(decoder, c.stream, c.count);
            EXPECT_EQ(threaded.result, 1);
            EXPECT_TRUE(sameBytes(threaded.out, inlineRun.out));
        }
        popThreadManager();
        EXPECT_EQ(manager.runSingleCalls(), 0);
        EXPECT_EQ(manager.runCalls(), c.runThreads > 0 ? 1 : 0);
        if (c.runThreads > 0) {
            EXPECT_EQ(manager.lastRunThreads(), c.runThreads);
        }
    }
}

// A manager with `threads` 0 makes no jobs: the decoder still has a work
// array and decodes on the calling thread, single zone and multi-zone alike.
TEST(SGCompressorDecode, ZeroThreadsWithAManagerDecodeOnTheCallingThread)
{
    const std::vector<float> values = trxtest::smoothValues(20000, 5);
    trxtest::ZoneParams params;
    params.bits = 14;
    params.passes = 1;
    const std::vector<Bytes> streams = {
        trxtest::writeZone(values.data(), 20000, params),
        trxtest::writeStream(values.data(), 20000, 3000, params),
    };
    trxtest::TestThreadManager manager;
    pushThreadManager(&manager);
    {
        SGCompressor<1> decoder(0);
        for (const Bytes& bytes : streams) {
            ASSERT_FALSE(bytes.empty());
            const Decoded threaded = decode(decoder, bytes, 20004);
            const Decoded inlineRun = reference(1, bytes, 20004);
            EXPECT_EQ(threaded.result, 1);
            EXPECT_TRUE(sameBytes(threaded.out, inlineRun.out));
        }
    }
    popThreadManager();
}

// --- Fast decoder against the reference ----------------------------------------------

void expectSameAsReference(int dims, const Bytes& stream, int64_t outCount)
{
    ASSERT_FALSE(stream.empty());
    const Decoded fast = dims == 1 ? decode<1>(stream, outCount) : decode<3>(stream, outCount);
    const Decoded ref = reference(dims, stream, outCount);
    EXPECT_EQ(fast.result, 1);
    EXPECT_EQ(fast.result, ref.result);
    EXPECT_TRUE(sameBytes(fast.out, ref.out));
}

TEST(SGCompressorFastDecoder, MatchesTheReferenceOnEncodedSequences)
{
    int treeZones = 0, fixedZones = 0;
    for (int bits = 1; bits <= 19; ++bits) {
        for (int passes = 0; passes <= 2; ++passes) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " passes " << passes);
            trxtest::ZoneParams params;
            params.bits = bits;
            params.passes = passes;
            const uint32_t seed = static_cast<uint32_t>(bits * 10 + passes);
            for (const std::vector<float>& values :
                 {trxtest::smoothValues(6000, seed), trxtest::noiseValues(6000, seed)}) {
                const Bytes single = trxtest::writeZone(values.data(), 6000, params);
                const int mode = trxtest::codedBlockMode(single, 1);
                treeZones += mode == 0;
                fixedZones += mode > 0;
                expectSameAsReference(1, single, 6004);
                expectSameAsReference(1, trxtest::writeStream(values.data(), 6000, 1100, params), 6004);
            }
        }
    }
    EXPECT_GT(treeZones, 10);
    EXPECT_GT(fixedZones, 10);
}

TEST(SGCompressorFastDecoder, MatchesTheReferenceOnEncodedBlocks)
{
    for (int bits : {2, 7, 12, 16, 19}) {
        for (int passes = 0; passes <= 2; ++passes) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " passes " << passes);
            trxtest::ZoneParams params;
            params.bits = bits;
            params.passes = passes;
            const uint32_t seed = static_cast<uint32_t>(bits * 10 + passes);
            for (const std::vector<float>& values :
                 {trxtest::smoothValues(20 * 15 * 12, seed), trxtest::noiseValues(20 * 15 * 12, seed)}) {
                expectSameAsReference(3, trxtest::blockZone(values.data(), 20, 15, 12, params), 3600);
                expectSameAsReference(3, trxtest::writeBlockStream(values.data(), 20, 15, 12, 5, params),
                                      3604);
            }
        }
    }
}

TEST(SGCompressorFastDecoder, MatchesTheReferenceOnEveryFixedWidth)
{
    std::mt19937 rng(77);
    for (int width = 1; width <= 32; ++width) {
        SCOPED_TRACE(width);
        std::vector<int64_t> symbols(3000);
        for (int64_t& s : symbols) {
            s = static_cast<int64_t>(width == 32 ? rng() >> 1 : rng() & ((1u << width) - 1));
        }
        const Bytes block = trxtest::fixedBlock(width, 0, symbols);
        const uint8_t passes = static_cast<uint8_t>(width % 3);
        expectSameAsReference(1, trxtest::codedZone(3000, 0.37f, 1.5f, -9, passes, block), 3000);
        expectSameAsReference(3, trxtest::codedBlockZone(10, 15, 20, 0.37f, 1.5f, -9, passes, block), 3000);
    }
}

} // namespace
