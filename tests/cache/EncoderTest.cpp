// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/EncoderTest.cpp
/// @brief The bit writer, the symbol-block encoder, the zone preparation
///        steps and the zone encoder, checked byte by byte.
#include "cache/SGCompressor.h"
#include "cache/SymbolCoder.h"
#include "cache/ZoneEncoding.h"
#include "core/Alloc.h"
#include "core/Log.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/StreamWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using TRXUtils::SymbolCoder;
using TRXUtils::TrxArray;
using trxtest::Bytes;
using ByteArray = TrxArray<char, long long>;

// Checks the symbol coder and the zone encoder byte by byte against layouts built by hand. Blocks
// come from Encode and are read back with InitDecoder, then DecodeAndExpand or decodeSymbol. Bit
// fields are read least significant bit first, in the order the writer fills its 32-bit words. The
// zone steps markRuns, shiftToZero and quantiseValues are tested one at a time, and
// SGCompressor::encodeZone is tested whole. ScopedAllocFailures makes allocations fail inside a
// brace scope, and LogFileCapture records what is logged, so the tests can show that a failed
// encode leaves the earlier output unchanged and the coder's tables null. Tests that point
// coder.output at a local array set it back to null before that array goes out of scope.
Bytes bytesOf(const ByteArray& a, int64_t from = 0)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a.data);
    // The copy runs from offset `from` to `count`; with `from` 3 on an array that began with
    // "xyz", only the bytes appended after it are kept.
    return Bytes(p + from, p + a.count);
}

Bytes encodeSymbols(const std::vector<int>& symbols)
{
    ByteArray out;
    SymbolCoder coder;
    // Encode returns the number of bytes it appended; `out` starts empty, so that number must
    // equal its count.
    const int64_t n = TRXUtils::Encode(coder, symbols.data(), symbols.size(), &out);
    EXPECT_EQ(n, out.count);
    return bytesOf(out);
}

// Decodes a block with the library's decoder; the expanded integers (shift 0).
std::vector<int> decodeSymbols(const Bytes& block, int count)
{
    SymbolCoder coder;
    // Every slot is prefilled, so a slot the decoder never writes keeps this pattern and fails the
    // comparison instead of passing as a zero.
    std::vector<int> ints(static_cast<size_t>(count), 0x7f7f7f7f);
    EXPECT_TRUE(TRXUtils::InitDecoder(coder, block.data(), static_cast<int64_t>(block.size()), false));
    EXPECT_TRUE(TRXUtils::DecodeAndExpand(coder, ints.data(), count, 0));
    return ints;
}

// Bits of a byte block, least significant bit of each byte first.
uint32_t bitsAt(const Bytes& b, size_t pos, int n)
{
    uint32_t v = 0;
    // Bit `pos` is bit pos % 8 of byte pos / 8 and lands at bit k of the result; bitsAt(b, 8, 32)
    // reads bytes 1 to 4 as a little-endian word.
    for (int k = 0; k < n; ++k, ++pos) v |= static_cast<uint32_t>((b.at(pos / 8) >> (pos % 8)) & 1u) << k;
    return v;
}

// --- Bit writer ---------------------------------------------------------------

TEST(SymbolBitWriter, FillsWordsLowestBitFirstAndAppendsThemLittleEndian)
{
    ByteArray out;
    SymbolCoder coder;
    coder.output = &out;
    // writeBits is called directly, so the output and the byte limit that Encode would set are
    // given by hand.
    coder.limit = 1000;
    EXPECT_TRUE(TRXUtils::writeBits(coder, 0xAB, 8));
    EXPECT_TRUE(TRXUtils::writeBits(coder, 0xFC, 4));  // only the low 4 bits count
    EXPECT_EQ(out.count, 0);
    // bitPos holds one set bit at the next free position: after 12 bits it is 1 << 12, and nothing
    // is appended until the 32-bit word is full.
    EXPECT_EQ(coder.bitPos, 1 << 12);
    EXPECT_TRUE(TRXUtils::writeBits(coder, 0xFFFFFFFF, 20));
    // The word holds 0xAB in bits 0 to 7, 0xC in bits 8 to 11 and ones in bits 12 to 31, which is
    // 0xFFFFFCAB, appended as AB FC FF FF.
    EXPECT_EQ(bytesOf(out), (Bytes{0xAB, 0xFC, 0xFF, 0xFF}));
    EXPECT_EQ(coder.bitPos, 0);
    // A full 32 bits written into an empty word completes it at once.
    EXPECT_TRUE(TRXUtils::writeBits(coder, 0x80000001u, 32));
    EXPECT_EQ(bytesOf(out, 4), (Bytes{0x01, 0x00, 0x00, 0x80}));
    coder.output = nullptr;
}

