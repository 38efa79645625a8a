// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/BlockArrayTest.cpp
/// @brief Block arrays, the string records they hold, the occurrence sort and
///        the blank-filled string.
#include "core/BlockArray.h"
#include "core/StringRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using KUtils::BlockArray;
using KUtils::CharString;
using KUtils::LengthPair;
using KUtils::Occurrence;
using KUtils::StringPair;
using KUtils::TokenWithLength;

// Capacities after each of `appends` appends.
std::vector<int> capacitiesWhileAppending(int blockSize, int appends)
{
    // Records the capacity after each append, then checks that every value survived each regrowth
    // and that the count matches.
    BlockArray<int> list(blockSize);
    std::vector<int> capacities;
    for (int i = 0; i < appends; ++i) {
        list.append(i);
        capacities.push_back(list.capacity);
    }
    for (int i = 0; i < appends; ++i) EXPECT_EQ(list[i], i);
    EXPECT_EQ(list.count, appends);
    return capacities;
}

// --- Growth -----------------------------------------------------------------

TEST(BlockArray, StartsEmpty)
{
    // No storage exists until the first growth.
    BlockArray<int> list(100);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.blockSize, 100);
    EXPECT_EQ(list.data, nullptr);
}

TEST(BlockArray, GrowsByBlocks)
{
    // Growth goes one block at a time, not by doubling, and only when the count exceeds the
    // capacity: appends 1, 33 and 65 give 32, 64 and 96, while append 32 still fits in 32.
    const std::vector<int> capacities = capacitiesWhileAppending(32, 65);
    EXPECT_EQ(capacities[0], 32);
    EXPECT_EQ(capacities[31], 32);
    EXPECT_EQ(capacities[32], 64);
    EXPECT_EQ(capacities[63], 64);
    EXPECT_EQ(capacities[64], 96);

    const std::vector<int> hundred = capacitiesWhileAppending(100, 101);
    EXPECT_EQ(hundred[0], 100);
    EXPECT_EQ(hundred[100], 200);
}

TEST(BlockArray, MultipleOfBlockGetsOneBlockMore)
{
    BlockArray<int> list(32);
    // Asking for 32 from empty storage rounds past the block boundary: 32 / 32 + 1 = 2 blocks, so
    // 64.
    list.setCount(32, false);
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(list.capacity, 64);
}

TEST(BlockArray, DoublesWithoutBlockSize)
{
    // A block size of 0 or below means doubling: appends give 1, then 2, 4, 8 and 16, each only
    // when the count passes the old capacity.
    for (int blockSize : {0, -3}) {
        SCOPED_TRACE(blockSize);
        const std::vector<int> capacities = capacitiesWhileAppending(blockSize, 9);
        EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    }
    BlockArray<int> list(0);
    list.setCount(3, false);
    EXPECT_EQ(list.capacity, 3);  // the first storage is exactly the count
    // 3 doubles to 6, 12 and then 24, the first capacity that holds 13.
    list.setCount(13, false);
    EXPECT_EQ(list.capacity, 24);
}

TEST(BlockArray, ExactReserveGivesExactCapacity)
{
    BlockArray<int> list(32);
    for (int i = 0; i < 32; ++i) list.append(i);
    list.setCount(64, false);
    // The second call needs no growth, since 64 already fits in 96.
    list.setCount(64, false);
    ASSERT_EQ(list.capacity, 96);
    list.setCount(96, false);
    ASSERT_EQ(list.count, list.capacity);
    // The exact flag skips block rounding: count 96 + 5 gives capacity 101, and the first 32
    // values are kept.
    list.setCount(list.count + 5, true);
    EXPECT_EQ(list.capacity, 101);
    EXPECT_EQ(list.count, 101);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(list[i], i);

    BlockArray<int> reserved(32);
    reserved.append(7);
    // reserveMore grows to exactly count + 40 = 41 and leaves the count at 1.
    reserved.reserveMore(40);
    EXPECT_EQ(reserved.count, 1);
    EXPECT_EQ(reserved.capacity, 41);
    EXPECT_EQ(reserved[0], 7);
}

