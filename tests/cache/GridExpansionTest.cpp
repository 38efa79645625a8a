// SPDX-License-Identifier: Apache-2.0
// Grid channel expansion: every stored form, the record walk, the derived
// Speed channel, the colour channels from the packed colour, streams that
// come short, and the zlib glue.
#include "cache/TarvelFrameData.h"

#include "cache/FloatBits.h"
#include "cache/Inflate.h"
#include "cache/PackedColour.h"
#include "core/Alloc.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/LogFileCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <climits>

namespace {

using trxtest::Bytes;
using trxtest::GridRecord;


// Values are i * scale - 1.5, so they include negatives. For example, with scale 0.25, i = 0 gives
// -1.5 and i = 10 gives 1.0, both exact in float.
std::vector<float> ramp(size_t n, float scale)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * scale - 1.5f;
    return v;
}

// Comparison is exact. The ASSERT inside a void helper ends the helper, not the whole test, at the
// first mismatch.
void expectGrid(TarvelFrameData& frame, int channel, const std::vector<float>& expected)
{
    const float* got = frame.getChannel(channel);
    ASSERT_NE(got, nullptr) << "channel " << channel;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}

// Versions 5 and 12 carry sequence streams. Version 4 and the unknown version INT_MAX carry block
// streams.
TEST(GridExpansion, StoredFormsDecode)
{
    const int nx = 5, ny = 3, nz = 4;
    const std::vector<float> values = ramp(nx * ny * nz, 0.25f);
    struct Case {
        const char* name;
        int version;
        Bytes stream;
    };
    const Case cases[] = {
        {"sequence stream, version 5", 5, trxtest::rawGridStream(values)},
        {"sequence stream, version 12", 12, trxtest::rawGridStream(values)},
        {"block stream, version 4", 4, trxtest::rawBlockStream(values, nx, ny, nz)},
        {"block stream, version unknown", INT_MAX, trxtest::rawBlockStream(values, nx, ny, nz)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, nx, ny, nz, c.version, trxtest::gridBlob({{2, c.stream}}));
        EXPECT_TRUE(frame.hasChannel(2));
        expectGrid(frame, 2, values);
        EXPECT_TRUE(frame.channels[2].present.load());
        // 5 x 3 x 4 = 60 voxels, and the count is 60 + 4 = 64.
        EXPECT_EQ(frame.channels[2].holder->values.count, nx * ny * nz + 4);
        // gridDecoder1 is set only for versions from 5 up to, but not including, INT_MAX. Version
        // 4 and the unknown version use gridDecoder3 instead.
        EXPECT_EQ(c.version >= 5 && c.version < INT_MAX, frame.gridDecoder1 != nullptr);
        EXPECT_EQ(c.version >= 5 && c.version < INT_MAX, frame.gridDecoder3 == nullptr);
    }
}

// The coded stream is decoded directly by SGCompressor<1> into a buffer with 4 spare floats, where
// a return of 1 means success. The frame's channel must match that output bit for bit, not the
// input values.
TEST(GridExpansion, CodedStreamMatchesTheDecoder)
{
    const int n = 4000;
    const std::vector<float> values = trxtest::smoothValues(n, 7);
    const Bytes stream = trxtest::writeStream(values.data(), n, 1000, trxtest::ZoneParams{});
    ASSERT_FALSE(stream.empty());
    std::vector<float> direct(n + 4);
    TRXUtils::SGCompressor<1> decoder;
    ASSERT_EQ(decoder.decompress(stream.data(), static_cast<int64_t>(stream.size()), direct.data(),
                                 n + 4, false),
              1);

    TarvelFrameData frame;
    // 40 x 10 x 10 = 4000 voxels, matching the 4000 coded values.
    trxtest::loadGridBlob(frame, 40, 10, 10, 5, trxtest::gridBlob({{1, stream}}));
    // Drops the 4 spare floats so the comparison covers voxels only.
    direct.resize(n);
    expectGrid(frame, 1, direct);
}