TEST(SymbolBitWriter, StopsAtTheWordThatReachesTheLimit)
{
    ByteArray out;
    SymbolCoder coder;
    coder.output = &out;
    coder.limit = 4;
    EXPECT_TRUE(TRXUtils::writeBits(coder, 0, 24));
    // The word completes after 8 bits; the other 32 are not written.
    EXPECT_FALSE(TRXUtils::writeBits(coder, 0xFFFFFFFF, 40));
    // Only the completed word was appended, and bitPos 0 shows that none of the remaining 32 bits
    // was kept.
    EXPECT_EQ(out.count, 4);
    EXPECT_EQ(coder.bitPos, 0);
    coder.output = nullptr;
}

TEST(SymbolBitWriter, FixedWidthRewriteCutsBackToStartAndMarksTheBlock)
{
    ByteArray out;
    const char junk[] = "abcdefgh";
    ASSERT_TRUE(out.Append(junk, 8, true));
    SymbolCoder coder;
    coder.output = &out;
    coder.limit = 1000;
    coder.mode = 5;
    // Eight junk bytes and seven pending bits: the expected result keeps only the first 3 bytes
    // and starts a fresh word, so both are dropped.
    coder.bitPos = 1 << 7;
    int flags = 1;
    const int symbols[] = {-2, 5, 0};
    TRXUtils::writeFixedWidth(coder, symbols, 3, 3, &flags, 3, -2);
    // The rewrite adds the flag value 4 to the flags already set (1 | 4), and mode becomes -1.
    EXPECT_EQ(flags, 5);
    EXPECT_EQ(coder.mode, -1);
    // "abc", then one word: width 3, then the low 24 bits of base -2.
    EXPECT_EQ(bytesOf(out), (Bytes{'a', 'b', 'c', 0x03, 0xFE, 0xFF, 0xFF}));
    // The rest waits in the word: base's top byte, then 0, 7, 2 in 3 bits.
    EXPECT_EQ(coder.bitBuffer, 0xFFu | (0u << 8) | (7u << 11) | (2u << 14));
    coder.output = nullptr;
}

// --- Symbol blocks -----------------------------------------------------------

TEST(SymbolEncoder, EqualSymbolsTakeTheTreeFormWithEmptyCodesFromEightyOn)
{
    // The 12 bytes are 93 bits (mode 8, S 32, base 32, W 6, V 6 and a 9-bit table entry), padded
    // to three words.
    const Bytes tree = encodeSymbols(std::vector<int>(80, 5));
    // mode 0, S 1, base 5, W 7, V 1, the entry {flag 1, weight 80, value 0};
    // the 80 codes have no bits.
    const Bytes expectTree = {0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00,
                              0x00, 0x47, 0x10, 0x0A};
    EXPECT_EQ(tree, expectTree);
    EXPECT_EQ(decodeSymbols(tree, 80), std::vector<int>(80, 5));

    // One symbol fewer takes the fixed form: 8 width bits, 32 base bits and 79 one-bit codes make
    // 119 bits, so four words or 16 bytes, all zero except width and base.
    const Bytes fixed = encodeSymbols(std::vector<int>(79, 5));
    Bytes expectFixed(16, 0);
    expectFixed[0] = 0x01;  // width 1
    expectFixed[1] = 0x05;  // base 5
    EXPECT_EQ(fixed, expectFixed);
    EXPECT_EQ(decodeSymbols(fixed, 79), std::vector<int>(79, 5));
}

