// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TextSearchTest.cpp
/// @brief Slices between characters and marks, one-pass replacement of
///        several search texts (overlapping hits included) and set tests.
#include "core/TextSearch.h"

#include "tests/support/ShownText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace KUtils;
using trxtest::shownText;

// The slice runs from after the first open to before the last close. A missing open starts it at
// the text's beginning, and a missing close runs it to the end. A close before the open gives
// empty. With open '\0', "x(y)" keeps "x(y", as if open were missing.
TEST(TextBetweenChars, FirstOpenToLastClose)
{
    struct Case {
        const char* text;
        char open;
        char close;
        const char* expected;
    };
    const Case cases[] = {
        {"f(a(b)c)d", '(', ')', "a(b)c"},
        {"a)b(c", '(', ')', ""},
        {"abc", '(', ')', "abc"},
        {"(abc", '(', ')', "abc"},
        {"abc)", '(', ')', "abc"},
        {"()", '(', ')', ""},
        {"", '(', ')', ""},
        {"x(y)", '\0', ')', "x(y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownText(textBetweenChars(c.text, c.open, c.close)), c.expected);
    }
    // Unlike textBetween, a null text gives a non-null empty string here.
    const CharString none = textBetweenChars(nullptr, '(', ')');
    ASSERT_NE(none.c_str(), nullptr);
    EXPECT_STREQ(none.c_str(), "");
}

// The return is 1 when a slice was copied and 0 when refused. With dstSize 4, "abcdefghij" is cut
// to "abc" plus the terminator.
TEST(CopyBetweenChars, CutsToTheBufferAndRefusesReversedMarks)
{
    char dst[8] = "#######";
    EXPECT_EQ(copyBetweenChars("f(a(b)c)d", '(', ')', dst, sizeof dst), 1);
    EXPECT_STREQ(dst, "a(b)c");
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(copyBetweenChars("(abcdefghij)", '(', ')', dst, 4), 1);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(dst[4], '#');  // nothing written past the given size
    // before holds the buffer after the cut copy. Every refusal (reversed marks, null text, null
    // dst, size 0) must leave it as is. Size 1 still succeeds with an empty string.
    std::string before(dst);
    EXPECT_EQ(copyBetweenChars("a)b(c", '(', ')', dst, sizeof dst), 0);
    EXPECT_EQ(std::string(dst), before);
    EXPECT_EQ(copyBetweenChars(nullptr, '(', ')', dst, sizeof dst), 0);
    EXPECT_EQ(copyBetweenChars("(a)", '(', ')', nullptr, 8), 0);
    EXPECT_EQ(copyBetweenChars("(a)", '(', ')', dst, 0), 0);
    EXPECT_EQ(std::string(dst), before);
    EXPECT_EQ(copyBetweenChars("(a)", '(', ')', dst, 1), 1);
    EXPECT_STREQ(dst, "");
}

// "<null>" is shownText's rendering of a null result. A missing start or end mark, or an empty
// slice like "[]", gives null rather than empty. With no end mark, the slice runs to the end, and
// "key=[" then gives the empty string, not null. A null start means from the beginning.
TEST(TextBetween, MarksFoundMissingAndAbsent)
{
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        const char* expected;
    };
    const Case cases[] = {
        {"key=[v]", "[", "]", "v"},
        {"key=[v", "[", "]", "<null>"},
        {"key=v]", "[", "]", "<null>"},
        {"key=[]", "[", "]", "<null>"},
        {"key=[v]", "[", nullptr, "v]"},
        {"key=[", "[", nullptr, ""},
        {"key=[v]", nullptr, "=", "key"},
        {"key=[v]", nullptr, nullptr, "key=[v]"},
        {"a<<b>>c<<d>>", "<<", ">>", "b"},
        {"]x[v]", "[", "]", "v"},  // the end mark is searched behind the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownText(textBetween(c.text, c.start, c.end)), c.expected);
    }
    // A null text gives a null result here, where textBetweenChars gives an empty string.
    EXPECT_EQ(textBetween(nullptr, "[", "]").c_str(), nullptr);
}

// Each pair maps a search text to its replacement. A null or empty search text is skipped, and a
// null replacement removes the hit.
struct ReplaceCase {
    const char* text;
    std::vector<std::pair<const char*, const char*>> pairs;
    const char* expected;
};

