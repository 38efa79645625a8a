// SPDX-License-Identifier: Apache-2.0
// The symbol decoder: bit reader, table and tree, run expansion, its bounds
// on damaged blocks, and bit-identity with the plain reference decoder.
#include "cache/SymbolCoder.h"

#include "cache/detail/DecodeTable.h"
#include "core/Alloc.h"
#include "tests/cache/HandStreams.h"
#include "tests/support/LogFileCapture.h"
#include "tests/support/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace TRXUtils;
using trxtest::BitPacker;
using trxtest::Bytes;
using trxtest::TableEntry;

// Exercises the symbol decoder through its entry points and internal helpers: readBits on a bare
// cursor, buildTree on hand-made tables, InitDecoder with DecodeAndExpand on hand-packed tree-form
// and fixed-width blocks, and decodeSymbol one symbol at a time. Blocks are packed with the
// BitPacker helpers, copied into exact-size heap storage by Block, and usually decoded through
// expand, which reports success through an out flag. Damaged-block cases check that a refused
// InitDecoder leaves table, tree and lookup null, and that an over-long run writes kRunMessage to
// the captured log. The last group decodes random, deep, zone-sized and garbage blocks with both
// the fast decoder and the reference decoder and requires the same results, the same failures and
// the same overrun flags.
constexpr char kRunMessage[] = "DecodeAndExpand - constant sequence longer than expected\n";

// Blocks live in heap storage of exactly their size, so that the sanitizer
// build catches any read beyond them.
struct Block {
    // The size is kept as int64_t because InitDecoder takes a 64-bit length. An empty Bytes gives
    // new uint8_t[0], a non-null pointer with no readable byte, which the "empty block" case
    // relies on.
    explicit Block(const Bytes& b) : size(static_cast<int64_t>(b.size())), data(new uint8_t[b.size()])
    {
        std::copy(b.begin(), b.end(), data.get());
    }
    int64_t size;
    std::unique_ptr<uint8_t[]> data;
};

// Memory-source form of InitDecoder with no symbol limit. The file-source test passes true
// together with a FileSpan pointer instead of a byte pointer.
bool init(SymbolCoder& coder, const Block& block)
{
    return InitDecoder(coder, block.data.get(), block.size, false);
}

// Fills the output with -12345 so places the decoder never writes stay visible. The && skips
// DecodeAndExpand when init fails, and the ints are returned even on failure so tests can inspect
// partial fills.
std::vector<int> expand(const Bytes& bytes, int count, int shift, bool* ok)
{
    Block block(bytes);
    SymbolCoder coder;
    std::vector<int> ints(static_cast<size_t>(count), -12345);
    *ok = init(coder, block) && DecodeAndExpand(coder, ints.data(), count, shift);
    return ints;
}

// --- Bit reader ------------------------------------------------------------

TEST(SymbolReadBits, AssemblesFieldsLowBitFirst)
{
    Block block({0xAB, 0x0C});
    SymbolCoder coder;
    // The cursor and end are set by hand, without InitDecoder, so only the bit reader is
    // exercised.
    coder.cursor = block.data.get();
    coder.end = coder.cursor + block.size;
    // Fields are taken low bit first: 0xAB supplies bits 0..7 and the low nibble 0xC of the next
    // byte supplies bits 8..11, giving 0xCAB; the remaining high nibble 0x0 is the next 4-bit
    // field.
    EXPECT_EQ(readBits(coder, 12), 0xCABu);
    EXPECT_EQ(readBits(coder, 4), 0x0u);
    EXPECT_FALSE(coder.overrun);
}

TEST(SymbolReadBits, ReadsZeroBitsPastTheBlockAndRecordsIt)
{
    Block block({0xFF});
    SymbolCoder coder;
    coder.cursor = block.data.get();
    coder.end = coder.cursor + block.size;
    // Only 8 bits exist; the 4 missing high bits read as zero, so the value stays 0xFF and overrun
    // is set.
    EXPECT_EQ(readBits(coder, 12), 0xFFu);
    EXPECT_TRUE(coder.overrun);
    // Once past the end, every further read returns zero.
    EXPECT_EQ(readBits(coder, 32), 0u);
}

TEST(SymbolReadBits, WideFieldsKeepTheirLow32Bits)
{
    BitPacker p;
    p.put(0x123456789ABCDEF0ull, 64);
    p.put(0x5, 3);
    Block block(p.bytes());
    SymbolCoder coder;
    coder.cursor = block.data.get();
    coder.end = coder.cursor + block.size;
    // A 64-bit read consumes all 64 bits but returns only the low 32, 0x9ABCDEF0; the following
    // 3-bit field still lands on 0x5, which proves the cursor advanced by the full width.
    EXPECT_EQ(readBits(coder, 64), 0x9ABCDEF0u);
    EXPECT_EQ(readBits(coder, 3), 0x5u);
    EXPECT_FALSE(coder.overrun);
}