TEST(GridExpansion, RecordWalk)
{
    const std::vector<float> a = {1, 2}, b = {3, 4};
    const Bytes sa = trxtest::rawGridStream(a), sb = trxtest::rawGridStream(b);

    // Only the first record of a channel is used.
    {
        TarvelFrameData frame;
        // Channel 1 has two records and the first one, holding a, wins. The walk goes on past the
        // duplicate and still finds channel 2.
        trxtest::loadGridBlob(frame, 2, 1, 1, 5, trxtest::gridBlob({{1, sa}, {1, sb}, {2, sb}}));
        expectGrid(frame, 1, a);
        expectGrid(frame, 2, b);
    }
    // A size word of 0 ends the walk.
    {
        std::vector<int32_t> blob = trxtest::gridBlob({{1, sa}});
        // Appends a record for channel 3 whose size word is 0. The walk stops there, so the
        // channel 2 record after it is never reached.
        blob.push_back(3);
        blob.push_back(0);
        const std::vector<int32_t> tail = trxtest::gridBlob({{2, sb}});
        blob.insert(blob.end(), tail.begin(), tail.end());
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, 2, 1, 1, 5, blob);
        expectGrid(frame, 1, a);
        EXPECT_EQ(frame.getChannel(2), nullptr);
    }
    // A record that runs past the blob is not used.
    {
        std::vector<int32_t> blob = trxtest::gridBlob({{2, sb}});
        // Raising the second word makes the record claim more data than the blob holds.
        blob[1] += 1;
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, 2, 1, 1, 5, blob);
        EXPECT_EQ(frame.getChannel(2), nullptr);
    }
    // A one-word blob (a plug-in import) finds nothing, quietly.
    {
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        // The blob {0} yields no channel and writes nothing to the log.
        trxtest::loadGridBlob(frame, 2, 1, 1, 5, {0});
        EXPECT_EQ(frame.getChannel(0), nullptr);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(GridExpansion, BadStreamLogsOnce)
{
    trxtest::LogFileCapture log;
    TarvelFrameData frame;
    // Four bytes are not a valid stream. Two requests give one log line, so the failure is
    // remembered and not decoded or logged again.
    trxtest::loadGridBlob(frame, 2, 1, 1, 5, trxtest::gridBlob({{2, Bytes{1, 2, 3, 4}}}));
    EXPECT_EQ(frame.getChannel(2), nullptr);
    EXPECT_EQ(frame.getChannel(2), nullptr);
    EXPECT_EQ(log.text(), "Invalid cache file!!!\n");
    EXPECT_FALSE(frame.channels[2].present.load());
}

TEST(GridExpansion, ShortStreamsAreNeverPublished)
{
    // n = 4 x 3 x 2 = 24, the voxel count of both frames below.
    const int n = 24;
    // A grid stream that ends one float early.
    {
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, 4, 3, 2, 5,
                              trxtest::gridBlob({{2, trxtest::rawGridStream(ramp(n - 1, 1.0f))}}));
        EXPECT_EQ(frame.getChannel(2), nullptr);
        EXPECT_FALSE(frame.channels[2].present.load());
        EXPECT_EQ(log.text(), "Invalid cache file!!!\n");
    }
    // A packed colour that inflates to one word too few.
    {
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        // 23 words for 24 voxels. None of channels 7 to 9 may be published, including those that
        // could have been filled.
        const std::vector<uint32_t> words(n - 1, 0x00ffffffu);
        trxtest::loadGridBlob(frame, 4, 3, 2, 5,
                              trxtest::gridBlob({{18, trxtest::packedColourPayload(words)}}));
        EXPECT_EQ(frame.getChannel(7), nullptr);
        for (int c = 7; c <= 9; ++c) EXPECT_FALSE(frame.channels[c].present.load()) << c;
        EXPECT_EQ(log.text(), "Invalid cache file!!!\n");
    }
}

TEST(GridExpansion, PackedColourPayloadChecks)
{
    const std::vector<uint32_t> words(4, 0x00102030u);
    Bytes good = trxtest::packedColourPayload(words);
    struct Case {
        const char* name;
        Bytes payload;
    };
    Bytes negative = good;
    // Per the case name, setting byte 7 to 0x80 makes the stored length read as negative.
    negative[7] = 0x80;
    Bytes tooLong = good;
    // The uint8_t cast wraps, so byte 0 values above 247 would become small instead of large.
    tooLong[0] = static_cast<uint8_t>(tooLong[0] + 8);
    const Case cases[] = {
        {"shorter than the length", Bytes{1, 0, 0, 0}},
        {"negative length", negative},
        {"length past the payload", tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, 2, 2, 1, 5, trxtest::gridBlob({{18, c.payload}}));
        EXPECT_EQ(frame.getChannel(8), nullptr);
        // find rather than equality, because these cases may log more than this one line.
        EXPECT_NE(log.text().find("Invalid cache file!!!\n"), std::string::npos);
    }
}

