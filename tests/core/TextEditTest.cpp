// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TextEditTest.cpp
/// @brief In-place edits (replace, remove, squeeze forward and backward,
///        trim), escape/unescape round trips and UTF-8 sequence lengths.
#include "core/TextEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KUtils;

// The text in a heap buffer of exactly its size, so the address sanitizer
// sees any write past the terminator.
std::vector<char> buffer(const char* text)
{
    const std::string s(text);
    return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1);
}

TEST(ReplaceCharsInSet, CountsAndRefusals)
{
    std::vector<char> text = buffer("a/b\\c/d");
    EXPECT_EQ(replaceCharsInSet(text.data(), "/\\", '_'), 3);
    EXPECT_STREQ(text.data(), "a_b_c_d");
    EXPECT_EQ(replaceCharsInSet(text.data(), "xyz", '_'), 0);
    EXPECT_EQ(replaceCharsInSet(text.data(), "", '_'), -1);
    EXPECT_EQ(replaceCharsInSet(text.data(), nullptr, '_'), -1);
    EXPECT_EQ(replaceCharsInSet(text.data(), "_", '\0'), -1);
    EXPECT_STREQ(text.data(), "a_b_c_d");
    std::vector<char> empty = buffer("");
    EXPECT_EQ(replaceCharsInSet(empty.data(), nullptr, '\0'), 0);
    EXPECT_EQ(replaceCharsInSet(nullptr, "a", 'b'), 0);
}

TEST(RemoveChar, FirstMaxCountOrAll)
{
    struct Case {
        const char* text;
        char ch;
        int32_t maxCount;
        const char* expected;
        int32_t removed;
    };
    const Case cases[] = {
        {"a,b,c,d", ',', -1, "abcd", 3},
        {"a,b,c,d", ',', 2, "abc,d", 2},
        {"a,b,c,d", ',', 0, "a,b,c,d", 0},
        {",,,", ',', -1, "", 3},
        {"abc", ',', -1, "abc", 0},
        {"", ',', -1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text = buffer(c.text);
        EXPECT_EQ(removeChar(text.data(), c.ch, c.maxCount), c.removed);
        EXPECT_STREQ(text.data(), c.expected);
    }
    EXPECT_EQ(removeChar(nullptr, ',', -1), -1);
}

TEST(SqueezeChars, RunsForwardAndBackward)
{
    const char* const space = " \t\n\v\f\r";
    struct Case {
        const char* text;
        char ch;
        const char* set;
        bool backward;
        const char* expected;
        int32_t removed;
    };
    const Case cases[] = {
        {"a\\\\\\b", '\\', nullptr, false, "a\\b", 2},
        {"a\\\\\\b", '\\', nullptr, true, "a\\b", 2},
        {"\\\\a\\\\", '\\', "\\", false, "\\a\\", 2},
        // White space just before a separator goes when scanning backward.
        {"a \t\\b \\ c", '\\', space, true, "a\\b\\ c", 3},
        // Forward, white space just after it goes instead.
        {"a \t\\b \\ c", '\\', space, false, "a \t\\b \\c", 1},
        // ch 0 without a set: every run of equal bytes becomes one byte.
        {"aaabccdddd", '\0', nullptr, false, "abcd", 6},
        {"aaabccdddd", '\0', nullptr, true, "abcd", 6},
        // ch 0 with a set: a run also swallows bytes of the set.
        {"aa  b", '\0', " ", false, "ab", 3},
        {"x", '\\', nullptr, false, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.backward ? " backward" : " forward"));
        std::vector<char> text = buffer(c.text);
        EXPECT_EQ(squeezeChars(text.data(), c.ch, c.set, c.backward), c.removed);
        EXPECT_STREQ(text.data(), c.expected);
    }
    std::vector<char> empty = buffer("");
    EXPECT_EQ(squeezeChars(empty.data(), '\\', nullptr, false), -1);
    EXPECT_EQ(squeezeChars(nullptr, '\\', nullptr, false), -1);
}