TEST(SymbolEncoder, TreeFormSendsTheTableByWeightAndCodesTheMedianSplit)
{
    // Weights 300 and 100 for the values 7 and 9: 7 codes as 0, 9 as 1.
    std::vector<int> symbols;
    for (int i = 0; i < 400; ++i) symbols.push_back(i % 4 == 3 ? 9 : 7);
    const Bytes block = encodeSymbols(symbols);
    ASSERT_EQ(block.size() % 4, 0u);
    EXPECT_EQ(bitsAt(block, 0, 8), 0u);     // tree form
    EXPECT_EQ(bitsAt(block, 8, 32), 2u);    // S
    EXPECT_EQ(bitsAt(block, 40, 32), 7u);   // base
    EXPECT_EQ(bitsAt(block, 72, 6), 9u);    // W: 300 needs 9 bits
    EXPECT_EQ(bitsAt(block, 78, 6), 2u);    // V: the range 7..9 needs 2 bits
    // The table starts at bit 84, after 8 + 32 + 32 + 6 + 6 header bits. Each entry here is a flag
    // bit, W bits of weight and V bits of value from base, 12 bits in all, so the codes start at
    // 108.
    EXPECT_EQ(bitsAt(block, 84, 1), 1u);    // first entry: weight 300, value 0
    EXPECT_EQ(bitsAt(block, 85, 9), 300u);
    EXPECT_EQ(bitsAt(block, 94, 2), 0u);
    EXPECT_EQ(bitsAt(block, 96, 1), 1u);    // new weight 100, value 2
    EXPECT_EQ(bitsAt(block, 97, 9), 100u);
    EXPECT_EQ(bitsAt(block, 106, 2), 2u);
    for (size_t i = 0; i < symbols.size(); ++i) {
        ASSERT_EQ(bitsAt(block, 108 + i, 1), symbols[i] == 9 ? 1u : 0u) << i;
    }
    // 108 header bits plus 400 one-bit codes are 508 bits, rounded up to 16 words or 64 bytes.
    EXPECT_EQ(block.size(), (108 + 400 + 31) / 32 * 4);
    EXPECT_EQ(decodeSymbols(block, 400), symbols);
}

TEST(SymbolEncoder, RepeatedWeightsAreSentAsOneFlagBit)
{
    // Four values with 100 each: only the first entry carries its weight.
    std::vector<int> symbols;
    for (int i = 0; i < 400; ++i) symbols.push_back(i % 4);
    const Bytes block = encodeSymbols(symbols);
    ASSERT_EQ(bitsAt(block, 0, 8), 0u);
    EXPECT_EQ(bitsAt(block, 72, 6), 7u);  // W
    EXPECT_EQ(bitsAt(block, 78, 6), 3u);  // V: range 4
    EXPECT_EQ(bitsAt(block, 84, 1), 1u);
    EXPECT_EQ(bitsAt(block, 85, 7), 100u);
    // The first entry takes a flag bit, 7 weight bits and 3 value bits, so the next flag is at bit
    // 95. Each repeated weight is a 0 flag and 3 value bits, hence the steps of 4.
    size_t pos = 85 + 7 + 3;
    for (int k = 1; k < 4; ++k, pos += 4) EXPECT_EQ(bitsAt(block, pos, 1), 0u) << k;
    EXPECT_EQ(decodeSymbols(block, 400), symbols);
}

TEST(SymbolEncoder, AppendsBehindExistingBytesInWholeWords)
{
    ByteArray out;
    ASSERT_TRUE(out.Append("xyz", 3, true));
    SymbolCoder coder;
    const std::vector<int> symbols = {4, -3, 2, 0, 17, 4};
    const int64_t n = TRXUtils::Encode(coder, symbols.data(), symbols.size(), &out);
    ASSERT_GT(n, 0);
    // Blocks are whole 32-bit words, so the appended size is a multiple of 4 even behind 3 odd
    // bytes.
    EXPECT_EQ(n % 4, 0);
    EXPECT_EQ(out.count, 3 + n);
    EXPECT_EQ(std::string(out.data, 3), "xyz");
    // A successful Encode also leaves the table, tree and code arrays null.
    EXPECT_EQ(coder.table, nullptr);
    EXPECT_EQ(coder.tree, nullptr);
    EXPECT_EQ(coder.codes, nullptr);

    // Decoded as a block: the run marker -3 repeats the 4 three times.
    SymbolCoder dec;
    const Bytes block = bytesOf(out, 3);
    ASSERT_TRUE(TRXUtils::InitDecoder(dec, block.data(), static_cast<int64_t>(block.size()), false));
    std::vector<int> got;
    // decodeSymbol gives each stored symbol as it is, the marker -3 included, so the result is
    // compared with the input itself.
    for (size_t i = 0; i < symbols.size(); ++i) got.push_back(TRXUtils::decodeSymbol(dec));
    EXPECT_EQ(got, symbols);
}