TEST(GridExpansion, ColourFromPackedWordsIsBitExact)
{
    const int n = 256;
    std::vector<uint32_t> words(n);
    for (int i = 0; i < n; ++i) {
        // The top byte (0xAB) is ignored by unpacking. For example, i = 1 gives 0xAB01FE07: red 1
        // * k, green 254 * k, blue 7 * k.
        words[i] = 0xAB000000u | (uint32_t(i) << 16) | (uint32_t(255 - i) << 8) | uint32_t((i * 7) & 255);
    }
    TarvelFrameData frame;
    frame.channelMask = 1u << 2;
    trxtest::loadGridBlob(frame, 16, 16, 1, 5,
                          trxtest::gridBlob({{2, trxtest::rawGridStream(ramp(n, 1.0f))},
                                             {18, trxtest::packedColourPayload(words)}}));
    EXPECT_FALSE(frame.hasChannel(18));
    EXPECT_TRUE(frame.hasChannel(8));

    // One request for green produces red and blue as well, while the packed channel itself stays
    // absent.
    const float* green = frame.getChannel(8);
    ASSERT_NE(green, nullptr);
    EXPECT_FALSE(frame.channels[2].present.load());  // not decoded on the way
    ASSERT_TRUE(frame.channels[7].present.load());
    ASSERT_TRUE(frame.channels[9].present.load());
    EXPECT_FALSE(frame.channels[18].present.load());
    const float* red = frame.getChannel(7);
    const float* blue = frame.getChannel(9);
    const float k = floatFromBits(kColourScaleBits);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(red[i], static_cast<float>(i) * k) << i;
        ASSERT_EQ(green[i], static_cast<float>(255 - i) * k) << i;
        ASSERT_EQ(blue[i], static_cast<float>((i * 7) & 255) * k) << i;
    }
    // 255 * k comes out exactly 1.0f and 0 stays 0. green[127] is (255 - 127) * k = 128 * k.
    EXPECT_EQ(red[255], 1.0f);
    EXPECT_EQ(green[127], 128 * k);
    EXPECT_EQ(red[0], 0.0f);
    EXPECT_EQ(frame.getChannel(18), nullptr);
}

// Colour channels stored as plain records are what a request finds until the
// packed colour is asked for; from then on they hold the unpacked colour.
// Pointers handed out before stay readable, and asking for the packed colour
// again and again leaves the grids (and their pointers) as they are.
TEST(GridExpansion, PackedColourReplacesPlainColourOnceAndRepeatsKeepTheGrids)
{
    // Words 0 to 2 are full red, green and blue, and word 3 has 0x80 = 128 in every byte.
    const std::vector<uint32_t> words = {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0x00808080u};
    const std::vector<float> plain = {5.0f, 6.0f, 7.0f, 8.0f};
    TarvelFrameData frame;
    trxtest::loadGridBlob(frame, 2, 2, 1, 5,
                          trxtest::gridBlob({{7, trxtest::rawGridStream(plain)},
                                             {8, trxtest::rawGridStream(plain)},
                                             {9, trxtest::rawGridStream(plain)},
                                             {18, trxtest::packedColourPayload(words)}}));
    const float* before[3];
    for (int c = 0; c < 3; ++c) {
        before[c] = frame.getChannel(7 + c);
        ASSERT_NE(before[c], nullptr);
        EXPECT_EQ(before[c][0], 5.0f);
    }

    EXPECT_EQ(frame.getChannel(18), nullptr);  // makes 7 to 9 from the packed words
    // The sanitizer build reports any read of freed storage here.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(before[c][i], plain[i]) << c << " " << i;
    }
    const float* after[3];
    for (int c = 0; c < 3; ++c) {
        after[c] = frame.getChannel(7 + c);
        ASSERT_NE(after[c], nullptr);
        // The unpacked colour lives in new holders. The old ones are kept, so the earlier pointers
        // still read the plain values.
        EXPECT_NE(after[c], before[c]);
    }
    const float k = floatFromBits(kColourScaleBits);
    // Each word lands on its own voxel: red of word 0, green of word 1, blue of word 2. Word 1 has
    // no red, so after[0][1] is 0.
    EXPECT_EQ(after[0][0], 1.0f);
    EXPECT_EQ(after[1][1], 1.0f);
    EXPECT_EQ(after[2][2], 1.0f);
    EXPECT_EQ(after[0][3], 128 * k);
    EXPECT_EQ(after[0][1], 0.0f);

    // Repeated requests find the grids already holding the unpacked words, so the pointers stay as
    // they are.
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(frame.getChannel(18), nullptr);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(frame.getChannel(7 + c), after[c]) << round;
    }
    EXPECT_FALSE(frame.channels[18].present.load());
    EXPECT_EQ(after[2][3], 128 * k);
}