TEST(BlockArray, LoweringCountKeepsStorage)
{
    BlockArray<int> list(4);
    for (int i = 0; i < 6; ++i) list.append(i * 10);
    int* storage = list.data;
    // Lowering the count keeps the data pointer and the capacity of 8 (two 4-blocks for six
    // appends).
    list.setCount(2, false);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.data, storage);
    EXPECT_EQ(list.capacity, 8);
    list.setCount(6, false);
    EXPECT_EQ(list[5], 50);  // the elements past the count stayed as they were
}

TEST(BlockArray, AppendOwnElementAcrossGrowth)
{
    BlockArray<CharString> list(1);
    list.append(CharString("first"));
    // With block size 1, the second append must grow, so the source element has to be copied
    // before the old storage goes away.
    list.append(list[0]);  // the source lies in the storage that growth frees
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list[1].c_str(), "first");
    // The appended element shares the original's buffer rather than holding a fresh copy.
    EXPECT_EQ(list[0].buffer(), list[1].buffer());
}

// --- String elements --------------------------------------------------------

TEST(BlockArray, StringElementsShareAndMove)
{
    CharString token("token");
    {
        BlockArray<CharString> list(2);
        // With block size 2, a count of 1 still gives capacity 2, so element 1 lies past the count
        // but inside the storage.
        list.setCount(1, false);
        EXPECT_EQ(list[1].c_str(), nullptr);  // new storage: null handles
        list[0] = token;
        EXPECT_EQ(token.buffer()->refcount, 2);
        for (int i = 0; i < 5; ++i) list.append(token);
        // Seven means the token plus six elements.
        EXPECT_EQ(token.buffer()->refcount, 7);  // growth moved shares, not copies
        for (int i = 0; i < list.count; ++i) EXPECT_EQ(list[i].buffer(), token.buffer());
    }
    // Destroying the list releases the share of every element.
    EXPECT_EQ(token.buffer()->refcount, 1);
}

TEST(BlockArray, StringElementsPastCountKeepTheirBuffers)
{
    CharString token("kept");
    {
        BlockArray<CharString> list(8);
        for (int i = 0; i < 4; ++i) list.append(token);
        list.setCount(1, false);
        // Five means the token plus four elements: lowering the count releases nothing.
        EXPECT_EQ(token.buffer()->refcount, 5);
        EXPECT_STREQ(list.data[3].c_str(), "kept");
        list.append(CharString("new"));  // overwriting element 1 releases its share
        EXPECT_EQ(token.buffer()->refcount, 4);
    }
    EXPECT_EQ(token.buffer()->refcount, 1);  // freeing the storage released the rest
}

TEST(BlockArray, RecordElements)
{
    CharString key("key");
    CharString value("value");
    BlockArray<StringPair> pairs(0);
    pairs.append(StringPair(key, value));
    pairs.append(StringPair(value, key));
    // Three means the key itself, pairs[0].first and pairs[1].second.
    EXPECT_EQ(key.buffer()->refcount, 3);
    EXPECT_STREQ(pairs[1].first.c_str(), "value");

    BlockArray<TokenWithLength> tokens(0);
    tokens.append(TokenWithLength(key, 3));
    tokens.setCount(2, false);
    // A slot added by setCount holds a null token and a zero length.
    EXPECT_EQ(tokens[1].token.c_str(), nullptr);
    EXPECT_EQ(tokens[1].length, 0);
    // Self-assignment must leave the slot intact; the next line then copies the length and shares
    // the token.
    tokens[1] = tokens[1];
    tokens[1] = tokens[0];
    EXPECT_EQ(tokens[1].length, 3);
    // Five means the key, two pairs and two tokens.
    EXPECT_EQ(key.buffer()->refcount, 5);

    BlockArray<LengthPair> lengths(4);
    lengths.setCount(3, false);
    // All storage is checked, including past the count, so all fresh storage starts zeroed.
    for (int i = 0; i < lengths.capacity; ++i) {
        EXPECT_EQ(lengths[i].first, 0);
        EXPECT_EQ(lengths[i].second, 0);
    }
}

// --- Occurrence sort --------------------------------------------------------

// Items at text + offsets[i], index i.
std::vector<Occurrence> occurrencesAt(const char* text, const std::vector<int>& offsets)
{
    std::vector<Occurrence> items;
    // Each item points into one shared text, and its index records its original place, so a sort's
    // reordering can be read back.
    for (size_t i = 0; i < offsets.size(); ++i) items.push_back({text + offsets[i], static_cast<int32_t>(i)});
    return items;
}