TEST(SymbolEncoder, RandomBlocksDecodeToTheirSymbols)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int n = 1 + static_cast<int>(rng() % 3000);
        // Geometric-looking weights (tree form) or a flat spread (fixed form).
        const bool skewed = round % 2 == 0;
        const int spread = 1 + static_cast<int>(rng() % (skewed ? 60 : 100000));
        std::vector<int> symbols(static_cast<size_t>(n));
        for (int& s : symbols) {
            // The count of trailing zeros of a random word with bit 31 forced on is 0 half the
            // time, 1 a quarter of the time and so on, never above 31; it is then capped at
            // spread.
            s = skewed ? static_cast<int>(std::min<uint32_t>(__builtin_ctz(rng() | 0x80000000u), spread))
                       : static_cast<int>(rng() % spread) - spread / 2;
        }
        const Bytes block = encodeSymbols(symbols);
        SymbolCoder dec;
        ASSERT_TRUE(TRXUtils::InitDecoder(dec, block.data(), static_cast<int64_t>(block.size()), false));
        for (int i = 0; i < n; ++i) ASSERT_EQ(TRXUtils::decodeSymbol(dec), symbols[i]) << i;
        // overrun stays false only if decoding never needed bits past the end of the block.
        EXPECT_FALSE(dec.overrun);
    }
}