// --- Code tree ---------------------------------------------------------------

// The encoder's per-value code table, as the encoder makes it.
void allocateCodes(SymbolCoder& coder, int values)
{
    // Two ints per value are zero-allocated and reinterpreted as SymbolCode, so the array is
    // indexed by symbol value rather than by table position.
    int* raw = nullptr;
    // int64_t{values} keeps the doubling in 64 bits. ASSERT_TRUE in a void helper returns from the
    // helper only, not from the calling test.
    ASSERT_TRUE(KUtils::newZeroedArray(raw, 2 * int64_t{values}));
    coder.codes = reinterpret_cast<SymbolCode*>(raw);
}

TEST(SymbolBuildTree, HeavierFirstEntryGetsTheZeroBranch)
{
    SymbolCoder coder;
    // Entries are {value, weight}: value 7 with weight 3 and value 9 with weight 1.
    // allocateCodes(10) covers values up to 9.
    coder.table = new SymbolEntry[2]{{7, 3}, {9, 1}};
    coder.tree = new CodeNode[4];
    // Node 0 is the root passed to buildTree; nextNode is the first free node handed out to
    // children.
    coder.nextNode = coder.tree + 1;
    allocateCodes(coder, 10);
    // Builds entries [0, 2) under the root, with 4 (3 + 1) as the total weight of that range.
    ASSERT_TRUE(buildTree(coder, 0, 2, coder.tree, 4, 0, 0));
    EXPECT_EQ(coder.codes[7].code, 0u);
    EXPECT_EQ(coder.codes[7].length, 1);
    EXPECT_EQ(coder.codes[9].code, 1u);
    EXPECT_EQ(coder.codes[9].length, 1);
    // The two leaves take nodes 1 and 2. A tree over S entries uses 2S - 1 nodes, which the later
    // tests check as tree + 2 * n - 1.
    EXPECT_EQ(coder.nextNode, coder.tree + 3);
}