// Hits of one search text do not overlap ("aaa" with "aa" gives "xa"), but hits of different
// search texts do. Trace for "abcd": "abcd" at 0 becomes X, then reading resumes at the inner hit
// of "b" at 1, giving Y, and "cd" is copied, so "XYcd".
TEST(MultiReplace, OnePassOverAllPairsWithOverlaps)
{
    const ReplaceCase cases[] = {
        {"aXbXc", {{"X", "--"}}, "a--b--c"},
        {"aXbXc", {{"", "--"}}, "aXbXc"},
        {"aXbXc", {{nullptr, "--"}}, "aXbXc"},
        {"aXbXc", {{"X", nullptr}}, "abc"},
        {"XX", {{"X", ""}}, ""},
        {"abc", {{"ab", "1"}, {"b", "2"}}, "12c"},
        // Replacements are not searched again: one pass over the input.
        {"ab", {{"a", "b"}, {"b", "a"}}, "ba"},
        {"aaa", {{"aa", "x"}}, "xa"},
        {"aaaa", {{"aa", "x"}}, "xx"},
        // Two search texts at one position are both replaced.
        {"xay", {{"a", "1"}, {"a", "2"}}, "x12y"},
        // An inner hit of a longer search text: the text behind the inner
        // hit is read again from there.
        {"abcd", {{"abcd", "X"}, {"b", "Y"}}, "XYcd"},
        {"one two one", {{"one", "1"}, {"two", "2"}}, "1 2 1"},
        {"", {{"a", "b"}}, ""},
        {"nothing", {{"z", "y"}}, "nothing"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.text);
        BlockArray<StringPair> pairs(4);
        for (const auto& p : c.pairs) pairs.append(StringPair(CharString(p.first), CharString(p.second)));
        const CharString result = multiReplace(c.text, pairs);
        // A non-null text gives a non-null result even when nothing is replaced or the text is
        // empty.
        ASSERT_NE(result.c_str(), nullptr);
        EXPECT_STREQ(result.c_str(), c.expected);
    }
    // With an empty pair list, a null text gives null and any other text is copied unchanged.
    BlockArray<StringPair> pairs(4);
    EXPECT_EQ(multiReplace(nullptr, pairs).c_str(), nullptr);
    EXPECT_STREQ(multiReplace("abc", pairs).c_str(), "abc");
}

// Enough hits to take the occurrence sort past its selection-sort range and
// the builder past one block.
TEST(MultiReplace, ManyInterleavedHits)
{
    // 200 repeats of "a-b+" give 800 input bytes and 400 hits. "a" grows by one and "b" by two, so
    // expected is 7 × 200 = 1400 bytes. Pairs are appended "b" first, so the hit order differs
    // from the pair order.
    std::string text;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        text += "a-b+";
        expected += "AA-BBB+";
    }
    BlockArray<StringPair> pairs(4);
    pairs.append(StringPair(CharString("b"), CharString("BBB")));
    pairs.append(StringPair(CharString("a"), CharString("AA")));
    EXPECT_EQ(std::string(multiReplace(text.c_str(), pairs).c_str()), expected);
}

// Mode 0 is any, 1 is all, 2 is none. "abc" against "cab" versus "a\xff" against "\xff" shows all
// means every set byte occurs in the text. An empty or null text or set gives all 0 and none 1.
// Mode 3 gives 0 in every row.
TEST(CharSetTest, AnyAllNone)
{
    struct Case {
        const char* text;
        const char* set;
        int32_t any;
        int32_t all;
        int32_t none;
    };
    const Case cases[] = {
        {"abc", "xb", 1, 0, 0},
        {"abc", "cab", 1, 1, 0},
        {"abc", "xyz", 0, 0, 1},
        {"a\xff", "\xff", 1, 1, 0},
        {"", "a", 0, 0, 1},
        {"a", "", 0, 0, 1},
        {nullptr, "a", 0, 0, 1},
        {"a", nullptr, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Null pointers are swapped for "<null>" because a std::string cannot be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.text ? c.text : "<null>") + " / " + (c.set ? c.set : "<null>"));
        EXPECT_EQ(charSetTest(c.text, c.set, 0), c.any);
        EXPECT_EQ(charSetTest(c.text, c.set, 1), c.all);
        EXPECT_EQ(charSetTest(c.text, c.set, 2), c.none);
        EXPECT_EQ(charSetTest(c.text, c.set, 3), 0);
    }
}

} // namespace