// The holders retired by colour production stay bounded: only grids that do
// not already hold the unpacked words are replaced.
TEST(GridExpansion, UnpackRetiresOnlyGridsThatDiffer)
{
    // 4 x 4 x 2 = 32 voxels, matching n.
    const int res[3] = {4, 4, 2};
    const int64_t n = 32;
    std::vector<uint32_t> packed(n);
    // For i up to 31 no byte carries into the next. For example, i = 2 gives 0x00020406: red 2,
    // green 4, blue 6.
    for (int64_t i = 0; i < n; ++i) packed[i] = 0x00010203u * static_cast<uint32_t>(i);
    ChannelSlot colour[3];
    TRXUtils::TrxArray<GridHolder*, int> retired;
    // The first call fills empty slots, so nothing is retired.
    ASSERT_TRUE(unpackColourChannels(colour, packed.data(), n, res, retired));
    const GridHolder* made[3] = {colour[0].holder, colour[1].holder, colour[2].holder};
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(unpackColourChannels(colour, packed.data(), n, res, retired));
    }
    EXPECT_EQ(retired.count, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(colour[c].holder, made[c]) << c;

    struct Change {
        const char* what;
        int channel;
        float value;  // written to voxel 0, where every channel unpacks to +0
    };
    const Change changes[] = {
        {"another value", 1, 0.25f},
        {"negative zero where zero is unpacked", 2, -0.0f},
    };
    int expectedRetired = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Changes one channel's voxel 0 behind the unpacker's back.
        colour[change.channel].holder->values.data[0] = change.value;
        ASSERT_TRUE(unpackColourChannels(colour, packed.data(), n, res, retired));
        // A difference in any one channel replaces all three grids, so three holders are retired
        // each time.
        expectedRetired += 3;
        EXPECT_EQ(retired.count, expectedRetired);
        const float remade = colour[change.channel].holder->values.data[0];
        EXPECT_EQ(remade, 0.0f);
        // -0.0f compares equal to 0.0f, so only the sign bit shows that the grid was rebuilt. The
        // comparison therefore has to look at the bits, not at float equality.
        EXPECT_FALSE(std::signbit(remade));
        // Once rebuilt, the grids match again and nothing more is retired.
        ASSERT_TRUE(unpackColourChannels(colour, packed.data(), n, res, retired));
        EXPECT_EQ(retired.count, expectedRetired);
    }
    // Retired holders belong to the caller, which frees the values and then the holder.
    for (GridHolder* holder : retired) {
        holder->values.FreeMemory();
        delete holder;
    }
}

TEST(GridExpansion, FailedColourAllocationLeavesNoColourPresent)
{
    const int res[3] = {10, 10, 10};
    const int64_t n = 1000;
    std::vector<uint32_t> packed(n, 0x00112233u);
    ChannelSlot colour[3];
    TRXUtils::TrxArray<GridHolder*, int> retired;
    {
        // The first value array (4000 bytes; holders are smaller) fails.
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, n * 4);
        // Refusing one value array fails the whole call: none of the three channels is marked
        // present.
        EXPECT_FALSE(unpackColourChannels(colour, packed.data(), n, res, retired));
    }
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(colour[c].present.load()) << c;
    EXPECT_TRUE(unpackColourChannels(colour, packed.data(), n, res, retired));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(colour[c].present.load()) << c;
    EXPECT_EQ(retired.count, 0);  // holders without values are not kept
}

TEST(GridExpansion, SpeedFromVelocity)
{
    // Voxel 0 is the 3-4-5 triangle, giving 5. Voxel 1 is all zeros. Voxels 2 and 3 mix very small
    // and very large magnitudes.
    const std::vector<float> vx = {3, 0, -1.5f, 1e-3f}, vy = {4, 0, 2.25f, 7}, vz = {0, 0, 1e3f, -2};
    TarvelFrameData frame;
    trxtest::loadGridBlob(frame, 2, 2, 1, 5,
                          trxtest::gridBlob({{4, trxtest::rawGridStream(vx)},
                                             {5, trxtest::rawGridStream(vy)},
                                             {6, trxtest::rawGridStream(vz)}}));
    EXPECT_TRUE(frame.hasChannel(3));
    const float* speed = frame.getChannel(3);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed[0], 5.0f);
    EXPECT_EQ(speed[1], 0.0f);
    for (int i = 0; i < 4; ++i) {
        const float xx = vx[i] * vx[i], yy = vy[i] * vy[i], zz = vz[i] * vz[i];
        // The same (y + x) + z order as the frame's derivation, so exact equality holds.
        const float sum = (yy + xx) + zz;
        EXPECT_EQ(speed[i], std::sqrt(sum)) << i;
    }
    // Deriving speed leaves the velocity channels present.
    for (int c = 4; c <= 6; ++c) EXPECT_TRUE(frame.channels[c].present.load()) << c;
}