TEST(TrimSpaces, BothEndsAsciiOnly)
{
    struct Case {
        const char* text;
        const char* expected;
        int32_t removed;
    };
    const Case cases[] = {
        {"  x y \t", "x y", 4},
        {"x", "x", 0},
        {" \t\r\n ", "", 5},
        {"", "", 0},
        // A byte of 0x80 or above is never white space (0xA0 is a
        // non-breaking space in some single-byte code pages).
        {"\xa0x\x85", "\xa0x\x85", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text = buffer(c.text);
        EXPECT_EQ(trimSpaces(text.data()), c.removed);
        EXPECT_STREQ(text.data(), c.expected);
    }
    EXPECT_EQ(trimSpaces(nullptr), 0);
}

TEST(EscapeChar, InsertsTheEscapeBeforeEachHit)
{
    EXPECT_STREQ(escapeChar("a;b", ';', '\\').c_str(), "a\\;b");
    EXPECT_STREQ(escapeChar(";;", ';', '\\').c_str(), "\\;\\;");
    EXPECT_STREQ(escapeChar("ab", ';', '\\').c_str(), "ab");
    EXPECT_STREQ(escapeChar("a;b", '\0', '\\').c_str(), "a;b");
    const CharString none = escapeChar(nullptr, ';', '\\');
    ASSERT_NE(none.c_str(), nullptr);
    EXPECT_STREQ(none.c_str(), "");
}

TEST(UnescapeChars, RoundTripsEscapeChar)
{
    const char* const texts[] = {"a;b", ";", ";;;", "a;b;c;", "plain", "\\b\\", "", "x\\"};
    for (const char* original : texts) {
        SCOPED_TRACE(original);
        const CharString escaped = escapeChar(original, ';', '\\');
        std::vector<char> text = buffer(escaped.c_str());
        int32_t hits = 0;
        for (const char* p = original; *p != '\0'; ++p) hits += *p == ';' ? 1 : 0;
        EXPECT_EQ(unescapeChars(text.data(), '\\', ";\\"), hits);
        EXPECT_STREQ(text.data(), original);
    }
}

TEST(UnescapeChars, DoubledEscapeAndBytesOutsideTheSet)
{
    struct Case {
        const char* text;
        const char* set;
        const char* expected;
        int32_t count;
    };
    const Case cases[] = {
        {"a\\\\b", ";\\", "a\\b", 1},
        {"a\\\\\\;b", ";\\", "a\\;b", 2},
        {"a\\xb", ";\\", "a\\xb", 0},
        {"a\\", ";\\", "a\\", 0},
        {"a\\;b", "", "a\\;b", 0},
        // escapeChar does not double an escape byte that was already there,
        // so such a text does not come back: the pair below was "\\;" before
        // escaping and reads as an escaped ';' afterwards.
        {"\\\\;", ";\\", "\\;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text = buffer(c.text);
        EXPECT_EQ(unescapeChars(text.data(), '\\', c.set), c.count);
        EXPECT_STREQ(text.data(), c.expected);
    }
    std::vector<char> text = buffer("a");
    EXPECT_EQ(unescapeChars(text.data(), '\\', nullptr), -1);
    EXPECT_EQ(unescapeChars(nullptr, '\\', ";"), -1);
}

TEST(Utf8SequenceLength, LeadBytesAndContinuations)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"A", 1},
        {"\x7f", 1},
        {"\xc3\xa9", 2},
        {"\xe2\x82\xac", 3},
        {"\xe2\x82\x41", 0},
        {"\xe2\x82", 0},  // the terminator is not a continuation byte
        {"\xf0\x9f\x98\x80", 4},
        {"\x80", 0},
        {"\xbf\x80", 0},
        {"\xf8\x88\x80\x80\x80", 0},
        {"\xff", 0},
        {"\xc0\x80", 2},  // overlong forms are accepted
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(utf8SequenceLength(c.text), c.expected);
    }
    EXPECT_EQ(utf8SequenceLength(nullptr), 0);
}

} // namespace