TEST(SymbolBuildTree, SplitsAtTheWeightedMedianWithTiesJoiningTheFirstPart)
{
    // Weights 2,1,1: half 2, the first entry reaches it exactly -> {2} | {1,1}.
    // Weights 3,2,2,1 (half 4): 3 leaves 1 below, 3+2 goes 1 above: a tie
    // joins, so the first part is {3,2}.
    struct Case {
        std::vector<SymbolEntry> table;
        std::vector<SymbolCode> expected;  // per table index
    };
    // Expected codes hold the first branch in bit 0, matching the low-bit-first reader. In the
    // third case, 8,4,2,1,1 splits {8} | {4,2,1,1}: value 0 gets 0 of length 1, value 1 gets
    // branch 1 then 0 (code 1, length 2), and so on down to 15 of length 4.
    const std::vector<Case> cases = {
        {{{0, 2}, {1, 1}, {2, 1}}, {{0, 1}, {1, 2}, {3, 2}}},
        {{{0, 3}, {1, 2}, {2, 2}, {3, 1}}, {{0, 2}, {2, 2}, {1, 2}, {3, 2}}},
        {{{0, 8}, {1, 4}, {2, 2}, {3, 1}, {4, 1}}, {{0, 1}, {1, 2}, {3, 3}, {7, 4}, {15, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.size());
        SymbolCoder coder;
        const int n = static_cast<int>(c.table.size());
        coder.table = new SymbolEntry[n];
        std::copy(c.table.begin(), c.table.end(), coder.table);
        // 2n nodes are allocated, one more than the 2n - 1 the build should consume.
        coder.tree = new CodeNode[2 * n];
        coder.nextNode = coder.tree + 1;
        allocateCodes(coder, n);
        uint64_t total = 0;
        // The total is the sum of all weights, passed as the weight of the whole range [0, n).
        for (const SymbolEntry& e : c.table) total += static_cast<uint64_t>(e.weight);
        ASSERT_TRUE(buildTree(coder, 0, n, coder.tree, total, 0, 0));
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(coder.codes[k].code, c.expected[k].code) << k;
            EXPECT_EQ(coder.codes[k].length, c.expected[k].length) << k;
        }
        EXPECT_EQ(coder.nextNode, coder.tree + 2 * n - 1);
    }
}

TEST(SymbolBuildTree, RefusesATableWithAnEmptyPart)
{
    // Weights 5, 0: half 2; the first entry overshoots by 3 against 2 before
    // it, so the first part would be empty.
    SymbolCoder coder;
    coder.table = new SymbolEntry[2]{{0, 5}, {1, 0}};
    coder.tree = new CodeNode[4];
    coder.nextNode = coder.tree + 1;
    // buildTree reports failure instead of creating an inner node with an empty side.
    EXPECT_FALSE(buildTree(coder, 0, 2, coder.tree, 5, 0, 0));
}

TEST(SymbolBuildTree, ZeroWeightsGiveAChainOfDepthSMinusOne)
{
    // Every split of zero weights takes one entry: codes 0, 10, 110, ...
    const int n = 200000;
    SymbolCoder coder;
    coder.table = new SymbolEntry[n];
    for (int k = 0; k < n; ++k) coder.table[k] = {k, 0};
    coder.tree = new CodeNode[2 * n];
    coder.nextNode = coder.tree + 1;
    // With n = 200000 the chain is 199999 levels deep; the total weight of the range is 0.
    ASSERT_TRUE(buildTree(coder, 0, n, coder.tree, 0, 0, 0));
    EXPECT_EQ(coder.nextNode, coder.tree + 2 * n - 1);
    const CodeNode* node = coder.tree;
    int depth = 0;
    // At each inner node child 0 must be a leaf, while the chain continues through child 1.
    while (node->child[0]) {
        EXPECT_EQ(node->child[0]->child[0] == nullptr, true);
        node = node->child[1];
        ++depth;
    }
    EXPECT_EQ(depth, n - 1);
    // The deepest leaf is the last table entry, value n - 1.
    EXPECT_EQ(node->value, n - 1);
}

// --- Tree form -----------------------------------------------------------------

TEST(SymbolTreeForm, OneEntryTableReadsNoBits)
{
    // The block ends right after the table: any bit read would overrun.
    BitPacker p = trxtest::treeHeader(0, 4, 4, {{9, 5}});
    // Entries are {weight, value}: a single entry with weight 9 and value 5, in a block that ends
    // right after the table.
    bool ok = false;
    // Symbol 5 plus shift 2 gives 7 in all 1000 places.
    const std::vector<int> ints = expand(p.bytes(), 1000, 2, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ints, std::vector<int>(1000, 7));

    Block block(p.bytes());
    SymbolCoder coder;
    ASSERT_TRUE(init(coder, block));
    // decodeSymbol returns the unshifted symbol: base 0 plus value 5.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(decodeSymbol(coder), 5);
    EXPECT_FALSE(coder.overrun);
}

TEST(SymbolTreeForm, WeightsThreeAndOneCodeAsOneBitEach)
{
    // Base 0, 2-bit weights, 4-bit values; bit 0 selects the heavier value 7 and bit 1 selects 9.
    BitPacker p = trxtest::treeHeader(0, 2, 4, {{3, 7}, {1, 9}});
    for (int bit : {0, 1, 1, 0, 1}) p.put(static_cast<uint64_t>(bit), 1);
    bool ok = false;
    const std::vector<int> ints = expand(p.bytes(), 5, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ints, (std::vector<int>{7, 9, 9, 7, 9}));
}

TEST(SymbolTreeForm, RepeatedWeightFlagKeepsThePreviousWeight)
{
    // Weights 2, (repeat), 1, 1 and base 100.
    BitPacker p = trxtest::treeHeader(100, 2, 3, {{2, 0}, {-1, 1}, {1, 2}, {-1, 3}});
    // Codes: weights 2,2,1,1 (half 3): {2,2 -> 00, 10} | {1,1 -> 01, 11}.
    for (uint64_t code : {0u, 2u, 1u, 3u}) p.put(code, 2);
    bool ok = false;
    // Values 0..3 over base 100 decode to 100..103, which shows the repeat flag gave value 1
    // weight 2 and value 3 weight 1.
    const std::vector<int> ints = expand(p.bytes(), 4, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ints, (std::vector<int>{100, 101, 102, 103}));
}

TEST(SymbolTreeForm, DecodeSymbolWorksOnAnInitialisedCoder)
{
    // With base -3, value 7 decodes as 4 and value 9 as 6, so bits 1, 0, 1 give 6, 4, 6.
    BitPacker p = trxtest::treeHeader(-3, 2, 4, {{3, 7}, {1, 9}});
    for (int bit : {1, 0, 1}) p.put(static_cast<uint64_t>(bit), 1);
    Block block(p.bytes());
    SymbolCoder coder;
    ASSERT_TRUE(init(coder, block));
    EXPECT_EQ(decodeSymbol(coder), 6);
    EXPECT_EQ(decodeSymbol(coder), 4);
    EXPECT_EQ(decodeSymbol(coder), 6);
    EXPECT_FALSE(coder.overrun);
}

// --- Fixed-width form ----------------------------------------------------------

TEST(SymbolFixedForm, DecodesEveryWidth)
{
    std::mt19937 rng(7);
    for (int width = 1; width <= 32; ++width) {
        SCOPED_TRACE(width);
        const int32_t base = -1000;
        std::vector<int64_t> values;
        std::vector<int> expected;
        for (int k = 0; k < 300; ++k) {
            // The width-32 case avoids 1u << 32, which is undefined; narrower widths mask the
            // random word to width bits.
            const uint32_t v = width == 32 ? rng() : rng() & ((1u << width) - 1);
            // Base plus field is computed in unsigned arithmetic so it wraps instead of
            // overflowing a signed int.
            const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(base) + v);
            if (s < 0) continue;  // keep run markers out of this test
            // fixedBlock receives the symbols themselves, not the fields; expected adds shift 5 in
            // unsigned arithmetic for the same wrap reason.
            values.push_back(s);
            expected.push_back(static_cast<int>(static_cast<uint32_t>(s) + 5u));
        }
        bool ok = false;
        const std::vector<int> ints =
            expand(trxtest::fixedBlock(width, base, values), static_cast<int>(expected.size()), 5, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ints, expected);
    }
}

