// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TextSplitTest.cpp
/// @brief Splitting at a character or a set under each flag combination,
///        counted tokens, key/value pairs, token match and selective join.
#include "core/TextSplit.h"

#include "tests/support/ShownText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KUtils;
using trxtest::shownText;

// Renders each element through shownText, so null entries appear as "<null>" and the list compares
// directly with a Tokens vector.
std::vector<std::string> shownList(const BlockArray<CharString>& list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.push_back(shownText(list[i]));
    return out;
}

using Tokens = std::vector<std::string>;

// findChar appends each position of ch and returns the text length. "a,b,,c" has commas at 1, 3, 4
// and length 6. ch '\0', an empty text or a null text returns 0 and appends nothing, so count
// stays 3.
TEST(FindChar, PositionsAndLength)
{
    BlockArray<int32_t> positions(4);
    EXPECT_EQ(findChar("a,b,,c", ',', positions), 6);
    ASSERT_EQ(positions.count, 3);
    EXPECT_EQ(positions[0], 1);
    EXPECT_EQ(positions[1], 3);
    EXPECT_EQ(positions[2], 4);
    EXPECT_EQ(findChar("abc", '\0', positions), 0);
    EXPECT_EQ(findChar("", ',', positions), 0);
    EXPECT_EQ(findChar(nullptr, ',', positions), 0);
    EXPECT_EQ(positions.count, 3);

    BlockArray<int32_t> inSet(4);
    // Same as findChar for any byte of the set. An empty or null set returns 0.
    EXPECT_EQ(findCharsInSet("a;b,c", ",;", inSet), 5);
    ASSERT_EQ(inSet.count, 2);
    EXPECT_EQ(inSet[0], 1);
    EXPECT_EQ(inSet[1], 3);
    EXPECT_EQ(findCharsInSet("a;b", "", inSet), 0);
    EXPECT_EQ(findCharsInSet("a;b", nullptr, inSet), 0);
}

// appended is the return value, the number of tokens added; tokens is the whole list afterwards.
struct SplitCase {
    const char* text;
    char ch;
    int32_t flags;
    int32_t appended;
    Tokens tokens;
};