TEST(SymbolEncoder, RefusesBlocksItCannotCode)
{
    ByteArray out;
    ASSERT_TRUE(out.Append("ab", 2, true));
    SymbolCoder coder;
    // A range of 2^32 values does not fit the block's 32-bit fields.
    const int wide[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    // Both a range that is too wide and a count of 0 give 0, and neither appends a byte.
    EXPECT_EQ(TRXUtils::Encode(coder, wide, 2, &out), 0);
    EXPECT_EQ(TRXUtils::Encode(coder, wide, 0, &out), 0);
    EXPECT_EQ(out.count, 2);
}

struct AllocFailureCase {
    const char* name;
    // Passed on to ScopedAllocFailures with -1 for this case: the sites and the size that select
    // which allocations fail.
    unsigned sites;
    size_t minBytes;
    const char* message;  // logged by Encode, or null
};

// Symbols with a wide value range (rates 4 MB, val2code 8 MB) and many
// distinct values (srt 160 KB, tree 960 KB), so every table has its own size.
std::vector<int> wideSymbols()
{
    std::vector<int> s;
    // 20000 distinct values spaced by 50, from 0 to 999950.
    for (int i = 0; i < 20000; ++i) s.push_back(i * 50);
    return s;
}

TEST(SymbolEncoder, AllocationFailuresReturnZeroAndLeaveTheOutputAsItWas)
{
    const AllocFailureCase cases[] = {
        {"rates", KUtils::kAllocSiteAll, 3000000, "Encode newZeroedArray rates failed!\n"},
        {"srt", KUtils::kAllocSiteNoThrow, 150000, "Encode newArray srt failed!\n"},
        {"val2code", KUtils::kAllocSiteAll, 6000000, "Encode newZeroedArray val2code failed!\n"},
        {"tree", KUtils::kAllocSiteNoThrow, 500000, "Encode newArray tree failed!\n"},
    };
    const std::vector<int> symbols = wideSymbols();
    for (const AllocFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        ByteArray out;
        ASSERT_TRUE(out.Append("hdr", 3, true));
        SymbolCoder coder;
        int64_t n = 0;
        {
            // The braces end the injected failures before the checks below allocate anything.
            KUtils::ScopedAllocFailures fail(-1, c.sites, c.minBytes);
            n = TRXUtils::Encode(coder, symbols.data(), symbols.size(), &out);
        }
        EXPECT_EQ(n, 0);
        // Only "hdr" remains: a failed block leaves no partial bytes behind.
        EXPECT_EQ(out.count, 3);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_EQ(coder.table, nullptr);
        EXPECT_EQ(coder.tree, nullptr);
        EXPECT_EQ(coder.codes, nullptr);
    }
}

TEST(SymbolEncoder, OutputThatCannotGrowFailsTheBlockInBothForms)
{
    // 2047 values of equal weight: codes no shorter than the fixed width of
    // 11 bits, about 140 KB; all tables stay below 110 KB.
    std::vector<int> flat(2047 * 50);
    // Each of the 2047 values occurs exactly 50 times, 102350 symbols in all.
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<int>(i % 2047);
    std::mt19937 rng(3);
    std::vector<int> skewed(1000000);  // tree form, well beyond the 100000 reserved bytes
    for (int& s : skewed) s = static_cast<int>(std::min<uint32_t>(__builtin_ctz(rng() | 1u << 20), 20));

    for (const std::vector<int>* symbols : {&flat, &skewed}) {
        ByteArray out;
        ASSERT_TRUE(out.Append("hdr", 3, true));
        SymbolCoder coder;
        int64_t n = 0;
        {
            // The 100000 bytes reserved ahead are granted; growing beyond fails.
            KUtils::ScopedAllocFailures fail(-1, KUtils::kAllocSiteNoThrow, 110000);
            n = TRXUtils::Encode(coder, symbols->data(), symbols->size(), &out);
            // A nonzero count shows the encode failed through an injected failure and not for
            // another reason.
            EXPECT_GT(KUtils::injectedAllocFailures(), 0);
        }
        EXPECT_EQ(n, 0);
        EXPECT_EQ(out.count, 3);
        // A failed encode also leaves the coder without an output.
        EXPECT_EQ(coder.output, nullptr);
        // Without the failure the same block is written.
        const Bytes block = encodeSymbols(*symbols);
        if (symbols == &flat) {
            // The first byte is the mode: a width of 11 for the fixed form, 0 for the tree form.
            EXPECT_EQ(block[0], 11);  // fixed width
        } else {
            EXPECT_EQ(block[0], 0);  // tree form
        }
    }
}

// --- Zone preparation --------------------------------------------------------

TEST(ZoneEncoding, RunsOfFiveOrMoreBecomeTheValueAndAMarker)
{
    struct Case {
        std::vector<int> in;
        std::vector<int> out;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {0, -5}},
        {{3, 3, 3, 3}, {3, 3, 3, 3}},
        {{3, 3, 3, 3, 3}, {3, -4}},
        {{1, 2, 2, 2, 2, 2, 3}, {1, 2, -4, 3}},
        {{2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1}, {2, -4, 1, -6}},
        {{4, 4, 4, 4, 5, 5, 5, 5, 5, 4}, {4, 4, 4, 4, 5, -4, 4}},
        {{9}, {9}},
    };
    for (const Case& c : cases) {
        std::vector<int> q = c.in;
        // markRuns rewrites in place and returns the new length. A run of L equal values with L of
        // at least 5 becomes the value followed by -(L - 1): six zeros give 0, -5, and four 3s
        // stay as they are.
        const int64_t n = TRXUtils::markRuns(q.data(), static_cast<int64_t>(q.size()));
        q.resize(static_cast<size_t>(n));
        EXPECT_EQ(q, c.out) << ::testing::PrintToString(c.in);
    }
}

TEST(ZoneEncoding, SixSevensAfterTheShiftAreZeroAndMarkerMinusFive)
{
    std::vector<int> q(6, 7);
    int shift = 0;
    // The minimum, 7, is subtracted and returned in `shift`, which turns every value into 0.
    ASSERT_TRUE(TRXUtils::shiftToZero(q.data(), 6, shift));
    EXPECT_EQ(shift, 7);
    const int64_t n = TRXUtils::markRuns(q.data(), 6);
    q.resize(static_cast<size_t>(n));
    EXPECT_EQ(q, (std::vector<int>{0, -5}));
}