TEST(SymbolFixedForm, DecodeSymbolReturnsBasePlusTheField)
{
    // Width 12, base 40: the fields are 0, 4095 and 960, and 4135 is 40 plus the largest 12-bit
    // field.
    Block block(trxtest::fixedBlock(12, 40, {40, 4135, 1000}));
    SymbolCoder coder;
    ASSERT_TRUE(init(coder, block));
    // After init, mode holds the fixed width, 12 here.
    EXPECT_EQ(coder.mode, 12);
    EXPECT_EQ(decodeSymbol(coder), 40);
    EXPECT_EQ(decodeSymbol(coder), 4135);
    EXPECT_EQ(decodeSymbol(coder), 1000);
    EXPECT_FALSE(coder.overrun);
}

// --- Runs ------------------------------------------------------------------------

TEST(SymbolRuns, MarkerRepeatsTheLastIntegerWithShiftApplied)
{
    // Symbols 5, -4 with shift 10: 15 and four more 15.
    bool ok = false;
    // The marker's magnitude is the repeat count: 5 + 10 gives 15, and -4 adds four copies of it,
    // filling exactly 5 places.
    const std::vector<int> ints = expand(trxtest::fixedBlock(4, -4, {5, -4}), 5, 10, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ints, std::vector<int>(5, 15));
}

TEST(SymbolRuns, RunLongerThanThePlacesLeftLogsAndFails)
{
    trxtest::LogFileCapture log;
    bool ok = true;
    // Symbol 2 fills one place, and the run of 6 meets only 3 remaining places. Those places still
    // get 2, the call fails, and the trailing 3 is never reached.
    const std::vector<int> ints = expand(trxtest::fixedBlock(4, -6, {2, -6, 3}), 4, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ints, std::vector<int>(4, 2));  // the places left are filled
    EXPECT_EQ(log.text(), kRunMessage);
}