std::vector<int> indexOrder(const std::vector<Occurrence>& items)
{
    std::vector<int> order;
    for (const Occurrence& o : items) order.push_back(o.index);
    return order;
}

TEST(SortOccurrences, MatchesStdSortByPosition)
{
    // A static array makes every position comparable. The fixed seed repeats the run, sizes around
    // 10 to 12 cross the switch between methods, and a spread of 5 forces many equal positions.
    static char text[4096];
    std::mt19937 random(1234);
    for (int n : {0, 1, 2, 5, 10, 11, 12, 50, 257, 1000}) {
        for (int spread : {5, 4000}) {
            SCOPED_TRACE(std::to_string(n) + " items within " + std::to_string(spread));
            std::vector<int> offsets;
            for (int i = 0; i < n; ++i) offsets.push_back(static_cast<int>(random() % spread));
            std::vector<Occurrence> items = occurrencesAt(text, offsets);
            std::vector<Occurrence> expected = items;
            KUtils::sortOccurrences(items.data(), n);
            std::sort(expected.begin(), expected.end(),
                      [](const Occurrence& a, const Occurrence& b) { return a.position < b.position; });
            // Only positions are compared, because items with equal positions may come out in any
            // order.
            for (int i = 0; i < n; ++i) ASSERT_EQ(items[i].position, expected[i].position) << i;
            // Every item is still there once.
            std::vector<int> indices = indexOrder(items);
            std::sort(indices.begin(), indices.end());
            // Sorted indices 0 through n - 1 prove the result is a permutation with nothing lost
            // or repeated.
            for (int i = 0; i < n; ++i) ASSERT_EQ(indices[i], i);
        }
    }
}

TEST(SortOccurrences, SortedAndReversedInput)
{
    static char text[64];
    std::vector<int> ascending;
    std::vector<int> descending;
    for (int i = 0; i < 40; ++i) {
        ascending.push_back(i);
        descending.push_back(39 - i);
    }
    std::vector<Occurrence> up = occurrencesAt(text, ascending);
    std::vector<Occurrence> down = occurrencesAt(text, descending);
    KUtils::sortOccurrences(up.data(), 40);
    KUtils::sortOccurrences(down.data(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(up[i].position, text + i);
        EXPECT_EQ(down[i].position, text + i);
        // In the reversed input, the item for offset i started at index 39 - i.
        EXPECT_EQ(down[i].index, 39 - i);
    }
}

// Equal positions show the method: selection sort never swaps equal items,
// a partition step does.
TEST(SortOccurrences, TenItemsUseSelectionSortOnly)
{
    static char text[4];
    std::vector<Occurrence> items = occurrencesAt(text, std::vector<int>(10, 1));
    KUtils::sortOccurrences(items.data(), 10);
    // Identical positions with untouched index order show that no swap happened.
    EXPECT_EQ(indexOrder(items), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SortOccurrences, ElevenItemsPartitionOnce)
{
    static char text[4];
    std::vector<Occurrence> items = occurrencesAt(text, std::vector<int>(11, 1));
    KUtils::sortOccurrences(items.data(), 11);
    // Middle item 5 becomes the pivot at the end, the scans swap pairs from
    // both ends until they meet, the pivot lands at 5; both halves are short.
    EXPECT_EQ(indexOrder(items), (std::vector<int>{9, 8, 7, 6, 10, 5, 3, 2, 1, 0, 4}));
}

// --- Blank string -----------------------------------------------------------

TEST(BlankString, SpacesOrNullHandle)
{
    // blankString gives a string of that many spaces; a count of 0 or below gives a null buffer
    // rather than an empty string.
    EXPECT_STREQ(KUtils::blankString(3).c_str(), "   ");
    EXPECT_EQ(KUtils::blankString(3).length(), 3);
    EXPECT_EQ(KUtils::blankString(0).buffer(), nullptr);
    EXPECT_EQ(KUtils::blankString(-2).buffer(), nullptr);
    EXPECT_EQ(KUtils::blankString(300).length(), 300);
}

} // namespace