TEST(GridExpansion, StoredSpeedIsPreferredAndIncompleteVelocityGivesNone)
{
    {
        TarvelFrameData frame;
        const std::vector<float> v = {9, 9};
        trxtest::loadGridBlob(frame, 2, 1, 1, 5,
                              trxtest::gridBlob({{3, trxtest::rawGridStream({1, 2})},
                                                 {4, trxtest::rawGridStream(v)},
                                                 {5, trxtest::rawGridStream(v)},
                                                 {6, trxtest::rawGridStream(v)}}));
        // The stored speed record is used, and velocity channel 4 is not decoded on the way.
        expectGrid(frame, 3, {1, 2});
        EXPECT_FALSE(frame.channels[4].present.load());
    }
    {
        TarvelFrameData frame;
        trxtest::loadGridBlob(frame, 2, 1, 1, 5,
                              trxtest::gridBlob({{4, trxtest::rawGridStream({1, 2})},
                                                 {5, trxtest::rawGridStream({1, 2})}}));
        // With channel 6 missing there is no speed. Unlike dropIncompleteVelocity, channels 4 and
        // 5 stay present.
        EXPECT_EQ(frame.getChannel(3), nullptr);
        EXPECT_TRUE(frame.channels[4].present.load());
        EXPECT_TRUE(frame.channels[5].present.load());
        EXPECT_FALSE(frame.channels[3].present.load());
    }
}

// zlib's own storage comes through the allocation hook: its refusal is told
// apart from a stream that does not inflate.
TEST(Inflate, ResultsAndLengths)
{
    std::vector<uint8_t> data(1000);
    // i * 31 wraps in a byte, giving varied data across all 1000 bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    const Bytes z = trxtest::zlibCompress(data.data(), data.size());
    constexpr size_t kNoRefusal = 0;
    struct Case {
        const char* name;
        int64_t srcLen;
        int64_t dstLen;
        size_t refusedFrom;  // one request of at least this many bytes fails (0: none)
        DecodeOutcome outcome;
        int64_t produced;
        const char* log;
    };
    const int64_t zl = static_cast<int64_t>(z.size());
    // With 1200 bytes of room, inflation still stops at 1000 and succeeds. With 999, it fills all
    // 999 and reports bad data. The refused case must be reported as NoMemory, with zlib's
    // Z_MEM_ERROR code, -4, in the log.
    const Case cases[] = {
        {"exact room", zl, 1000, kNoRefusal, DecodeOutcome::Decoded, 1000, ""},
        {"more room: ends early", zl, 1200, kNoRefusal, DecodeOutcome::Decoded, 1000, ""},
        {"too little room", zl, 999, kNoRefusal, DecodeOutcome::BadData, 999, "[ERROR] Decompressing Zip (0)\n"},
        {"truncated", zl - 5, 1000, kNoRefusal, DecodeOutcome::BadData, -1, "[ERROR] Decompressing Zip"},
        {"state refused", zl, 1000, 1, DecodeOutcome::NoMemory, 0, "[ERROR] Decompressing Zip (-4)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        // Filling with 0xEE lets the out[1000] check show that nothing past the inflated data was
        // written.
        std::vector<uint8_t> out(1200, 0xEE);
        // A produced value of -7 marks "not written". Cases with an expected -1 skip the length
        // check.
        int64_t produced = -7;
        {
            // A refusal threshold of 1 byte with a count of 1 makes the first request of any size
            // fail.
            KUtils::ScopedAllocFailures refuse(c.refusedFrom != kNoRefusal ? 1 : 0, KUtils::kAllocSiteNoThrow,
                                               c.refusedFrom);
            EXPECT_EQ(inflateBuffer(z.data(), c.srcLen, out.data(), c.dstLen, &produced), c.outcome);
            if (c.refusedFrom != kNoRefusal) {
                EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
            }
        }
        if (c.produced >= 0) {
            EXPECT_EQ(produced, c.produced);
        }
        if (c.outcome == DecodeOutcome::Decoded) {
            EXPECT_EQ(std::memcmp(out.data(), data.data(), 1000), 0);
            EXPECT_EQ(out[1000], 0xEE);
        }
        // Checks that the log begins with the expected text. The truncated case gives only the
        // prefix, so the code number is not checked.
        EXPECT_EQ(log.text().rfind(c.log, 0), 0u) << log.text();
    }
}

} // namespace
