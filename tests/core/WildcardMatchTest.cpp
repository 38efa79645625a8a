// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/WildcardMatchTest.cpp
/// @brief Wildcard match of file names: each flag, bracket expressions, the
///        backslash as separator and escape, and the boolean filter form.
#include "core/WildcardMatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using namespace KUtils;

// One table row: the pattern, the file name, the flag bits passed unchanged to matchPattern, and
// the int that matchPattern must return.
struct MatchCase {
    const char* pattern;
    const char* name;
    unsigned flags;
    int expected;  // 0 match, 1 no match
};

// N is deduced from the array's size, so each test passes its table with no separate count.
template <std::size_t N>
void expectResults(const MatchCase (&cases)[N])
{
    for (const MatchCase& c : cases) {
        // Each failure carries its pattern, name and flags, so the failing row can be found in a
        // table of sixty rows; the flags print in decimal, as the OR of the bits set.
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " name " + c.name + " flags " +
                     std::to_string(c.flags));
        EXPECT_EQ(matchPattern(c.pattern, c.name, c.flags), c.expected);
    }
}

// These short aliases keep each table row on one line; rows combine them with |, as in kPath |
// kPeriod.
constexpr unsigned kPath = wildcardPathName;
constexpr unsigned kNoEsc = wildcardNoEscape;
constexpr unsigned kPeriod = wildcardPeriod;
constexpr unsigned kLead = wildcardLeadingDir;
constexpr unsigned kFold = wildcardCaseFold;
constexpr unsigned kPrefix = wildcardPrefixDirs;

// One table over the flags; in the C++ literals "\\" is one backslash.
TEST(WildcardMatch, FlagTable)
{
    // Rows trace as follows. {"*\\\\*", "a\\b", kPath} holds the pattern bytes *, \, \, *: the
    // escaped backslash matches the separator literally, and each star matches one side, "a" and
    // "b". In {"a*\\\\*.ulv", "ab\\c\\d.ulv", kPath} a star may not cross a separator, so one
    // separator in the pattern against two in the name expects no match; the next row, with two,
    // expects a match.
    const MatchCase cases[] = {
        // Plain wildcards.
        {"a?c", "abc", 0, 0},
        {"a?c", "a\\c", 0, 0},
        {"a?c", "ac", 0, 1},
        {"*", "", 0, 0},
        {"*", "anything", 0, 0},
        {"a*", "a\\b", 0, 0},
        {"*c", "abc", 0, 0},
        {"*b*", "abc", 0, 0},
        {"a**c", "abbbc", 0, 0},
        {"*x", "abc", 0, 1},
        {"abc", "abcd", 0, 1},
        {"", "", 0, 0},
        {"", "a", 0, 1},
        // wildcardPathName: the separator is matched only literally.
        {"a?c", "a\\c", kPath, 1},
        {"a[\\\\]c", "a\\c", kPath, 1},
        {"*", "a\\b", kPath, 1},
        {"*", "ab", kPath, 0},
        {"*\\\\*", "a\\b", kPath, 0},
        {"*\\*", "a\\b", kPath | kNoEsc, 0},
        {"*\\\\b", "dir\\b", kPath, 0},
        {"*\\\\b", "dir", kPath, 1},
        {"*b", "a\\b", kPath, 1},
        {"a*\\\\*.ulv", "ab\\c\\d.ulv", kPath, 1},
        {"a*\\\\*\\\\*.ulv", "ab\\c\\d.ulv", kPath, 0},
        // wildcardNoEscape: the backslash is ordinary.
        {"a\\b", "a\\b", kNoEsc, 0},
        {"a\\b", "ab", kNoEsc, 1},
        {"a\\b", "ab", 0, 0},
        {"a\\*", "a*", 0, 0},
        {"a\\*", "ab", 0, 1},
        {"a\\*", "a\\b", kNoEsc, 0},
        // A backslash that ends the pattern stands for itself.
        {"a\\", "a\\", 0, 0},
        {"a\\", "a", 0, 1},
        // wildcardPeriod.
        {"*", ".hidden", kPeriod, 1},
        {".*", ".hidden", kPeriod, 0},
        {"?hidden", ".hidden", kPeriod, 1},
        {"[.]hidden", ".hidden", kPeriod, 0},
        {"*", ".hidden", 0, 0},
        {"a*", "a.b", kPeriod, 0},
        {"dir\\\\*", "dir\\.x", kPath | kPeriod, 1},
        {"dir\\\\.*", "dir\\.x", kPath | kPeriod, 0},
        {"dir*", "dir\\.x", kPeriod, 0},
        // wildcardLeadingDir.
        {"dir", "dir\\file", kLead, 0},
        {"dir", "dir\\file", 0, 1},
        {"dir", "dirfile", kLead, 1},
        {"d*", "dir\\file", kPath | kLead, 0},
        {"d*", "dir\\file", kPath, 1},
        // wildcardCaseFold.
        {"*.ULV", "a.ulv", kFold, 0},
        {"*.ULV", "a.ulv", 0, 1},
        {"[A-C]x", "bx", kFold, 0},
        {"[a-c]x", "BX", kFold, 0},
        {"[A-C]x", "bx", 0, 1},
        // wildcardPrefixDirs.
        {"a\\b", "a", kPrefix | kNoEsc, 0},
        {"a\\b", "a", kNoEsc, 1},
        {"a\\\\b\\\\c", "a\\b", kPrefix | kPath, 0},
        {"\\\\b", "\\", kPrefix, 0},
        {"a\\\\b", "", kPrefix, 1},
        {"ab", "a", kPrefix, 1},
    };
    // A failed row is reported with EXPECT, so the other rows of the table still run.
    expectResults(cases);
}