TEST(ZoneEncoding, ShiftRefusesSpreadsThatWouldLookLikeMarkers)
{
    std::vector<int> q = {std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max()};
    int shift = 1;
    // The spread from INT_MIN to INT_MAX cannot fit into non-negative ints, so the call fails and
    // leaves the array unchanged.
    EXPECT_FALSE(TRXUtils::shiftToZero(q.data(), 3, shift));
    EXPECT_EQ(q[0], std::numeric_limits<int>::min());
    q = {-5, std::numeric_limits<int>::max() - 5};
    // A spread of exactly INT_MAX is accepted: -5 becomes 0 and INT_MAX - 5 becomes INT_MAX.
    ASSERT_TRUE(TRXUtils::shiftToZero(q.data(), 2, shift));
    EXPECT_EQ(shift, -5);
    EXPECT_EQ(q, (std::vector<int>{0, std::numeric_limits<int>::max()}));
}

TEST(ZoneEncoding, QuantisationRoundsHalfUpInSinglePrecision)
{
    const float values[] = {0.0f, 0.49f, 0.5f, 1.5f, -0.5f, -0.51f, 2.999f};
    int q[7];
    // With a zero offset and a unit scale each value becomes floor(v + 0.5): 0.5 gives 1, -0.5
    // gives 0 and -0.51 gives -1.
    ASSERT_TRUE(TRXUtils::quantiseValues(values, 7, 0.0f, 1.0f, q));
    EXPECT_EQ(std::vector<int>(q, q + 7), (std::vector<int>{0, 0, 1, 2, 0, -1, 3}));

    const float far[] = {0.0f, 3e9f};
    // 3e9 is beyond a 32-bit int, and NaN has no integer, so both calls fail.
    EXPECT_FALSE(TRXUtils::quantiseValues(far, 2, 0.0f, 1.0f, q));
    const float nan[] = {std::nanf("")};
    EXPECT_FALSE(TRXUtils::quantiseValues(nan, 1, 0.0f, 1.0f, q));
}

// --- Zone encoder ------------------------------------------------------------