TEST(SymbolRuns, CorruptRunsFail)
{
    struct Case {
        const char* name;
        Bytes block;
        bool logs;
    };
    // A leading marker has no previous integer to repeat and fails without logging. An INT_MIN
    // marker is an over-long run and logs; its negation does not fit in an int.
    const std::vector<Case> cases = {
        {"marker first", trxtest::fixedBlock(4, -4, {-4, 5}), false},
        {"INT_MIN marker", trxtest::fixedBlock(32, INT_MIN, {3, INT_MIN}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::LogFileCapture log;
        bool ok = true;
        expand(c.block, 8, 0, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.text(), c.logs ? kRunMessage : "");
    }
}

// --- Damaged blocks ------------------------------------------------------------------

TEST(SymbolDamagedBlock, InitDecoderRefusesWhatTheBlockCannotHold)
{
    // The field widths below show a tree header of an 8-bit mode, a 32-bit entry count, a 32-bit
    // field, and 6-bit weight and value widths, 84 bits in all. Each entry then takes a 1-bit
    // repeat flag, the weight unless repeated, and the value, so this two-entry table ends at 98
    // bits.
    const BitPacker good = trxtest::treeHeader(0, 2, 4, {{3, 7}, {1, 9}});
    BitPacker wideMode;
    // Mode 33 is a fixed width above the 32 the fixed form allows.
    wideMode.put(33, 8);
    wideMode.put(0, 32);
    BitPacker zeroEntries;
    zeroEntries.put(0, 8);
    zeroEntries.put(0, 32);
    zeroEntries.put(0, 44);
    BitPacker tooManyEntries;  // 100 entries of at least 1 + 4 bits in 2 bytes
    tooManyEntries.put(0, 8);
    tooManyEntries.put(100, 32);
    tooManyEntries.put(0, 32);
    tooManyEntries.put(2, 6);
    tooManyEntries.put(4, 6);
    tooManyEntries.put(0, 16);
    BitPacker hugeCount;
    hugeCount.put(0, 8);
    hugeCount.put(0xFFFFFFFFu, 32);
    hugeCount.put(0, 44);
    const Bytes goodBytes = good.bytes();

    struct Case {
        const char* name;
        Bytes block;
    };
    const std::vector<Case> cases = {
        {"empty block", {}},
        {"fixed width above 32", wideMode.bytes()},
        {"fixed header cut", {5, 1, 2}},
        {"no table entries", zeroEntries.bytes()},
        {"more entries than bits", tooManyEntries.bytes()},
        {"count beyond int", hugeCount.bytes()},
        {"tree header cut", Bytes(goodBytes.begin(), goodBytes.begin() + 9)},
        {"table cut", Bytes(goodBytes.begin(), goodBytes.end() - 1)},
        {"unbuildable table", trxtest::treeHeader(0, 3, 1, {{5, 0}, {0, 1}}).bytes()},
        {"more entries than V bits name", trxtest::treeHeader(0, 2, 1, {{3, 0}, {1, 1}, {1, 0}}).bytes()},
        {"entries with V = 0", trxtest::treeHeader(0, 0, 0, {{0, 0}, {-1, 0}}).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block(c.block);
        SymbolCoder coder;
        EXPECT_FALSE(init(coder, block));
        // A refused init leaves no table, tree or lookup table behind.
        EXPECT_EQ(coder.table, nullptr);
        EXPECT_EQ(coder.tree, nullptr);
        EXPECT_EQ(coder.lookup, nullptr);
    }
}

// Every table entry is a symbol that occurs in the block, so a table has at
// most as many entries as the symbols the caller decodes.
TEST(SymbolDamagedBlock, TableLargerThanTheSymbolsToDecodeIsRefused)
{
    std::vector<trxtest::TableEntry> entries;
    // The first entry has weight 1 and the other 999 repeat it, giving 1000 entries.
    for (uint32_t v = 0; v < 1000; ++v) entries.push_back({v == 0 ? 1 : -1, v});
    Block block(trxtest::treeHeader(0, 1, 10, entries).bytes());
    SymbolCoder coder;
    // A limit of 999 symbols is below the 1000 entries and is refused; a limit of 1000 and no
    // limit are both accepted.
    EXPECT_FALSE(InitDecoder(coder, block.data.get(), block.size, false, 999));
    EXPECT_EQ(coder.table, nullptr);
    EXPECT_TRUE(InitDecoder(coder, block.data.get(), block.size, false, 1000));
    EXPECT_TRUE(InitDecoder(coder, block.data.get(), block.size, false));
}

TEST(SymbolDamagedBlock, RunningOutOfBitsFails)
{
    // Header and table take 98 bits; every bit after them is one code.
    BitPacker tree = trxtest::treeHeader(0, 2, 4, {{3, 7}, {1, 9}});
    tree.put(0x5, 3);
    // Each symbol takes one bit, so the block holds exactly one symbol per bit after the table,
    // padding bits of the last byte included.
    const int codes = static_cast<int>(tree.bytes().size()) * 8 - 98;
    bool ok = true;
    expand(tree.bytes(), codes + 1, 0, &ok);
    EXPECT_FALSE(ok);
    ok = false;
    expand(tree.bytes(), codes, 0, &ok);
    EXPECT_TRUE(ok);

    ok = true;
    // Three 20-bit fields fit; a fourth runs past the block.
    expand(trxtest::fixedBlock(20, 0, {1, 2, 3}), 4, 0, &ok);
    EXPECT_FALSE(ok);
}

TEST(SymbolDamagedBlock, FileSourceReadsNoByteBeyondTheBlock)
{
    BitPacker p = trxtest::treeHeader(0, 2, 4, {{3, 7}, {1, 9}});
    // 40000 one-bit codes, with bit 1 (value 9) on every third place.
    for (int k = 0; k < 40000; ++k) p.put(static_cast<uint64_t>(k % 3 == 0), 1);
    const Bytes block = p.bytes();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Filler surrounds the block; the 0xFF bytes after it would decode as symbols if they were
    // read.
    const Bytes before(13, 0xEE), after(5000, 0xFF);
    std::fwrite(before.data(), 1, before.size(), file);
    std::fwrite(block.data(), 1, block.size(), file);
    std::fwrite(after.data(), 1, after.size(), file);
    std::fflush(file);
    // The span names the descriptor and the byte offset where the block starts, 13.
    const FileSpan span{fileno(file), static_cast<int64_t>(before.size())};

    std::vector<int> ints(40000), expected(40000);
    for (int k = 0; k < 40000; ++k) expected[k] = k % 3 == 0 ? 9 : 7;
    {
        SymbolCoder coder;
        ASSERT_TRUE(InitDecoder(coder, &span, static_cast<int64_t>(block.size()), true));
        EXPECT_TRUE(DecodeAndExpand(coder, ints.data(), 40000, 0));
        EXPECT_EQ(ints, expected);
        // Reading never goes past the block's end offset.
        EXPECT_LE(coder.fileOffset, static_cast<int64_t>(before.size() + block.size()));
    }
    // One more symbol than the block holds: the 0xFF bytes behind it (which
    // would decode as symbols) stay unread.
    {
        SymbolCoder coder;
        ASSERT_TRUE(InitDecoder(coder, &span, static_cast<int64_t>(block.size()), true));
        // 64 extra places exceed the at most 7 padding bits of the last byte, so decoding must run
        // past the block.
        std::vector<int> more(40000 + 8 * 8);
        EXPECT_FALSE(DecodeAndExpand(coder, more.data(), static_cast<int>(more.size()), 0));
        // On overrun the offset stops exactly at the end of the block.
        EXPECT_EQ(coder.fileOffset, static_cast<int64_t>(before.size() + block.size()));
    }
    // The reads take their own offsets: the descriptor's position is unused.
    EXPECT_EQ(std::ftell(file), static_cast<long>(before.size() + block.size() + after.size()));
    std::fclose(file);
}

TEST(SymbolDamagedBlock, FailedTableAllocationsAreLoggedAndRefused)
{
    const Bytes block = trxtest::treeHeader(0, 2, 4, {{3, 7}, {1, 9}}).bytes();
    struct Case {
        int skip;  // successful allocations before the failing one
        const char* message;
    };
    for (const Case& c : {Case{0, "Encode InitDecoder srt failed!\n"},
                          Case{1, "Encode InitDecoder tree failed!\n"}}) {
        SCOPED_TRACE(c.message);
        trxtest::LogFileCapture log;
        Block b(block);
        SymbolCoder coder;
        if (c.skip == 1) {
            // Let the table through by asking for failures above its size only.
            KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 2 * sizeof(SymbolEntry) + 1);
            EXPECT_FALSE(init(coder, b));
        } else {
            KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow);
            EXPECT_FALSE(init(coder, b));
        }
        EXPECT_EQ(log.text(), c.message);
    }
}

// --- Fast decoder against the reference --------------------------------------------

int bitLength(uint64_t v)
{
    // Counts the bits needed to hold v: 0 for 0, 3 for 5, 31 for 1 << 30.
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// A random tree-form block: `entries` table entries with weights from `weight`
// (sorted largest first unless `shuffled`), then `payload` random bytes.
Bytes randomTreeBlock(std::mt19937& rng, int entries, int32_t base, int valueBits,
                      const std::function<uint32_t(int)>& weight, bool shuffled, int payload)
{
    std::vector<TableEntry> table;
    std::vector<uint32_t> weights;
    for (int k = 0; k < entries; ++k) weights.push_back(weight(k));
    // Reverse iterators sort the weights largest first.
    if (!shuffled) std::sort(weights.rbegin(), weights.rend());
    uint32_t maxWeight = 0;
    for (uint32_t w : weights) maxWeight = std::max(maxWeight, w);
    const uint32_t valueMask = valueBits >= 32 ? 0xFFFFFFFFu : (1u << valueBits) - 1;
    for (int k = 0; k < entries; ++k) {
        // Equal neighbouring weights use the repeat flag (-1), including in shuffled tables.
        const bool repeat = k > 0 && weights[k] == weights[k - 1];
        table.push_back({repeat ? -1 : int64_t{weights[k]}, static_cast<uint32_t>(rng()) & valueMask});
    }
    // The weight width comes from the largest weight, so the largest weight fits exactly.
    BitPacker p = trxtest::treeHeader(base, bitLength(maxWeight), valueBits, table);
    for (int k = 0; k < payload; ++k) p.put(rng() & 0xFF, 8);
    return p.bytes();
}

void expectSameAsReference(const Bytes& bytes, int count, int shift)
{
    Block block(bytes);
    std::vector<int> fast(static_cast<size_t>(count), 0), ref(static_cast<size_t>(count), 0);
    SymbolCoder coder;
    const bool fastInit = init(coder, block);
    trxtest::ReferenceBitReader reader(block.data.get(), block.size);
    trxtest::ReferenceSymbolBlock refBlock;
    const bool refInit = refBlock.init(reader);
    // Both decoders must accept or refuse the same block; only accepted blocks are decoded
    // further.
    ASSERT_EQ(fastInit, refInit);
    if (!fastInit) return;
    const bool fastOk = DecodeAndExpand(coder, fast.data(), count, shift);
    const bool refOk = refBlock.expand(reader, ref.data(), count, shift);
    ASSERT_EQ(fastOk, refOk);
    if (fastOk) {
        // Outputs are compared only when both decoders succeed.
        ASSERT_EQ(fast, ref);
    }

    // Symbol by symbol, also past the end of the block.
    SymbolCoder again;
    ASSERT_TRUE(init(again, block));
    trxtest::ReferenceBitReader reader2(block.data.get(), block.size);
    trxtest::ReferenceSymbolBlock refBlock2;
    ASSERT_TRUE(refBlock2.init(reader2));
    // count / 4 + 50 symbols; the extra 50 push small or empty-payload blocks past their end, so
    // overrun flags are compared as well.
    for (int k = 0; k < count / 4 + 50; ++k) {
        const int32_t a = decodeSymbol(again);
        const int32_t b = refBlock2.symbol(reader2);
        ASSERT_EQ(a, b) << "symbol " << k;
        ASSERT_EQ(again.overrun, reader2.overrun()) << "symbol " << k;
    }
}

TEST(SymbolFastDecoder, MatchesTheReferenceOnRandomTrees)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Every third round allows up to 4000 entries, the others up to 60.
        const int entries = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 4000 : 60));
        const int valueBits = 1 + static_cast<int>(rng() % 20);
        // Every fourth round the base can go down to -40, so some symbols are run markers.
        const int32_t base = static_cast<int32_t>(rng() % 50) - (round % 4 == 0 ? 40 : 0);
        const bool shuffled = round % 5 == 0;
        const Bytes block = randomTreeBlock(
            rng, entries, base, valueBits,
            [&](int) { return 1 + static_cast<uint32_t>(rng() % (round % 2 ? 1000000 : 30)); }, shuffled,
            static_cast<int>(rng() % 3000));
        // The shift ranges over -50..49.
        expectSameAsReference(block, static_cast<int>(rng() % 6000), static_cast<int>(rng() % 100) - 50);
    }
}