TEST(WildcardMatch, BracketExpressions)
{
    // In {"[a\\-z]", "m"} the escaped hyphen is literal, so the set holds only a, - and z and "m"
    // fails. In {"[a-\\z]", "m"} the escape applies only to z, so the set is the range a to z and
    // "m" matches.
    const MatchCase cases[] = {
        {"[a-c]x", "bx", 0, 0},
        {"[!a-c]x", "bx", 0, 1},
        {"[!a-c]x", "dx", 0, 0},
        {"[^a-c]x", "dx", 0, 0},
        {"[]x", "]x", 0, 1},
        {"[]x", "x", 0, 1},
        {"[]x", "", 0, 1},
        {"[!]x", "qx", 0, 0},
        {"[abc]", "c", 0, 0},
        {"[abc]", "d", 0, 1},
        {"[a-]", "-", 0, 0},
        {"[a-]", "a", 0, 0},
        {"[\\]]x", "]x", 0, 0},
        {"[\\-]", "-", 0, 0},
        {"[a\\-z]", "m", 0, 1},
        {"[a-\\z]", "m", 0, 0},
        {"[\\\\]", "\\", kNoEsc, 0},
        {"[\\x]", "\\", kNoEsc, 0},
        {"[\\x]", "\\", 0, 1},
        // Unterminated sets and a 0 byte inside one never match.
        {"[abc", "a", 0, 1},
        {"[a-", "a", 0, 1},
        {"[a\\", "a", 0, 1},
        {"[a-\\", "b", 0, 1},
        // Bytes above 127 compare as unsigned.
        {"[\x01-\xff]", "\xe9", 0, 0},
        {"[\x80-\xff]", "a", 0, 1},
        {"?", "\xe9", 0, 0},
    };
    // The three unterminated sets each hold a byte that would otherwise match, so a no-match
    // result comes from the missing bracket and not from the set's contents.
    expectResults(cases);
}

// Unlike matchPattern, wildcardMatch returns a bool. Its third argument sets case: true rejects
// "A.ULV" against "*.ulv", false accepts it. A null pattern or a null name gives false.
TEST(WildcardMatch, BooleanFilter)
{
    EXPECT_TRUE(wildcardMatch("*.ulv", "a.ulv", true));
    EXPECT_FALSE(wildcardMatch("*.ulv", "A.ULV", true));
    EXPECT_TRUE(wildcardMatch("*.ulv", "a.ulv", false));
    EXPECT_TRUE(wildcardMatch("*.ulv", "A.ULV", false));
    EXPECT_FALSE(wildcardMatch("*.ulv", "a.ulv.bak", false));
    EXPECT_TRUE(wildcardMatch("frame_????.ulv", "frame_0042.ulv", true));
    EXPECT_FALSE(wildcardMatch(nullptr, "a", true));
    EXPECT_FALSE(wildcardMatch("*", nullptr, false));
}

} // namespace