TEST(SplitByChar, FlagsKeepEmptyAndEmptyAsString)
{
    // Each list starts with "old", and no row keeps it, even the ch '\0' rows that add nothing.
    // splitKeepEmpty keeps empty tokens as null entries, and splitEmptyAsString turns them into
    // empty strings. "," yields the empty tokens before and after the separator.
    const SplitCase cases[] = {
        {"a,,b", ',', 0, 2, {"a", "b"}},
        {"a,,b", ',', splitKeepEmpty, 3, {"a", "<null>", "b"}},
        {"a,,b", ',', splitKeepEmpty | splitEmptyAsString, 3, {"a", "", "b"}},
        // Empty-as-string alone does nothing.
        {"a,,b", ',', splitEmptyAsString, 2, {"a", "b"}},
        {",a,", ',', splitKeepEmpty, 3, {"<null>", "a", "<null>"}},
        {",a,", ',', 0, 1, {"a"}},
        {"abc", ',', 0, 1, {"abc"}},
        {",", ',', 0, 0, {}},
        {",", ',', splitKeepEmpty, 2, {"<null>", "<null>"}},
        // Splitting at ch 0 finds no text to cut.
        {"abc", '\0', 0, 0, {}},
        {"abc", '\0', splitKeepEmpty, 1, {"<null>"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " flags " + std::to_string(c.flags));
        BlockArray<CharString> tokens(2);
        tokens.append(CharString("old"));
        EXPECT_EQ(splitByChar(c.text, c.ch, tokens, c.flags), c.appended);
        EXPECT_EQ(shownList(tokens), c.tokens);
    }
}

// With splitAppend the old entries stay and new ones follow. The second call shows
// splitEmptyAsString also turns the earlier null element at index 0 into "", not only the new
// tokens.
TEST(SplitByChar, AppendKeepsTheListAndEmptyAsStringReachesOldElements)
{
    BlockArray<CharString> tokens(2);
    tokens.append(CharString());
    tokens.append(CharString("x"));
    EXPECT_EQ(splitByChar("a;b", ';', tokens, splitAppend), 2);
    EXPECT_EQ(shownList(tokens), (Tokens{"<null>", "x", "a", "b"}));
    EXPECT_EQ(splitByChar(";c", ';', tokens, splitAppend | splitKeepEmpty | splitEmptyAsString), 2);
    EXPECT_EQ(shownList(tokens), (Tokens{"", "x", "a", "b", "", "c"}));
}

// Without splitAppend a list would otherwise be replaced, but an empty or null text, or an empty
// or null set, returns 0 and leaves "keep" in place.
TEST(SplitByChar, EmptyTextLeavesTheListEvenWithoutAppend)
{
    BlockArray<CharString> tokens(2);
    tokens.append(CharString("keep"));
    EXPECT_EQ(splitByChar("", ',', tokens, 0), 0);
    EXPECT_EQ(splitByChar(nullptr, ',', tokens, 0), 0);
    EXPECT_EQ(splitBySet("a,b", "", tokens, 0), 0);
    EXPECT_EQ(splitBySet("a,b", nullptr, tokens, 0), 0);
    EXPECT_EQ(shownList(tokens), (Tokens{"keep"}));
}

TEST(SplitBySet, AnyByteOfTheSet)
{
    BlockArray<CharString> tokens(2);
    EXPECT_EQ(splitBySet("a b\tc;;d", " \t;", tokens, 0), 4);
    EXPECT_EQ(shownList(tokens), (Tokens{"a", "b", "c", "d"}));
    // The run ";;" gives an empty token only with splitKeepEmpty: 5 tokens instead of 4.
    EXPECT_EQ(splitBySet("a b\tc;;d", " \t;", tokens, splitKeepEmpty), 5);
    EXPECT_EQ(shownList(tokens), (Tokens{"a", "b", "c", "<null>", "d"}));
}

// "ab,,cde,f" has commas at 2, 3, 7, giving token lengths 2, 0, 3, 1. lengths loses its old 99,
// and tokens has capacity exactly positions.count + 1 = 4.
TEST(CutAtPositions, ReservesOnceAndListsLengths)
{
    BlockArray<int32_t> positions(4);
    const int32_t length = findChar("ab,,cde,f", ',', positions);
    BlockArray<CharString> tokens(2);
    BlockArray<int32_t> lengths(2);
    lengths.append(99);
    EXPECT_EQ(cutAtPositions("ab,,cde,f", length, tokens, &lengths, positions, splitKeepEmpty), 4);
    EXPECT_EQ(tokens.capacity, positions.count + 1);
    ASSERT_EQ(lengths.count, 4);
    EXPECT_EQ(lengths[0], 2);
    EXPECT_EQ(lengths[1], 0);
    EXPECT_EQ(lengths[2], 3);
    EXPECT_EQ(lengths[3], 1);
    // Only the first length bytes are cut.
    BlockArray<int32_t> none(4);
    // With no positions and length 3, "abcdef" yields the single token "abc". A null lengths
    // pointer lists no lengths.
    EXPECT_EQ(cutAtPositions("abcdef", 3, tokens, nullptr, none, 0), 1);
    EXPECT_EQ(shownList(tokens), (Tokens{"abc"}));
}

// An empty token kept by splitKeepEmpty is null with length 0. The first call drops the "old"
// record. The splitAppend call brings the count to six, and an empty text returns 0 and keeps all
// six.
TEST(SplitCounted, TokensWithTheirLengths)
{
    BlockArray<TokenWithLength> records(2);
    records.append(TokenWithLength(CharString("old"), 3));
    EXPECT_EQ(splitByCharCounted("ab,,cde", ',', records, splitKeepEmpty), 3);
    ASSERT_EQ(records.count, 3);
    EXPECT_EQ(shownText(records[0].token), "ab");
    EXPECT_EQ(records[0].length, 2);
    EXPECT_EQ(shownText(records[1].token), "<null>");
    EXPECT_EQ(records[1].length, 0);
    EXPECT_EQ(shownText(records[2].token), "cde");
    EXPECT_EQ(records[2].length, 3);

    EXPECT_EQ(splitBySetCounted("x y;z", " ;", records, splitAppend), 3);
    ASSERT_EQ(records.count, 6);
    EXPECT_EQ(shownText(records[5].token), "z");
    EXPECT_EQ(records[5].length, 1);

    EXPECT_EQ(splitByCharCounted("", ',', records, 0), 0);
    EXPECT_EQ(records.count, 6);
}

// The cut is at the first ch only ("a=b=c" gives "a" and "b=c"). An empty part before ch is null,
// but an empty part after ch is "". No ch gives a null second. An empty text or ch '\0' gives both
// null.
TEST(SplitAtChar, KeyValueCases)
{
    struct Case {
        const char* text;
        char ch;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"key=value", '=', "key", "value"},
        {"=v", '=', "<null>", "v"},
        {"k=", '=', "k", ""},
        {"a=b=c", '=', "a", "b=c"},
        {"plain", '=', "plain", "<null>"},
        {"", '=', "<null>", "<null>"},
        {"k=v", '\0', "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StringPair pair = splitAtChar(c.text, c.ch);
        EXPECT_EQ(shownText(pair.first), c.first);
        EXPECT_EQ(shownText(pair.second), c.second);
    }
}

// Items are cut at any delimiter byte, then each is split like splitAtChar. Empty items from ";;"
// are dropped. "b" gets a null value and "c=" an empty one, and without splitAppend the "old" pair
// goes.
TEST(SplitKeyValues, ItemsThenPairs)
{
    BlockArray<StringPair> pairs(2);
    pairs.append(StringPair(CharString("old"), CharString("x")));
    splitKeyValues("a=1;b;c=;;", pairs, ";", '=', 0);
    ASSERT_EQ(pairs.count, 3);
    EXPECT_EQ(shownText(pairs[0].first), "a");
    EXPECT_EQ(shownText(pairs[0].second), "1");
    EXPECT_EQ(shownText(pairs[1].first), "b");
    EXPECT_EQ(shownText(pairs[1].second), "<null>");
    EXPECT_EQ(shownText(pairs[2].first), "c");
    EXPECT_EQ(shownText(pairs[2].second), "");

    // No delimiter (or none given): the whole text is one pair.
    splitKeyValues("k=v;w", pairs, nullptr, '=', splitAppend);
    ASSERT_EQ(pairs.count, 4);
    EXPECT_EQ(shownText(pairs[3].first), "k");
    EXPECT_EQ(shownText(pairs[3].second), "v;w");

    // An empty text leaves all four pairs, even without splitAppend.
    splitKeyValues("", pairs, ";", '=', 0);
    EXPECT_EQ(pairs.count, 4);
}

// Bit i is set when query token i is a whole token of text. For "c;x;a" in "a;b;c", tokens 0 and 2
// match, giving 0b101. Empty query tokens are dropped before numbering, so in ";b;;a" "b" is 0 and
// "a" is 1.
TEST(MatchTokens, BitPerQueryToken)
{
    EXPECT_EQ(matchTokens("a;b;c", "c;x;a", ';'), 0b101u);
    EXPECT_EQ(matchTokens("a;;b", ";b;;a", ';'), 0b11u);  // empty tokens dropped
    EXPECT_EQ(matchTokens("ab", "a", ';'), 0u);          // whole tokens only
    EXPECT_EQ(matchTokens("a;b", "a;b", '\0'), 0u);
    EXPECT_EQ(matchTokens("", "a", ';'), 0u);
    EXPECT_EQ(matchTokens("a", nullptr, ';'), 0u);
    // Token 64 of the query shares bit 0 with token 0.
    std::string query;
    for (int i = 0; i < 64; ++i) query += "n;";
    query += "hit";
    // Token 0 "n" does not match, so only "hit" sets bit 0 and the result is 1.
    EXPECT_EQ(matchTokens("hit", query.c_str(), ';'), 1u);
}

// strings[i] is joined for each set bit i below count, with sep between. Mask 0b1001 picks "a" and
// the null strings[3], which adds only its separator: "a,".
TEST(JoinSelected, MaskPicksTheStrings)
{
    const char* const strings[] = {"a", "b", "c", nullptr};
    EXPECT_EQ(shownText(joinSelected(5, strings, 3, ",")), "a,c");
    EXPECT_EQ(shownText(joinSelected(7, strings, 3, ", ")), "a, b, c");
    EXPECT_EQ(shownText(joinSelected(0b1001, strings, 4, ",")), "a,");
    // A bit at or above count selects nothing.
    EXPECT_EQ(shownText(joinSelected(8, strings, 3, ",")), "<null>");
    // A selection that is empty by mask, null strings, null sep, count 0 or count 65 yields "",
    // while mask 8 with count 3 above yields null.
    EXPECT_EQ(shownText(joinSelected(0, strings, 3, ",")), "");
    EXPECT_EQ(shownText(joinSelected(1, nullptr, 3, ",")), "");
    EXPECT_EQ(shownText(joinSelected(1, strings, 3, nullptr)), "");
    EXPECT_EQ(shownText(joinSelected(1, strings, 0, ",")), "");
    EXPECT_EQ(shownText(joinSelected(1, strings, 65, ",")), "");
}

} // namespace