TEST(SymbolFastDecoder, MatchesTheReferenceWithSymbolsTooWideForMultiEntries)
{
    // Small values with long run markers (8-bit entries that must leave the
    // markers to the single-symbol table), and values just past 8 and 16 bits.
    std::mt19937 rng(31);
    struct Case {
        int32_t base;
        uint32_t low, high;  // table values drawn from [low, high)
    };
    // Symbols are base plus value: -300..99 in the first case, 100..139 in the second, and
    // 32690..32789 in the third.
    for (const Case& k : {Case{-3000, 2700, 3100}, Case{0, 100, 140}, Case{-10, 32700, 32800}}) {
        SCOPED_TRACE(k.base);
        for (int round = 0; round < 20; ++round) {
            std::vector<TableEntry> table;
            for (int e = 0; e < 40; ++e) {
                table.push_back({1 + static_cast<int64_t>(rng() % 50),
                             static_cast<uint32_t>(k.low + rng() % (k.high - k.low))});
            }
            std::sort(table.begin(), table.end(),
                      [](const TableEntry& a, const TableEntry& b) { return a.weight > b.weight; });
            // Six weight bits hold weights up to 50, and 16 value bits hold values up to 32799.
            BitPacker p = trxtest::treeHeader(k.base, 6, 16, table);
            for (int b = 0; b < 3000; ++b) p.put(rng() & 0xFF, 8);
            expectSameAsReference(p.bytes(), 4000, 3);
        }
    }
}