TEST(ZoneEncoder, EqualValuesMakeAConstantZone)
{
    const float ones[] = {1.0f, 1.0f, 1.0f};
    // Magic 0xFC01 in little-endian order, zone type 1, the count 3 as a 32-bit integer, then 1.0f
    // as 00 00 80 3F.
    EXPECT_EQ(trxtest::writeZone(ones, 3, {}),
              (Bytes{0x01, 0xFC, 0x01, 0x03, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(trxtest::writeZone(ones, 0, {}), (Bytes{0x01, 0xFC, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ZoneEncoder, NonFiniteValuesMakeTheConstantZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float withNan[] = {1.0f, 2.0f, std::nanf(""), 5.0f};
    const float withInf[] = {-inf, 2.0f};
    // Any NaN or infinity makes the zone a constant 0 that keeps the count.
    const Bytes expect = {0x01, 0xFC, 0x01, 0x04, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(trxtest::writeZone(withNan, 4, {}), expect);
    Bytes expect2 = expect;
    expect2[3] = 2;
    EXPECT_EQ(trxtest::writeZone(withInf, 2, {}), expect2);
}

TEST(ZoneEncoder, TwentyBitsOrMoreStoreTheFloatsRaw)
{
    const float v[] = {1.0f, -2.5f, 3.25f};
    trxtest::ZoneParams p;
    p.bits = 20;
    trxtest::ByteWriter w;
    // A raw zone is the magic, type 0, the count, then the floats as they are.
    w.u16(0xFC01).u8(0).i32(3).floats(v, 3);
    EXPECT_EQ(trxtest::writeZone(v, 3, p), w.data());
    EXPECT_EQ(trxtest::rawZone(v, 3), w.data());
}

TEST(ZoneEncoder, CodedZoneHeaderCarriesScaleOffsetShiftAndPasses)
{
    const float v[] = {0.0f, 1.0f, 0.5f, 0.25f};
    trxtest::ZoneParams p;
    p.bits = 8;
    p.passes = 0;
    const Bytes zone = trxtest::writeZone(v, 4, p);
    // q = 0, 256, 128, 64 with g = 256 and offset 0.
    trxtest::ByteWriter w;
    // 2 + 1 + 4 + 4 + 4 + 4 + 1 = 20 header bytes (magic, type, count, scale, offset, shift,
    // passes), so the symbol block starts at byte 20. The scale is 2^8 over the range 0 to 1,
    // which is 256.
    w.u16(0xFC01).u8(2).i32(4).f32(256.0f).f32(0.0f).i32(0).u8(0);
    ASSERT_GT(zone.size(), w.size());
    EXPECT_EQ(Bytes(zone.begin(), zone.begin() + static_cast<long>(w.size())), w.data());
    const Bytes block(zone.begin() + 20, zone.end());
    // Fixed width 9, since the largest integer, 256, needs nine bits.
    EXPECT_EQ(trxtest::codedBlockMode(zone, 1), 9);
    EXPECT_EQ(decodeSymbols(block, 4), (std::vector<int>{0, 256, 128, 64}));

    // One pass: differences 0, 256, -128, -64, shifted by -128.
    p.passes = 1;
    const Bytes zone1 = trxtest::writeZone(v, 4, p);
    trxtest::ByteWriter w1;
    w1.u16(0xFC01).u8(2).i32(4).f32(256.0f).f32(0.0f).i32(-128).u8(1);
    EXPECT_EQ(Bytes(zone1.begin(), zone1.begin() + 20), w1.data());
    EXPECT_EQ(decodeSymbols(Bytes(zone1.begin() + 20, zone1.end()), 4),
              (std::vector<int>{128, 384, 0, 64}));
}

TEST(ZoneEncoder, PresetRangeAndStepSetTheScale)
{
    const float v[] = {0.0f, 1.0f, 2.0f, 3.0f};
    trxtest::ZoneParams p;
    p.bits = 4;
    p.passes = 0;
    p.rangeMin = -1.0f;
    p.rangeMax = 7.0f;
    Bytes zone = trxtest::writeZone(v, 4, p);
    trxtest::ByteWriter w;
    // The scale is 2^4 over the preset range of 8, which is 2, and the offset is -1. The integers
    // are 2, 4, 6, 8, so the shift is 2.
    w.u16(0xFC01).u8(2).i32(4).f32(2.0f).f32(-1.0f).i32(2).u8(0);
    EXPECT_EQ(Bytes(zone.begin(), zone.begin() + 20), w.data());

    p = {};
    p.bits = 0;
    p.step = 0.25f;
    p.passes = 0;
    zone = trxtest::writeZone(v, 4, p);
    trxtest::ByteWriter w2;
    // With bits 0 the scale is 1 / step, which is 4, giving the integers 0, 4, 8, 12.
    w2.u16(0xFC01).u8(2).i32(4).f32(4.0f).f32(0.0f).i32(0).u8(0);
    EXPECT_EQ(Bytes(zone.begin(), zone.begin() + 20), w2.data());
    EXPECT_EQ(decodeSymbols(Bytes(zone.begin() + 20, zone.end()), 4),
              (std::vector<int>{0, 4, 8, 12}));
}

TEST(ZoneEncoder, ValuesTheIntegersCannotHoldAreStoredRaw)
{
    // Far outside the preset range, and a step of 0: no 32-bit integers.
    const float v[] = {0.0f, 1.0f, 1e12f};
    trxtest::ZoneParams p;
    p.bits = 16;
    p.rangeMin = 0.0f;
    p.rangeMax = 1.0f;
    EXPECT_EQ(trxtest::writeZone(v, 3, p), trxtest::rawZone(v, 3));
    p = {};
    p.bits = 0;
    p.step = 0.0f;
    EXPECT_EQ(trxtest::writeZone(v, 2, p), trxtest::rawZone(v, 2));
    // Enough passes overflow the spread of the differences.
    std::vector<float> saw(64);
    for (size_t i = 0; i < saw.size(); ++i) saw[i] = (i % 2) ? 1.0f : 0.0f;
    p = {};
    p.bits = 19;
    // The scale 2^19 makes the values alternate 0 and 2^19. Each pass of first differences doubles
    // the swing, so after 12 passes it runs from -2^30 to 2^30, one more than INT_MAX.
    p.passes = 12;
    EXPECT_EQ(trxtest::writeZone(saw.data(), 64, p), trxtest::rawZone(saw.data(), 64));
}

TEST(ZoneEncoder, ThreeDimensionalFormRepeatsEachPassThreeTimes)
{
    const float v[] = {0.0f, 2.0f, 3.0f, 7.0f, 1.0f, 4.0f};
    trxtest::ZoneParams p;
    p.bits = 3;  // g = 8 / 7
    p.passes = 1;
    const Bytes one = trxtest::encodeZone<1>(v, 6, p);
    const Bytes three = trxtest::encodeZone<3>(v, 6, p);
    // Same header layout; the integers are the third differences.
    std::vector<int> q(6);
    const float g = 8.0f / 7.0f;
    // The scale is 2^3 over the range 0 to 7, and the same rounding quantiseValues uses is
    // applied.
    for (int i = 0; i < 6; ++i) q[i] = static_cast<int>(std::floor((v[i] - 0.0f) * g + 0.5f));
    for (int r = 0; r < 3; ++r) {
        // Going from the top index down keeps q[l - 1] unchanged within a round, so each of the
        // three rounds takes plain differences in place.
        for (int l = 5; l >= 1; --l) q[l] -= q[l - 1];
    }
    int lo = q[0];
    for (int x : q) lo = std::min(lo, x);
    trxtest::ByteWriter w;
    w.u16(0xFC01).u8(2).i32(6).f32(g).f32(0.0f).i32(lo).u8(1);
    EXPECT_EQ(Bytes(three.begin(), three.begin() + 20), w.data());
    for (int& x : q) x -= lo;
    EXPECT_EQ(decodeSymbols(Bytes(three.begin() + 20, three.end()), 6), q);
    EXPECT_NE(one, three);
}

TEST(ZoneEncoder, IntegerArrayThatCannotBeSizedLeavesOnlyTheMagic)
{
    trxtest::LogFileCapture log;
    std::vector<float> v = trxtest::noiseValues(3 << 20, 5);  // 12 MB of integers
    TRXUtils::SGCompressor<1> codec;
    ByteArray out;
    TRXUtils::SGCompressor<1>::Zone zone;
    zone.output = &out;
    zone.values = v.data();
    zone.count = static_cast<int32_t>(v.size());
    zone.bits = 12;
    {
        // Only allocations of at least 12 << 20 bytes fail; the integer array for 3 << 20 values
        // reaches that at four bytes each.
        KUtils::ScopedAllocFailures fail(-1, KUtils::kAllocSiteNoThrow, 12u << 20);
        codec.encodeZone(zone);
    }
    // The magic is written before the integer array is sized, and nothing follows it.
    EXPECT_EQ(bytesOf(out), (Bytes{0x01, 0xFC}));
    EXPECT_NE(log.text().find("Can't allocate 3 MB for compression"), std::string::npos);
}

TEST(ZoneEncoder, OutputThatCannotGrowGivesAnEmptyZone)
{
    const std::vector<float> v = trxtest::noiseValues(200000, 9);
    TRXUtils::SGCompressor<1> codec;
    for (int bits : {12, 20}) {  // coded (in the block) and raw (in the header writes)
        SCOPED_TRACE(bits);
        ByteArray out;
        TRXUtils::SGCompressor<1>::Zone zone;
        zone.output = &out;
        zone.values = const_cast<float*>(v.data());
        zone.count = static_cast<int32_t>(v.size());
        zone.bits = bits;
        zone.passes = 0;
        // The integers are sized before the failures start, so only the growth of the output can
        // fail.
        ASSERT_TRUE(zone.ints.SetSize(zone.count, nullptr, true));  // not the failure tested
        {
            KUtils::ScopedAllocFailures fail(-1, KUtils::kAllocSiteNoThrow, 110000);
            codec.encodeZone(zone);
        }
        // A zone whose output cannot grow leaves nothing, not even the magic.
        EXPECT_EQ(out.count, 0);
        // And with room it is a full zone.
        zone.rangeMin = FLT_MAX;
        zone.rangeMax = -FLT_MAX;
        codec.encodeZone(zone);
        // With the failures gone, 200000 noise values take more than a byte each, whether coded at
        // 12 bits or raw.
        EXPECT_GT(out.count, 200000);
    }
}

} // namespace