TEST(SymbolFastDecoder, MatchesTheReferenceOnDeepTrees)
{
    // Weights halving down the table give codes of up to S - 1 bits, past
    // both lookup levels.
    std::mt19937 rng(99);
    for (int entries : {12, 23, 24, 31, 32}) {
        SCOPED_TRACE(entries);
        const Bytes block = randomTreeBlock(
            rng, entries, 0, 8,
            [&](int k) { return k < 31 ? 1u << (30 - k) : 1u; }, false, 4000);
        expectSameAsReference(block, 20000, 0);
    }
    // Zero weights: a chain of depth S - 1; bytes of ones walk far down it.
    std::vector<TableEntry> chain(3000, TableEntry{0, 0});
    for (int k = 0; k < 3000; ++k) chain[k].value = static_cast<uint32_t>(k);
    // All weights are 0, so the weight width is 0; 12 value bits hold values up to 2999.
    BitPacker p = trxtest::treeHeader(0, 0, 12, chain);
    // Bytes of all ones keep walking down the chain. Every hundredth byte is 0x7F, whose last-read
    // bit is 0 and ends a walk.
    for (int k = 0; k < 2000; ++k) p.put(k % 100 == 99 ? 0x7F : 0xFF, 8);
    expectSameAsReference(p.bytes(), 30, 0);
}

TEST(SymbolFastDecoder, TablesSizedForTheZoneDecodeTheSame)
{
    // The lookup tables are sized for the symbols a zone decodes: fewer
    // symbols give a narrower first level and narrower (or no) second levels,
    // which must decode exactly what the reference decodes.
    std::mt19937 rng(77);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int entries = 200 + static_cast<int>(rng() % 400);
        const Bytes bytes = randomTreeBlock(
            rng, entries, -5, 12, [&](int) { return 1 + static_cast<uint32_t>(rng() % 5000); }, false, 6000);
        Block block(bytes);
        int previousBits = 0;
        // The same block is decoded with growing symbol limits.
        for (int64_t maxSymbols : {int64_t{600}, int64_t{2000}, int64_t{8000}, int64_t{40000}}) {
            SCOPED_TRACE(maxSymbols);
            SymbolCoder coder;
            ASSERT_TRUE(InitDecoder(coder, block.data.get(), block.size, false, maxSymbols));
            ASSERT_NE(coder.lookup, nullptr);
            // lookupBits never shrinks as the limit grows.
            EXPECT_GE(coder.lookupBits, previousBits);
            previousBits = coder.lookupBits;
            if (maxSymbols == 600) {
                // At 600 symbols the first level is narrower than kFirstLevelBits.
                EXPECT_LT(coder.lookupBits, TRXUtils::detail::kFirstLevelBits);
            }
            const int count = static_cast<int>(maxSymbols);
            std::vector<int> fast(static_cast<size_t>(count), 0), ref(static_cast<size_t>(count), 0);
            const bool fastOk = DecodeAndExpand(coder, fast.data(), count, 7);
            // The reference decodes the whole block directly, as an independent check on each
            // table size.
            const bool refOk = trxtest::referenceDecodeBlock(block.data.get(), block.size, ref.data(), count, 7);
            ASSERT_EQ(fastOk, refOk);
            EXPECT_EQ(fast, ref);
        }
    }
}

TEST(SymbolFastDecoder, MissingLookupTableFallsBackToTheTreeWalk)
{
    // Halving weights give codes of up to 11 bits and the long payload (many
    // symbols to decode) a wide first level, so the lookup table is larger
    // than the table and the tree and can be made to fail alone.
    std::mt19937 rng(3);
    const Bytes bytes = randomTreeBlock(
        rng, 12, 0, 8, [](int k) { return k < 11 ? 1u << (10 - k) : 1u; }, false, 20000);
    Block block(bytes);
    SymbolCoder coder;
    {
        // The first no-throw allocation of at least 4096 bytes fails; per the test's comment, that
        // is the lookup table.
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow, 4096);
        // Init still succeeds without a lookup table.
        ASSERT_TRUE(init(coder, block));
    }
    EXPECT_EQ(coder.lookup, nullptr);
    std::vector<int> fast(1500), ref(1500);
    EXPECT_TRUE(DecodeAndExpand(coder, fast.data(), 1500, 0));
    EXPECT_TRUE(trxtest::referenceDecodeBlock(block.data.get(), block.size, ref.data(), 1500, 0));
    EXPECT_EQ(fast, ref);
}

TEST(SymbolFastDecoder, MatchesTheReferenceOnFixedWidthAndGarbage)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Bytes block(static_cast<size_t>(rng() % 600));
        for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
        // Even rounds force the first byte to a fixed width of 1..32.
        if (!block.empty() && round % 2 == 0) block[0] = static_cast<uint8_t>(1 + rng() % 32);
        // Every seventh round forces mode 0 (tree form) over random bytes; when both rules apply,
        // this later assignment wins.
        if (block.size() > 1 && round % 7 == 0) block[0] = 0;
        // The shift is any int, so shifted results can wrap.
        expectSameAsReference(block, static_cast<int>(rng() % 2000), static_cast<int>(rng()));
    }
}

} // namespace
